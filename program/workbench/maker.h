// The maker's addresses: the one copy that the Help text, the Support and
// About labels and the two link operations all read.
#pragma once
#include <string_view>

constexpr std::u16string_view kMakerWebAddress = u"https://www.quillmere.example/";
constexpr std::u16string_view kMakerSupportEmail = u"support@quillmere.example";
