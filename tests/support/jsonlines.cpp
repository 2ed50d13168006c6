/*
 * Turns program output into key-to-value maps, one line and one flat object at a time.
 * ParseJsonLines cuts the output at newlines and gives each line to ParseJsonObject, which runs a
 * fresh TReader over it. The reader's methods share one cursor that only moves forward: Object
 * drives String and Value, and a false from either ends that line without a result. There is no
 * recovery, so a partly read object never reaches the caller.
 */
#include "support/jsonlines.h"

#include <sstream>

namespace zv::test {
namespace {

class TReader {
public:
    explicit TReader(const std::string& text) : s_(text) {}

    std::optional<TJsonLine> Object() {
        TJsonLine out;
        Blanks();
        if (!Take('{')) return std::nullopt;
        Blanks();
        if (Take('}')) return End(out);
        for (;;) {
            Blanks();
            std::string key;
            if (!String(key)) return std::nullopt;
            Blanks();
            if (!Take(':')) return std::nullopt;
            Blanks();
            TJsonValue value;
            // A repeated key fails the whole object instead of letting the later value win:
            // {"a":1,"a":2} gives nothing.
            if (!Value(value) || out.count(key)) return std::nullopt;
            out[key] = value;
            Blanks();
            if (Take('}')) return End(out);
            // After a comma the loop demands another key, so {"a":1,} fails when String meets the
            // brace.
            if (!Take(',')) return std::nullopt;
        }
    }

private:
    // Accepts the object only if nothing but blanks follows its closing brace. A carriage return
    // is not a blank here, so a line that ends in CR LF fails.
    std::optional<TJsonLine> End(TJsonLine& out) {
        Blanks();
        if (i_ != s_.size()) return std::nullopt;
        return out;
    }
    void Blanks() {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t')) ++i_;
    }
    bool Take(char c) {
        if (i_ < s_.size() && s_[i_] == c) {
            ++i_;
            return true;
        }
        return false;
    }
    bool Word(const char* word) {
        const std::string w(word);
        // Only a prefix is compared: for nullx this takes null, and Object then fails at the x,
        // which is neither a comma nor a brace.
        if (s_.compare(i_, w.size(), w) != 0) return false;
        i_ += w.size();
        return true;
    }
    bool Value(TJsonValue& v) {
        if (i_ >= s_.size()) return false;
        if (s_[i_] == '"') {
            v.Type = TJsonValue::Kind::String;
            return String(v.Text);
        }
        if (Word("true") || Word("false")) {
            v.Type = TJsonValue::Kind::Bool;
            // Both words end in e, so the fourth character from the end decides: t in true, a in
            // false.
            v.Flag = s_[i_ - 1] == 'e' && s_[i_ - 4] == 't';
            return true;
        }
        // Type is left alone, which is right only because Object passes a fresh value whose kind
        // starts as Null.
        if (Word("null")) return true;
        const size_t start = i_;
        if (s_[i_] == '-') ++i_;
        while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
        // No digit was read, or only a minus sign. Nested objects and arrays end here too; 1.5
        // passes as 1 and then fails in Object at the point.
        if (i_ == start || (i_ == start + 1 && s_[start] == '-')) return false;
        v.Type = TJsonValue::Kind::Integer;
        v.Number = std::stoll(s_.substr(start, i_ - start));
        return true;
    }
    bool Hex4(unsigned& code) {
        if (i_ + 4 > s_.size()) return false;
        code = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = s_[i_++];
            code <<= 4;
            if (c >= '0' && c <= '9')
                code |= static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f')
                code |= static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                code |= static_cast<unsigned>(c - 'A' + 10);
            else
                return false;
        }
        return true;
    }
    static void Utf8(unsigned code, std::string& out) {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            // Two-byte form: 0xe9 gives 0xc0 | 3 = 0xc3, then 0x80 | 0x29 = 0xa9.
            out += static_cast<char>(0xc0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3f));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xe0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
            out += static_cast<char>(0x80 | (code & 0x3f));
        } else {
            out += static_cast<char>(0xf0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3f));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
            out += static_cast<char>(0x80 | (code & 0x3f));
        }
    }
    bool String(std::string& out) {
        if (!Take('"')) return false;
        while (i_ < s_.size()) {
            // Unsigned, so that bytes from 0x80 up do not turn negative and fail the control
            // character test below.
            const auto c = static_cast<unsigned char>(s_[i_++]);
            if (c == '"') return true;
            if (c < 0x20) return false;  // raw control characters are not JSON
            if (c != '\\') {
                out += static_cast<char>(c);
                continue;
            }
            if (i_ >= s_.size()) return false;
            const char e = s_[i_++];
            switch (e) {
                case '"':
                    out += '"';
                    break;
                case '\\':
                    out += '\\';
                    break;
                case '/':
                    out += '/';
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'u': {
                    unsigned code = 0;
                    if (!Hex4(code)) return false;
                    if (code >= 0xdc80 && code <= 0xdcff) {
                        out += static_cast<char>(code - 0xdc00);  // an escaped byte
                    } else if (code >= 0xd800 && code <= 0xdbff) {
                        unsigned low = 0;
                        if (!Take('\\') || !Take('u') || !Hex4(low) || low < 0xdc00 || low > 0xdfff)
                            return false;
                        Utf8(0x10000 + ((code - 0xd800) << 10) + (low - 0xdc00), out);
                    } else if (code >= 0xdc00 && code <= 0xdfff) {
                        return false;
                    } else {
                        Utf8(code, out);
                    }
                    break;
                }
                default:
                    return false;
            }
        }
        return false;
    }

    // A reference, so the text must outlive the reader; ParseJsonObject keeps to this by using the
    // reader within one expression.
    const std::string& s_;
    size_t i_ = 0;
};

}  // namespace

std::optional<TJsonLine> ParseJsonObject(const std::string& text) {
    return TReader(text).Object();
}

std::vector<TJsonLine> ParseJsonLines(const std::string& output, bool& ok) {
    ok = true;
    std::vector<TJsonLine> lines;
    std::istringstream in(output);
    std::string line;
    // An empty line in the middle counts as a failure, as it holds no object, but a newline at the
    // very end starts no extra line. Reading goes on after a bad line, so the good ones are still
    // returned.
    while (std::getline(in, line)) {
        if (auto object = ParseJsonObject(line))
            lines.push_back(std::move(*object));
        else
            ok = false;
    }
    return lines;
}

}  // namespace zv::test
