// Qt's own texts (standard buttons, file and folder dialogs) in Russian, whatever the locale
// the program was started in: the rest of the program speaks Russian only.
#pragma once

#include <QStringList>

class QCoreApplication;
class QTranslator;

// Folders searched for Qt's translation files, in order.
QStringList qtTranslationFolders();

// Loads Qt's Russian translation and installs it on `app`, which owns it. Also makes every
// dialog Qt's own, so that no desktop dialog appears in another language, and makes the Russian
// locale the default one (decimal comma, Russian sizes and dates). Returns the installed
// translator, or null (with `error` set when given) when no translation file was found; the
// program then still runs, with Qt's English texts.
QTranslator* installRussianQtTexts(QCoreApplication& app, QString* error = nullptr);
