#include "check/results.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "check/work.h"
#include "model/civil.h"
#include "model/profile.h"
#include "platform/files.h"
#include "settings/option.h"

namespace zv {
namespace {

const char* const Section = "Zorvane";

using civil::CivilFromDays;
using civil::DaysFromCivil;
using civil::DaysInMonth;

const int64_t EpochDays = DaysFromCivil(1899, 12, 30);
const int64_t MSecsPerDay = 86400000;

// Date-time values keep the day in the integer part and the time of day in the fraction's
// magnitude, also before the epoch (-1.25 is 1899-12-29 6:00).
double EncodeDateTime(int64_t days, int64_t msecs) {
    double time = static_cast<double>(msecs) / static_cast<double>(MSecsPerDay);
    return days < 0 ? static_cast<double>(days) - time : static_cast<double>(days) + time;
}

// Reads 1 to maxDigits decimal digits at pos.
bool Digits(std::string_view text, size_t& pos, size_t maxDigits, int64_t& value) {
    size_t start = pos;
    value = 0;
    while (pos < text.size() && pos - start < maxDigits && text[pos] >= '0' && text[pos] <= '9')
        value = value * 10 + (text[pos++] - '0');
    return pos > start;
}

bool Expect(std::string_view text, size_t& pos, char c) {
    if (pos >= text.size() || text[pos] != c) return false;
    ++pos;
    return true;
}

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

// The keys of the section, in the order in which SaveResult writes them.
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
    KCount
};
constexpr std::string_view KeyNames[KCount] = {"HTTPStat",     "HTTPStatText", "Size",
                                               "Server",       "Date",         "FileTimeLow",
                                               "FileTimeHigh", "Stat",         "CheckDate"};
std::string_view KeyName(TKey key) {
    return KeyNames[key];
}

void TakeInt(const std::optional<std::string>& text, int32_t& field) {
    if (text)
        if (auto value = ParseProfileInt(*text)) field = *value;
}

void TakeText(std::optional<std::string>& text, std::string& field) {
    if (text) field = std::move(*text);
}

}  // namespace

const char* StatText(int32_t stat) {
    switch (stat) {
        case StatChecking:
            return "チェック中";
        case StatValid:
            return "有効";
        case StatInvalid:
            return "無効";
        case StatNoResponse:
            return "無応答";
        default:
            return "----";
    }
}

void TCheckTally::Add(int32_t stat) {
    ++Checked;
    if (stat == StatValid)
        ++Valid;
    else if (stat == StatInvalid)
        ++Invalid;
    else
        ++NoResponse;
}

std::string CheckSummaryText(const TCheckTally& tally, int64_t total) {
    return "checked " + std::to_string(tally.Checked) + " of " + std::to_string(total) + ": " +
           StatText(StatValid) + " " + std::to_string(tally.Valid) + ", " + StatText(StatInvalid) +
           " " + std::to_string(tally.Invalid) + ", " + StatText(StatNoResponse) + " " +
           std::to_string(tally.NoResponse);
}

TFileRepairs FileRepairsOf(const TOption& option) {
    return {option.ON_IEBugFix, option.ON_NetScapeFix};
}

void ResetResult(TURLInfo& entry, bool clearAll) {
    std::lock_guard<std::mutex> lock(entry.ResultLock);
    entry.Reset(clearAll);
}

std::string EntryColumnText(const TURLInfo& entry, int tag) {
    switch (tag) {
        case TagTitle:
            return entry.Title;
        case TagURL:
            return entry.URL;
        case TagSize:
        case TagDate:
        case TagServer:
        case TagStat:
            break;
        default:
            return "";
    }
    std::lock_guard<std::mutex> lock(entry.ResultLock);
    if (tag == TagStat) return StatText(entry.Stat);
    if (entry.Stat == StatUnchecked || entry.Stat == StatChecking) return "----";
    if (tag == TagSize) return entry.Size >= 0 ? std::to_string(entry.Size) : "";
    return tag == TagDate ? entry.Date : entry.Server;
}

void ShowResult(TURLInfo& entry) {
    if (entry.Item) entry.Item->Update();
    if (entry.Node) entry.Node->Invalidate();
}

namespace {

// Another program may edit, rename or delete the file while the check runs: each try
// reads the file, puts the result into what it read and replaces only that file.
constexpr int SaveTries = 3;

// The file's bytes with the repairs and the new section, applied in memory in the order
// in which they would be applied to the file. False when the section cannot be written.
bool WithResult(std::string bytes, const TCheckResult& entry, const TFileRepairs& repairs,
                std::string& out) {
    if (repairs.NulToBlank)
        for (char& c : bytes)
            if (c == '\0') c = ' ';
    if (repairs.LineEnds) bytes = WithCRLFLines(bytes);

    TProfileText file(std::move(bytes));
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
    };
    for (int k = 0; k < KCount; ++k)
        if (!file.Write(Section, KeyName(static_cast<TKey>(k)), values[k]))
            return false;  // all or none
    out = file.Bytes();
    return true;
}

// Replaced when saved; Gone when the file is no longer there (deleted or renamed: a save
// never makes a shortcut); Failed when it could not be read or written, or kept changing.
TReplaceOutcome SaveResultLocked(const std::string& path, const TCheckResult& entry,
                                 const TFileRepairs& repairs) {
    for (int attempt = 0; attempt < SaveTries; ++attempt) {
        TFileVersion file;
        if (!ReadFileVersion(path, file))
            return errno == ENOENT || errno == ENOTDIR ? TReplaceOutcome::Gone
                                                       : TReplaceOutcome::Failed;
        std::string bytes;
        if (!WithResult(file.Bytes, entry, repairs, bytes)) return TReplaceOutcome::Failed;
        const TReplaceOutcome done =
            ReplaceFileVersion(path, file, bytes);  // a failure keeps the old file
        if (done != TReplaceOutcome::Changed) return done;
    }
    return TReplaceOutcome::Failed;
}

void SaveNow(const std::string& path, const TCheckResult& result, const TFileRepairs& repairs) {
    TReplaceOutcome saved = TReplaceOutcome::Failed;
    {
        const auto lock = Work.Lock.Hold(path);
        // Runs on a worker or writer thread: an exception (a file too large for memory)
        // would end the program.
        try {
            saved = SaveResultLocked(path, result, repairs);
        } catch (const std::exception&) {
        }
    }
    // Not a word to the user here; the check's command reports every file at its end. A
    // file gone meanwhile is not a failure: there is nothing left to save into.
    if (saved != TReplaceOutcome::Replaced && saved != TReplaceOutcome::Gone) Work.AddUnsaved(path);
}

}  // namespace

void SaveResult(TURLInfo& entry, const TFileRepairs& repairs) {
    if (entry.Attr & AttrReadOnly) {  // also -1 (unknown) and the default 63
        // Read-only only because of its file system: a result lost, not declined.
        if (entry.Attr > 0 && (entry.Attr & AttrReadOnlyMount)) Work.AddUnsaved(entry.Path);
        return;
    }
    // The result as it is now: the entry may be probed again (the GET retry) before a
    // writer gets to it. Only this thread writes the fields, so it reads them unlocked.
    auto save = [path = entry.Path, result = entry.Result(), repairs] {
        SaveNow(path, result, repairs);
    };
    if (!Work.Writer.Offer(entry.Path, save)) save();
}

void SaveResult(TURLInfo& entry) {
    SaveResult(entry, FileRepairsOf(Option));
}

void LoadResult(TURLInfo& entry) {
    std::string bytes;
    if (!ReadFileBytes(entry.Path, bytes)) return;
    LoadResult(entry, TProfileText(std::move(bytes)));
}

void LoadResult(TURLInfo& entry, const TProfileText& file) {
    // The nine keys in one pass: key by key, the reads would be most of a folder scan.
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
}

std::string FormatCheckDate(double dateTime) {
    if (!std::isfinite(dateTime) || std::fabs(dateTime) > 3.0e6) return "";
    double whole = std::trunc(dateTime);
    int64_t days = static_cast<int64_t>(whole);
    int64_t msecs = std::llround(std::fabs(dateTime - whole) * static_cast<double>(MSecsPerDay));
    if (msecs >= MSecsPerDay) {  // rounded up to the next midnight
        msecs = 0;
        days += 1;
    }
    int64_t y;
    unsigned m, d;
    CivilFromDays(days + EpochDays, y, m, d);
    if (y < 1 || y > 9999) return "";
    char buf[64];
    if (msecs == 0) {
        std::snprintf(buf, sizeof buf, "%04lld/%02u/%02u", static_cast<long long>(y), m, d);
    } else {
        int64_t secs = msecs / 1000;
        std::snprintf(buf, sizeof buf, "%04lld/%02u/%02u %lld:%02lld:%02lld",
                      static_cast<long long>(y), m, d, static_cast<long long>(secs / 3600),
                      static_cast<long long>(secs / 60 % 60), static_cast<long long>(secs % 60));
    }
    return buf;
}

bool ParseCheckDate(const std::string& text, double& dateTime) {
    std::string_view s = text;
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    size_t pos = 0;
    int64_t y, m, d, hh = 0, nn = 0, ss = 0;
    if (!Digits(s, pos, 4, y) || !Expect(s, pos, '/') || !Digits(s, pos, 2, m) ||
        !Expect(s, pos, '/') || !Digits(s, pos, 2, d))
        return false;
    if (pos < s.size()) {
        if (!Expect(s, pos, ' ')) return false;
        while (pos < s.size() && s[pos] == ' ') ++pos;
        if (!Digits(s, pos, 2, hh) || !Expect(s, pos, ':') || !Digits(s, pos, 2, nn)) return false;
        if (pos < s.size() && (!Expect(s, pos, ':') || !Digits(s, pos, 2, ss))) return false;
        if (pos != s.size()) return false;
    }
    if (y < 1 || m < 1 || m > 12 || d < 1 || d > DaysInMonth(y, static_cast<unsigned>(m)) ||
        hh > 23 || nn > 59 || ss > 59)
        return false;
    int64_t days = DaysFromCivil(y, static_cast<unsigned>(m), static_cast<unsigned>(d)) - EpochDays;
    dateTime = EncodeDateTime(days, ((hh * 60 + nn) * 60 + ss) * 1000);
    return true;
}

double Now() {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    tm local;
    time_t secs = ts.tv_sec;
    if (!localtime_r(&secs, &local)) return 0;
    int64_t days = DaysFromCivil(local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1),
                                 static_cast<unsigned>(local.tm_mday)) -
                   EpochDays;
    int64_t msecs =
        ((local.tm_hour * 60 + local.tm_min) * 60 + std::min(local.tm_sec, 59)) * int64_t{1000} +
        ts.tv_nsec / 1000000;
    return EncodeDateTime(days, msecs);
}

}  // namespace zv
