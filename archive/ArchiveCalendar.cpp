#include "ArchiveCalendar.h"

#include <algorithm>

namespace {

constexpr int MonthStart[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
constexpr int MonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
constexpr int DaysIn400Years = 146097;

// Leap years among 0 .. year − 1.
int leapYearsBefore(int year) {
    if (year <= 0)
        return 0;
    // Counts the multiples of 4, less those of 100, plus those of 400, below the year. For year 5:
    // 8/4 = 2, less 104/100 = 1, plus 404/400 = 1, gives 2 (years 0 and 4).
    return (year + 3) / 4 - (year + 99) / 100 + (year + 399) / 400;
}

} // namespace

bool isLeapYear(int year) {
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int dayNumber(int day, int month, int year) {
    month = std::clamp(month, 1, 12);
    year = std::max(year, 0);
    // The day is not clamped, so day 40 of January lands in February. dayNumber(1, 1, 1) = 0 + 365
    // + 1 = 366, because year 0 is a leap year.
    int days = (day - 1) + MonthStart[month - 1];
    if (month > 2 && isLeapYear(year))
        days += 1;
    return days + 365 * year + leapYearsBefore(year);
}

CalendarDate dateOfDayNumber(int dayNumber) {
    int rest = std::max(dayNumber, 0);
    // Whole 400-year cycles first: each starts with a leap year like year 0.
    int year = 400 * (rest / DaysIn400Years);
    rest %= DaysIn400Years;
    for (;;) {
        const int length = isLeapYear(year) ? 366 : 365;
        if (rest < length)
            break;
        rest -= length;
        ++year;
    }
    int month = 1;
    // The loop ends at month 12, so December takes whatever days remain.
    for (; month < 12; ++month) {
        const int length = MonthDays[month - 1] + (month == 2 && isLeapYear(year) ? 1 : 0);
        if (rest < length)
            break;
        rest -= length;
    }
    return CalendarDate{rest + 1, month, year};
}
