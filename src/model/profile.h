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
#include <string>
#include <string_view>

namespace zv {

// A profile file's bytes in memory, edited with the rules above.
class TProfileText {
public:
    TProfileText() = default;
    explicit TProfileText(std::string bytes);

    // The value, or nullopt when the section or key is missing.
    std::optional<std::string> Read(std::string_view section, std::string_view key) const;
    void Write(std::string_view section, std::string_view key, std::string_view value);
    void EraseSection(std::string_view section);

    const std::string& Bytes() const { return bytes_; }

private:
    std::string bytes_;
};

// Reads a whole file; false when it cannot be opened or read.
bool ReadFileBytes(const std::string& path, std::string& out);

// Replaces the file's content atomically: a temporary file in the same folder, flushed
// to disk and renamed over the original, keeping the original's mode. Where the folder
// cannot take a temporary file but the file itself is writable, the file is rewritten in
// place. A missing file is created. False on failure, with the original untouched.
bool WriteFileAtomic(const std::string& path, const std::string& bytes);

// Integer, boolean and text conventions of the options and result files.
// Integers: optional minus, decimal digits, or "0x" hexadecimal; anything else is nullopt.
std::optional<int32_t> ParseProfileInt(std::string_view text);

// TIniFile: one object per load or save. Reads come from the bytes loaded at
// construction; writes change them in memory until UpdateFile.
class TIniFile {
public:
    explicit TIniFile(std::string path);

    const std::string& FileName() const { return path_; }
    bool Loaded() const { return loaded_; }  // false when the file could not be read

    std::string ReadString(std::string_view section, std::string_view key,
                           const std::string& def) const;
    int32_t ReadInteger(std::string_view section, std::string_view key, int32_t def) const;
    bool ReadBool(std::string_view section, std::string_view key, bool def) const;

    void WriteString(std::string_view section, std::string_view key, std::string_view value);
    void WriteInteger(std::string_view section, std::string_view key, int32_t value);
    void WriteBool(std::string_view section, std::string_view key, bool value);
    void EraseSection(std::string_view section);

    // Writes the changed bytes with WriteFileAtomic; true when nothing needed writing.
    bool UpdateFile();

    TProfileText& Text() { return text_; }

private:
    std::string path_;
    TProfileText text_;
    bool loaded_ = false;
    bool dirty_ = false;
};

}  // namespace zv
