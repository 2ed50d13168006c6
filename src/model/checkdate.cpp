/*
 * Converts between day-count doubles, the fixed date text and Unix seconds, and reads the clock as
 * such a double. ParseCheckDate and Now both build the double through EncodeDateTime;
 * FormatCheckDate and UnixTimeOfCheckDate split it again by truncation. Now converts through a
 * per-thread cache, which a generation counter shared with TimeZoneChanged marks as stale.
 */
#include "model/checkdate.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string_view>

#include "model/civil.h"

namespace zv {
namespace {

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
    // A longer run is cut, not refused: of "20245/1/1" the year reads 2024, and the caller's
    // Expect of '/' then fails on the 5.
    while (pos < text.size() && pos - start < maxDigits && text[pos] >= '0' && text[pos] <= '9')
        value = value * 10 + (text[pos++] - '0');
    return pos > start;
}

bool Expect(std::string_view text, size_t& pos, char c) {
    if (pos >= text.size() || text[pos] != c) return false;
    ++pos;
    return true;
}

}  // namespace

std::string FormatCheckDate(double dateTime) {
    // Bounds the cast and the calendar's years (3.0e6 days are some 8200 years); the exact cut is
    // the year test below.
    if (!std::isfinite(dateTime) || std::fabs(dateTime) > 3.0e6) return "";
    // Truncation, not floor: -1.25 gives day -1 and 0.25, where floor would give day -2 and 0.75.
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
    // Tested before the cut to seconds, so 400 ms past midnight still prints "0:00:00".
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
    // The month is checked before DaysInMonth, which needs 1 to 12. A failure leaves dateTime as
    // it was.
    if (y < 1 || m < 1 || m > 12 || d < 1 || d > DaysInMonth(y, static_cast<unsigned>(m)) ||
        hh > 23 || nn > 59 || ss > 59)
        return false;
    int64_t days = DaysFromCivil(y, static_cast<unsigned>(m), static_cast<unsigned>(d)) - EpochDays;
    // "1900/01/01 6:00" gives day 2 and 21600000 ms, so 2.25.
    dateTime = EncodeDateTime(days, ((hh * 60 + nn) * 60 + ss) * 1000);
    return true;
}

int64_t UnixTimeOfCheckDate(const std::string& text) {
    double dateTime = 0;
    if (!ParseCheckDate(text, dateTime)) return -1;
    const double whole = std::trunc(dateTime);
    // Rounded, since a whole second may come back from the fraction slightly too small and
    // truncation would lose it.
    const int64_t secs = std::llround(std::fabs(dateTime - whole) * 86400.0);
    int64_t y;
    unsigned m, d;
    CivilFromDays(static_cast<int64_t>(whole) + EpochDays, y, m, d);
    tm local{};
    local.tm_year = static_cast<int>(y - 1900);
    local.tm_mon = static_cast<int>(m) - 1;
    local.tm_mday = static_cast<int>(d);
    local.tm_hour = static_cast<int>(secs / 3600);
    local.tm_min = static_cast<int>(secs / 60 % 60);
    local.tm_sec = static_cast<int>(secs % 60);
    // Negative, so that mktime itself finds out whether daylight saving time applies on that date.
    local.tm_isdst = -1;
    const time_t t = mktime(&local);
    return t == static_cast<time_t>(-1) ? -1 : static_cast<int64_t>(t);
}

namespace {
// Starts at 1 because 0 marks a cache that holds no conversion.
std::atomic<uint64_t> zoneGeneration{1};
}  // namespace

void TimeZoneChanged() {
    zoneGeneration.fetch_add(1, std::memory_order_relaxed);
}

const tm* TLocalTimeCache::Of(time_t seconds) {
    // Read before the conversion: if the zone changes meanwhile, the older number is stored and
    // the next call converts again.
    const uint64_t zone = zoneGeneration.load(std::memory_order_relaxed);
    if (seconds != seconds_ || zone != zone_) {
        if (!localtime_r(&seconds, &local_)) {
            // No generation is 0 here, so a later call for the same second cannot return what the
            // failed conversion left in local_.
            zone_ = 0;
            return nullptr;
        }
        seconds_ = seconds;
        zone_ = zone;
    }
    return &local_;
}

double Now() {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    thread_local TLocalTimeCache cache;
    const tm* converted = cache.Of(ts.tv_sec);
    if (!converted) return 0;
    const tm& local = *converted;
    int64_t days = DaysFromCivil(local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1),
                                 static_cast<unsigned>(local.tm_mday)) -
                   EpochDays;
    // A leap second (60) counts as 59, so 23:59:60 stays below a full day.
    int64_t msecs =
        ((local.tm_hour * 60 + local.tm_min) * 60 + std::min(local.tm_sec, 59)) * int64_t{1000} +
        ts.tv_nsec / 1000000;
    return EncodeDateTime(days, msecs);
}

}  // namespace zv
