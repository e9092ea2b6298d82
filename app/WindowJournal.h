// The window's writes to the instrument go to the journal in the instrument's folder under the
// window's archive folder; a journal that cannot be written is said in the log and the write
// goes on.
#pragma once

#include "Journal.h"
#include "Rg45p.h"

#include <vector>

struct AppObjects;
class StatusLog;

// Records one write to the connected instrument (its factory number as read on connecting).
void journalWindowWrite(AppObjects& objects, StatusLog& status, const QString& operation,
                        const std::vector<JournalField>& fields, const QString& result);

// The archive started or stopped ("Пуск архива", "Остановка архива"); `done`: the instrument
// took it.
void journalArchiveSwitch(AppObjects& objects, StatusLog& status, bool wasRunning, bool done);
// The deletion started, or refused before anything began.
void journalArchiveDeletion(AppObjects& objects, StatusLog& status, bool started);

// A write of the parameter image from its start to its end: the fields it changes, with the
// outcome the write job reports.
class ImageWriteJournal {
public:
    // Before the job starts: the instrument's image and, for the configuration, the edited one.
    void begin(WriteKind kind, const AppObjects& objects);
    // When the write sequence ended, taken or not; once per begin().
    void end(ConfigWriteOutcome outcome, AppObjects& objects, StatusLog& status);

private:
    bool pending_ = false;
    WriteKind kind_ = WriteKind::Configuration;
    ParamImage before_, intended_;
};
