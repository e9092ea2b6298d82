/*
 * Drives the service password field and its write and reset buttons. Leaving the field stores its
 * number in the register commands' PasswordValue and blanks the field to 0000. The write button
 * shows that stored value again and sends it after a confirmation. The reset button sends zero.
 * Every send goes through RegisterCommands::WriteRegister with PasswordRegister, which writes
 * PasswordValue, so the value is set before each call. Nothing is sent while the host reports the
 * line taken.
 */
#include "PasswordPanel.h"

#include "Commands.h"
#include "Dialogs.h"
#include "RegisterCommands.h"
#include "StatusLog.h"
#include "ui_RgForm.h"

#include <QApplication>
#include <QKeyEvent>

PasswordPanel::PasswordPanel(const WindowContext& context, RegisterCommands& registers)
    : QObject(context.host.window()), c_(context), registers_(registers) {
    Ui::TRgForm& ui = c_.ui;
    ui.PswValue->setMaxLength(4);
    // The filter sees focus loss and keys before the line edit does.
    ui.PswValue->installEventFilter(this);
    connect(ui.BitBtn_Psw, &QPushButton::clicked, this, &PasswordPanel::BitBtn_PswClick);
    connect(ui.BitBtn_Rst, &QPushButton::clicked, this, &PasswordPanel::BitBtn_RstClick);
}

bool PasswordPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == c_.ui.PswValue) {
        if (event->type() == QEvent::FocusOut) {
            // Another window taking the focus (a question box) is not leaving the field.
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            // PasswordWrite opens a question box while the field still holds the typed digits.
            // Taking that focus loss as leaving would store them and blank the field before the
            // confirmed write reads it.
            if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
                PswValueExit();
        } else if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            // Selecting and copying change no digit; the field handles them as any field does.
            if (key->matches(QKeySequence::SelectAll) || key->matches(QKeySequence::Copy))
                return false;
            // True swallows the key, so the line edit never receives it.
            return PswValueKeyPress(key->key());
        }
    }
    return QObject::eventFilter(watched, event);
}

bool PasswordPanel::PswValueKeyPress(int key) {
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        PasswordWrite();
        return true;
    }
    // These keys reach the line edit. With the four-character limit set in the constructor, the
    // field can only hold up to four digits typed by hand.
    const bool editing = (key >= Qt::Key_0 && key <= Qt::Key_9) || key == Qt::Key_Backspace ||
                         key == Qt::Key_Delete || key == Qt::Key_Left || key == Qt::Key_Right ||
                         key == Qt::Key_Home || key == Qt::Key_End || key == Qt::Key_Tab ||
                         key == Qt::Key_Backtab;
    if (editing)
        return false;
    // Letters, space, Ctrl+V and every other key are refused here.
    QApplication::beep();
    return true;
}

std::optional<uint16_t> PasswordPanel::fieldValue() {
    bool ok = false;
    // An empty or non-numeric text leaves ok false, for example "" or "12a". "0042" gives 42.
    const uint value = c_.ui.PswValue->text().trimmed().toUInt(&ok);
    if (!ok || value > 9999) {
        c_.dialogs.message(c_.host.window(), QStringLiteral("Неверный формат числа"));
        return std::nullopt;
    }
    return static_cast<uint16_t>(value);
}

void PasswordPanel::setField(const QString& text) {
    c_.ui.PswValue->setText(text);
}

void PasswordPanel::PswValueExit() {
    const std::optional<uint16_t> value = fieldValue();
    if (!value)
        return;
    // Stored, then hidden: the field never keeps showing the password after focus leaves it.
    registers_.PasswordValue = *value;
    setField(QStringLiteral("0000"));
}

void PasswordPanel::BitBtn_PswClick() {
    // The field is refilled from the stored value, for example 7 as "0007", so the confirmed write
    // reads back what was last entered, even though leaving the field blanked it.
    setField(QString::asprintf("%04d", registers_.PasswordValue));
    PasswordWrite();
}

void PasswordPanel::PasswordWrite() {
    if (c_.host.lineTaken())
        return;
    if (c_.dialogs.question(c_.host.window(), QStringLiteral("Подтверждение"),
                            QStringLiteral("Записать пароль?"))) {
        const std::optional<uint16_t> value = fieldValue();
        if (!value)
            return; // nothing sent, the field kept for correction
        registers_.PasswordValue = *value;
        // WriteRegister sends PasswordValue, so it is assigned just before this call.
        if (registers_.WriteRegister(PasswordRegister)) {
            setField(QString::asprintf("%04d", *value));
            c_.status.MessageLog(QString::asprintf("Установлен сервисный пароль%04d", *value));
        } else {
            // The error code is in the log already; the password kept for another try.
            c_.status.MessageLog(QStringLiteral("Пароль не изменен!"));
        }
    } else {
        c_.status.MessageLog(QStringLiteral("Пароль не изменен!"));
    }
    // Reached after a successful write, a failed write and a refusal, so the password does not
    // stay on show. Only a bad number returns earlier.
    setField(QStringLiteral("0000"));
}

void PasswordPanel::BitBtn_RstClick() {
    if (c_.host.lineTaken())
        return;
    if (!c_.dialogs.question(c_.host.window(), QStringLiteral("Подтверждение"),
                             QStringLiteral("Сбросить пароль?")))
        return;
    setField(QStringLiteral("0000"));
    // On a failed reset the old value is restored, so PasswordValue still matches what the
    // instrument was last sent.
    const uint16_t previous = registers_.PasswordValue;
    registers_.PasswordValue = 0;
    if (registers_.WriteRegister(PasswordRegister)) {
        c_.status.MessageLog(QStringLiteral("Пароль обнулен"));
    } else {
        registers_.PasswordValue = previous;
        c_.status.MessageLog(QStringLiteral("Пароль не изменен!"));
    }
}
