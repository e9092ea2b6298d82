#include "QtTranslation.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

QStringList qtTranslationFolders() {
    QStringList folders{QLibraryInfo::path(QLibraryInfo::TranslationsPath),
                        QStringLiteral("/usr/share/qt6/translations")};
    folders.removeDuplicates();
    return folders;
}

QTranslator* installRussianQtTexts(QCoreApplication& app, QString* error) {
    // Sizes, dates and numbers in Qt's widgets and in the windows' own texts, whatever the
    // machine's locale. Files keep their decimal point: their writers never ask the locale.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    // Desktop dialogs follow the desktop's language, not ours.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    auto* translator = new QTranslator(&app);
    for (const QString& folder : qtTranslationFolders()) {
        if (translator->load(QStringLiteral("qtbase_ru"), folder) &&
            QCoreApplication::installTranslator(translator))
            return translator;
    }
    delete translator;
    if (error)
        *error = QStringLiteral("Не найден перевод Qt qtbase_ru.qm в ") +
                 qtTranslationFolders().join(QStringLiteral(", "));
    return nullptr;
}
