#include "model/storedresult.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/checkdate.h"
#include "model/profile.h"
#include "platform/ascii.h"

namespace zv {
namespace {

const char* const Section = StoredResultSection;

// Results come from remote servers: a line break would end the value and start lines of
// our own choosing in the user's file.
std::string OneLine(const std::string& text) {
    std::string out = text;
    for (char& c : out)
        if (c == '\r' || c == '\n' || c == '\0') c = ' ';
    return out;
}

// What a text-lines pass of the file leaves: every line, whatever ended it (CR LF, lone
// CR, lone LF, or the end of the file), followed by CR LF.
std::string WithCRLFLines(const std::string& bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 16 + 2);
    size_t i = 0, n = bytes.size();
    while (i < n) {
        size_t end = i;
        while (end < n && bytes[end] != '\r' && bytes[end] != '\n') ++end;
        out.append(bytes, i, end - i);
        out += "\r\n";
        if (end < n && bytes[end] == '\r' && end + 1 < n && bytes[end + 1] == '\n')
            i = end + 2;
        else
            i = end + 1;
    }
    return out;
}

// The keys of the section, in the order in which StoreResult writes them.
enum TKey {
    KHTTPStat,
    KHTTPStatText,
    KSize,
    KServer,
    KDate,
    KLow,
    KHigh,
    KStat,
    KCheckDate,
    KSuspect,  // only when there is one: older readers ignore it
    KCount
};
constexpr std::string_view KeyNames[KCount] = {
    "HTTPStat",    "HTTPStatText", "Size", "Server",    "Date",
    "FileTimeLow", "FileTimeHigh", "Stat", "CheckDate", "Suspect"};

constexpr std::string_view SuspectNames[] = {"", "front-page", "any-path", "parked"};
std::string_view KeyName(TKey key) {
    return KeyNames[key];
}

void TakeInt(const std::optional<std::string>& text, int32_t& field) {
    if (text)
        if (auto value = ParseProfileInt(*text)) field = *value;
}

template <typename TText>
void TakeText(const std::optional<std::string>& text, TText& field) {
    if (text) field = *text;
}

// Another program may edit, rename or delete the file while the check runs: each try
// reads the file, puts the result into what it read and replaces only that file.
constexpr int SaveTries = 3;

// The keys a result save writes: the result's and LastValid. Every other key of the
// section (ImportAdded, RescuedFrom, keys of other versions) is the file's and stays.
bool SavesKey(std::string_view name) {
    if (EqualsNoCaseASCII(name, StoredLastValidKey)) return true;
    for (std::string_view key : KeyNames)
        if (EqualsNoCaseASCII(name, key)) return true;
    return false;
}

// LastValid after storing result over the file's section: none with a valid result (its
// own CheckDate says when); over a valid one, that one's check date; else as it was.
std::optional<std::string> LastValidAfter(const TProfileText& file, const TCheckResult& result) {
    if (result.Stat == StatValid) return std::nullopt;
    constexpr std::string_view keys[] = {KeyNames[KStat], KeyNames[KCheckDate], StoredLastValidKey};
    std::optional<std::string> v[3];
    file.ReadKeys(StoredResultSection, keys, v);
    double date = 0;
    if (v[0] && ParseProfileInt(*v[0]) == StatValid && v[1] && ParseCheckDate(*v[1], date))
        return FormatCheckDate(date);
    return v[2];
}

// The file's bytes with the repairs and the new section, applied in memory in the order
// in which they would be applied to the file. False when the section cannot be written.
bool WithResult(std::string bytes, const TCheckResult& entry, const TFileRepairs& repairs,
                std::string& out) {
    if (repairs.NulToBlank)
        for (char& c : bytes)
            if (c == '\0') c = ' ';
    if (repairs.LineEnds) bytes = WithCRLFLines(bytes);

    TProfileText file(std::move(bytes));
    const std::optional<std::string> lastValid = LastValidAfter(file, entry);
    std::vector<std::pair<std::string, std::string>> kept = file.Keys(Section);
    std::erase_if(kept, [](const auto& key) { return SavesKey(key.first); });
    // Every copy goes (only the first was ever read), so the one section left is the one
    // written now, at the end of the file.
    file.EraseSection(Section);
    const uint32_t low = static_cast<uint32_t>(entry.FileTime & 0xffffffffu);
    const uint32_t high = static_cast<uint32_t>(entry.FileTime >> 32);
    const std::string values[] = {
        std::to_string(entry.HTTPStat),
        OneLine(entry.HTTPStatText),
        std::to_string(entry.Size),
        OneLine(entry.Server),
        OneLine(entry.Date),
        std::to_string(static_cast<int32_t>(low)),
        std::to_string(static_cast<int32_t>(high)),
        std::to_string(entry.Stat),
        FormatCheckDate(entry.CheckDate),
        SuspectName(entry.Suspect),
    };
    for (int k = 0; k < KCount; ++k) {
        if (k == KSuspect && entry.Suspect == SuspectNone) continue;
        if (!file.Write(Section, KeyName(static_cast<TKey>(k)), values[k]))
            return false;  // all or none
    }
    if (lastValid && !file.Write(Section, StoredLastValidKey, *lastValid)) return false;
    for (const auto& [key, value] : kept)
        if (!file.Write(Section, key, value)) return false;
    out = file.Bytes();
    return true;
}

}  // namespace

const char* SuspectName(TSuspect suspect) {
    const size_t i = suspect;
    return i < std::size(SuspectNames) ? SuspectNames[i].data() : "";
}

TSuspect ParseSuspect(std::string_view name) {
    for (size_t i = 1; i < std::size(SuspectNames); ++i)
        if (name == SuspectNames[i]) return static_cast<TSuspect>(i);
    return SuspectNone;
}

bool EraseStoredResult(TProfileText& file) {
    std::vector<std::pair<std::string, std::string>> kept = file.Keys(Section);
    std::erase_if(kept, [](const auto& key) {
        return SavesKey(key.first) || EqualsNoCaseASCII(key.first, StoredRescuedFromKey);
    });
    file.EraseSection(Section);
    for (const auto& [key, value] : kept)
        if (!file.Write(Section, key, value)) return false;
    return true;
}

bool WriteStoredKey(TProfileText& file, std::string_view key,
                    const std::optional<std::string>& value) {
    if (value) return file.Write(Section, key, *value);
    std::vector<std::pair<std::string, std::string>> keys = file.Keys(Section);
    const auto gone = std::remove_if(
        keys.begin(), keys.end(), [&](const auto& k) { return EqualsNoCaseASCII(k.first, key); });
    if (gone == keys.end()) return true;
    keys.erase(gone, keys.end());
    file.EraseSection(Section);
    for (const auto& [name, text] : keys)
        if (!file.Write(Section, name, text)) return false;
    return true;
}

TReplaceOutcome StoreResult(const std::string& path, const TCheckResult& result,
                            const TFileRepairs& repairs) {
    for (int attempt = 0; attempt < SaveTries; ++attempt) {
        TFileVersion file;
        if (!ReadFileVersion(path, file))
            return errno == ENOENT || errno == ENOTDIR ? TReplaceOutcome::Gone
                                                       : TReplaceOutcome::Failed;
        std::string bytes;
        if (!WithResult(file.Bytes, result, repairs, bytes)) return TReplaceOutcome::Failed;
        const TReplaceOutcome done =
            ReplaceFileVersion(path, file, bytes);  // a failure keeps the old file
        if (done != TReplaceOutcome::Changed) return done;
    }
    return TReplaceOutcome::Failed;
}

void LoadResult(TURLInfo& entry) {
    std::string bytes;
    if (!ReadFileBytes(entry.Path(), bytes)) return;
    LoadResult(entry, TProfileText(std::move(bytes)));
}

void LoadResult(TURLInfo& entry, const TProfileText& file) {
    // The keys in one pass: key by key, the reads would be most of a folder scan.
    std::optional<std::string> v[KCount];
    file.ReadKeys(Section, KeyNames, v);
    std::lock_guard<std::mutex> lock(entry.ResultLock);
    TCheckResult& r = entry.Result();
    TakeInt(v[KHTTPStat], r.HTTPStat);
    TakeText(v[KHTTPStatText], r.HTTPStatText);
    TakeInt(v[KSize], r.Size);
    TakeText(v[KServer], r.Server);
    TakeText(v[KDate], r.Date);
    int32_t low = static_cast<int32_t>(static_cast<uint32_t>(r.FileTime & 0xffffffffu));
    int32_t high = static_cast<int32_t>(static_cast<uint32_t>(r.FileTime >> 32));
    TakeInt(v[KLow], low);
    TakeInt(v[KHigh], high);
    r.FileTime =
        (static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32) | static_cast<uint32_t>(low);
    TakeInt(v[KStat], r.Stat);
    double date;
    if (v[KCheckDate] && ParseCheckDate(*v[KCheckDate], date)) r.CheckDate = date;
    // A section without the key has no suspect; an unknown value (a later program's) is none.
    if (v[KSuspect])
        r.Suspect = ParseSuspect(*v[KSuspect]);
    else if (v[KStat])
        r.Suspect = SuspectNone;
}

}  // namespace zv
