// The order of native paths: as their UTF-16 forms (PathFromNative) sort,
// the order lists of names always had, whatever bytes the names hold.
#pragma once
#include <string_view>

// True when `a` sorts before `b`; converts no more than the characters
// where the two differ.
bool PathLessAsUtf16(std::string_view a, std::string_view b);
