#pragma once
// Our profile-file engine: the private-profile rules of INI-style files.
//
// Section and key names match without regard to ASCII case; blanks around a value are
// trimmed and one pair of enclosing double or single quotes removed; the first of
// duplicate sections or keys wins. Writes keep every other byte of the file: a replaced
// value keeps its line, a new key goes at the end of its section, a new section at the
// end of the file. Values are read whole.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/files.h"  // ReadFileBytes, WriteFileAtomic: TIniFile's file I/O

namespace zv {

// A profile file's bytes in memory, edited with the rules above.
//
// Lines end at CR LF, a lone LF or a lone CR. A section starts at a line whose first
// non-blank byte is "["; its name runs to the last "]" of the line (or the line's end),
// trimmed. Inside a section, a line with "=" is a key (the trimmed text before the first
// "=") and its value (the rest of the line). Keys before the first section belong to none.
// A UTF-8 byte-order mark at the start of the file is skipped.
class TProfileText {
public:
    TProfileText() = default;
    explicit TProfileText(std::string bytes);

    // The value, or nullopt when the section or key is missing.
    std::optional<std::string> Read(std::string_view section, std::string_view key) const;
    // Several keys of one section in one pass (Read passes over the text once per key):
    // values[i] is what Read would give for keys[i]. Stops once every key is found.
    void ReadKeys(std::string_view section, std::span<const std::string_view> keys,
                  std::span<std::optional<std::string>> values) const;

    // Sets a value; new lines take the file's own line-end style (CR LF in a file that has
    // none yet). A value that would not read back as given (blanks at either end, or
    // enclosed in a pair of quotes) is written inside double quotes. False, and nothing
    // changed, when the names or the value cannot be written as one line: a line break in
    // any of them, an empty key or one with "=" or a leading "[", a section with "]", or
    // names with blanks at either end.
    bool Write(std::string_view section, std::string_view key, std::string_view value);

    // Removes every section of that name (header, keys and all other lines up to the next
    // section), so that no older copy of it can take over.
    void EraseSection(std::string_view section);

    bool HasSection(std::string_view section) const;

    // All that the reads above can see: each section once (its first copy) with each of
    // its keys once (the first value), in file order, names in ASCII lower case. Two texts
    // with the same reading are the same file to every reader of profile files.
    struct TSectionReading {
        std::string Name;
        std::vector<std::pair<std::string, std::string>> Keys;
        bool operator==(const TSectionReading&) const = default;
    };
    std::vector<TSectionReading> Reading() const;
    // The keys of the first section of that name as Read sees them: each key once, its
    // name as written and its first value, in file order.
    std::vector<std::pair<std::string, std::string>> Keys(std::string_view section) const;

    const std::string& Bytes() const { return bytes_; }

private:
    std::string_view LineEnd() const;

    std::string bytes_;
};

// Integer, boolean and text conventions of the options and result files.
// Integers: optional minus, decimal digits, or "0x" hexadecimal; anything else, and a
// value outside the signed 32-bit range, is nullopt. Blanks around the text are ignored.
std::optional<int32_t> ParseProfileInt(std::string_view text);

// TIniFile: one object per load or save. Reads come from the bytes loaded at
// construction; writes change them in memory until UpdateFile.
class TIniFile {
public:
    explicit TIniFile(std::string path);

    const std::string& FileName() const { return path_; }
    bool Loaded() const { return loaded_; }  // false when the file could not be read

    // Missing key: def. Present but empty: "".
    std::string ReadString(std::string_view section, std::string_view key,
                           const std::string& def) const;
    // Missing, empty, not a number or out of range: def.
    int32_t ReadInteger(std::string_view section, std::string_view key, int32_t def) const;
    // Read as an integer; nonzero is true.
    bool ReadBool(std::string_view section, std::string_view key, bool def) const;

    // False when the value cannot be written (see TProfileText::Write); UpdateFile then
    // fails too, so a refused write is never reported as saved.
    bool WriteString(std::string_view section, std::string_view key, std::string_view value);
    void WriteInteger(std::string_view section, std::string_view key, int32_t value);
    void WriteBool(std::string_view section, std::string_view key, bool value);  // "1" / "0"
    void EraseSection(std::string_view section);

    // Writes the changed bytes with WriteFileAtomic; true when nothing needed writing.
    // False without touching the file when a write was refused, or when the file exists
    // but could not be read (writing our copy would lose its content).
    bool UpdateFile();

    TProfileText& Text() { return text_; }
    const TProfileText& Text() const { return text_; }

private:
    std::string path_;
    TProfileText text_;
    bool loaded_ = false;
    bool unreadable_ = false;  // exists, but could not be read
    bool refused_ = false;
    bool dirty_ = false;
};

}  // namespace zv
