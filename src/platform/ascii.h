#pragma once
// ASCII letter case, whatever the locale: for the names of formats and protocols (profile
// sections and keys, URL schemes and host names, file names on a case-folding file
// system). Bytes other than A to Z are left as they are.

#include <cstddef>
#include <string>
#include <string_view>

namespace zv {

constexpr char LowerASCII(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline std::string LowerASCII(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = LowerASCII(c);
    return out;
}

// Equal but for the letter case of A to Z.
constexpr bool EqualsNoCaseASCII(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (LowerASCII(a[i]) != LowerASCII(b[i])) return false;
    return true;
}

// Negative, 0 or positive as a goes before, with or after b: bytes (unsigned) compared
// with A to Z taken as a to z; a prefix goes first.
constexpr int CompareNoCaseASCII(std::string_view a, std::string_view b) {
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        const auto x = static_cast<unsigned char>(LowerASCII(a[i]));
        const auto y = static_cast<unsigned char>(LowerASCII(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

}  // namespace zv
