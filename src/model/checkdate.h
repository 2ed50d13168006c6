#pragma once
// Date-time values as the results keep them (days since 1899-12-30, local time, the time
// of day in the fraction), and the one fixed form of the stored check date.

#include <cstdint>
#include <string>

namespace zv {

// CheckDate in one fixed form, "yyyy/mm/dd h:nn:ss" (time left out at exactly midnight).
std::string FormatCheckDate(double dateTime);
bool ParseCheckDate(const std::string& text, double& dateTime);
// A date in that form (local time) as seconds since 1970; -1 when it is none.
int64_t UnixTimeOfCheckDate(const std::string& text);
// The current local date and time as days since 1899-12-30.
double Now();
// Local times are kept per thread for the second last converted (the C library's
// conversion takes its time zone lock, which a hundred probes met in): call after tzset()
// changes the zone, and every thread converts anew.
void TimeZoneChanged();
uint64_t TimeZoneGeneration();

}  // namespace zv
