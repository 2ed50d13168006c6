#pragma once
// Converts UTF-8 texts into another encoding through ICU, refusing rather than replacing
// what the encoding cannot hold.

#include <memory>
#include <string>
#include <string_view>

struct UConverter;

namespace zv {

class TTextEncoder {
public:
    // name: an ICU converter name ("cp932" is Windows' Shift-JIS). Valid() tells whether
    // ICU knows it.
    explicit TTextEncoder(const char* name);
    ~TTextEncoder();
    TTextEncoder(const TTextEncoder&) = delete;
    TTextEncoder& operator=(const TTextEncoder&) = delete;

    bool Valid() const { return converter_ != nullptr; }
    // False when the text is not UTF-8 or holds a character the encoding has no bytes for.
    bool Convert(std::string_view utf8, std::string& out);

private:
    UConverter* converter_ = nullptr;
};

// Back to UTF-8, for the tests' round trip; false on bytes the encoding does not define.
bool DecodeText(const char* name, std::string_view bytes, std::string& utf8);

}  // namespace zv
