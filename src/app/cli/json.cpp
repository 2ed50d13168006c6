/*
 * Builds JSON objects by appending to one string. JsonText quotes raw bytes, asking Utf8Length at
 * each position whether to copy a sequence or escape a single byte. The adders of TJsonObject go
 * through Key, which places comma, quoted name and colon. The closing brace is added by Line and
 * Object to their result and not to text_, so an object can still grow after either call.
 */
#include "app/cli/json.h"

#include <cstdio>

#include "model/urlinfo.h"

namespace zv::cli {
namespace {

// Length of the valid UTF-8 sequence at i (1 to 4), 0 when the byte there starts none.
size_t Utf8Length(std::string_view s, size_t i) {
    // The cast is needed where char is signed: 0xc3 would otherwise be negative and fail the range
    // tests.
    const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    if (c < 0x80) return 1;
    size_t n = 0;
    unsigned char lo = 0x80, hi = 0xbf;  // the allowed range of the second byte
    // Starts at 0xc2 because 0xc0 and 0xc1 could only begin overlong forms of ASCII characters.
    if (c >= 0xc2 && c <= 0xdf) {
        n = 2;
    } else if (c >= 0xe0 && c <= 0xef) {
        n = 3;
        if (c == 0xe0) lo = 0xa0;  // no overlong forms
        if (c == 0xed) hi = 0x9f;  // no surrogates
    } else if (c >= 0xf0 && c <= 0xf4) {
        n = 4;
        if (c == 0xf0) lo = 0x90;
        if (c == 0xf4) hi = 0x8f;  // nothing above U+10FFFF
    } else {
        return 0;
    }
    // Must precede the reads at i + 1 and beyond; a sequence cut off by the end of the text is
    // invalid.
    if (i + n > s.size()) return 0;
    if (b(i + 1) < lo || b(i + 1) > hi) return 0;
    for (size_t k = 2; k < n; ++k)
        if (b(i + k) < 0x80 || b(i + k) > 0xbf) return 0;
    return n;
}

}  // namespace

std::string JsonText(std::string_view bytes) {
    std::string out = "\"";
    out.reserve(bytes.size() + 2);
    char escape[8];
    for (size_t i = 0; i < bytes.size();) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        const size_t n = Utf8Length(bytes, i);
        if (n == 0) {
            std::snprintf(escape, sizeof escape, "\\udc%02x", c);
            out += escape;
            ++i;
            continue;
        }
        if (n > 1) {
            out.append(bytes, i, n);
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c < 0x20 || c == 0x7f) {
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else {
            out += static_cast<char>(c);
        }
        i += n;
    }
    out += '"';
    return out;
}

TJsonObject& TJsonObject::Key(std::string_view key) {
    // text_ begins as "{", so a length above 1 means that a member is already there and a comma is
    // due.
    if (text_.size() > 1) text_ += ',';
    text_ += JsonText(key);
    text_ += ':';
    return *this;
}

TJsonObject& TJsonObject::Text(std::string_view key, std::string_view value) {
    Key(key);
    text_ += JsonText(value);
    return *this;
}

TJsonObject& TJsonObject::Int(std::string_view key, int64_t value) {
    Key(key);
    text_ += std::to_string(value);
    return *this;
}

TJsonObject& TJsonObject::Bool(std::string_view key, bool value) {
    Key(key);
    text_ += value ? "true" : "false";
    return *this;
}

TJsonObject& TJsonObject::Null(std::string_view key) {
    Key(key);
    text_ += "null";
    return *this;
}

TJsonObject& TJsonObject::Raw(std::string_view key, std::string_view value) {
    Key(key);
    text_ += value;
    return *this;
}

const char* VerdictName(int32_t stat) {
    switch (stat) {
        case StatChecking:
            return "checking";
        case StatValid:
            return "valid";
        case StatInvalid:
            return "invalid";
        case StatNoResponse:
            return "no_response";
        // Any value without a case of its own is reported as unchecked.
        default:
            return "unchecked";
    }
}

}  // namespace zv::cli
