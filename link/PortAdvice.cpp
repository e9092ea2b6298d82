/*
 * Turns a failed serial open into Russian advice, naming the process that holds the device when
 * one can be found. findPortHolder searches each process's open descriptors under /proc, or under
 * procRoot when that is given, for a link to the device's canonical path. portOpenAdvice picks a
 * message from the errno and uses the holder only for EBUSY.
 */
#include "PortAdvice.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <unistd.h>

std::optional<PortHolder> findPortHolder(const QString& device, const QString& procRoot) {
    const QString root = procRoot.isEmpty() ? QStringLiteral("/proc") : procRoot;
    // Symbolic links such as the simulator's /tmp/tars45-sim name the same terminal.
    const QString target = QFileInfo(device).canonicalFilePath();
    // A device that does not exist, or a broken link, has no canonical path, so no search is made.
    if (target.isEmpty())
        return std::nullopt;
    const long self = static_cast<long>(::getpid());
    const QStringList pids = QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : pids) {
        bool ok = false;
        const long pid = entry.toLong(&ok);
        // Non-numeric entries are not processes. Our own process is skipped so that its own
        // descriptor on the device is never reported.
        if (!ok || pid == self)
            continue;
        const QString fdDir = root + u'/' + entry + QStringLiteral("/fd");
        // A descriptor folder that cannot be read lists nothing, so those processes are passed
        // over without an error.
        for (const QFileInfo& fd : QDir(fdDir).entryInfoList(QDir::System | QDir::NoDotAndDotDot)) {
            if (fd.symLinkTarget() != target)
                continue;
            QFile comm(root + u'/' + entry + QStringLiteral("/comm"));
            QString name;
            if (comm.open(QIODevice::ReadOnly))
                name = QString::fromLocal8Bit(comm.readAll()).trimmed();
            // The name stays empty when comm cannot be read.
            return PortHolder{pid, name};
        }
    }
    return std::nullopt;
}

QString portOpenAdvice(const QString& device, int error, const std::optional<PortHolder>& holder) {
    switch (error) {
    case EACCES:
    case EPERM:
        return QStringLiteral("Нет прав на порт %1: добавьте пользователя в группу dialout "
                              "(sudo adduser $USER dialout) и войдите в систему заново.")
            .arg(device);
    case EBUSY:
        if (holder)
            return QStringLiteral("Порт %1 занят программой %2 (pid %3): закройте её и повторите.")
                .arg(device, holder->name.isEmpty() ? QStringLiteral("?") : holder->name)
                .arg(holder->pid);
        return QStringLiteral("Порт %1 занят другой программой: закройте её и повторите.")
            .arg(device);
    case ENOENT:
    case ENODEV:
    case ENXIO:
    case EIO:
        return QStringLiteral("Порт %1 не найден: адаптер отключен. Подключите его снова.")
            .arg(device);
    default:
        // Any other errno is reported in the system's own words.
        return QStringLiteral("Порт %1 не открыт: %2.")
            .arg(device, QString::fromLocal8Bit(std::strerror(error)));
    }
}
