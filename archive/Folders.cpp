/*
 * Derives the archive and program folder paths from one working directory; "/home/u" gives
 * "/home/u" and "/home/u/Prog/".
 */
#include "Folders.h"

#include <QDir>

Folders Folders::fromWorkingDirectory(const QString& workingDir) {
    Folders f;
    f.archive = QDir::toNativeSeparators(workingDir);
    const QChar sep = QDir::separator();
    QString base = f.archive;
    if (base.endsWith(sep)) // the root folder already ends with one
        base.chop(1);
    f.program = base + sep + QStringLiteral("Prog") + sep;
    return f;
}

Folders Folders::fromCurrentDirectory() {
    return fromWorkingDirectory(QDir::currentPath());
}
