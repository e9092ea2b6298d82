// The journal of writes to an instrument: `journal.csv` in the instrument's folder (the folder
// of its archives), one UTF-8 CSV line per changed field, so that who changed what and when
// can be told afterwards. A journal that cannot be written is reported by the caller and never
// stops the write it records.
#pragma once

#include "ConfigWriteJob.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

struct ParamImage;
struct ProgramOutcome;
class SampleBuffer;

struct JournalEntry {
    QDateTime when; // the PC's time of the write
    uint32_t instrument = 0;
    QString operation; // "Запись конфигурации", "Установка часов", ...
    QString field;     // tab and caption, or the register
    QString oldValue;
    QString newValue;
    QString result; // JournalOk, or journalFailure(...)
};

inline constexpr const char* JournalFileName = "journal.csv";
// The header line, without its line end.
QByteArray journalHeader();
inline const QString JournalOk = QStringLiteral("ok");
// "ошибка <reason>".
QString journalFailure(const QString& reason);
// The result of a request: JournalOk for 0, else "ошибка код N".
QString journalRequestResult(uint8_t result);
// Passwords never reach the journal in clear.
inline const QString JournalHiddenValue = QStringLiteral("***");

// BASE/<number, seven digits>: where the instrument's archives and journal live.
QString instrumentFolder(const QString& base, uint32_t instrument);
QString journalPath(const QString& folder);

// The last `count` entries of FOLDER/journal.csv as lines "time  operation  field: old → new
// result"; empty when there is no journal.
inline constexpr int JournalTailEntries = 20;
QStringList journalTail(const QString& folder, int count = JournalTailEntries);

// One line, line end included: ISO 8601 time with the PC's offset, the number in seven digits,
// and every text quoted when it holds a comma, a quote or a line break.
QByteArray journalLine(const JournalEntry& entry);

// Appends `entries` to FOLDER/journal.csv, made with its header when missing. Each line goes
// to the file in one write() on a descriptor opened for appending, so writers that share the
// file never interleave within a line; the file is synced before returning. Empty on success,
// else the Russian reason, naming the file.
QString appendJournal(const QString& folder, const std::vector<JournalEntry>& entries);

// One changed field between two images: its name and both values.
struct JournalField {
    QString field, oldValue, newValue;
};
// The fields that differ between `before` and `after` as "config diff" lists them: "tab /
// caption" with the values as the tab shows them, and a byte no field covers by its offset
// ("0x0C8") with its two hex digits. The generation and the fourth channel decide how values
// read, as on the tabs.
std::vector<JournalField> journalFieldsForImages(const ParamImage& before, const ParamImage& after,
                                                 int generation = 5, bool fourChannel = false);

// The archive process as a journal value: "запущен" or "остановлен".
QString journalArchiveState(bool running);

// "Запись конфигурации", "Запись заводских настроек", "Запись калибровки".
QString journalOperation(WriteKind kind);
// JournalOk for a write taken, else "ошибка" with what went wrong.
QString journalResult(ConfigWriteOutcome outcome);

// The programs a program write sends: "Программа N" (its number) with its listing's header
// line as the new value.
std::vector<JournalField> journalProgramFields(const SampleBuffer& buffer);
QString journalProgramResult(const ProgramOutcome& outcome);

// Entries of one write: one per field, all with the same time, number, operation and result;
// one with a blank field when no field is given, so that the write is recorded all the same.
std::vector<JournalEntry> journalEntries(uint32_t instrument, const QString& operation,
                                         const std::vector<JournalField>& fields,
                                         const QString& result,
                                         const QDateTime& when = QDateTime::currentDateTime());
