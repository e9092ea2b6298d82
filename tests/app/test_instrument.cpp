// Connecting, configuration transfer and the instrument commands through the main window,
// against the simulated instrument on a pseudo-terminal.
#include "SimFixture.h"

#include "ArchivePanel.h"
#include "Commands.h"
#include "DeviceModel.h"
#include "PasswordPanel.h"
#include "Rg45p.h"
#include "TransferCommands.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTimeEdit>
#include <QTimer>

#include <cstring>

namespace {

class Instrument : public SimFixture {
public:
    // On failure, the whole log is printed to show why the connection did not come up.
    void connectToSimulator() {
        click("ConnectCom");
        ASSERT_TRUE(objects.device.isConnected()) << logLines().join('\n').toStdString();
    }
    QString panel(int i) {
        return child<QLabel>(qPrintable(QString("StatusPanel%1").arg(i)))->text();
    }
    // The simulator's archive process register: 1 while the archive runs, 0 while it is stopped,
    // as the start/stop test shows.
    uint16_t processRegister() { return sim.registerValue(ArchiveProcessRegister); }
};

TEST_F(Instrument, ConnectReadsEverythingAndShowsTheConnectedState) {
    // Set before connecting, so the configuration read finds the archive running and the button
    // reads "Стоп".
    sim.setRegister(ArchiveProcessRegister, 1);
    connectToSimulator();
    EXPECT_EQ(child<QPushButton>("ConnectCom")->text(), QString::fromUtf8("Отключить"));
    EXPECT_TRUE(child<QPushButton>("ConnectCom")->isChecked());
    EXPECT_FALSE(child("Panel_wMode")->isHidden());
    EXPECT_FALSE(child("SetCom")->isEnabled());
    EXPECT_EQ(panel(0), "v.01.91.0145");
    EXPECT_EQ(objects.buffer.InstrumentNumber(), 1234567u);
    EXPECT_EQ(child<QPushButton>("StartStop")->text(), QString::fromUtf8("Стоп"));
    EXPECT_EQ(child<QProgressBar>("ReadM")->value(), 100);
    const sim::ImageBytes image = sim.image();
    // The connected program's copy of the instrument memory must match the simulator's, byte for
    // byte, over the simulator image's size.
    EXPECT_EQ(std::memcmp(objects.device.deviceImage.data(), image.data(), image.size()), 0);
    const QStringList log = logLines();
    EXPECT_TRUE(
        log.contains(QString::fromUtf8("Прибор подключен Com%1.")
                         .arg(portNumberFromText(child<QComboBox>("SetCom")->currentText()))));
    EXPECT_TRUE(log.contains(QString::fromUtf8("Чтение конфигурации завершено")));

    click("ConnectCom"); // again: disconnect
    EXPECT_FALSE(objects.device.isConnected());
    EXPECT_TRUE(child("Panel_wMode")->isHidden());
    EXPECT_EQ(child<QPushButton>("ConnectCom")->text(), QString::fromUtf8("Подключить"));
}

// The identification refreshes the window, speed selector included; that must not count as
// the user choosing another speed. The terminal ignores the speed, so the test looks at the
// speed the line was set to.
TEST_F(Instrument, ConnectsAtEverySpeedTheUserChooses) {
    auto* speed = child<QComboBox>("DevSpd");
    // Each speed connects in turn and disconnects at the end of the loop, so every pass starts
    // disconnected.
    for (const int baud : {2400, 4800, 9600, 19200, 57600, 115200}) {
        SCOPED_TRACE(baud);
        const int index = speed->findText(QString::number(baud));
        ASSERT_GE(index, 0);
        speed->setCurrentIndex(index);
        // setCurrentIndex alone is a programmatic change; emitting activated makes it count as the
        // user's choice.
        emit speed->activated(index); // as a choice with the mouse or the keyboard ends
        connectToSimulator();
        EXPECT_TRUE(objects.device.isConnected());
        EXPECT_FALSE(child("Panel_wMode")->isHidden());
        EXPECT_EQ(child<QPushButton>("ConnectCom")->text(), QString::fromUtf8("Отключить"));
        // The refresh after identification must leave the user's selection in place.
        EXPECT_EQ(speed->currentIndex(), index);
        // The line speed is read from the port because the pseudo-terminal ignores the speed.
        EXPECT_EQ(objects.port.lineSpeed(), baud);
        EXPECT_TRUE(logLines().contains(QString::fromUtf8("Чтение конфигурации завершено")));
        click("ConnectCom"); // disconnect
        ASSERT_FALSE(objects.device.isConnected());
    }
}

// A speed the user picks, and an edit of the hidden factory-number field, end the connection.
TEST_F(Instrument, UserChangesOfSpeedAndFactoryNumberFieldDisconnect) {
    connectToSimulator();
    auto* speed = child<QComboBox>("DevSpd");
    const int index = speed->findText("57600");
    speed->setCurrentIndex(index);
    emit speed->activated(index);
    // A user's choice of speed ends the connection, and the port takes the chosen speed.
    EXPECT_FALSE(objects.device.isConnected());
    EXPECT_EQ(objects.port.baud(), 57600);

    connectToSimulator();
    // Editing the factory-number field also disconnects. The address stays 1 because it is taken
    // from DevAdr only.
    child<QLineEdit>("Edit_Fnum")->setText("7654321");
    EXPECT_FALSE(objects.device.isConnected());
    EXPECT_EQ(objects.DeviceAddress, 1); // the address comes from DevAdr alone
    EXPECT_EQ(child<QLineEdit>("DevAdr")->text(), "1");
}

TEST_F(Instrument, MonitorDisconnectsWhenTheInstrumentFallsSilentAndLogsIt) {
    connectToSimulator();
    EXPECT_TRUE(form().connection().TimerTestConnect->isActive());
    EXPECT_EQ(form().connection().TimerTestConnect->interval(), 5000);
    sim::FaultPlan pulled;
    // From the first frame on, the simulator stops answering.
    pulled.silentFrom = 1;
    sim.setFaults(pulled);
    const int messages = dialogs.messages().size();
    // Calls the monitor's slot directly instead of waiting the 5000 ms interval.
    form().connection().TimerTestConnectTimer();
    EXPECT_FALSE(objects.device.isConnected());
    EXPECT_EQ(child<QPushButton>("ConnectCom")->text(), QString::fromUtf8("Подключить"));
    // The loss is reported in the log only; the message count is unchanged.
    EXPECT_EQ(dialogs.messages().size(), messages); // no box in the way, a line in the log
    EXPECT_TRUE(logLines().last().contains(QString::fromUtf8("потеряна")))
        << logLines().last().toStdString();
}

TEST_F(Instrument, WriteWithARunningArchivePausesAndResumes) {
    sim.setRegister(ArchiveProcessRegister, 1);
    connectToSimulator();
    // Changes one byte, so the write has a difference to send.
    objects.device.editImage.setU8(200, 0x5A); // a setpoint byte in a written range
    dialogs.answerQuestion(true);              // "Запись новой кофигурации"
    dialogs.answerQuestion(true);              // "Останавливать архив?"
    const int commits = sim.commitCount();
    click("Write");
    EXPECT_EQ(dialogs.questions().mid(0, 2),
              (QStringList{QString::fromUtf8("Запись новой кофигурации"),
                           QString::fromUtf8("Останавливать архив?")}));
    // Exactly one commit reaches the simulator, and it carries the edited byte.
    EXPECT_EQ(sim.commitCount(), commits + 1);
    EXPECT_EQ(sim.committedImage()[200], 0x5A);
    // The archive is stopped for the write and the resume is left to DelayCMD.
    EXPECT_EQ(processRegister(), 0);
    EXPECT_TRUE(form().archive().DelayCMD->isActive());
    // Fires the delayed command by hand; after it the process register is back to 1 and the timer
    // is off.
    form().archive().DelayCMDTimer(); // 500 ms later
    EXPECT_EQ(processRegister(), 1);
    EXPECT_FALSE(form().archive().DelayCMD->isActive());
    const QStringList log = logLines();
    for (const char* line :
         {"Объем архива не записан.", "Архив остановлен.", "Отправлено блоков: 1 из 6",
          "Запись завершена!", "Проверено: запись совпадает", "Архив продолжен."})
        EXPECT_TRUE(log.contains(QString::fromUtf8(line))) << line;
}

// The instrument acknowledges the block but keeps a byte: the log names the field, a message
// box says so, and the program holds what was read, so the next write sends the block again.
TEST_F(Instrument, WriteThatDoesNotHoldIsReportedFieldByField) {
    connectToSimulator();
    const uint8_t before = objects.device.deviceImage.u8(200);
    sim::FaultPlan keep;
    // The simulator acknowledges writes but does not keep byte 200.
    keep.ignoreImageWrite = 200; // the third setpoint's low byte
    sim.setFaults(keep);
    // XOR with 0x5A always changes the byte, whatever was read; for example, 0x10 becomes 0x4A.
    objects.device.editImage.setU8(200, uint8_t(before ^ 0x5A));
    dialogs.answerQuestion(true); // "Запись новой кофигурации"
    const int messages = dialogs.messages().size();
    click("Write");
    const QStringList lines = logLines().filter(QString::fromUtf8("Поле «Уставка ПУ 3» (Уставки)"));
    ASSERT_EQ(lines.size(), 1) << logLines().join('\n').toStdString();
    EXPECT_TRUE(lines[0].contains(QString::fromUtf8(" записано "))) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].contains(QString::fromUtf8(", прочитано "))) << lines[0].toStdString();
    EXPECT_FALSE(logLines().contains(QString::fromUtf8("Проверено: запись совпадает")));
    ASSERT_EQ(dialogs.messages().size(), messages + 1);
    EXPECT_TRUE(dialogs.messages().last().startsWith(
        QString::fromUtf8("Прибор хранит не то, что записано")));
    // deviceImage keeps what was read back, while editImage keeps the edit, so the two still
    // differ and the next write sends the block again.
    EXPECT_EQ(objects.device.deviceImage.u8(200), before);
    EXPECT_EQ(objects.device.editImage.u8(200), uint8_t(before ^ 0x5A));
}

// With no configuration read and no connection, the write sends no request at all.
TEST_F(Instrument, WriteBeforeAnyReadDoesNothing) {
    dialogs.answerQuestion(true);
    form().transfer().WriteClick();
    EXPECT_TRUE(sim.requestsReceived().empty());
}

TEST_F(Instrument, WriteAfterAFailedReadSendsNothingToAConnectedInstrument) {
    connectToSimulator();
    sim::FaultPlan refuse;
    // Answering the memory window register with exception code 2 makes the configuration read fail
    // while the link stays up.
    refuse.exceptionRegister = MemoryWindowRegister;
    refuse.exceptionCode = 2;
    sim.setFaults(refuse);
    click("Read"); // the configuration read fails; the instrument stays connected
    ASSERT_TRUE(logLines().contains(QString::fromUtf8("Прибор не подключен")));
    ASSERT_TRUE(objects.device.isConnected());
    sim.resetFaults();
    // Cleared so the checks below see only the frames of the write.
    sim.clearHistory();
    const int commits = sim.commitCount();
    objects.device.editImage.setU8(200, 0x5A);
    dialogs.answerQuestion(true); // "Запись новой кофигурации"
    dialogs.answerQuestion(true); // any question that follows
    click("Write");
    // The last question is still the first confirmation, so no further question was asked, and
    // neither a frame nor a commit follows.
    EXPECT_EQ(dialogs.questions().last(), QString::fromUtf8("Запись новой кофигурации"));
    EXPECT_TRUE(sim.requestsReceived().empty());
    EXPECT_EQ(sim.commitCount(), commits);
}

TEST_F(Instrument, ChangedArchiveVolumeDeletesTheArchiveThenWrites) {
    connectToSimulator();
    auto& device = objects.device;
    // The new volume is the saved one plus 10 in uint8 arithmetic, so 250 wraps to 4. Either way
    // it differs from the saved volume.
    device.editImage.setU8(Field::aVlm, uint8_t(device.savedArchiveVolume + 10));
    dialogs.answerQuestion(true); // write
    dialogs.answerQuestion(true); // "Удалять архив?"
    const int commits = sim.commitCount();
    click("Write");
    EXPECT_FALSE(child("WorkPanel")->isEnabled());
    // The write is held until the deletion ends, with the work panel disabled meanwhile.
    EXPECT_EQ(sim.commitCount(), commits); // the write waits for the deletion
    // The deletion is driven by ticking the delay timer by hand.
    for (int tick = 0; tick < 104; ++tick)
        form().archive().DelayCMDTimer();
    EXPECT_EQ(sim.archiveDeletions(), 1);
    EXPECT_TRUE(child("WorkPanel")->isEnabled());
    EXPECT_EQ(sim.commitCount(), commits + 1);
    // After the deletion, the committed volume is the edited one.
    EXPECT_EQ(sim.committedImage()[Field::aVlm], device.editImage.u8(Field::aVlm));
    EXPECT_TRUE(logLines().contains(QString::fromUtf8("Удаление завершено.")));
}

TEST_F(Instrument, DeclinedVolumeChangeKeepsTheInstrumentsVolume) {
    connectToSimulator();
    auto& device = objects.device;
    const uint8_t saved = device.savedArchiveVolume;
    device.editImage.setU8(Field::aVlm, uint8_t(saved + 10));
    dialogs.answerQuestion(true);
    dialogs.answerQuestion(false); // keep the archive
    click("Write");
    EXPECT_EQ(sim.archiveDeletions(), 0);
    // When deletion is declined, the instrument's saved volume is written instead of the edit.
    EXPECT_EQ(sim.committedImage()[Field::aVlm], saved);
}

TEST_F(Instrument, FactorySettingsNeedNoRead) {
    dialogs.answerQuestion(true);
    // Writing factory settings commits the factory image without a prior read.
    form().transfer().SourceClick();
    EXPECT_EQ(sim.committedImage()[0], objects.device.factoryImage.u8(0));
    EXPECT_TRUE(logLines().contains(QString::fromUtf8("Запись заводских установок!!!")));
}

// The instrument's clock stands still and the PC's clock is a fixed moment, so every time
// written can be read back exactly.
class InstrumentClock : public Instrument {
public:
    // A fixed PC time, so that synchronising writes a known value.
    static QDateTime pcNow() { return QDateTime(QDate(2031, 7, 14), QTime(9, 8, 7)); }
    void SetUp() override {
        // Set before the base SetUp, so the window is built with this clock.
        pcClock = &pcNow;
        Instrument::SetUp();
        const auto frozen = std::chrono::system_clock::now();
        // The instrument's time source returns one moment, so a written time reads back unchanged.
        sim.withDevice(
            [frozen](sim::DeviceModel& d) { d.setTimeSource([frozen] { return frozen; }); });
    }
};

TEST_F(InstrumentClock, ReadWriteAndSynchronise) {
    connectToSimulator();
    const QDateTime set(QDate(2017, 12, 15), QTime(14, 37, 30));
    child<QDateEdit>("DatePickerRealT")->setDate(set.date());
    child<QTimeEdit>("TimePickerRealT")->setTime(set.time());
    click("Button_WriteTime");
    EXPECT_EQ(panel(3), QString::fromUtf8("Время установлено"));
    child<QDateEdit>("DatePickerRealT")->setDate(QDate(2000, 1, 1));
    click("Button_ReadTime");
    EXPECT_EQ(panel(3), QString::fromUtf8("Время считано"));
    EXPECT_EQ(child<QDateEdit>("DatePickerRealT")->date(), set.date());
    EXPECT_EQ(child<QTimeEdit>("TimePickerRealT")->time(), set.time());
    click("Button_SynhroTime");
    EXPECT_EQ(panel(3), QString::fromUtf8("Время синхронизировано"));
    // The pickers show the time that was written.
    EXPECT_EQ(child<QDateEdit>("DatePickerRealT")->date(), pcNow().date());
    EXPECT_EQ(child<QTimeEdit>("TimePickerRealT")->time(), pcNow().time());
    child<QDateEdit>("DatePickerRealT")->setDate(QDate(2000, 1, 1));
    click("Button_ReadTime");
    EXPECT_EQ(child<QDateEdit>("DatePickerRealT")->date(), pcNow().date());
    EXPECT_EQ(child<QTimeEdit>("TimePickerRealT")->time(), pcNow().time());
}

TEST_F(Instrument, PasswordFlows) {
    connectToSimulator();
    auto* field = child<QLineEdit>("PswValue");
    field->setText("12");
    // Leaving the field shows "0000", yet the write that follows sends 12 and logs it padded to
    // four digits.
    form().password().PswValueExit();
    EXPECT_EQ(field->text(), "0000");
    dialogs.answerQuestion(true);
    click("BitBtn_Psw");
    EXPECT_EQ(sim.registerValue(PasswordRegister), 12);
    EXPECT_TRUE(logLines().contains(QString::fromUtf8("Установлен сервисный пароль0012")));
    EXPECT_EQ(field->text(), "0000");

    dialogs.answerQuestion(false);
    click("BitBtn_Psw");
    EXPECT_EQ(logLines().last(), QString::fromUtf8("Пароль не изменен!"));

    // A field without digits: the error is reported, nothing is sent, the field is kept.
    sim.clearHistory();
    field->setText("ab");
    form().password().PswValueExit();
    dialogs.answerQuestion(true);
    form().password().PasswordWrite();
    EXPECT_EQ(field->text(), "ab");
    // "Неверный формат числа" is shown twice: once on leaving the field and once on the write
    // attempt.
    EXPECT_EQ(dialogs.messages().count(QString::fromUtf8("Неверный формат числа")), 2);
    EXPECT_TRUE(sim.requestsReceived().empty());

    dialogs.answerQuestion(true);
    click("BitBtn_Rst");
    EXPECT_EQ(sim.registerValue(PasswordRegister), 0);
    EXPECT_EQ(logLines().last(), QString::fromUtf8("Пароль обнулен"));
}

TEST_F(Instrument, ArchiveDeletionNeedsTheEnableBox) {
    connectToSimulator();
    // Clicking the disabled button asks nothing.
    click("ArcClear"); // disabled: nothing
    EXPECT_TRUE(dialogs.questions().isEmpty());
    child<QCheckBox>("ArEnClear")->click();
    EXPECT_TRUE(child("ArcClear")->isEnabled());
    dialogs.answerQuestion(true);
    click("ArcClear");
    // After one deletion the enable box is unchecked and the button disabled, so a second deletion
    // needs the box again.
    EXPECT_FALSE(child<QCheckBox>("ArEnClear")->isChecked());
    EXPECT_FALSE(child("ArcClear")->isEnabled());
    EXPECT_EQ(dialogs.questions().last(), QString::fromUtf8("Подтверждаете удаление?"));
    EXPECT_FALSE(child("CmdPanel")->isEnabled());
    // Ticks the delay timer by hand until the deletion finishes and the command panel is enabled
    // again.
    for (int tick = 0; tick < 104; ++tick)
        form().archive().DelayCMDTimer();
    EXPECT_EQ(sim.archiveDeletions(), 1);
    EXPECT_TRUE(child("CmdPanel")->isEnabled());
}

TEST_F(Instrument, StartStopButtonDrivesTheArchiveProcess) {
    connectToSimulator();
    click("StartStop");
    EXPECT_EQ(processRegister(), 1);
    EXPECT_EQ(child<QPushButton>("StartStop")->text(), QString::fromUtf8("Стоп"));
    click("StartStop");
    EXPECT_EQ(processRegister(), 0);
    EXPECT_EQ(child<QPushButton>("StartStop")->text(), QString::fromUtf8("Старт"));
}

// A simulator reporting an older firmware version than the program accepts.
class OldInstrument : public SimFixture {
public:
    // Builds options whose version bytes are copied into the simulator's reported version.
    static sim::SimOptions old() {
        sim::SimOptions o;
        const uint8_t v[4] = {1, 80, 0, 0x36};
        std::copy(v, v + 4, o.version);
        return o;
    }
    OldInstrument() : SimFixture(old()) {}
};

TEST_F(OldInstrument, IsRefusedWithTheStatusLineAndMessageBox) {
    click("ConnectCom");
    EXPECT_FALSE(objects.device.isConnected());
    EXPECT_EQ(dialogs.messages(), QStringList{QString::fromUtf8(
                                      "Программа не работает с приборами версии менее 1.80.0055")});
    EXPECT_TRUE(logLines().contains(QString::fromUtf8("Версия прибора v.01.80.0054 устарела")));
    EXPECT_FALSE(child<QPushButton>("ConnectCom")->isChecked());
}

} // namespace

namespace {

// Simulator options with the instrument clock offset from the PC's by the given number of seconds.
sim::SimOptions clockAhead(int seconds) {
    sim::SimOptions o;
    o.clockOffsetS = seconds;
    return o;
}

// An instrument whose clock is two minutes ahead of the PC's.
class ClockAhead : public SimFixture {
public:
    ClockAhead() : SimFixture(clockAhead(120)) {}
    QString panel(int i) {
        return child<QLabel>(qPrintable(QString("StatusPanel%1").arg(i)))->text();
    }
};

TEST_F(ClockAhead, ConnectLogsTheDriftAndTheClockPanelShowsIt) {
    click("ConnectCom");
    ASSERT_TRUE(objects.device.isConnected());
    const QStringList drift = logLines().filter(QString::fromUtf8("Часы прибора:"));
    ASSERT_EQ(drift.size(), 1) << logLines().join('\n').toStdString();
    // A second may tick between the instrument's reply and the PC's reading.
    EXPECT_TRUE(drift[0] == QString::fromUtf8("Часы прибора: +120 с от часов ПК") ||
                drift[0] == QString::fromUtf8("Часы прибора: +119 с от часов ПК"))
        << drift[0].toStdString();
    // A drift beyond a minute is also shown on the status line.
    EXPECT_EQ(panel(3), drift[0]); // beyond a minute: on the status line too
    // "+1" matches both +120 and +119.
    EXPECT_TRUE(child<QLabel>("ClockDrift")->text().startsWith("+1"))
        << child<QLabel>("ClockDrift")->text().toStdString();
}

// Every write of the window goes to the journal of the instrument's folder under the archive
// folder; one that cannot be written is logged and the write is done all the same.
TEST_F(ClockAhead, WindowWritesAreJournalled) {
    QTemporaryDir base;
    // The journal is written to <archive folder>/<factory number>/journal.csv, here under a
    // temporary folder.
    objects.folders.archive = base.path();
    click("ConnectCom");
    ASSERT_TRUE(objects.device.isConnected());
    click("Button_SynhroTime");
    dialogs.answerQuestion(true);
    child<QLineEdit>("PswValue")->setText("1234");
    form().password().PswValueExit();
    click("BitBtn_Psw");
    QFile journal(base.path() + "/1234567/journal.csv");
    ASSERT_TRUE(journal.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(journal.readAll()).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines[1].contains(",1234567,Синхронизация часов,Часы,")) << lines[1].toStdString();
    EXPECT_TRUE(lines[1].endsWith(",ok"));
    EXPECT_TRUE(lines[2].endsWith(",1234567,Установка пароля,Пароль,***,***,ok"))
        << lines[2].toStdString();
    EXPECT_EQ(sim.registerValue(PasswordRegister), 1234);

    // The instrument's folder is a file: the write is made, the journal's failure logged.
    journal.close();
    // Replaces the instrument's folder with an empty file of the same name, so the journal cannot
    // be opened there.
    QDir(base.path() + "/1234567").removeRecursively();
    QFile blocker(base.path() + "/1234567");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    click("StartStop");
    // The start is still written to the instrument, and the journal failure appears in the log.
    EXPECT_EQ(sim.registerValue(ArchiveProcessRegister), 1);
    EXPECT_FALSE(logLines().filter(QString::fromUtf8("Журнал не записан")).isEmpty())
        << logLines().join('\n').toStdString();
}

} // namespace
