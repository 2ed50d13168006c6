#pragma once
// Proleptic Gregorian calendar arithmetic, shared by the result dates and the HTTP dates:
// std::chrono's calendar with the integer interface the date parsers use.

#include <chrono>
#include <cstdint>

namespace zv::civil {

// Days from 1970-01-01 to the given date (years -32767 to 32767).
constexpr int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    using namespace std::chrono;
    return sys_days(year(static_cast<int>(y)) / month(m) / day(d)).time_since_epoch().count();
}

// The date of a day counted from 1970-01-01.
constexpr void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
    using namespace std::chrono;
    const year_month_day date{sys_days(days(z))};
    y = static_cast<int>(date.year());
    m = static_cast<unsigned>(date.month());
    d = static_cast<unsigned>(date.day());
}

constexpr bool IsLeap(int64_t y) {
    return std::chrono::year(static_cast<int>(y)).is_leap();
}

// Month 1 to 12.
constexpr unsigned DaysInMonth(int64_t y, unsigned m) {
    using namespace std::chrono;
    return static_cast<unsigned>(
        year_month_day_last(year(static_cast<int>(y)), month_day_last(month(m))).day());
}

}  // namespace zv::civil
