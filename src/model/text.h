#pragma once
// Byte-level text helpers of the profile format, shared by the profile engine and the
// one-pass result reader, which must follow the same rules.

#include <cstddef>
#include <string_view>

namespace zv {

// Blanks that trimming removes around profile names and values.
constexpr bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

constexpr std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

// Equal but for the letter case of A to Z; other bytes compare as they are, whatever the
// locale.
constexpr bool EqualsNoCaseASCII(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

}  // namespace zv
