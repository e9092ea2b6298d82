/*
 * Builds change-journal records, appends them as UTF-8 CSV to a journal file in an instrument's
 * folder, and reads the last ones back for display. Field lists come from image differences or the
 * program listing. journalEntries combines them with one operation, result and time into entries,
 * which appendJournal writes under an exclusive lock, adding a header when the file is empty.
 * journalTail parses the file with csvRecords and formats its last records as single lines.
 */
#include "Journal.h"

#include "CheckedFile.h"
#include "ImageFields.h"

#include "ProgramTransfer.h"
#include "Rg45p.h"
#include "Rgggf.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Quotes only when a comma, quote or line break is present, and doubles the inner quotes: a"b
// becomes "a""b".
QString csvField(const QString& text) {
    if (!text.contains(u',') && !text.contains(u'"') && !text.contains(u'\n') &&
        !text.contains(u'\r'))
        return text;
    QString quoted = text;
    quoted.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

// An offset of 19800 s gives 330 minutes, printed as +05:30; a negative offset takes '-' with the
// same digits.
QString isoTime(const QDateTime& when) {
    const int offset = when.offsetFromUtc();
    const int minutes = std::abs(offset) / 60;
    return when.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) +
           QString::asprintf("%c%02d:%02d", offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
}

QString systemError(const QString& path, int code) {
    return QStringLiteral("Журнал не записан: %1: %2")
        .arg(QDir::toNativeSeparators(path), QString::fromLocal8Bit(std::strerror(code)));
}

// The whole of `bytes` in one write(); a short write counts as a failure.
bool writeLine(int fd, const QByteArray& bytes, int& code) {
    // A failed write leaves errno in code; a short write reports ENOSPC.
    const ssize_t n = ::write(fd, bytes.constData(), size_t(bytes.size()));
    if (n == bytes.size())
        return true;
    code = n < 0 ? errno : ENOSPC;
    return false;
}

} // namespace

// Seven column names, in the order that journalLine writes its fields.
QByteArray journalHeader() {
    return QStringLiteral("Дата и время,Заводской номер,Операция,Поле,Старое значение,"
                          "Новое значение,Результат")
        .toUtf8();
}

QString journalFailure(const QString& reason) {
    return QStringLiteral("ошибка ") + reason;
}

// Any nonzero request result becomes a failure naming the code.
QString journalRequestResult(uint8_t result) {
    return result == 0 ? JournalOk : journalFailure(QStringLiteral("код %1").arg(result));
}

QString journalArchiveState(bool running) {
    return running ? QStringLiteral("запущен") : QStringLiteral("остановлен");
}

// The instrument number is zero-padded to seven digits: "/data" and 42 give "/data/0000042".
QString instrumentFolder(const QString& base, uint32_t instrument) {
    QString path = QDir::fromNativeSeparators(base.isEmpty() ? QStringLiteral(".") : base);
    if (!path.endsWith(u'/'))
        path += u'/';
    return path + QString::asprintf("%07u", instrument);
}

QString journalPath(const QString& folder) {
    QString path = QDir::fromNativeSeparators(folder);
    if (!path.endsWith(u'/'))
        path += u'/';
    return path + QLatin1String(JournalFileName);
}

// The time and the padded number are written as they are; the five free-text fields go through
// csvField.
QByteArray journalLine(const JournalEntry& e) {
    const QStringList fields = {isoTime(e.when),       QString::asprintf("%07u", e.instrument),
                                csvField(e.operation), csvField(e.field),
                                csvField(e.oldValue),  csvField(e.newValue),
                                csvField(e.result)};
    return (fields.join(u',') + u'\n').toUtf8();
}

// Returns empty when nothing is to be written or all is written and synced; otherwise returns the
// text of the first error.
QString appendJournal(const QString& folder, const std::vector<JournalEntry>& entries) {
    if (entries.empty())
        return {};
    const QString path = journalPath(folder);
    if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir())
        return QStringLiteral("Журнал не записан: нет папки %1")
            .arg(QDir::toNativeSeparators(folder));
    const QByteArray name = QFile::encodeName(path);
    // Not blocking: a pipe put in the journal's place must not hang the write it records.
    const int fd =
        ::open(name.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0644);
    if (fd < 0)
        return systemError(path, errno);
    struct stat st {};
    int code = 0;
    // A failed fstat keeps its errno in code, so the steps below are skipped and the file is
    // closed with that error.
    if (::fstat(fd, &st) != 0) {
        code = errno;
    } else if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return QStringLiteral("Журнал не записан: %1 не обычный файл")
            .arg(QDir::toNativeSeparators(path));
    }
    // Held while the header is decided, so two writers starting a new journal make one header.
    if (code == 0 && ::flock(fd, LOCK_EX) != 0)
        code = errno;
    // The size is read again under the lock, so only a writer that finds the file empty adds the
    // header.
    if (code == 0 && ::fstat(fd, &st) == 0 && st.st_size == 0)
        writeLine(fd, journalHeader() + '\n', code);
    // After the first failed write the remaining entries are skipped, and the first error is the
    // one reported.
    for (const JournalEntry& e : entries)
        if (code == 0)
            writeLine(fd, journalLine(e), code);
    // Synced before closing, so a successful return means the lines have reached storage.
    if (code == 0 && ::fsync(fd) != 0)
        code = errno;
    ::close(fd); // also releases the lock
    return code == 0 ? QString() : systemError(path, code);
}

// Each difference between the two images becomes one field named "tab / caption", or the offset
// text when no field covers it, with its old and new values.
std::vector<JournalField> journalFieldsForImages(const ParamImage& before, const ParamImage& after,
                                                 int generation, bool fourChannel) {
    std::vector<JournalField> fields;
    for (const ImageDifference& d :
         diffImages({before, generation, fourChannel}, {after, generation, fourChannel}))
        fields.push_back({d.field ? d.field->tab + QStringLiteral(" / ") + d.field->caption
                                  : uncoveredOffsetText(d.offset),
                          d.a, d.b});
    return fields;
}

// Configuration breaks out to the return after the switch, which also serves any value outside the
// listed cases.
QString journalOperation(WriteKind kind) {
    switch (kind) {
    case WriteKind::Factory:
        return QStringLiteral("Запись заводских настроек");
    case WriteKind::Calibration:
        return QStringLiteral("Запись калибровки");
    case WriteKind::Configuration:
        break;
    }
    return QStringLiteral("Запись конфигурации");
}

// Written is the only outcome that maps to JournalOk; every other one becomes a failure text.
QString journalResult(ConfigWriteOutcome outcome) {
    switch (outcome) {
    case ConfigWriteOutcome::Written:
        return JournalOk;
    case ConfigWriteOutcome::Pending:
        return journalFailure(QStringLiteral("запись не начата"));
    case ConfigWriteOutcome::NothingRead:
        return journalFailure(QStringLiteral("конфигурация не считана"));
    case ConfigWriteOutcome::StopDeclined:
        return journalFailure(QStringLiteral("архив не остановлен, ничего не записано"));
    case ConfigWriteOutcome::StopRefused:
        return journalFailure(QStringLiteral("прибор не остановил архив"));
    case ConfigWriteOutcome::DeletionFailed:
        return journalFailure(QStringLiteral("архив не удалён"));
    case ConfigWriteOutcome::FileUnusable:
        return journalFailure(QStringLiteral("файл калибровки не годится"));
    case ConfigWriteOutcome::BlockRefused:
        return journalFailure(QStringLiteral("блок не принят, без сохранения"));
    case ConfigWriteOutcome::CommitRefused:
        return journalFailure(QStringLiteral("сохранение не принято"));
    case ConfigWriteOutcome::Stopped:
        return journalFailure(QStringLiteral("запись прервана, без сохранения"));
    case ConfigWriteOutcome::VerifyFailed:
        return journalFailure(QStringLiteral("прочитано не то, что записано"));
    }
    return journalFailure(QString());
}

// "Prog 07 ..." takes the two characters after "Prog " and gives field "Программа 7", an empty old
// value and the whole line as the new value.
std::vector<JournalField> journalProgramFields(const SampleBuffer& buffer) {
    // The listing's program headers ("Prog NN hh:mm:ss SSS"), without their steps.
    std::vector<JournalField> fields;
    for (const QString& line : buffer.ListPrograms())
        if (line.startsWith(QLatin1String("Prog ")))
            fields.push_back(
                {QStringLiteral("Программа %1").arg(line.mid(5, 2).toInt()), QString(), line});
    return fields;
}

// When ProgramEndText gives nothing for the end, a generic failure text is used instead.
QString journalProgramResult(const ProgramOutcome& outcome) {
    if (outcome.ok())
        return JournalOk;
    const QString failure = ProgramEndText(outcome.end);
    return journalFailure(failure.isEmpty() ? QStringLiteral("передача не удалась") : failure);
}

// One entry per field, all with the same time, operation and result.
std::vector<JournalEntry> journalEntries(uint32_t instrument, const QString& operation,
                                         const std::vector<JournalField>& fields,
                                         const QString& result, const QDateTime& when) {
    std::vector<JournalEntry> entries;
    entries.reserve(fields.size());
    for (const JournalField& f : fields)
        entries.push_back({when, instrument, operation, f.field, f.oldValue, f.newValue, result});
    // A write that changed no field known here is still recorded.
    if (entries.empty())
        entries.push_back({when, instrument, operation, QString(), QString(), QString(), result});
    return entries;
}

namespace {

// The records of a CSV text: quoted fields may hold commas, quotes and line breaks.
std::vector<QStringList> csvRecords(const QString& text) {
    // A doubled quote inside quotes stands for one quote, so a,"b,""c""" reads as a and b,"c". The
    // any flag keeps a line that holds only a comma or "" as a record.
    std::vector<QStringList> records;
    QStringList record;
    QString field;
    bool quoted = false;
    bool any = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == u'"' && i + 1 < text.size() && text[i + 1] == u'"') {
                field += u'"';
                ++i;
            } else if (c == u'"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == u'"') {
            quoted = true;
            any = true;
        } else if (c == u',') {
            record << field;
            field.clear();
            any = true;
        } else if (c == u'\n' || c == u'\r') {
            // Blank lines give no record, so the \n after a \r adds nothing and CRLF files read
            // the same as LF files.
            if (any || !field.isEmpty()) {
                record << field;
                records.push_back(record);
            }
            record.clear();
            field.clear();
            any = false;
        } else {
            field += c;
            any = true;
        }
    }
    if (any || !field.isEmpty()) {
        record << field;
        records.push_back(record);
    }
    return records;
}

} // namespace

// Returns an empty list when the journal cannot be opened.
QStringList journalTail(const QString& folder, int count) {
    QFile file;
    if (!OpenInputFile(file, journalPath(folder)).isEmpty())
        return {};
    std::vector<QStringList> records = csvRecords(QString::fromUtf8(file.readAll()));
    // The header is the one record whose time does not start with a digit.
    if (!records.empty() &&
        (records.front().value(0).isEmpty() || !records.front().value(0).front().isDigit()))
        records.erase(records.begin());
    // Keeps the last count records, or all of them when there are fewer.
    const size_t first = records.size() > size_t(count) ? records.size() - size_t(count) : 0;
    QStringList lines;
    for (size_t i = first; i < records.size(); ++i) {
        const QStringList& r = records[i];
        // time, number, operation, field, old, new, result
        const QString when = r.value(0).left(19).replace(u'T', u' ');
        QString line = when + QStringLiteral("  ") + r.value(2);
        // Entries without a field name show only the operation and the result.
        if (!r.value(3).isEmpty())
            line += QStringLiteral("  ") + r.value(3) + QStringLiteral(": ") + r.value(4) +
                    QStringLiteral(" → ") + r.value(5);
        line += QStringLiteral("  ") + r.value(6);
        lines << line;
    }
    return lines;
}
