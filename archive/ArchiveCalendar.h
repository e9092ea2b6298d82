// Day numbers of the archive: days counted from 1 January of year 0 of the Gregorian
// calendar, year 0 being a leap year. Archive times are day number × 86400 + second of day.
#pragma once

#include <cstdint>

struct CalendarDate {
    int day = 1;
    int month = 1;
    int year = 0;

    bool operator==(const CalendarDate&) const = default;
};

bool isLeapYear(int year);

// A month outside 1..12 is taken as the nearest valid month and a negative year as year 0,
// so a damaged time stamp cannot index past the month table.
int dayNumber(int day, int month, int year);

// The inverse of dayNumber for day numbers from 0 on; a negative day number gives 1 January
// of year 0.
CalendarDate dateOfDayNumber(int dayNumber);

// 64 bits: with a four-digit year the seconds pass 2^31 (about 6.4e10 in 2026).
inline int64_t archiveSeconds(int dayNumber, int secondOfDay) {
    return static_cast<int64_t>(dayNumber) * 86400 + secondOfDay;
}
