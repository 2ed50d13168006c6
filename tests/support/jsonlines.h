#pragma once
// A strict reader of the JSON lines that zorvane-cli writes: flat objects whose values are
// strings, integers, booleans or null. A string's \udcXX escapes give back the byte XX.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zv::test {

struct TJsonValue {
    enum class Kind { String, Integer, Bool, Null } Type = Kind::Null;
    std::string Text;
    int64_t Number = 0;
    bool Flag = false;
};

using TJsonLine = std::map<std::string, TJsonValue>;

// One object; none when the text is not exactly one valid flat JSON object.
std::optional<TJsonLine> ParseJsonObject(const std::string& text);
// Every line of output; a line that does not parse is a failure of the test (it adds
// nothing and sets ok to false).
std::vector<TJsonLine> ParseJsonLines(const std::string& output, bool& ok);

}  // namespace zv::test
