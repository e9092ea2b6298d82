/*
 * Gives the program's icon, loaded from a Qt resource path.
 */
#include "ProgramIcon.h"

QIcon programIcon() {
    return QIcon(QStringLiteral(":/icons/tars45-config.svg"));
}
