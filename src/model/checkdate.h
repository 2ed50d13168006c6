#pragma once
// Date-time values as the results keep them (days since 1899-12-30, local time, the time
// of day in the fraction), and the one fixed form of the stored check date.

#include <cstdint>
#include <ctime>
#include <string>

namespace zv {

// CheckDate in one fixed form, "yyyy/mm/dd h:nn:ss" (time left out at exactly midnight).
std::string FormatCheckDate(double dateTime);
bool ParseCheckDate(const std::string& text, double& dateTime);
// A date in that form (local time) as seconds since 1970; -1 when it is none.
int64_t UnixTimeOfCheckDate(const std::string& text);
// The current local date and time as days since 1899-12-30.
double Now();

// The local time of a second, converted again only for a second other than the last one
// (or after TimeZoneChanged): the C library's conversion takes its time zone lock, which a
// hundred probes met in. One per thread and use (thread_local).
class TLocalTimeCache {
public:
    // Null when the C library cannot convert it.
    const tm* Of(time_t seconds);

private:
    time_t seconds_ = 0;
    uint64_t zone_ = 0;  // none converted yet
    tm local_{};
};
// Call after tzset() changes the zone: every cache converts anew.
void TimeZoneChanged();

}  // namespace zv
