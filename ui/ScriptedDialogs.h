// Dialogs answered from a queue, for tests and unattended runs: nothing is shown and every
// request is recorded in order.
#pragma once

#include "Dialogs.h"

#include <QList>
#include <QString>
#include <QStringList>

class ScriptedDialogs final : public Dialogs {
public:
    enum class Kind { Question, Message, OpenFile, SaveFile, Folder };
    struct Request {
        Kind kind;
        QString title;
        QString text; // question or message text; the suggested path for file dialogs
        Default byDefault = Default::No;       // questions only
        Severity severity = Severity::Warning; // of a message
    };

    // Answers are taken in order; an empty queue answers No, or cancels a file dialog.
    void answerQuestion(bool yes) { answers_.append(yes); }
    void answerPath(const QString& path) { paths_.append(path); }

    const QList<Request>& requests() const { return requests_; }
    QStringList messages() const;  // texts of the message boxes, in order
    QStringList questions() const; // texts of the questions, in order
    // The folders the save dialogs opened in, in order.
    const QStringList& saveFolders() const { return saveFolders_; }
    void clear();

    using Dialogs::message;
    bool question(QWidget* parent, const QString& title, const QString& text,
                  Default byDefault = Default::No) override;
    void message(QWidget* parent, const QString& text, Severity severity) override;
    QString openFile(QWidget* parent, const QString& title, const QString& folder,
                     const QString& filter) override;
    QString folder(QWidget* parent, const QString& title, const QString& start) override;

protected:
    QString saveFileIn(QWidget* parent, const QString& title, const QString& folder,
                       const QString& fileName, const QString& filter,
                       const QString& defaultSuffix) override;

private:
    QString nextPath();

    QList<bool> answers_;
    QStringList paths_;
    QList<Request> requests_;
    QStringList saveFolders_;
};
