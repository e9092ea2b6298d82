/*
 * Records every dialog request in call order and answers it from queues filled beforehand.
 * Questions take the next queued yes/no and file or folder dialogs the next queued path. An empty
 * queue gives No or an empty path. messages() and questions() filter the record by kind.
 */
#include "ScriptedDialogs.h"

#include <QDir>

QStringList ScriptedDialogs::messages() const {
    QStringList texts;
    for (const Request& r : requests_)
        if (r.kind == Kind::Message)
            texts.append(r.text);
    return texts;
}

QStringList ScriptedDialogs::questions() const {
    QStringList texts;
    for (const Request& r : requests_)
        if (r.kind == Kind::Question)
            texts.append(r.text);
    return texts;
}

void ScriptedDialogs::clear() {
    answers_.clear();
    paths_.clear();
    requests_.clear();
    saveFolders_.clear();
}

bool ScriptedDialogs::question(QWidget*, const QString& title, const QString& text,
                               Default byDefault) {
    requests_.append({Kind::Question, title, text, byDefault});
    // The queued answer wins; byDefault is only recorded, so an empty queue answers No even where
    // Yes is the default.
    return answers_.isEmpty() ? false : answers_.takeFirst();
}

void ScriptedDialogs::message(QWidget*, const QString& text, Severity severity) {
    requests_.append({Kind::Message, QString(), text, Default::No, severity});
}

QString ScriptedDialogs::openFile(QWidget*, const QString& title, const QString& folder,
                                  const QString&) {
    requests_.append({Kind::OpenFile, title, folder});
    return nextPath();
}

QString ScriptedDialogs::saveFileIn(QWidget*, const QString& title, const QString& folder,
                                    const QString& fileName, const QString&, const QString&) {
    // For example, folder "/tmp" and fileName "a.csv" record "/tmp/a.csv"; an empty fileName
    // records the folder alone.
    const QString suggested = fileName.isEmpty() ? folder : QDir(folder).filePath(fileName);
    requests_.append({Kind::SaveFile, title, suggested});
    saveFolders_.append(folder);
    return nextPath();
}

QString ScriptedDialogs::folder(QWidget*, const QString& title, const QString& start) {
    requests_.append({Kind::Folder, title, start});
    return nextPath();
}

QString ScriptedDialogs::nextPath() {
    // Open, save and folder dialogs share this one queue, so paths go out in call order across all
    // three kinds.
    return paths_.isEmpty() ? QString() : paths_.takeFirst();
}
