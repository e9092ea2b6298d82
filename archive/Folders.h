// The two working folders of the program: where archives are stored and where regulator
// programs are looked for. Both start from the working directory when the main window is
// first shown.
#pragma once

#include <QString>

struct Folders {
    QString archive; // native separators, no trailing separator
    QString program; // native separators, ends with a separator
    QString exports; // the chart's save dialogs' last folder; empty until one is used

    // Where the chart's save dialogs open: their last folder, else the archive folder.
    QString exportFolder() const { return exports.isEmpty() ? archive : exports; }

    // archive = `workingDir`; program = `workingDir` followed by "Prog" and a separator.
    static Folders fromWorkingDirectory(const QString& workingDir);
    static Folders fromCurrentDirectory();
};
