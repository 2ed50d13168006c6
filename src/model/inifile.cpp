// TIniFile: a profile file read once, edited in memory and written back atomically.
#include <cerrno>

#include "model/profile.h"
#include "platform/files.h"

namespace zv {

TIniFile::TIniFile(std::string path) : path_(std::move(path)) {
    std::string bytes;
    loaded_ = ReadFileBytes(path_, bytes);
    if (loaded_) {
        text_ = TProfileText(std::move(bytes));
    } else {
        // ENOENT and ENOTDIR mean there is no file at that path: text_ stays empty and UpdateFile
        // may create one. errno is tested right after the failed read, before another call can
        // change it.
        unreadable_ = !(errno == ENOENT || errno == ENOTDIR);
    }
}

std::string TIniFile::ReadString(std::string_view section, std::string_view key,
                                 const std::string& def) const {
    std::optional<std::string> v = text_.Read(section, key);
    if (v) return std::move(*v);
    return def;
}

int32_t TIniFile::ReadInteger(std::string_view section, std::string_view key, int32_t def) const {
    std::optional<std::string> v = text_.Read(section, key);
    if (!v) return def;
    return ParseProfileInt(*v).value_or(def);
}

bool TIniFile::ReadBool(std::string_view section, std::string_view key, bool def) const {
    // Words are not booleans here: a stored "true" does not parse and gives def, while "2" gives
    // true.
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

bool TIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    if (!text_.Write(section, key, value)) {
        // Nothing clears this flag, so one refused write makes later UpdateFile calls on this
        // object fail too, even after good writes.
        refused_ = true;
        return false;
    }
    dirty_ = true;
    return true;
}

void TIniFile::WriteInteger(std::string_view section, std::string_view key, int32_t value) {
    WriteString(section, key, std::to_string(value));
}

void TIniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
    WriteString(section, key, value ? "1" : "0");
}

void TIniFile::EraseSection(std::string_view section) {
    const size_t before = text_.Bytes().size();
    text_.EraseSection(section);
    // An erased section takes at least its header along, so an equal size means nothing was
    // removed.
    if (text_.Bytes().size() != before) dirty_ = true;
}

bool TIniFile::UpdateFile() {
    if (!dirty_ && !refused_) return true;
    if (refused_ || unreadable_) return false;
    if (!WriteFileAtomic(path_, text_.Bytes())) return false;
    // A failed write returns before this, so the changes stay marked and the next call tries
    // again.
    dirty_ = false;
    return true;
}

}  // namespace zv
