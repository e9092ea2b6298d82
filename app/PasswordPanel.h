// The service password group of the "Интерфейс" tab: a four-digit field, write and reset.
#pragma once

#include "WindowContext.h"

#include <QObject>

#include <optional>

class RegisterCommands;

class PasswordPanel : public QObject {
    Q_OBJECT
public:
    PasswordPanel(const WindowContext& context, RegisterCommands& registers);

    void PswValueExit();
    // Enter writes; digits and Backspace edit; anything else is refused with a beep.
    // True when the key was consumed here.
    bool PswValueKeyPress(int key);
    void BitBtn_PswClick();
    void BitBtn_RstClick();
    void PasswordWrite();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The number in the field; reports the conversion error when it holds no digits.
    std::optional<uint16_t> fieldValue();
    void setField(const QString& text);

    WindowContext c_;
    RegisterCommands& registers_;
};
