#pragma once
// Byte-level text helpers of the profile format, shared by the profile engine and the
// one-pass result reader, which must follow the same rules.

#include <cstddef>
#include <string_view>

#include "platform/ascii.h"  // EqualsNoCaseASCII: names compare in ASCII case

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

}  // namespace zv
