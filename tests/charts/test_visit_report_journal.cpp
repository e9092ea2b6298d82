// The journal lines the visit report lists: the last entries of journal.csv, read back through
// its quoting.
#include "Journal.h"
#include "VisitReport.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace {

TEST(VisitReportJournal, TheLastEntriesInOrderWithTheirQuotedTexts) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A directory with no journal yet gives an empty tail rather than an error.
    EXPECT_TRUE(journalTail(dir.path()).isEmpty()); // no journal yet

    const QDateTime when(QDate(2026, 12, 1), QTime(10, 0, 0));
    std::vector<JournalEntry> entries;
    // Writes five more entries than the report lists, one second apart, so the tail has to drop
    // the five oldest. The old and new texts carry a comma, double quotes and a newline, so
    // reading back goes through the CSV quoting.
    for (int i = 1; i <= VisitReportJournalEntries + 5; ++i)
        entries.push_back({when.addSecs(i), 1234567, QStringLiteral("Запись конфигурации"),
                           QStringLiteral("Уставки / Уставка ПУ %1").arg(i),
                           QStringLiteral("1,5 \"°C\""), QStringLiteral("2\nстрока"), JournalOk});
    // An empty return from appendJournal is taken as success here.
    ASSERT_TRUE(appendJournal(dir.path(), entries).isEmpty());

    const QStringList lines = journalTail(dir.path());
    ASSERT_EQ(lines.size(), VisitReportJournalEntries);
    // The five oldest are dropped, so the first line is entry 6 at 10:00:06. Its fields are joined
    // by two spaces, and the old value is joined to the new by an arrow. The quotes and the
    // embedded newline come back unquoted.
    EXPECT_EQ(lines.first(), QStringLiteral("2026-12-01 10:00:06  Запись конфигурации  Уставки / "
                                            "Уставка ПУ 6: 1,5 \"°C\" → 2\nстрока  ok"));
    // The newest entry comes last, so the lines run from oldest to newest.
    EXPECT_TRUE(lines.last().contains(QStringLiteral("Уставка ПУ 25:")));
    // The second argument caps how many lines come back.
    EXPECT_EQ(journalTail(dir.path(), 2).size(), 2);
}

} // namespace
