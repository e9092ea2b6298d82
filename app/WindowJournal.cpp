#include "WindowJournal.h"

#include "AppObjects.h"
#include "StatusLog.h"

void journalWindowWrite(AppObjects& objects, StatusLog& status, const QString& operation,
                        const std::vector<JournalField>& fields, const QString& result) {
    // The folder is set when the window is first shown; a window never shown (a test's) has
    // no place for a journal.
    if (objects.folders.archive.isEmpty())
        return;
    const uint32_t number = objects.buffer.InstrumentNumber();
    const QString failure = appendJournal(instrumentFolder(objects.folders.archive, number),
                                          journalEntries(number, operation, fields, result));
    if (!failure.isEmpty())
        status.MessageLog(failure);
}

void journalArchiveSwitch(AppObjects& objects, StatusLog& status, bool wasRunning, bool done) {
    journalWindowWrite(
        objects, status,
        wasRunning ? QStringLiteral("Остановка архива") : QStringLiteral("Пуск архива"),
        {{QStringLiteral("Архив"), journalArchiveState(wasRunning),
          journalArchiveState(!wasRunning)}},
        done ? JournalOk : journalFailure(QStringLiteral("прибор не принял команду")));
}

void journalArchiveDeletion(AppObjects& objects, StatusLog& status, bool started) {
    journalWindowWrite(
        objects, status, QStringLiteral("Удаление архива"),
        {{QStringLiteral("Архив"), QStringLiteral("записан"), QStringLiteral("удалён")}},
        started ? JournalOk : journalFailure(QStringLiteral("удаление не начато")));
}

void ImageWriteJournal::begin(WriteKind kind, const AppObjects& objects) {
    pending_ = true;
    kind_ = kind;
    before_ = objects.device.deviceImage;
    intended_ = objects.device.editImage;
}

void ImageWriteJournal::end(ConfigWriteOutcome outcome, AppObjects& objects, StatusLog& status) {
    if (!pending_ || outcome == ConfigWriteOutcome::Pending)
        return; // waiting for the archive's deletion, or nothing started
    pending_ = false;
    // Factory settings and calibration land in the instrument's image once taken; the
    // configuration is what was edited, taken or not.
    const ParamImage& after =
        kind_ == WriteKind::Configuration ? intended_ : objects.device.deviceImage;
    journalWindowWrite(objects, status, journalOperation(kind_),
                       journalFieldsForImages(before_, after, objects.device.generation,
                                              objects.device.fourChannel),
                       journalResult(outcome));
}
