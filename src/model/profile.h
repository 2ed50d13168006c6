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

    const std::string& Bytes() const { return bytes_; }

private:
    std::string_view LineEnd() const;

    std::string bytes_;
};

// Reads a whole regular file; false when it cannot be opened or read, or is not a regular
// file (a FIFO or device is never opened for reading, so it cannot block). errno tells why
// (ENOENT or ENOTDIR: the file is missing).
bool ReadFileBytes(const std::string& path, std::string& out);

// Replaces the file's content atomically: a temporary file in the same folder, flushed
// to disk and renamed over the original, keeping the original's owner, group, mode,
// extended attributes and ACLs. The file is rewritten in place instead (same inode) where
// the folder is closed to new files but the file itself is writable, where the file
// belongs to another user (and the caller is not root), where it has more than one hard
// link, or where its owner, group or attributes cannot be given to the new file. A full
// disk is never a reason to rewrite in place: the write fails. A missing file is created.
// False on failure, with the original untouched. A symbolic link is followed: its target
// is replaced, the link stays; a link whose target is missing is refused. A file the user
// may not write is refused, as the rename would otherwise replace it.
bool WriteFileAtomic(const std::string& path, const std::string& bytes);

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
