// The journal of writes: its lines, its file and the failures its callers report.
#include "ImageFields.h"
#include "Journal.h"
#include "Rg45p.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include <sys/stat.h>

namespace {

// A file that cannot be opened reads as an empty array, so the check at the end of the failure
// test passes both when the file is empty and when it is missing.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The time carries a fixed UTC+3 offset and the result is always JournalOk, so the cases below
// differ only in field and values.
JournalEntry entry(const QString& field, const QString& oldValue, const QString& newValue) {
    return {QDateTime(QDate(2026, 12, 13), QTime(18, 5, 7), QTimeZone(3 * 3600)),
            1234567,
            QStringLiteral("Запись конфигурации"),
            field,
            oldValue,
            newValue,
            JournalOk};
}

TEST(JournalLine, QuotesWhatCsvNeedsQuoted) {
    const struct {
        const char* name;
        QString field;
        QByteArray quoted;
    } cases[] = {
        {"plain", QStringLiteral("Часы"), "Часы"},
        {"comma", QStringLiteral("Вход, датчик"), "\"Вход, датчик\""},
        {"quote", QStringLiteral("\"А\" тип"), "\"\"\"А\"\" тип\""},
        {"line break", QStringLiteral("две\nстроки"), "\"две\nстроки\""},
        {"empty", QString(), ""},
    };
    // Only the field column changes: a comma, quote or line break wraps it in double quotes, inner
    // quotes are doubled, and an empty field leaves nothing between its commas.
    for (const auto& c : cases)
        EXPECT_EQ(journalLine(entry(c.field, "1", "2")),
                  "2026-12-13T18:05:07+03:00,1234567,Запись конфигурации," + c.quoted + ",1,2,ok\n")
            << c.name;
    // A negative half-hour offset prints as -05:30, instrument 42 pads to seven digits as 0000042,
    // and a failure prints as "ошибка" plus its text.
    JournalEntry west = entry("x", "", "");
    west.when = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), QTimeZone(-(5 * 3600 + 30 * 60)));
    west.instrument = 42;
    west.result = journalFailure(QStringLiteral("нет ответа"));
    EXPECT_EQ(journalLine(west),
              "2026-01-02T03:04:05-05:30,0000042,Запись конфигурации,x,,,ошибка нет ответа\n");
}

TEST(JournalFile, MadeWithItsHeaderThenAppended) {
    QTemporaryDir dir;
    const QString folder = instrumentFolder(dir.path(), 1234567);
    EXPECT_EQ(folder, dir.path() + "/1234567");
    // An empty string means success: the first call writes the header line, later calls only
    // append, and an empty list adds nothing, so the file holds one header and three lines.
    ASSERT_EQ(appendJournal(folder, {entry("a", "1", "2"), entry("b", "3", "4")}), QString());
    ASSERT_EQ(appendJournal(folder, {entry("c", "5", "6")}), QString());
    EXPECT_EQ(appendJournal(folder, {}), QString());
    EXPECT_EQ(readAll(journalPath(folder)),
              journalHeader() + "\n" + journalLine(entry("a", "1", "2")) +
                  journalLine(entry("b", "3", "4")) + journalLine(entry("c", "5", "6")));
}

// Whatever stands in the way, the failure is a text naming it and nothing is left blocked.
TEST(JournalFile, FailuresAreReportedNotThrown) {
    QTemporaryDir dir;
    // The instrument's folder is a file.
    const QString fileFolder = dir.filePath("1234567");
    {
        QFile f(fileFolder);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // The journal's place holds a folder, or a pipe nobody reads.
    const QString dirJournal = dir.filePath("a");
    // A directory made at the journal's own path occupies the place of the file.
    ASSERT_TRUE(QDir().mkpath(journalPath(dirJournal)));
    const QString fifoJournal = dir.filePath("b");
    ASSERT_TRUE(QDir().mkpath(fifoJournal));
    // A FIFO with no reader would block a plain write-only open; the loop below expects a returned
    // failure instead.
    ASSERT_EQ(mkfifo(QFile::encodeName(journalPath(fifoJournal)).constData(), 0600), 0);
    for (const QString& folder : {fileFolder, dirJournal, fifoJournal}) {
        const QString failure = appendJournal(folder, {entry("a", "1", "2")});
        EXPECT_TRUE(failure.startsWith(QStringLiteral("Журнал не записан")))
            << failure.toStdString();
        // Each failure text must contain the folder it was given.
        EXPECT_TRUE(failure.contains(folder)) << failure.toStdString();
    }
    // The plain file standing where the folder belongs is still empty afterwards.
    EXPECT_EQ(readAll(fileFolder), QByteArray());
}

TEST(JournalFields, ChangedFieldsByTabAndCaptionAndUncoveredBytesByOffset) {
    ParamImage before, after;
    after.bytes[0xC8] = 0x5A;
    after.bytes[1023] = 7;
    before.bytes[1023] = 9;
    // Any field spanning offset 0xC8 is kept; if several do, the last one found wins.
    const ImageField* covering = nullptr;
    for (const ImageField& f : imageFields())
        if (f.offset <= 0xC8 && 0xC8 < f.offset + f.size)
            covering = &f;
    ASSERT_NE(covering, nullptr);
    const std::vector<JournalField> fields = journalFieldsForImages(before, after);
    // One entry comes from the field at 0xC8 and one from byte 1023, which no field covers. That
    // uncovered byte is named by its lowercase hex offset, with its values as two hex digits.
    ASSERT_EQ(fields.size(), 2u);
    EXPECT_EQ(fields[0].field, covering->tab + " / " + covering->caption);
    EXPECT_NE(fields[0].oldValue, fields[0].newValue);
    EXPECT_FALSE(fields[0].newValue.isEmpty());
    EXPECT_EQ(fields[1].field, "0x3ff");
    EXPECT_EQ(fields[1].oldValue, "09");
    EXPECT_EQ(fields[1].newValue, "07");
    EXPECT_TRUE(journalFieldsForImages(before, before).empty());

    const QDateTime when(QDate(2026, 1, 1), QTime(0, 0));
    // Each entry takes its field from the list, with the instrument, operation, result and time
    // shared by all.
    const auto entries = journalEntries(7, "Запись калибровки", fields, JournalOk, when);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].field, "0x3ff");
    EXPECT_EQ(entries[1].when, when);
    EXPECT_EQ(entries[1].instrument, 7u);
    // A write that changed nothing known still gets its line.
    const auto none = journalEntries(7, "Запись калибровки", {}, JournalOk, when);
    ASSERT_EQ(none.size(), 1u);
    EXPECT_EQ(none[0].operation, "Запись калибровки");
    EXPECT_TRUE(none[0].field.isEmpty());
}

} // namespace
