// Archive day numbers against the Gregorian calendar of QDate.
#include "ArchiveCalendar.h"

#include <QDate>

#include <gtest/gtest.h>

namespace {

// Year 0 of the day numbers is 1 BC, which QDate calls year -1.
const QDate DayZero(-1, 1, 1);

int expectedDayNumber(const QDate& date) {
    return static_cast<int>(DayZero.daysTo(date));
}

void expectAgreesOverYears(int firstYear, int lastYear) {
    for (QDate d(firstYear, 1, 1); d.year() <= lastYear; d = d.addDays(1)) {
        const int n = dayNumber(d.day(), d.month(), d.year());
        ASSERT_EQ(n, expectedDayNumber(d)) << d.toString(Qt::ISODate).toStdString();
        ASSERT_EQ(dateOfDayNumber(n), (CalendarDate{d.day(), d.month(), d.year()}))
            << d.toString(Qt::ISODate).toStdString();
    }
}

TEST(DayNumber, StartsAtYearZero) {
    EXPECT_EQ(dayNumber(1, 1, 0), 0);
    EXPECT_EQ(dayNumber(1, 3, 0), 60); // year 0 is a leap year
    EXPECT_EQ(dayNumber(1, 1, 1), 366);
    EXPECT_EQ(dateOfDayNumber(0), (CalendarDate{1, 1, 0}));
    EXPECT_EQ(dateOfDayNumber(365), (CalendarDate{31, 12, 0}));
}

// Every day of stretches around the century rules: 1600 and 2000 leap, 1700, 1900 and 2100
// not, and the years the instrument records.
TEST(DayNumber, AgreesWithTheCalendarEveryDay) {
    expectAgreesOverYears(1, 5);
    expectAgreesOverYears(1598, 1602);
    expectAgreesOverYears(1699, 1701);
    expectAgreesOverYears(1899, 1901);
    expectAgreesOverYears(1996, 2104);
    expectAgreesOverYears(2398, 2401);
}

TEST(DayNumber, AgreesWithTheCalendarOnEveryNewYearAndLeapDay) {
    for (int year = 1; year <= 4000; ++year) {
        const QDate newYear(year, 1, 1);
        ASSERT_EQ(dayNumber(1, 1, year), expectedDayNumber(newYear)) << year;
        ASSERT_EQ(dateOfDayNumber(dayNumber(1, 3, year) - 1).day, QDate::isLeapYear(year) ? 29 : 28)
            << year;
        ASSERT_EQ(isLeapYear(year), QDate::isLeapYear(year)) << year;
    }
}

// The chart counts with two-digit years, the export with full ones; differences agree
// within the century because year 0 and 2000 are both leap years.
TEST(DayNumber, TwoDigitYearsGiveTheSameDifferences) {
    const int base2 = dayNumber(14, 12, 10);
    const int base4 = dayNumber(14, 12, 2010);
    for (int year = 0; year <= 99; ++year)
        for (int month : {1, 2, 3, 12}) {
            const int day = month == 2 ? 29 - (year % 4 != 0) : 28;
            ASSERT_EQ(dayNumber(day, month, year) - base2,
                      dayNumber(day, month, 2000 + year) - base4)
                << year << "-" << month;
        }
}

TEST(DayNumber, DamagedStampsStayInsideTheTables) {
    EXPECT_EQ(dayNumber(1, 0, 2020), dayNumber(1, 1, 2020));
    EXPECT_EQ(dayNumber(1, 200, 2020), dayNumber(1, 12, 2020));
    EXPECT_EQ(dayNumber(1, 1, -5), 0);
    EXPECT_EQ(dateOfDayNumber(-10), (CalendarDate{1, 1, 0}));
}

TEST(DayNumber, ArchiveSecondsDoNotWrap) {
    const int day = dayNumber(31, 12, 2099);
    EXPECT_EQ(archiveSeconds(day, 86399), static_cast<int64_t>(day) * 86400 + 86399);
    EXPECT_GT(archiveSeconds(day, 0), int64_t{1} << 31);
}

} // namespace
