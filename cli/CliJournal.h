// The journal of writes from the command line: every command that writes to the instrument
// records it in BASE/<number>/journal.csv (BASE from --dir, the current folder by default),
// and "journal FOLDER|NUMBER" prints it. A journal that cannot be written is said on
// standard error; the write and its exit status stay as they were.
#pragma once

#include "CliCommon.h"
#include "Journal.h"

#include <QStringList>

#include <optional>
#include <vector>

namespace cli {

// The BASE of this run's journal.
void setJournalBase(const QString& base);

// The factory number of the instrument on `session`, read now; 0 when it does not answer
// (its lines still go to the journal, under that number).
uint32_t journalNumber(PortSession& session);
// Records one write to instrument `number`.
void journalWrite(uint32_t number, const QString& operation,
                  const std::vector<JournalField>& fields, const QString& result);
// The same, the number read from the instrument on `session` now.
void journalWrite(PortSession& session, const QString& operation,
                  const std::vector<JournalField>& fields, const QString& result);

// A configuration write from the start of the job to the end of the scope: the fields the
// edited image changes in the instrument's, with the outcome the job reports.
class ConfigWriteJournal {
public:
    ConfigWriteJournal(PortSession& session, const ConfigWriteJob& job);
    ~ConfigWriteJournal();
    ConfigWriteJournal(const ConfigWriteJournal&) = delete;
    ConfigWriteJournal& operator=(const ConfigWriteJournal&) = delete;

private:
    const ConfigWriteJob& job_;
    uint32_t number_; // read before the write: after a stop the port is closed
    ParamImage before_, after_;
    int generation_;
    bool fourChannel_;
};

// "journal FOLDER|NUMBER": the exit status, nothing for other words. Digits alone are a
// factory number, whose folder is under the BASE.
std::optional<int> journalCommand(const QStringList& words);

} // namespace cli
