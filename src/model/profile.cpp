/*
 * Reads and edits INI-style text directly in its bytes, keeping no parsed form between calls: a
 * lookup or edit walks the lines again from the start. LineCursor cuts the text into lines,
 * HeaderName is asked first whether a line opens a section, and SplitPair then takes the others
 * apart. Values leave through Unquote and enter through Encode, so a change to one needs the
 * matching change to the other. Lines and views taken during a walk refer to bytes_ and are void
 * once it changes, which is why an edit ends its walk first.
 */
#include "model/profile.h"

#include <algorithm>
#include <cstring>

#include "model/text.h"
#include "platform/ascii.h"

namespace zv {
namespace {

// One line of the file: [begin, end) is its content, next the offset after its line end.
struct Line {
    size_t begin = 0, end = 0, next = 0;
    // False just for a last line that stops at the end of the text without CR or LF.
    bool HasEnd() const { return next > end; }
};

// Finds line ends with memchr for CR and for LF separately, each position reused until
// the cursor passes it, so long lines and CR-only files are both scanned at memchr speed.
class LineCursor {
public:
    explicit LineCursor(std::string_view s) : s_(s) {
        // Must come before the two searches, which start at pos_. With the mark skipped, a "["
        // right after it is the first byte of its line and is seen as a header.
        if (s_.size() >= 3 && s_.compare(0, 3, "\xEF\xBB\xBF") == 0) pos_ = 3;
        cr_ = Find('\r');
        lf_ = Find('\n');
    }
    bool Next(Line& line) {
        const size_t n = s_.size();
        if (pos_ >= n) return false;
        // A position still ahead of the cursor is kept. One that found nothing equals n, which is
        // above pos_ here, so a missing CR or LF is searched for just once.
        if (cr_ < pos_) cr_ = Find('\r');
        if (lf_ < pos_) lf_ = Find('\n');
        size_t i = cr_ < lf_ ? cr_ : lf_;
        line.begin = pos_;
        line.end = i;
        // In "a\r\nb" cr_ is 1 and lf_ is 2, so the line is [0, 1) and next is 3. The i + 1 < n
        // test matters for a CR as the last byte: i + 1 would equal an lf_ of n, and next would
        // land past the end.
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
    // Text after the last "]" is ignored: "[ Main ] x" gives "Main", and "[Main" without a bracket
    // gives "Main" too. "[]" is a header with an empty name.
    size_t close = rest.rfind(']');
    if (close != std::string_view::npos) rest = rest.substr(0, close);
    name = TrimBlanks(rest);
    return true;
}

// Key line: key is the trimmed text before the first "="; valueAt is the offset (within
// text) of the value's first non-blank byte, or text's size when the value is blank.
bool SplitPair(std::string_view text, std::string_view& key, size_t& valueAt) {
    // Splitting at the first "=" lets a value hold more of them, as a URL's query does. There is
    // no comment syntax: ";a=b" is a pair with the key ";a".
    size_t eq = text.find('=');
    if (eq == std::string_view::npos) return false;
    key = TrimBlanks(text.substr(0, eq));
    // An offset rather than a view, so that Write can replace the value in place. In "a = b" eq is
    // 2 and valueAt moves from 3 to 4, past the blank.
    valueAt = eq + 1;
    while (valueAt < text.size() && IsBlank(text[valueAt])) ++valueAt;
    return true;
}

std::string Unquote(std::string_view v) {
    v = TrimBlanks(v);
    // The size test keeps a lone quote from counting as its own pair. Trimming came first, so
    // blanks inside the quotes survive.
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
    // Reading trims names, so one with blanks at an end could not be found again. The empty test
    // must stay first, as front() and back() need a byte.
    return !s.empty() && !HasLineBreak(s) && !IsBlank(s.front()) && !IsBlank(s.back());
}

// The value as it goes into the file, so that Read gives back exactly `value`.
std::string Encode(std::string_view value) {
    // Unquote would trim these blanks or strip this pair, so an outer pair is added for it to
    // remove instead: "x" with its quotes becomes ""x"". Quotes inside need no escape, since
    // Unquote looks at the first and last byte alone.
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

void TProfileText::ReadKeys(std::string_view section, std::span<const std::string_view> keys,
                            std::span<std::optional<std::string>> values) const {
    for (auto& value : values) value.reset();
    // Slots of values beyond the last key stay nullopt.
    const size_t count = std::min(keys.size(), values.size());
    size_t found = 0;
    LineCursor cur(bytes_);
    Line l;
    bool inside = false;
    std::string_view name;
    while (found < count && cur.Next(l)) {
        std::string_view text = Content(bytes_, l);
        if (HeaderName(text, name)) {
            if (inside) return;  // only the first section of that name counts
            inside = EqualsNoCaseASCII(name, section);
            continue;
        }
        size_t valueAt;
        if (!inside || !SplitPair(text, name, valueAt)) continue;
        for (size_t k = 0; k < count; ++k) {
            // A filled slot is passed over, so a later duplicate line cannot replace the first
            // value.
            if (values[k] || !EqualsNoCaseASCII(name, keys[k])) continue;
            values[k] = Unquote(text.substr(valueAt));
            ++found;
            break;
        }
    }
}

bool TProfileText::HasSection(std::string_view section) const {
    LineCursor cur(bytes_);
    Line l;
    std::string_view name;
    while (cur.Next(l))
        if (HeaderName(Content(bytes_, l), name) && EqualsNoCaseASCII(name, section)) return true;
    return false;
}

std::vector<TProfileText::TSectionReading> TProfileText::Reading() const {
    std::vector<TSectionReading> out;
    TSectionReading* current = nullptr;  // null outside a section, or in a later copy
    LineCursor cur(bytes_);
    Line l;
    std::string_view name;
    while (cur.Next(l)) {
        std::string_view text = Content(bytes_, l);
        if (HeaderName(text, name)) {
            std::string folded = LowerASCII(name);
            // Reset before out can grow: emplace_back may move the elements, and the old pointer
            // would then dangle.
            current = nullptr;
            if (std::none_of(out.begin(), out.end(),
                             [&](const TSectionReading& s) { return s.Name == folded; }))
                current = &out.emplace_back(TSectionReading{std::move(folded), {}});
            continue;
        }
        size_t valueAt;
        if (!current || !SplitPair(text, name, valueAt)) continue;
        std::string key = LowerASCII(name);
        if (std::none_of(current->Keys.begin(), current->Keys.end(),
                         [&](const auto& k) { return k.first == key; }))
            current->Keys.emplace_back(std::move(key), Unquote(text.substr(valueAt)));
    }
    return out;
}

// The first line break decides for the whole text, even when styles are mixed. The views returned
// are of literals, so they outlive changes to bytes_.
std::string_view TProfileText::LineEnd() const {
    size_t i = bytes_.find_first_of("\r\n");
    if (i == std::string::npos) return "\r\n";
    if (bytes_[i] == '\n') return "\n";
    return (i + 1 < bytes_.size() && bytes_[i + 1] == '\n') ? "\r\n" : "\r";
}

bool TProfileText::Write(std::string_view section, std::string_view key, std::string_view value) {
    if (!ValidName(section) || section.find(']') != std::string_view::npos) return false;
    // A key with "=" would be split too early when read back, and one starting with "[" would be
    // taken for a header.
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
            // The key is not in the first copy of the section. Later copies are not searched,
            // since Read would not see a value set there.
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
            // Only the bytes from the value to the line's end change, so the key's spelling, the
            // spacing before the value and the line end stay. The walk must stop here, as its
            // offsets no longer fit.
            bytes_.replace(l.begin + valueAt, l.end - l.begin - valueAt, encoded);
            return true;
        }
        // Blank lines are not counted, so a new key goes above the gap before the next section.
        if (!IsBlankLine(text)) lastFilled = l;
    }

    const std::string_view eol = LineEnd();
    std::string add;
    if (found) {
        if (!lastFilled.HasEnd()) add += eol;  // it is the file's last line
        add.append(key).append("=").append(encoded).append(eol);
        // In "[a]\nx=1\n\n[b]\n" lastFilled is the x line with next 8, so "y=2\n" goes in at 8,
        // before the blank line. In "[a]\nx=1" next is the size, 7, and add starts with a line
        // end.
        bytes_.insert(lastFilled.next, add);
        return true;
    }
    // Without this the new header would join an unfinished last line and not be seen as one.
    if (!bytes_.empty() && bytes_.back() != '\n' && bytes_.back() != '\r') add += eol;
    add.append("[").append(section).append("]").append(eol);
    add.append(key).append("=").append(encoded).append(eol);
    bytes_ += add;
    return true;
}

std::vector<std::pair<std::string, std::string>> TProfileText::Keys(
    std::string_view section) const {
    std::vector<std::pair<std::string, std::string>> out;
    LineCursor cur(bytes_);
    Line l;
    bool inside = false;
    std::string_view name;
    while (cur.Next(l)) {
        std::string_view text = Content(bytes_, l);
        if (HeaderName(text, name)) {
            if (inside) break;  // only the first section of that name counts
            inside = EqualsNoCaseASCII(name, section);
            continue;
        }
        size_t valueAt;
        // A line such as "=x" has an empty key and is left out here, although Reading keeps it.
        if (!inside || !SplitPair(text, name, valueAt) || name.empty()) continue;
        if (std::none_of(out.begin(), out.end(),
                         [&](const auto& k) { return EqualsNoCaseASCII(k.first, name); }))
            out.emplace_back(std::string(name), Unquote(text.substr(valueAt)));
    }
    return out;
}

void TProfileText::EraseSection(std::string_view section) {
    if (!HasSection(section)) return;
    std::string out;
    out.reserve(bytes_.size());
    LineCursor cur(bytes_);
    Line l;
    // Starting at 0 keeps a byte-order mark and the lines before the first header.
    size_t keepFrom = 0;  // start of the bytes not yet copied
    bool dropping = false;
    std::string_view name;
    while (cur.Next(l)) {
        if (!HeaderName(Content(bytes_, l), name)) continue;
        const bool match = EqualsNoCaseASCII(name, section);
        // Bytes are copied in runs when a dropped section begins. For "[a]\n[b]\n[a]\n" without
        // "a", offset 0 copies nothing, 4 sets keepFrom, and 8 copies [4, 8), leaving "[b]\n". Two
        // matching headers in a row simply go on dropping.
        if (match && !dropping) {
            out.append(bytes_, keepFrom, l.begin - keepFrom);
            dropping = true;
        } else if (!match && dropping) {
            keepFrom = l.begin;
            dropping = false;
        }
    }
    // The last run has no header after it to trigger its copy.
    if (!dropping) out.append(bytes_, keepFrom, std::string::npos);
    bytes_ = std::move(out);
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
    // Catches "", "-" and "0x" alone. The sign comes before the prefix, so "-0x10" is -16, and a
    // leading zero does not mean octal: "010" is 10.
    if (text.empty()) return std::nullopt;
    // The negative side reaches one further: 2147483648 against 2147483647.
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
        // Checked after each digit, so v is at most 2^31 before the next step and v * 16 + 15
        // cannot overflow 64 bits, however long the text.
        if (v > limit) return std::nullopt;
    }
    // Negated in 64 bits because 2147483648 does not fit int32_t until it has its minus sign.
    return negative ? static_cast<int32_t>(-static_cast<int64_t>(v)) : static_cast<int32_t>(v);
}

}  // namespace zv
