// The text an EQ field shows when it has no stored result: Word keeps
// phonetic guides (ruby) as "EQ \o\ad(\s\up 9(guide),base)", and readers
// expect the base text.
#pragma once
#include <string>
#include <string_view>

// The base text of an overstrike (\o) EQ field code; empty for any other code.
std::u16string EqFieldText(std::u16string_view code);
