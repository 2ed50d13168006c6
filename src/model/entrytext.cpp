#include "model/entrytext.h"

#include <array>
#include <atomic>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/adaptivemutex.h"

namespace zv {

// A kept text and its holders. The count drops to 0 only under its shard's lock, where the
// text also leaves the table, so a lookup (under that lock) never finds a text being freed.
struct TSharedText::TNode {
    std::atomic<uint32_t> Holders{1};
    uint32_t Shard = 0;
    std::string Text;
};

namespace {

// Shards, so that probes on many threads rarely wait for each other here; a text that many
// answers share (a Server header) still meets in one, whose lock spins before it sleeps.
struct TShard {
    TAdaptiveMutex Lock;
    std::unordered_map<std::string_view, TSharedText::TNode*> Texts;  // views of Node->Text
};

constexpr size_t ShardCount = 16;

std::array<TShard, ShardCount>& Shards() {
    // Never destroyed: entries may outlive every other static object.
    static auto* shards = new std::array<TShard, ShardCount>;
    return *shards;
}

}  // namespace

const std::string& TSharedText::str() const {
    static const std::string empty;
    return node_ ? node_->Text : empty;
}

TSharedText::TNode* TSharedText::Intern(std::string_view text) {
    if (text.empty()) return nullptr;
    const size_t hash = std::hash<std::string_view>()(text);
    const auto shard = static_cast<uint32_t>(hash % ShardCount);
    TShard& s = Shards()[shard];
    std::lock_guard<TAdaptiveMutex> lock(s.Lock);
    if (const auto it = s.Texts.find(text); it != s.Texts.end()) {
        it->second->Holders.fetch_add(1, std::memory_order_relaxed);
        return it->second;
    }
    auto* node = new TNode;
    node->Shard = shard;
    node->Text.assign(text);
    s.Texts.emplace(node->Text, node);
    return node;
}

void TSharedText::Retain(TNode* node) noexcept {
    // A copy comes from a holder, so the count is at least 1 and the text stays.
    if (node) node->Holders.fetch_add(1, std::memory_order_relaxed);
}

void TSharedText::Release(TNode* node) noexcept {
    if (!node) return;
    uint32_t holders = node->Holders.load(std::memory_order_relaxed);
    while (holders > 1)
        if (node->Holders.compare_exchange_weak(holders, holders - 1, std::memory_order_acq_rel))
            return;
    // Seemingly the last holder: only under the lock, where a lookup may have taken it again.
    TShard& s = Shards()[node->Shard];
    std::lock_guard<TAdaptiveMutex> lock(s.Lock);
    if (node->Holders.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    s.Texts.erase(node->Text);
    delete node;
}

size_t TSharedText::KeptCount() {
    size_t count = 0;
    for (TShard& s : Shards()) {
        std::lock_guard<TAdaptiveMutex> lock(s.Lock);
        count += s.Texts.size();
    }
    return count;
}

namespace {

// The packed date: bit 0 set; bit 1 the zero-padded form; then year (14 bits), month, day,
// hour, minute and second (7 bits each), each as the text gave it.
constexpr int FieldBits = 7;
constexpr int YearBits = 14;

// v right-aligned in width characters, padded with pad (v has at most width digits).
void Put(char* at, unsigned v, int width, char pad) {
    for (int i = width - 1; i >= 0; --i, v /= 10)
        at[i] = v != 0 || i == width - 1 || pad == '0' ? static_cast<char>('0' + v % 10) : pad;
}

// "%4d/%2d/%2d %02d:%02d:%02d" (the probe's) or "%04d/%02d/%02d %02d:%02d:%02d", without
// printf's cost: the list's date column reads it for every row it sorts.
std::string FormatDate(bool zeros, const unsigned (&f)[6]) {
    std::string text = "    /  /     :  :  ";
    const char pad = zeros ? '0' : ' ';
    Put(&text[0], f[0], 4, pad);
    Put(&text[5], f[1], 2, pad);
    Put(&text[8], f[2], 2, pad);
    Put(&text[11], f[3], 2, '0');
    Put(&text[14], f[4], 2, '0');
    Put(&text[17], f[5], 2, '0');
    return text;
}

// A field of text at [at, at + width): blanks, then at least one digit.
bool Field(std::string_view text, size_t at, size_t width, unsigned& value) {
    size_t i = at;
    while (i < at + width && text[i] == ' ') ++i;
    if (i == at + width) return false;
    value = 0;
    for (; i < at + width; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + static_cast<unsigned>(text[i] - '0');
    }
    return true;
}

// The packed value of text, or 0 when it is not of the two forms or would not come back
// byte for byte.
uintptr_t PackDate(std::string_view text) {
    if (text.size() != 19 || text[4] != '/' || text[7] != '/' || text[10] != ' ' ||
        text[13] != ':' || text[16] != ':')
        return 0;
    unsigned f[6];
    constexpr size_t at[6] = {0, 5, 8, 11, 14, 17};
    for (int i = 0; i < 6; ++i)
        if (!Field(text, at[i], i == 0 ? 4 : 2, f[i])) return 0;
    // The first form that gives the text back (both do when no field is padded).
    for (const bool zeros : {false, true}) {
        if (FormatDate(zeros, f) != text) continue;
        uintptr_t value = f[0];
        for (int i = 1; i < 6; ++i) value = value << FieldBits | f[i];
        return value << 2 | (zeros ? 2u : 0u) | 1u;
    }
    return 0;
}

std::string UnpackDate(uintptr_t value) {
    const bool zeros = (value & 2) != 0;
    value >>= 2;
    unsigned f[6];
    for (int i = 5; i > 0; --i) {
        f[i] = static_cast<unsigned>(value & ((1u << FieldBits) - 1));
        value >>= FieldBits;
    }
    f[0] = static_cast<unsigned>(value & ((1u << YearBits) - 1));
    return FormatDate(zeros, f);
}

}  // namespace

namespace {

// The text a value without the packed form points to.
std::string* HeapText(uintptr_t value) {
    return reinterpret_cast<std::string*>(value);  // NOLINT(performance-no-int-to-ptr): tagged
}

}  // namespace

std::string TDateText::str() const {
    if (value_ == 0) return {};
    if (Packed()) return UnpackDate(value_);
    return *HeapText(value_);
}

void TDateText::Assign(std::string_view text) {
    uintptr_t next = 0;
    if (!text.empty()) {
        next = PackDate(text);
        if (next == 0) next = reinterpret_cast<uintptr_t>(new std::string(text));
    }
    Free();
    value_ = next;
}

uintptr_t TDateText::Copy(uintptr_t value) {
    if (value == 0 || (value & 1) != 0) return value;
    return reinterpret_cast<uintptr_t>(new std::string(*HeapText(value)));
}

void PrintTo(const TDateText& date, std::ostream* os) {
    *os << '"' << date.str() << '"';
}

void TDateText::Free() noexcept {
    if (value_ != 0 && !Packed()) delete HeapText(value_);
}

}  // namespace zv
