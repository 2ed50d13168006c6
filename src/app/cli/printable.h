#pragma once
// Output of the commands is one entry per line: a line break or tab in a name or URL must
// not break the line's layout.

#include <string>

namespace zv::cli {

// Control characters (also DEL) become '?'; no NUL is left.
inline std::string Printable(const std::string& text) {
    std::string out = text;
    for (char& c : out) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f) c = '?';
    }
    return out;
}

}  // namespace zv::cli
