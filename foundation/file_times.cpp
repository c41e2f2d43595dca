/*
 * Converts between local calendar times and a day-count date-time, where the whole part counts
 * days since 30 December 1899 and the fraction is the time of day. It also wraps the platform
 * backends that read or set a file's last-write time and rename without replacing.
 * GetFileDateTimeAndSize takes the backend's local time, rounds the seconds down to even, then
 * encodes it. SetFileDateTime range-checks the value, decodes it, and hands the calendar time to
 * the backend.
 */
#include "foundation/file_times.h"

#include <cmath>

namespace rv {

namespace {

// Days from 1970-01-01 to the civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, int m, int d) {
    // January and February count as months 13 and 14 of the previous year, so a leap day falls at
    // the end of the shifted year.
    y -= m <= 2;
    // Splits the year into 400-year eras, rounding down for negative years.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    // Day of the shifted year, counted from 1 March.
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // Example for 1970-01-01: y=1969, era=4, yoe=369, doy=306, doe=135080, and
    // 4*146097+135080-719468 gives 0.
    return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int& y, int& m, int& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

// The date-time 0 is this day, so every date is taken relative to it.
const int64_t C_DateTimeEpochDays = DaysFromCivil(1899, 12, 30);

} // namespace

double EncodeDateTime(const TLocalTime& T) {
    const int64_t days = DaysFromCivil(T.Year, T.Month, T.Day) - C_DateTimeEpochDays;
    // Example for 1 January 1900 at 12:00:00: days is 2 and the fraction is 43200/86400, which
    // gives 2.5.
    return static_cast<double>(days) + (T.Hour * 3600 + T.Minute * 60 + T.Second) / 86400.0;
}

TLocalTime DecodeDateTime(double DateTime) {
    // Whole seconds since the epoch; negative date-times count the time of day forwards too, as the format does.
    const double dayPart = std::trunc(DateTime);
    // The fraction is taken as a magnitude and rounded to the nearest whole second.
    const int64_t seconds = std::llround(std::fabs(DateTime - dayPart) * 86400.0);
    // A fraction that rounds to 86400 seconds carries into the next day. For example, 5.9999999
    // gives days 6 and secOfDay 0.
    int64_t days = static_cast<int64_t>(dayPart) + seconds / 86400;
    const int64_t secOfDay = seconds % 86400;
    TLocalTime t;
    CivilFromDays(days + C_DateTimeEpochDays, t.Year, t.Month, t.Day);
    t.Hour = static_cast<int>(secOfDay / 3600);
    t.Minute = static_cast<int>(secOfDay / 60 % 60);
    t.Second = static_cast<int>(secOfDay % 60);
    return t;
}

bool GetFileDateTimeAndSize(const std::string& FileName, double& DateTime, int64_t& Size) {
    DateTime = 0;
    Size = 0;
    TLocalTime t;
    int64_t size = 0;
    if (!detail::FileLocalWriteTime(FileName, t, size)) return false;
    // Clearing the low bit rounds odd seconds down, so 37 becomes 36.
    t.Second &= ~1; // a directory search reports the time to 2 seconds
    DateTime = EncodeDateTime(t);
    Size = size;
    return true;
}

bool SetFileDateTime(const std::string& FileName, double DateTime) {
    // Non-finite or out-of-range values are refused before DecodeDateTime converts them to
    // integers.
    if (!std::isfinite(DateTime) || DateTime < -693593.0 || DateTime > 2958466.0) return false; // years 1..9999
    return detail::SetFileLocalWriteTime(FileName, DecodeDateTime(DateTime));
}

bool RenameFileNoReplace(const std::string& From, const std::string& To) {
    return detail::SystemRenameNoReplace(From, To);
}

} // namespace rv
