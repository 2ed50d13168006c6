#pragma once
// Our texts are UTF-8 std::strings; Qt wants QString.

#include <QString>
#include <string>

namespace zv {

// All of the bytes, also past an embedded NUL.
inline QString U8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace zv
