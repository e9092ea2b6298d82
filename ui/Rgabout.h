// The about box. A hidden gesture on it opens a password field; the right password shows
// the main window's service panel, a wrong one hides it.
#pragma once

#include <QDialog>

#include <functional>
#include <memory>

class QShortcut;

namespace Ui {
class TPAbout;
}

class TPAbout : public QDialog {
    Q_OBJECT
public:
    // The gesture that opens the password field while the box is active.
    static constexpr const char* PasswordKeys = "Ctrl+Shift+K";
    static constexpr int PasswordKeyId = 15;
    static constexpr const char* ServicePassword = "Ziradez";
    static constexpr const char* VersionText = "v.1.06.0000";

    explicit TPAbout(QWidget* parent = nullptr);
    ~TPAbout() override;

    // Shows (true) or hides (false) the main window's service panel; set by the window layer.
    std::function<void(bool)> showServicePanel;

    // Handlers of the box's events and controls.
    void FormCreate();
    void FormActivate();
    void ApplicationEvents1Message(int hotKeyId);
    void PswEditKeyDown(int key);
    void FormKeyDown(int key);
    void AboutOKClick();

    // Whether the gesture is armed: from activation until the box closes.
    bool passwordKeyRegistered() const;

protected:
    bool event(QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    // Picture back, password field away and emptied, gesture off: the box as it opens.
    void restorePanels();
    void closeBox();

    std::unique_ptr<Ui::TPAbout> ui;
    QShortcut* passwordKey_ = nullptr;
};

// The one about box of the program; null outside the windows' lifetime.
