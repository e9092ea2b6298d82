#include "CheckedFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

CheckedFile::CheckedFile(QString path) : path_(std::move(path)) {}

CheckedFile::~CheckedFile() {
    if (!file_ || committed_)
        return;
    if (auto* save = qobject_cast<QSaveFile*>(file_.get()))
        save->cancelWriting();
    else
        file_->close();
}

QString CheckedFile::refusal(const QString& path) {
    if (path.isEmpty())
        return QStringLiteral("Не задано имя файла");
    const QFileInfo info(path);
    if (info.exists() && !info.isFile())
        return QStringLiteral("%1: не обычный файл, запись отменена").arg(path);
    return QString();
}

bool CheckedFile::fail(const QString& what) {
    if (error_.isEmpty()) {
        const QString reason = file_ ? file_->errorString() : QString();
        error_ = reason.isEmpty()
                     ? QStringLiteral("Ошибка записи файла %1: %2").arg(path_, what)
                     : QStringLiteral("Ошибка записи файла %1: %2 (%3)").arg(path_, what, reason);
    }
    return false;
}

bool CheckedFile::open(Mode mode) {
    mode_ = mode;
    error_ = refusal(path_);
    if (!error_.isEmpty())
        return false;
    if (mode == Mode::Replace) {
        file_ = std::make_unique<QSaveFile>(path_);
        if (!file_->open(QIODevice::WriteOnly))
            return fail(QStringLiteral("не открыт"));
        return true;
    }
    file_ = std::make_unique<QFile>(path_);
    QIODevice::OpenMode how = QIODevice::WriteOnly | QIODevice::Append;
    if (mode == Mode::AppendNew)
        how |= QIODevice::NewOnly; // O_EXCL: no other writer's file is taken over
    if (!file_->open(how))
        return fail(QStringLiteral("не открыт"));
    // The check above and the open are two steps: look again at what was opened.
    struct stat st {};
    if (::fstat(file_->handle(), &st) != 0 || !S_ISREG(st.st_mode)) {
        file_->close();
        error_ = QStringLiteral("%1: не обычный файл, запись отменена").arg(path_);
        return false;
    }
    return true;
}

bool CheckedFile::isOpen() const {
    return file_ && file_->isOpen();
}

bool CheckedFile::write(QByteArrayView bytes) {
    if (!ok() || !isOpen())
        return ok() ? fail(QStringLiteral("не открыт")) : false;
    if (bytes.isEmpty())
        return true;
    if (file_->write(bytes.data(), bytes.size()) != bytes.size())
        return fail(QStringLiteral("записано не всё"));
    return true;
}

bool CheckedFile::flush() {
    if (!ok() || !isOpen())
        return false;
    if (!file_->flush())
        return fail(QStringLiteral("не сброшен на диск"));
    return true;
}

bool CheckedFile::sync() {
    if (!flush())
        return false;
    if (::fsync(file_->handle()) != 0)
        return fail(QStringLiteral("не сброшен на диск (%1)")
                        .arg(QString::fromLocal8Bit(std::strerror(errno))));
    return true;
}

bool CheckedFile::commit() {
    if (!file_ || committed_)
        return ok() && committed_;
    committed_ = true;
    if (auto* save = qobject_cast<QSaveFile*>(file_.get())) {
        if (!ok()) {
            save->cancelWriting();
            return false;
        }
        // QSaveFile renames even when the last of its buffer does not reach the disk (a full
        // disk shows only here for a small file), so hand it over and check before the rename,
        // and make the data durable before it takes the old file's place.
        if (!save->flush()) {
            fail(QStringLiteral("не сброшен на диск"));
            save->cancelWriting();
            return false;
        }
        if (::fsync(save->handle()) != 0) {
            fail(QStringLiteral("не сброшен на диск (%1)")
                     .arg(QString::fromLocal8Bit(std::strerror(errno))));
            save->cancelWriting();
            return false;
        }
        if (!save->commit())
            return fail(QStringLiteral("не сохранён"));
        return true;
    }
    const bool flushed = ok() && file_->flush();
    if (ok() && !flushed)
        fail(QStringLiteral("не сброшен на диск"));
    file_->close();
    // The close reports what the system could not write after all (a network folder).
    if (ok() && file_->error() != QFileDevice::NoError)
        fail(QStringLiteral("не закрыт"));
    return ok();
}

QString WriteWholeFile(const QString& path, QByteArrayView bytes) {
    CheckedFile file(path);
    if (file.open(CheckedFile::Mode::Replace))
        file.write(bytes);
    file.commit();
    return file.error();
}

QString OpenInputFile(QFile& file, const QString& path) {
    if (path.isEmpty())
        return QStringLiteral("Не задано имя файла");
    const auto notRegular = [&] {
        return QStringLiteral("%1: не обычный файл, чтение отменено").arg(path);
    };
    const QFileInfo info(path);
    if (info.exists() && !info.isFile())
        return notRegular(); // not even opened: opening some devices is not without effects
    // Without blocking, in case a pipe took the file's place since the look above.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return notRegular();
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return QStringLiteral("%1: %2").arg(path, file.errorString());
    }
    return QString();
}
