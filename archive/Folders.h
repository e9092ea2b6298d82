// The two working folders of the program: where archives are stored and where regulator
// programs are looked for. Both start from the working directory when the main window is
// first shown.
#pragma once

#include <QString>

struct Folders {
    QString archive; // native separators, no trailing separator
    QString program; // native separators, ends with a separator

    // archive = `workingDir`; program = `workingDir` followed by "Prog" and a separator.
    static Folders fromWorkingDirectory(const QString& workingDir);
    static Folders fromCurrentDirectory();
};
