/*
 * Finds the archived copy of a dead link and swaps it into the shortcut, or swaps the old address
 * back. The date the link last worked, read from the shortcut's stored keys, becomes a UTC
 * timestamp in the query; the JSON reply is then reduced to a snapshot, a plain "not archived" or
 * an error text. Both rewrites hand over the URL they expect to find, and change the stored key in
 * the same edit as the URL. Failures come back as values: an empty string, a zero date or a filled
 * Error.
 */
#include "rescue/rescue.h"

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>
#include <utility>

#include "check/work.h"
#include "model/checkdate.h"
#include "model/profile.h"
#include "model/storedresult.h"
#include "model/urlinfo.h"
#include "platform/files.h"

namespace zv {
namespace {

// The service answers a few hundred bytes; anything far larger is not its answer.
constexpr size_t MaxAnswerBytes = 64 * 1024;

// Missing and unreadable dates both give 0, which callers take as "not known".
double DateOf(const std::optional<std::string>& text) {
    double date = 0;
    return text && ParseCheckDate(*text, date) ? date : 0;
}

bool AllDigits(std::string_view text) {
    for (char c : text)
        if (c < '0' || c > '9') return false;
    // An empty text has no wrong character, so the loop alone would accept it.
    return !text.empty();
}

std::string Escaped(std::string_view text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    // The bytes must be unsigned: with a signed char, one above 0x7F would give a negative index
    // into hex. The byte 0xC3 splits into 12 and 3 and becomes "%C3".
    for (unsigned char c : text) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

}  // namespace

bool IsDeadVerdict(int32_t stat) {
    return stat == StatInvalid || stat == StatNoResponse;
}

TRescueKeys ReadRescueKeys(const TProfileText& file) {
    TRescueKeys keys;
    keys.LastWorked = DateOf(file.Read(StoredResultSection, StoredLastValidKey));
    // The fallback also applies when the first key is there but does not parse.
    if (keys.LastWorked == 0)
        keys.LastWorked = DateOf(file.Read(StoredResultSection, StoredImportAddedKey));
    keys.RescuedFrom = file.Read(StoredResultSection, StoredRescuedFromKey);
    // An empty key counts as no rescue, so that an undo never has an empty address to put back.
    if (keys.RescuedFrom && keys.RescuedFrom->empty()) keys.RescuedFrom.reset();
    return keys;
}

TRescueKeys ReadRescueKeys(const std::string& path) {
    std::string bytes;
    if (!ReadFileBytes(path, bytes)) return {};
    return ReadRescueKeys(TProfileText(std::move(bytes)));
}

std::string ArchiveTimestamp(double localDateTime) {
    if (localDateTime == 0) return "";
    // The conversion goes through the text form of the date. In a zone two hours ahead of UTC,
    // 06:46:12 on 2013-09-19 comes out as "20130919044612".
    const int64_t unix = UnixTimeOfCheckDate(FormatCheckDate(localDateTime));
    const time_t instant = static_cast<time_t>(unix);
    tm utc{};
    // Instants before 1970 are negative and give no timestamp either.
    if (unix < 0 || !gmtime_r(&instant, &utc)) return "";
    char out[32];
    std::snprintf(out, sizeof out, "%04d%02d%02d%02d%02d%02d", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
    return out;
}

std::string IsoTime(std::string_view t) {
    // Only length and digits are checked; the substr offsets below rely on the 14 characters,
    // while a month of 13 would pass through unchanged.
    if (t.size() != 14 || !AllDigits(t)) return "";
    std::string out;
    out.append(t.substr(0, 4)).append("-").append(t.substr(4, 2)).append("-");
    out.append(t.substr(6, 2)).append("T").append(t.substr(8, 2)).append(":");
    out.append(t.substr(10, 2)).append(":").append(t.substr(12, 2)).append("Z");
    return out;
}

std::string AvailabilityQuery(const std::string& service, const std::string& url,
                              const std::string& timestamp) {
    std::string query = service;
    query += service.find('?') == std::string::npos ? '?' : '&';
    // Escaping also covers "&", "?" and "#" inside url, which would otherwise end the parameter
    // and be read as part of the service's own query.
    query += "url=" + Escaped(url);
    if (!timestamp.empty()) query += "&timestamp=" + timestamp;
    return query;
}

TSnapshot ParseAvailability(std::string_view text) {
    using nlohmann::json;
    // State starts as Error, so the early returns below need to set only the text; the other two
    // states are assigned explicitly.
    TSnapshot snapshot;
    // The last argument turns exceptions off: malformed text gives a discarded value, tested next.
    const json answer = json::parse(text.begin(), text.end(), nullptr, false);
    if (answer.is_discarded() || !answer.is_object()) {
        snapshot.Error = "the archive's answer is not JSON";
        return snapshot;
    }
    const auto snapshots = answer.find("archived_snapshots");
    if (snapshots == answer.end() || !snapshots->is_object()) {
        snapshot.Error = "the archive's answer has no archived_snapshots";
        return snapshot;
    }
    const auto closest = snapshots->find("closest");
    // An absent or null closest is a valid answer meaning no copy, unlike the malformed shapes
    // around it, which are errors.
    if (closest == snapshots->end() || closest->is_null()) {
        snapshot.State = TArchiveState::NotArchived;
        return snapshot;
    }
    if (!closest->is_object()) {
        snapshot.Error = "the archive's answer has a closest snapshot that is no object";
        return snapshot;
    }
    const auto available = closest->find("available");
    // Anything but a boolean true, a missing field included, counts as not archived.
    if (available == closest->end() || !available->is_boolean() || !available->get<bool>()) {
        snapshot.State = TArchiveState::NotArchived;
        return snapshot;
    }
    const auto url = closest->find("url");
    if (url == closest->end() || !url->is_string() || url->get<std::string>().empty()) {
        snapshot.Error = "the archive's snapshot has no URL";
        return snapshot;
    }
    snapshot.URL = url->get<std::string>();
    // A line break would let the answer write lines of its own into the shortcut.
    if (snapshot.URL.find_first_of("\r\n") != std::string::npos) {
        // Cleared so that a result in the Error state carries no URL that a caller could use.
        snapshot.URL.clear();
        snapshot.Error = "the archive's snapshot URL holds a line break";
        return snapshot;
    }
    // The timestamp is optional: a snapshot without one is still Archived, with Timestamp empty.
    if (const auto time = closest->find("timestamp"); time != closest->end() && time->is_string())
        snapshot.Timestamp = time->get<std::string>();
    snapshot.State = TArchiveState::Archived;
    return snapshot;
}

TArchiveLookup::TArchiveLookup(std::string service, const TCheckConfig& config)
    : service_(std::move(service)), fetcher_(config) {}

TSnapshot TArchiveLookup::Find(const std::string& url, double lastWorked) const {
    const TFetchAnswer answer = fetcher_.Get(
        AvailabilityQuery(service_, url, ArchiveTimestamp(lastWorked)), MaxAnswerBytes);
    TSnapshot snapshot;
    // A fetch error is looked at before the status, and the body is parsed only after a 200, so an
    // error page is reported by its HTTP number and not as bad JSON.
    if (!answer.Error.empty()) {
        snapshot.Error = answer.Error;
    } else if (answer.Status != 200) {
        snapshot.Error = "the archive answered HTTP " + std::to_string(answer.Status);
    } else {
        snapshot = ParseAvailability(answer.Body);
    }
    return snapshot;
}

TURLRewrite PointAtSnapshot(const std::string& path, const std::string& url,
                            const std::string& snapshotURL) {
    // url serves twice: as the address the shortcut must still hold, and as the value stored for a
    // later undo.
    return RewriteShortcutURL(path, snapshotURL, &url, [&](TProfileText& text) {
        return WriteStoredKey(text, StoredRescuedFromKey, url);
    });
}

TURLRewrite UndoRescue(const std::string& path, const std::string& url,
                       const std::string& rescuedFrom) {
    // Here url is the snapshot's address, the one the shortcut holds now, and rescuedFrom the one
    // to restore. The nullopt removes the key, so the shortcut no longer reads as rescued.
    return RewriteShortcutURL(path, rescuedFrom, &url, [](TProfileText& text) {
        return WriteStoredKey(text, StoredRescuedFromKey, std::nullopt);
    });
}

}  // namespace zv
