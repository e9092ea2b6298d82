// The program's icon, the same picture the desktop menu shows; every window carries it.
#pragma once

#include <QIcon>

QIcon programIcon();
