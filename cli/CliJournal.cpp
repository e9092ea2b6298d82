/*
 * Records writes to an instrument in the journal of that instrument's folder, and prints a journal
 * back. A file-local base, "." until setJournalBase changes it, places each folder by factory
 * number. Entries are keyed either by a number given or by one read over the session at that
 * moment. ConfigWriteJournal reads the number and copies both images when it is built, and writes
 * its entry when destroyed, so it must be built before the write starts.
 */
#include "CliJournal.h"

#include "CheckedFile.h"

#include <QDir>
#include <QFile>

#include <cstdio>

namespace cli {

namespace {

// A function-local static, so the base exists on first use from any function below.
QString& journalBase() {
    static QString base = QStringLiteral(".");
    return base;
}

} // namespace

void setJournalBase(const QString& base) {
    journalBase() = base.isEmpty() ? QStringLiteral(".") : base;
}

uint32_t journalNumber(PortSession& session) {
    uint8_t status = 0;
    // The read status is never looked at; any failed read yields 0 through value_or.
    return readLong(session.modbus(), session.address(), FactoryNumberRegister, 4, status)
        .value_or(0);
}

void journalWrite(PortSession& session, const QString& operation,
                  const std::vector<JournalField>& fields, const QString& result) {
    journalWrite(journalNumber(session), operation, fields, result);
}

void journalWrite(uint32_t number, const QString& operation,
                  const std::vector<JournalField>& fields, const QString& result) {
    const QString failure = appendJournal(instrumentFolder(journalBase(), number),
                                          journalEntries(number, operation, fields, result));
    if (!failure.isEmpty())
        error(failure);
}

ConfigWriteJournal::ConfigWriteJournal(PortSession& session, const ConfigWriteJob& job)
    : job_(job), number_(journalNumber(session)), before_(session.device().deviceImage),
      after_(session.device().editImage), generation_(session.device().generation),
      fourChannel_(session.device().fourChannel != 0) {}

ConfigWriteJournal::~ConfigWriteJournal() {
    if (job_.outcome() == ConfigWriteOutcome::Pending)
        return; // nothing was started
    journalWrite(number_, journalOperation(WriteKind::Configuration),
                 journalFieldsForImages(before_, after_, generation_, fourChannel_),
                 journalResult(job_.outcome()));
}

std::optional<int> journalCommand(const QStringList& w) {
    if (w.isEmpty() || w[0] != QLatin1String("journal"))
        return std::nullopt;
    if (w.size() != 2) {
        error(QStringLiteral("use: journal FOLDER|NUMBER [--dir BASE]."));
        return UsageError;
    }
    // Digits alone are a factory number; a folder is named with a path (./1234567).
    bool isNumber = false;
    // toUInt also fails on text beyond the range of uint, so such text is taken as a folder.
    const uint number = w[1].toUInt(&isNumber);
    const QString folder = isNumber ? instrumentFolder(journalBase(), number) : w[1];
    const QString path = journalPath(folder);
    QFile file;
    if (const QString failure = OpenInputFile(file, path); !failure.isEmpty()) {
        error(QStringLiteral("no journal: %1.").arg(failure));
        return UsageError;
    }
    const QByteArray text = file.readAll();
    // Copied byte for byte with no decoding, so the CSV reaches stdout exactly as stored.
    std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
    return Ok;
}

} // namespace cli
