#include "ConnectionPanel.h"

#include "AppObjects.h"
#include "Dialogs.h"
#include "StatusLog.h"
#include "ui_RgForm.h"

#include <QLocale>
#include <QTimer>
#include <QValidator>

#include <cmath>

namespace {

// Keys typed into the address field make a Modbus address or nothing: a letter or a fourth
// digit is refused where it is typed, rather than raising a message box that swallows the
// keys that follow. Text set by the program (the window refresh) is not held to it, and
// DevAdrChange still judges that.
class AddressValidator final : public QValidator {
public:
    using QValidator::QValidator;

    State validate(QString& input, int&) const override {
        if (input.isEmpty())
            return Intermediate;
        if (input.size() > 3)
            return Invalid;
        for (const QChar c : input)
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return Invalid;
        return input.toInt() <= 255 ? Acceptable : Invalid;
    }
};

} // namespace

ConnectionPanel::ConnectionPanel(const WindowContext& context)
    : c_(context), connection_(context.objects.port, context.objects.modbus, context.objects.device,
                               context.objects.DeviceAddress, *this) {
    Ui::TRgForm& ui = c_.ui;
    TimerTestConnect = new QTimer(c_.host.window());
    TimerTestConnect->setObjectName(QStringLiteral("TimerTestConnect"));
    TimerTestConnect->setInterval(200);
    QObject::connect(TimerTestConnect, &QTimer::timeout, c_.host.window(),
                     [this] { TimerTestConnectTimer(); });
    // A long run owns the port until it ends: the link monitor or a running link test waits
    // for it and is resumed afterwards (with its interval: 5 s for the monitor, 100 ms for the
    // link test).
    c_.polling.listen({[this] {
                           resumeLinkTimer_ = TimerTestConnect->isActive();
                           TimerTestConnect->stop();
                       },
                       [this] {
                           const RgDevice& device = c_.objects.device;
                           if (resumeLinkTimer_ &&
                               (device.isConnected() || device.testLinkFlag(LS_TEST)))
                               TimerTestConnect->start();
                           else if (device.isConnected() && c_.ui.MonitorEnabled->isChecked())
                               TimerTestConnect->start();
                           resumeLinkTimer_ = false;
                       }});
    QObject::connect(ui.ConnectCom, &QPushButton::clicked, c_.host.window(),
                     [this] { ConnectComClick(); });
    QObject::connect(ui.TstCom, &QPushButton::clicked, c_.host.window(), [this] { TstComClick(); });
    QObject::connect(ui.Packet, &QPushButton::clicked, c_.host.window(), [this] { PacketClick(); });
    ui.DevAdr->setValidator(new AddressValidator(ui.DevAdr));
    // A refused key is heard, as in the password field.
    QObject::connect(ui.DevAdr, &QLineEdit::inputRejected, c_.host.window(),
                     [this] { c_.status.beep(); });
    QObject::connect(ui.DevAdr, &QLineEdit::textChanged, c_.host.window(),
                     [this] { DevAdrChange(); });
    // The hidden factory-number field shares the address field's handler.
    QObject::connect(ui.Edit_Fnum, &QLineEdit::textChanged, c_.host.window(),
                     [this] { DevAdrChange(); });
    // Only the user's choice disconnects: the window refresh fills the selector too, and a
    // refresh while identifying would otherwise end the connection it belongs to.
    QObject::connect(ui.DevSpd, &QComboBox::activated, c_.host.window(),
                     [this] { DevSpdChange(); });
    // Whatever sets the selector, the next open uses the speed it shows.
    QObject::connect(ui.DevSpd, &QComboBox::currentIndexChanged, c_.host.window(),
                     [this](int index) {
                         if (index >= 0)
                             c_.objects.port.setBaudIndex(index);
                     });
    c_.objects.port.setBaudIndex(ui.DevSpd->currentIndex());
}

int ConnectionPanel::SelectedPort() const {
    // An empty selector has no number: nothing is opened.
    return portNumberFromText(c_.ui.SetCom->currentText());
}

void ConnectionPanel::ConnectComClick() {
    if (c_.host.lineTaken()) {
        c_.ui.ConnectCom->setChecked(c_.objects.device.isConnected());
        return;
    }
    const bool connected = connection_.ConnectToggle(SelectedPort(), true, true);
    c_.ui.ConnectCom->setChecked(connected);
    if (connected) {
        if (afterConnect)
            afterConnect();
    } else {
        c_.objects.device.clearOutputMode();
    }
}

void ConnectionPanel::TstComClick() {
    if (c_.host.lineTaken()) {
        c_.ui.TstCom->setChecked(c_.objects.device.testLinkFlag(LS_TEST));
        return;
    }
    connection_.LinkTestToggle(SelectedPort());
    c_.ui.TstCom->setChecked(c_.objects.device.testLinkFlag(LS_TEST));
}

void ConnectionPanel::PacketClick() {
    if (c_.host.lineTaken())
        return;
    connection_.PacketClick(SelectedPort());
    c_.ui.TstCom->setChecked(c_.objects.device.testLinkFlag(LS_TEST));
}

void ConnectionPanel::TimerTestConnectTimer() {
    if (c_.objects.port.line.busy())
        return; // a download or an exchange owns the line; the tick waits for it
    connection_.TimerTestConnectTimer();
}

void ConnectionPanel::DevAdrChange() {
    if (rewritingAddress_ || c_.host.lineTaken())
        return;
    const QString text = c_.ui.DevAdr->text().trimmed();
    if (text.isEmpty())
        return; // the user is still typing; an empty field names no address
    bool ok = false;
    const double value = QLocale().toDouble(text, &ok);
    if (!ok || !std::isfinite(value)) {
        c_.dialogs.message(c_.host.window(), QStringLiteral("Неверный формат числа"));
        return;
    }
    if (value < 255.5 && value > -1.0)
        c_.objects.DeviceAddress = static_cast<uint8_t>(static_cast<int>(std::trunc(value)) & 0xFF);
    const QString shown = QString::number(c_.objects.DeviceAddress);
    if (c_.ui.DevAdr->text() != shown) {
        rewritingAddress_ = true;
        c_.ui.DevAdr->setText(shown);
        rewritingAddress_ = false;
    }
    c_.objects.device.editImage.setU8(Field::DevAdr, c_.objects.DeviceAddress);
    connection_.Disconnect();
}

void ConnectionPanel::DevSpdChange() {
    if (c_.host.lineTaken())
        return;
    connection_.Disconnect();
    c_.objects.port.setBaudIndex(c_.ui.DevSpd->currentIndex());
}

void ConnectionPanel::ShowStatus(const QString& text) {
    c_.status.ShowStatus(text);
}

void ConnectionPanel::messageBox(const QString& text) {
    c_.dialogs.message(c_.host.window(), text);
}

void ConnectionPanel::showConnectedControls(bool fourChannel) {
    Ui::TRgForm& ui = c_.ui;
    ui.ConnectCom->setText(QStringLiteral("Отключить"));
    ui.ConnectCom->setChecked(true);
    for (QWidget* w : {static_cast<QWidget*>(ui.TstCom), static_cast<QWidget*>(ui.SetCom),
                       static_cast<QWidget*>(ui.DevSpd), static_cast<QWidget*>(ui.DevAdr)})
        w->setEnabled(false);
    ui.Panel_wMode->setVisible(true);
    if (fourChannel && showFourChannel)
        showFourChannel(true);
}

void ConnectionPanel::showDisconnectedControls() {
    Ui::TRgForm& ui = c_.ui;
    ui.ConnectCom->setChecked(false);
    ui.ConnectCom->setText(QStringLiteral("Подключить"));
    for (QWidget* w : {static_cast<QWidget*>(ui.TstCom), static_cast<QWidget*>(ui.SetCom),
                       static_cast<QWidget*>(ui.DevSpd), static_cast<QWidget*>(ui.DevAdr)})
        w->setEnabled(true);
    ui.Panel_wMode->setVisible(false);
    ui.MenuSetMonitoring->setVisible(false);
    ui.MenuSet->menuAction()->setVisible(false);
    if (showFourChannel)
        showFourChannel(false);
}

void ConnectionPanel::releaseConnectButton() {
    c_.ui.ConnectCom->setChecked(false);
}

void ConnectionPanel::versionAccepted(const uint8_t* version) {
    c_.objects.device.acceptVersion(version);
}

void ConnectionPanel::announceConnection(const QString& text) {
    c_.ui.StaticText_DevOn->setText(text);
}

bool ConnectionPanel::monitorEnabled() const {
    return c_.ui.MonitorEnabled->isChecked();
}

void ConnectionPanel::startLinkTimer(int intervalMs) {
    TimerTestConnect->setInterval(intervalMs);
    TimerTestConnect->start();
}

void ConnectionPanel::stopLinkTimer() {
    TimerTestConnect->stop();
}

void ConnectionPanel::showTestControls(bool running) {
    Ui::TRgForm& ui = c_.ui;
    ui.ConnectCom->setEnabled(!running);
    for (QWidget* w : {static_cast<QWidget*>(ui.SetCom), static_cast<QWidget*>(ui.DevSpd),
                       static_cast<QWidget*>(ui.DevAdr)})
        w->setEnabled(!running);
}

void ConnectionPanel::showTestCounters(const QString& text) {
    c_.status.setPanel(2, text);
}
