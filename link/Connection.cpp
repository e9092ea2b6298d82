/*
 * Runs the serial connection to the instrument: opening a port, identifying the instrument from
 * its firmware word and refusing old firmware, a monitor that polls while connected, and a link
 * test that counts good and bad packets. ConnectToggle opens the port and calls
 * IdentifyInstrument; a failure or a refusal closes the port, and Disconnect clears the link flags
 * and stops the link timer. One link timer serves both the monitor and the test, and
 * TimerTestConnectTimer picks between them by the flags in state_. state_ holds the port number,
 * generation and flags, and total_ and good_ hold the test counts.
 */
#include "Connection.h"

#include "Rgcom.h"
#include "Rgmbus.h"

// Joins the bytes high byte first, so {0x01,0x50,0x00,0x37} gives 0x01500037; a first byte of 0x80
// or more gives a negative value.
int32_t firmwareVersion(const uint8_t bytes[4]) {
    const uint32_t v =
        uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
    return static_cast<int32_t>(v);
}

// The bounds are tested in rising order, so each return covers the range up to the next bound;
// only exactly 0x01500039 gives 2.
int generationFromVersion(int32_t version) {
    if (version < 0x01500037) // before 1.80.0055, and every negative word
        return 0;
    if (version < 0x01500039)
        return 1;
    if (version == 0x01500039)
        return 2;
    if (version <= 0x015B0015)
        return 3;
    if (version <= 0x015B0090)
        return 4;
    return 5;
}

int32_t Connection::version() const {
    return firmwareVersion(version_);
}

bool Connection::ConnectToggle(int port, bool showSuccess, bool showFailure) {
    if (port == 0)
        return false;
    // Choosing the port already in use disconnects, so the same call toggles.
    if (port == state_.portNumber) {
        Disconnect();
        view_.ShowStatus(QString::asprintf("Прибор отключен Com%1d свободен.", port_.CurrentPort));
        return false;
    }
    // A connection on another port is closed first, so at most one port is open.
    if (state_.portNumber != 0)
        port_.ComClose();
    state_.clearLinkState();
    port_.CurrentPort = port;
    view_.ShowStatus(QString::asprintf("Поиск на Com%1d. Ждите!", port));
    if (!port_.ComInit()) {
        view_.releaseConnectButton();
        return false;
    }
    // portNumber is recorded only after identification succeeds, which is why IdentifyInstrument
    // closes the port itself when it fails.
    if (IdentifyInstrument()) {
        state_.portNumber = static_cast<uint8_t>(port);
        if (showSuccess) {
            view_.ShowStatus(QString::asprintf("Прибор подключен Com%1d.", port_.CurrentPort));
            view_.announceConnection(QString::asprintf("Com%d %6d", port, port_.baud()));
        }
        if (view_.monitorEnabled())
            view_.startLinkTimer(MonitorIntervalMs);
        return true;
    }
    // An instrument refused for its firmware was found: saying otherwise would mislead.
    if (showFailure && !refused_)
        view_.ShowStatus(QString::asprintf("Прибор на Com%1d не обнаружен", port));
    return false;
}

bool Connection::IdentifyInstrument() {
    // Lets ConnectToggle tell a refused firmware from no answer at all.
    refused_ = false;
    if (mb_.MbReadRegs(address_, 191, 14, 0x03) != 0) {
        Disconnect();
        port_.ComClose();
        return false;
    }
    const uint8_t* d = mb_.reply() + 3;
    for (int i = 0; i < 4; ++i)
        version_[i] = d[i];
    // The byte at offset 24 of the reply data becomes fourChannel, which ShowConnected uses to
    // pick the controls.
    const uint8_t fourth = d[24];
    const int32_t value = version();
    // Compared as the signed word, so a negative version is refused too.
    if (value < OldestVersion) {
        view_.ShowStatus(QString::asprintf("Версия прибора v.%02d.%02d.%02d%02d устарела",
                                           version_[0], version_[1], version_[2], version_[3]));
        view_.messageBox(
            QStringLiteral("Программа не работает с приборами версии менее 1.80.0055"));
        state_.generation = 0;
        refused_ = true;
        Disconnect();
        port_.ComClose();
        return false;
    }
    state_.generation = static_cast<uint8_t>(generationFromVersion(value));
    state_.fourChannel = fourth;
    ShowConnected();
    view_.versionAccepted(version_);
    return true;
}

void Connection::ShowConnected() {
    state_.setConnected();
    view_.showConnectedControls(state_.fourChannel != 0);
}

void Connection::Disconnect() {
    // Clears these flags even when no port is recorded, so later timer ticks see neither a
    // connection nor a test.
    state_.linkFlags &= ~(LS_CONNECTED | LS_CONFIG_READ | LS_IDENTIFIED | LS_TEST);
    if (state_.portNumber != 0)
        port_.ComClose();
    state_.clearLinkState();
    view_.showDisconnectedControls();
    view_.stopLinkTimer();
}

bool Connection::OpenForTest(int port) {
    if (port == 0)
        return false;
    if (port == state_.portNumber)
        return true;
    // Returns true even when ComInit fails; portNumber then stays unset.
    port_.ComClose();
    state_.clearLinkState();
    port_.CurrentPort = port;
    if (port_.ComInit())
        state_.portNumber = static_cast<uint8_t>(port);
    return true;
}

void Connection::startTest(int selectedPort, bool withTimer, bool& started) {
    started = OpenForTest(selectedPort);
    if (!started)
        return;
    state_.linkFlags |= LS_TEST;
    view_.showTestControls(true);
    if (withTimer)
        view_.startLinkTimer(TestIntervalMs);
    view_.ShowStatus(QStringLiteral("Старт теста"));
}

void Connection::LinkTestToggle(int selectedPort) {
    // Stopping: Disconnect clears LS_TEST, and the counters return to zero for the next test.
    if (state_.testLinkFlag(LS_TEST)) {
        view_.stopLinkTimer();
        view_.showTestControls(false);
        Disconnect();
        view_.showTestCounters(QString());
        view_.ShowStatus(QStringLiteral("Останов теста"));
        total_ = good_ = 0;
        return;
    }
    bool started = false;
    startTest(selectedPort, true, started);
}

void Connection::PacketClick(int selectedPort) {
    if (!state_.testLinkFlag(LS_TEST)) {
        bool started = false;
        startTest(selectedPort, false, started);
        if (!started)
            return; // no port: nothing to send on
    }
    LinkTestPacket();
}

void Connection::LinkTestPacket() {
    const uint8_t result = mb_.MbReadRegs(address_, 191, 2, 0x03);
    if (mb_.lineRefused())
        return; // never sent: neither a good nor a bad packet
    if (result == 0)
        ++good_;
    ++total_;
    // Total, good, then bad: after 12 packets with 9 answered this shows "000012  000009  000003".
    view_.showTestCounters(QString::asprintf("%06u  %06u  %06u", total_, good_, total_ - good_));
}

void Connection::TimerTestConnectTimer() {
    if (state_.testLinkFlag(LS_CONNECTED))
        LinkMonitorTick();
    else if (state_.testLinkFlag(LS_TEST))
        LinkTestPacket();
    else
        view_.stopLinkTimer(); // started by a request while nothing is connected: no test
}

void Connection::LinkMonitorTick() {
    if (!view_.monitorEnabled())
        return;
    // The timer restarts only when the line was busy or the instrument answered; after a failure
    // it stays stopped.
    view_.stopLinkTimer();
    const uint8_t result = mb_.MbReadRegs(address_, 191, 2, 0x03);
    if (mb_.lineRefused()) {
        // Another exchange has the line: that is no sign of a lost link; look again later.
        view_.startLinkTimer(MonitorIntervalMs);
        return;
    }
    if (result != 0) {
        // The window goes back to "Подключить"; the log says why rather than leave the user
        // guessing.
        const int port = state_.portNumber;
        Disconnect();
        view_.ShowStatus(QString::asprintf("Связь с прибором на Com%d потеряна: проверьте "
                                           "кабель и питание прибора.",
                                           port));
    } else
        view_.startLinkTimer(MonitorIntervalMs);
}
