#pragma once
// Rescue of dead links: the archived copy of a shortcut's page from a web archive's
// availability service (the Wayback Machine's "SERVICE?url=U&timestamp=YYYYMMDDhhmmss"),
// the snapshot closest to when the link last worked, and pointing the shortcut at it and
// back. Nothing is asked unless a rescue command runs; the requests go through a check's
// session (check/fetch.h).

#include <optional>
#include <string>
#include <string_view>

#include "check/fetch.h"
#include "model/shortcut.h"

namespace zv {

struct TCheckConfig;
class TProfileText;

// The verdicts whose shortcuts a rescue looks up: invalid and no response.
bool IsDeadVerdict(int32_t stat);

// What a rescue reads of a shortcut's own section.
struct TRescueKeys {
    // When the link last worked, days as CheckDate: LastValid, else ImportAdded; 0 when
    // neither is there (the newest snapshot is asked for).
    double LastWorked = 0;
    // The URL before a rescue --fix; none when the shortcut was not rescued.
    std::optional<std::string> RescuedFrom;
};
TRescueKeys ReadRescueKeys(const TProfileText& file);
// From the file at path; nothing when it cannot be read.
TRescueKeys ReadRescueKeys(const std::string& path);

// The service's timestamp of a local date-time (days since 1899-12-30, as CheckDate), in
// UTC as the archive keeps it: "YYYYMMDDhhmmss"; "" for 0 or a date that does not convert.
std::string ArchiveTimestamp(double localDateTime);
// "2013-09-19T04:46:12Z" of the archive's "20130919044612"; "" when it is not 14 digits.
std::string IsoTime(std::string_view timestamp);
// The question to the service: service?url=URL&timestamp=TS (the URL percent-encoded;
// no timestamp when it is ""; "&" in place of "?" when the service has a query already).
std::string AvailabilityQuery(const std::string& service, const std::string& url,
                              const std::string& timestamp);

enum class TArchiveState { Archived, NotArchived, Error };
struct TSnapshot {
    TArchiveState State = TArchiveState::Error;
    std::string URL;        // the archived copy
    std::string Timestamp;  // as the archive gives it, "YYYYMMDDhhmmss"
    std::string Error;      // why the service gave no usable answer
};
// The service's JSON answer: the closest snapshot when it is available, NotArchived when
// there is none (no "closest", or one not available), Error for anything else.
TSnapshot ParseAvailability(std::string_view json);

// Asks the service (any thread, several at once).
class TArchiveLookup {
public:
    // The check's user agent, proxy and time-out apply (TFetcher).
    TArchiveLookup(std::string service, const TCheckConfig& config);
    TSnapshot Find(const std::string& url, double lastWorked) const;
    bool Ready() const { return fetcher_.Ready(); }
    void SetTrustPem(std::string pem) { fetcher_.SetTrustPem(std::move(pem)); }

private:
    std::string service_;
    TFetcher fetcher_;
};

// Points the shortcut at its archived copy while its URL is still url, keeping url as
// RescuedFrom, in one replace of the file. The stored result stays: it tells the old
// address's death, until the next check of the new one.
TURLRewrite PointAtSnapshot(const std::string& path, const std::string& url,
                            const std::string& snapshotURL);
// Puts rescuedFrom back while the URL is still url, and removes RescuedFrom, in one replace.
TURLRewrite UndoRescue(const std::string& path, const std::string& url,
                       const std::string& rescuedFrom);

}  // namespace zv
