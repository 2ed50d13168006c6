#pragma once
// The kinds of text an entry keeps, each as small as its use allows, since a tree holds
// 100,000 entries: a text that is nearly always empty, a text that many entries share, and
// the stored date. Each is assigned from a std::string and reads as one.

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>

namespace zv {

// A text that is empty for nearly every entry: 8 bytes and no heap while empty, where a
// std::string takes 32 in every entry. Reads as a const std::string&.
class TRareText {
public:
    TRareText() = default;
    explicit TRareText(std::string_view text) { Assign(text); }
    TRareText(const TRareText& o) { Assign(o.str()); }
    TRareText(TRareText&& o) noexcept = default;
    TRareText& operator=(const TRareText& o) {
        if (this != &o) Assign(o.str());
        return *this;
    }
    TRareText& operator=(TRareText&& o) noexcept = default;
    TRareText& operator=(std::string_view text) {
        Assign(text);
        return *this;
    }
    TRareText& operator=(const std::string& text) { return *this = std::string_view(text); }
    TRareText& operator=(std::string&& text) {
        if (text.empty())
            text_.reset();
        else
            text_ = std::make_unique<std::string>(std::move(text));
        return *this;
    }
    TRareText& operator=(const char* text) { return *this = std::string_view(text); }

    const std::string& str() const { return text_ ? *text_ : Empty(); }
    operator const std::string&() const { return str(); }  // NOLINT: reads as the text
    operator std::string_view() const { return str(); }    // NOLINT: as does a std::string
    bool empty() const { return !text_; }
    size_t size() const { return str().size(); }
    const char* c_str() const { return str().c_str(); }
    void clear() { text_.reset(); }

    friend bool operator==(const TRareText& a, const TRareText& b) { return a.str() == b.str(); }
    friend bool operator==(const TRareText& a, std::string_view b) { return a.str() == b; }
    friend std::string operator+(std::string a, const TRareText& b) { return a += b.str(); }
    friend std::string operator+(const char* a, const TRareText& b) { return a + b.str(); }

private:
    static const std::string& Empty() {
        static const std::string empty;
        return empty;
    }
    void Assign(std::string_view text) {
        if (text.empty())
            text_.reset();
        else
            text_ = std::make_unique<std::string>(text);
    }
    std::unique_ptr<std::string> text_;
};

// A text that many entries hold alike (a server's name, a status text): each distinct text
// is kept once for the whole program, counted, and an entry holds a reference to it
// (8 bytes, no heap of its own). Reads as a const std::string&. Assigning gives this holder
// another text; the text that other entries hold never changes. Copies and assignments may
// run on any thread (one holder object on one thread at a time, as with a std::string).
class TSharedText {
public:
    TSharedText() = default;
    explicit TSharedText(std::string_view text) : node_(Intern(text)) {}
    TSharedText(const TSharedText& o) noexcept : node_(o.node_) { Retain(node_); }
    TSharedText(TSharedText&& o) noexcept : node_(o.node_) { o.node_ = nullptr; }
    ~TSharedText() { Release(node_); }
    TSharedText& operator=(const TSharedText& o) noexcept {
        if (this != &o) {
            Retain(o.node_);  // first: both may hold the one text
            Release(node_);
            node_ = o.node_;
        }
        return *this;
    }
    TSharedText& operator=(TSharedText&& o) noexcept {
        if (this != &o) {
            Release(node_);
            node_ = o.node_;
            o.node_ = nullptr;
        }
        return *this;
    }
    TSharedText& operator=(std::string_view text) {
        TNode* next = Intern(text);  // before the release: text may be this one's own
        Release(node_);
        node_ = next;
        return *this;
    }
    TSharedText& operator=(const std::string& text) { return *this = std::string_view(text); }
    TSharedText& operator=(const char* text) { return *this = std::string_view(text); }

    const std::string& str() const;
    operator const std::string&() const { return str(); }  // NOLINT: reads as the text
    operator std::string_view() const { return str(); }    // NOLINT: as does a std::string
    bool empty() const { return !node_; }
    size_t size() const { return str().size(); }
    const char* c_str() const { return str().c_str(); }
    void clear() {
        Release(node_);
        node_ = nullptr;
    }

    // Equal texts are one kept text, so the references compare.
    friend bool operator==(const TSharedText& a, const TSharedText& b) {
        return a.node_ == b.node_;
    }
    friend bool operator==(const TSharedText& a, std::string_view b) { return a.str() == b; }
    friend std::string operator+(std::string a, const TSharedText& b) { return a += b.str(); }
    friend std::string operator+(const char* a, const TSharedText& b) { return a + b.str(); }

    // The distinct texts kept now (for the tests).
    static size_t KeptCount();

    struct TNode;  // a kept text, the table's (entrytext.cpp)

private:
    // The kept text, with one more holder; null for "".
    static TNode* Intern(std::string_view text);
    static void Retain(TNode* node) noexcept;
    // One holder less; the last one frees the text.
    static void Release(TNode* node) noexcept;
    TNode* node_ = nullptr;
};

// The stored date (Date): a text as the file or the server gave it, which is nearly always
// "yyyy/mm/dd hh:nn:ss" with the month, day (and year) padded by blanks, as the probe writes
// a server's date in local time, or by zeros. Such a text is kept as a packed value in the
// 8 bytes; any other (a server's own words, a form that would not come back byte for byte)
// on the heap. Reads as a std::string made on each read.
class TDateText {
public:
    TDateText() = default;
    explicit TDateText(std::string_view text) { Assign(text); }
    TDateText(const TDateText& o) : value_(Copy(o.value_)) {}
    TDateText(TDateText&& o) noexcept : value_(o.value_) { o.value_ = 0; }
    ~TDateText() { Free(); }
    TDateText& operator=(const TDateText& o) {
        if (this != &o) {
            const uintptr_t next = Copy(o.value_);
            Free();
            value_ = next;
        }
        return *this;
    }
    TDateText& operator=(TDateText&& o) noexcept {
        if (this != &o) {
            Free();
            value_ = o.value_;
            o.value_ = 0;
        }
        return *this;
    }
    TDateText& operator=(std::string_view text) {
        Assign(text);
        return *this;
    }
    TDateText& operator=(const std::string& text) { return *this = std::string_view(text); }
    TDateText& operator=(const char* text) { return *this = std::string_view(text); }

    std::string str() const;
    operator std::string() const { return str(); }  // NOLINT: reads as the text
    bool empty() const { return value_ == 0; }
    size_t size() const { return str().size(); }
    void clear() {
        Free();
        value_ = 0;
    }
    // Kept as a packed value, without any heap (for the tests).
    bool Packed() const { return (value_ & 1) != 0; }

    friend bool operator==(const TDateText& a, const TDateText& b) {
        return a.value_ == b.value_ || (!a.Packed() && !b.Packed() && a.str() == b.str());
    }
    friend bool operator==(const TDateText& a, std::string_view b) { return a.str() == b; }
    friend std::string operator+(std::string a, const TDateText& b) { return a += b.str(); }
    friend std::string operator+(const char* a, const TDateText& b) { return a + b.str(); }
    // The text in a test's failure message.
    friend void PrintTo(const TDateText& date, std::ostream* os);

private:
    void Assign(std::string_view text);
    static uintptr_t Copy(uintptr_t value);
    void Free() noexcept;
    // 0: empty; low bit set: the packed fields; else the std::string it points to.
    uintptr_t value_ = 0;
    static_assert(sizeof(uintptr_t) == 8, "the packed fields take 51 bits");
};

}  // namespace zv
