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
    // How bad the news of a message box is; it chooses the box's icon.
    enum class Severity { Information, Warning, Error };

    // Message box with an OK button; most messages warn about input or a refused action.
    virtual void message(QWidget* parent, const QString& text, Severity severity) = 0;
    void message(QWidget* parent, const QString& text) { message(parent, text, Severity::Warning); }
    // File and folder choosers; an empty result means the user cancelled.
    // `filter` uses Qt's notation, e.g. "Text files (*.txt)".
    virtual QString openFile(QWidget* parent, const QString& title, const QString& folder,
                             const QString& filter) = 0;
    // `suggested` is a whole path; its folder may not exist yet (a per-day folder, "Prog"): the
    // dialog then opens in the nearest folder that does, offering the rest as the name, and
    // the missing folder is made only once a file is chosen in it.
    QString saveFile(QWidget* parent, const QString& title, const QString& suggested,
                     const QString& filter, const QString& defaultSuffix);
    virtual QString folder(QWidget* parent, const QString& title, const QString& start) = 0;

protected:
    // The save dialog itself: it opens in `folder`, which exists (or is empty: the folder used
    // last), and offers `fileName`, relative to it.
    virtual QString saveFileIn(QWidget* parent, const QString& title, const QString& folder,
                               const QString& fileName, const QString& filter,
                               const QString& defaultSuffix) = 0;
};

// Where a save dialog for `suggested` opens: the nearest of its folders that exists, and the
// rest of the path, relative to that folder. An empty suggestion gives two empty strings.
struct SaveOffer {
    QString folder;
    QString fileName;
};
SaveOffer saveOfferFor(const QString& suggested);

// The real thing: Qt's message boxes and file dialogs. The file dialogs are Qt's own, never the
// desktop's, so that they look and speak alike everywhere (see QtTranslation.h).
class QtDialogs final : public Dialogs {
public:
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
};
