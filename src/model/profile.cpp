#include "model/profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "model/text.h"

namespace zv {
namespace {

// One line of the file: [begin, end) is its content, next the offset after its line end.
struct Line {
    size_t begin = 0, end = 0, next = 0;
    bool HasEnd() const { return next > end; }
};

// Finds line ends with memchr for CR and for LF separately, each position reused until
// the cursor passes it, so long lines and CR-only files are both scanned at memchr speed.
class LineCursor {
public:
    explicit LineCursor(std::string_view s) : s_(s) {
        if (s_.size() >= 3 && s_.compare(0, 3, "\xEF\xBB\xBF") == 0) pos_ = 3;
        cr_ = Find('\r');
        lf_ = Find('\n');
    }
    bool Next(Line& line) {
        const size_t n = s_.size();
        if (pos_ >= n) return false;
        if (cr_ < pos_) cr_ = Find('\r');
        if (lf_ < pos_) lf_ = Find('\n');
        size_t i = cr_ < lf_ ? cr_ : lf_;
        line.begin = pos_;
        line.end = i;
        if (i < n) i += (i == cr_ && i + 1 < n && i + 1 == lf_) ? 2 : 1;  // lf_ == n: none
        line.next = pos_ = i;
        return true;
    }

private:
    size_t Find(char c) const {
        const void* p = std::memchr(s_.data() + pos_, c, s_.size() - pos_);
        return p ? static_cast<size_t>(static_cast<const char*>(p) - s_.data()) : s_.size();
    }

    std::string_view s_;
    size_t pos_ = 0;
    size_t cr_, lf_;  // next CR and LF at or after pos_ (size when none)
};

std::string_view Content(std::string_view s, const Line& l) {
    return s.substr(l.begin, l.end - l.begin);
}

// Section header: the trimmed name between "[" and the line's last "]".
bool HeaderName(std::string_view text, std::string_view& name) {
    size_t i = 0;
    while (i < text.size() && IsBlank(text[i])) ++i;
    if (i == text.size() || text[i] != '[') return false;
    std::string_view rest = text.substr(i + 1);
    size_t close = rest.rfind(']');
    if (close != std::string_view::npos) rest = rest.substr(0, close);
    name = TrimBlanks(rest);
    return true;
}

// Key line: key is the trimmed text before the first "="; valueAt is the offset (within
// text) of the value's first non-blank byte, or text's size when the value is blank.
bool SplitPair(std::string_view text, std::string_view& key, size_t& valueAt) {
    size_t eq = text.find('=');
    if (eq == std::string_view::npos) return false;
    key = TrimBlanks(text.substr(0, eq));
    valueAt = eq + 1;
    while (valueAt < text.size() && IsBlank(text[valueAt])) ++valueAt;
    return true;
}

std::string Unquote(std::string_view v) {
    v = TrimBlanks(v);
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
    return std::string(v);
}

bool IsBlankLine(std::string_view text) {
    for (char c : text)
        if (!IsBlank(c)) return false;
    return true;
}

bool HasLineBreak(std::string_view s) {
    return s.find_first_of("\r\n") != std::string_view::npos;
}

bool ValidName(std::string_view s) {
    return !s.empty() && !HasLineBreak(s) && !IsBlank(s.front()) && !IsBlank(s.back());
}

// The value as it goes into the file, so that Read gives back exactly `value`.
std::string Encode(std::string_view value) {
    bool quote = !value.empty() && (IsBlank(value.front()) || IsBlank(value.back()));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
        quote = true;
    if (!quote) return std::string(value);
    std::string out;
    out.reserve(value.size() + 2);
    out += '"';
    out += value;
    out += '"';
    return out;
}

}  // namespace

TProfileText::TProfileText(std::string bytes) : bytes_(std::move(bytes)) {}

std::optional<std::string> TProfileText::Read(std::string_view section,
                                              std::string_view key) const {
    LineCursor cur(bytes_);
    Line l;
    bool inside = false;
    std::string_view name;
    while (cur.Next(l)) {
        std::string_view text = Content(bytes_, l);
        if (HeaderName(text, name)) {
            if (inside) return std::nullopt;  // only the first section of that name counts
            inside = EqualsNoCaseASCII(name, section);
            continue;
        }
        if (!inside) continue;
        size_t valueAt;
        if (SplitPair(text, name, valueAt) && EqualsNoCaseASCII(name, key))
            return Unquote(text.substr(valueAt));
    }
    return std::nullopt;
}

bool TProfileText::HasSection(std::string_view section) const {
    LineCursor cur(bytes_);
    Line l;
    std::string_view name;
    while (cur.Next(l))
        if (HeaderName(Content(bytes_, l), name) && EqualsNoCaseASCII(name, section)) return true;
    return false;
}

std::string_view TProfileText::LineEnd() const {
    size_t i = bytes_.find_first_of("\r\n");
    if (i == std::string::npos) return "\r\n";
    if (bytes_[i] == '\n') return "\n";
    return (i + 1 < bytes_.size() && bytes_[i + 1] == '\n') ? "\r\n" : "\r";
}

bool TProfileText::Write(std::string_view section, std::string_view key, std::string_view value) {
    if (!ValidName(section) || section.find(']') != std::string_view::npos) return false;
    if (!ValidName(key) || key.find('=') != std::string_view::npos || key.front() == '[')
        return false;
    if (HasLineBreak(value)) return false;
    const std::string encoded = Encode(value);

    LineCursor cur(bytes_);
    Line l;
    bool inside = false, found = false;
    Line lastFilled;  // last non-blank line of the section, its header at first
    std::string_view name;
    while (cur.Next(l)) {
        std::string_view text = Content(bytes_, l);
        if (HeaderName(text, name)) {
            if (inside) break;
            if (EqualsNoCaseASCII(name, section)) {
                inside = found = true;
                lastFilled = l;
            }
            continue;
        }
        if (!inside) continue;
        size_t valueAt;
        if (SplitPair(text, name, valueAt) && EqualsNoCaseASCII(name, key)) {
            bytes_.replace(l.begin + valueAt, l.end - l.begin - valueAt, encoded);
            return true;
        }
        if (!IsBlankLine(text)) lastFilled = l;
    }

    const std::string_view eol = LineEnd();
    std::string add;
    if (found) {
        if (!lastFilled.HasEnd()) add += eol;  // it is the file's last line
        add.append(key).append("=").append(encoded).append(eol);
        bytes_.insert(lastFilled.next, add);
        return true;
    }
    if (!bytes_.empty() && bytes_.back() != '\n' && bytes_.back() != '\r') add += eol;
    add.append("[").append(section).append("]").append(eol);
    add.append(key).append("=").append(encoded).append(eol);
    bytes_ += add;
    return true;
}

void TProfileText::EraseSection(std::string_view section) {
    if (!HasSection(section)) return;
    std::string out;
    out.reserve(bytes_.size());
    LineCursor cur(bytes_);
    Line l;
    size_t keepFrom = 0;  // start of the bytes not yet copied
    bool dropping = false;
    std::string_view name;
    while (cur.Next(l)) {
        if (!HeaderName(Content(bytes_, l), name)) continue;
        const bool match = EqualsNoCaseASCII(name, section);
        if (match && !dropping) {
            out.append(bytes_, keepFrom, l.begin - keepFrom);
            dropping = true;
        } else if (!match && dropping) {
            keepFrom = l.begin;
            dropping = false;
        }
    }
    if (!dropping) out.append(bytes_, keepFrom, std::string::npos);
    bytes_ = std::move(out);
}

bool ReadFileBytes(const std::string& path, std::string& out) {
    out.clear();
    // O_NONBLOCK so that opening a FIFO cannot block; it is refused below anyway.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        int err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        errno = err;
        return false;
    }
    // Read straight into the string; one byte of room past the size sees the end at once.
    size_t have = 0;
    out.resize(static_cast<size_t>(st.st_size > 0 ? st.st_size : 0) + 1);
    for (;;) {
        if (have == out.size()) out.resize(out.size() * 2);
        ssize_t n = ::read(fd, out.data() + have, out.size() - have);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            ::close(fd);
            out.clear();
            errno = err;
            return false;
        }
        have += static_cast<size_t>(n);
    }
    out.resize(have);
    ::close(fd);
    return true;
}

namespace {

bool WriteAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// The process's umask, read without changing it (umask() would race other threads).
mode_t CurrentUmask() {
    std::string status;
    if (ReadFileBytes("/proc/self/status", status)) {
        size_t at = status.find("\nUmask:");
        if (at != std::string::npos) {
            unsigned long v = std::strtoul(status.c_str() + at + 7, nullptr, 8);
            return static_cast<mode_t>(v & 0777);
        }
    }
    return 022;
}

// Fallback for a folder that takes no new files: rewrite the file through its own handle.
// Space is reserved first, so a full disk fails before any byte is changed.
bool RewriteInPlace(const std::string& path, const std::string& bytes) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (ok && static_cast<off_t>(bytes.size()) > st.st_size)
        ok = ::posix_fallocate(fd, 0, static_cast<off_t>(bytes.size())) == 0;
    if (ok) {
        size_t done = 0;
        while (ok && done < bytes.size()) {
            ssize_t n =
                ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0)
                ok = false;
            else
                done += static_cast<size_t>(n);
        }
    }
    ok = ok && ::ftruncate(fd, static_cast<off_t>(bytes.size())) == 0;
    ok = ok && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    return ok;
}

// The names of the extended attributes (ACLs among them) of the file at path, or, when
// path is null, of the open file fd. A file system without them has none.
bool ListAttributes(const char* path, int fd, std::vector<std::string>& names) {
    names.clear();
    std::vector<char> buf;
    for (;;) {
        ssize_t n = path ? ::listxattr(path, nullptr, 0) : ::flistxattr(fd, nullptr, 0);
        if (n < 0) return errno == ENOTSUP;
        buf.resize(static_cast<size_t>(n));
        if (n == 0) break;
        n = path ? ::listxattr(path, buf.data(), buf.size())
                 : ::flistxattr(fd, buf.data(), buf.size());
        if (n >= 0) {
            buf.resize(static_cast<size_t>(n));
            break;
        }
        if (errno != ERANGE) return false;  // ERANGE: the list grew meanwhile
    }
    for (size_t i = 0; i < buf.size();) {
        const size_t len = ::strnlen(buf.data() + i, buf.size() - i);
        names.emplace_back(buf.data() + i, len);
        i += len + 1;
    }
    return true;
}

bool ReadAttribute(const std::string& path, const std::string& name, std::vector<char>& value) {
    for (;;) {
        ssize_t n = ::getxattr(path.c_str(), name.c_str(), nullptr, 0);
        if (n < 0) return false;
        value.resize(static_cast<size_t>(n));
        if (n == 0) return true;
        n = ::getxattr(path.c_str(), name.c_str(), value.data(), value.size());
        if (n >= 0) {
            value.resize(static_cast<size_t>(n));
            return true;
        }
        if (errno != ERANGE) return false;
    }
}

// Gives the new file exactly the extended attributes of the old one: a default ACL of
// the folder, inherited by the new file, must not come in, and the old ACL must not go.
bool CopyAttributes(const std::string& from, int to) {
    std::vector<std::string> have, made;
    if (!ListAttributes(from.c_str(), -1, have) || !ListAttributes(nullptr, to, made)) return false;
    for (const std::string& name : made)
        if (std::find(have.begin(), have.end(), name) == have.end() &&
            ::fremovexattr(to, name.c_str()) != 0)
            return false;
    std::vector<char> value;
    for (const std::string& name : have)
        if (!ReadAttribute(from, name, value) ||
            ::fsetxattr(to, name.c_str(), value.data(), value.size(), 0) != 0)
            return false;
    return true;
}

}  // namespace

bool WriteFileAtomic(const std::string& path, const std::string& bytes) {
    if (path.empty()) return false;
    std::string target = path;
    struct stat lst {};
    if (::lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
        // A dangling link is refused: creating its target could put a file anywhere the
        // link points, and replacing the link would lose it.
        char* real = ::realpath(path.c_str(), nullptr);
        if (!real) return false;
        target = real;
        std::free(real);
    }

    struct stat st {};
    const bool exists = ::stat(target.c_str(), &st) == 0;
    if (!exists && errno != ENOENT) return false;
    if (exists && !S_ISREG(st.st_mode)) return false;
    // A read-only file stays as it is, although the rename could replace it.
    if (exists && ::access(target.c_str(), W_OK) != 0) return false;
    // A rename would give someone else's file to us, and split hard links: rewrite those
    // through their own inode instead.
    const uid_t euid = ::geteuid();
    if (exists && ((st.st_uid != euid && euid != 0) || st.st_nlink > 1))
        return RewriteInPlace(target, bytes);
    const mode_t mode = exists ? (st.st_mode & 07777) : (0666 & ~CurrentUmask());

    const size_t slash = target.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : target.substr(0, slash + 1);
    // Hidden, short (a long file name must not make it too long) and without the ".url"
    // ending, so a folder scan never lists it.
    std::string tmp = (slash == std::string::npos ? std::string() : dir) + ".zv-XXXXXX";

    int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0) {
        // Only a folder closed to us falls back; on a full disk an overwrite could stop
        // halfway through the only copy.
        const int err = errno;
        if (exists && (err == EACCES || err == EPERM || err == EROFS))
            return RewriteInPlace(target, bytes);
        return false;
    }
    // The owner and group go first (a change of owner clears set-id bits), then the mode,
    // then extended attributes and ACLs. Where the owner, group or attributes cannot be
    // kept, the file is rewritten in place instead.
    struct stat made {};
    bool ok = ::fstat(fd, &made) == 0;
    bool keep = true;
    if (ok && exists && (made.st_uid != st.st_uid || made.st_gid != st.st_gid))
        keep = ::fchown(fd, st.st_uid, st.st_gid) == 0;
    ok = ok && ::fchmod(fd, mode) == 0;
    if (ok && keep && exists) keep = CopyAttributes(target, fd);
    if (ok && !keep) {
        ::close(fd);
        ::unlink(tmp.c_str());
        return RewriteInPlace(target, bytes);
    }
    ok = ok && WriteAll(fd, bytes);
    ok = ok && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    ok = ok && ::rename(tmp.c_str(), target.c_str()) == 0;
    if (!ok) {
        ::unlink(tmp.c_str());
        return false;
    }
    return true;
}

std::optional<int32_t> ParseProfileInt(std::string_view text) {
    text = TrimBlanks(text);
    bool negative = false;
    if (!text.empty() && text.front() == '-') {
        negative = true;
        text.remove_prefix(1);
    }
    unsigned base = 10;
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty()) return std::nullopt;
    const uint64_t limit = negative ? uint64_t{1} << 31 : (uint64_t{1} << 31) - 1;
    uint64_t v = 0;
    for (char c : text) {
        unsigned d;
        if (c >= '0' && c <= '9')
            d = static_cast<unsigned>(c - '0');
        else if (base == 16 && c >= 'a' && c <= 'f')
            d = static_cast<unsigned>(c - 'a' + 10);
        else if (base == 16 && c >= 'A' && c <= 'F')
            d = static_cast<unsigned>(c - 'A' + 10);
        else
            return std::nullopt;
        v = v * base + d;
        if (v > limit) return std::nullopt;
    }
    return negative ? static_cast<int32_t>(-static_cast<int64_t>(v)) : static_cast<int32_t>(v);
}

TIniFile::TIniFile(std::string path) : path_(std::move(path)) {
    std::string bytes;
    loaded_ = ReadFileBytes(path_, bytes);
    if (loaded_) {
        text_ = TProfileText(std::move(bytes));
    } else {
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
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

bool TIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    if (!text_.Write(section, key, value)) {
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
    if (text_.Bytes().size() != before) dirty_ = true;
}

bool TIniFile::UpdateFile() {
    if (!dirty_ && !refused_) return true;
    if (refused_ || unreadable_) return false;
    if (!WriteFileAtomic(path_, text_.Bytes())) return false;
    dirty_ = false;
    return true;
}

}  // namespace zv
