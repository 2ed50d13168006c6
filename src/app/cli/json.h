#pragma once
// JSON lines for --format json: one object per line, keys in the order added.

#include <cstdint>
#include <string>
#include <string_view>

namespace zv::cli {

// A JSON string of the bytes. Valid UTF-8 stays as it is; ", \ and control characters are
// escaped; a byte that is not part of valid UTF-8 becomes the escape \udcXX (XX its
// value), the "surrogateescape" form, so that a script can get the exact bytes back.
std::string JsonText(std::string_view bytes);

class TJsonObject {
public:
    TJsonObject& Text(std::string_view key, std::string_view value);
    TJsonObject& Int(std::string_view key, int64_t value);
    TJsonObject& Bool(std::string_view key, bool value);
    TJsonObject& Null(std::string_view key);
    // value must be JSON already.
    TJsonObject& Raw(std::string_view key, std::string_view value);
    // The object and a line break.
    std::string Line() const { return text_ + "}\n"; }
    std::string Object() const { return text_ + "}"; }

private:
    TJsonObject& Key(std::string_view key);
    std::string text_ = "{";
};

// The verdict's name in JSON: "unchecked", "checking", "valid", "invalid", "no_response".
const char* VerdictName(int32_t stat);

}  // namespace zv::cli
