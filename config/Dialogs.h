// Modal dialogs of the window layer behind one interface, so that windows never open a
// nested event loop themselves and tests can answer them from a script.
#pragma once

#include <QString>

class QWidget;

class Dialogs {
public:
    virtual ~Dialogs() = default;

    // Which answer Enter gives. A question whose Yes deletes or overwrites data keeps No.
    enum class Default { No, Yes };

    // Yes/No box with the question icon; true only for Yes.
    virtual bool question(QWidget* parent, const QString& title, const QString& text,
                          Default byDefault = Default::No) = 0;
    // Plain message box with an OK button.
    virtual void message(QWidget* parent, const QString& text) = 0;
    // File and folder choosers; an empty result means the user cancelled.
    // `filter` uses Qt's notation, e.g. "Text files (*.txt)".
    virtual QString openFile(QWidget* parent, const QString& title, const QString& folder,
                             const QString& filter) = 0;
    virtual QString saveFile(QWidget* parent, const QString& title, const QString& suggested,
                             const QString& filter, const QString& defaultSuffix) = 0;
    virtual QString folder(QWidget* parent, const QString& title, const QString& start) = 0;
};

// The real thing: Qt's message boxes and file dialogs.
class QtDialogs final : public Dialogs {
public:
    bool question(QWidget* parent, const QString& title, const QString& text,
                  Default byDefault = Default::No) override;
    void message(QWidget* parent, const QString& text) override;
    QString openFile(QWidget* parent, const QString& title, const QString& folder,
                     const QString& filter) override;
    QString saveFile(QWidget* parent, const QString& title, const QString& suggested,
                     const QString& filter, const QString& defaultSuffix) override;
    QString folder(QWidget* parent, const QString& title, const QString& start) override;
};
