// What the main window's commands report and show follows what the instrument did: with no
// instrument, a silent one and one that answers with an exception, no command says it worked
// and no button changes. Also the questions before data is lost, the address field's typing
// and the small comforts of the log, the password fields and the clock.
#include "SimFixture.h"

#include "ArchivePanel.h"
#include "Commands.h"
#include "Dialogs.h"
#include "PasswordPanel.h"
#include "Rg45p.h"
#include "Rgabout.h"
#include "StatusLog.h"
#include "TransferCommands.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QScrollBar>
#include <QTimeEdit>
#include <QTimer>

#include <deque>
#include <functional>

namespace {

// Every Cyrillic text the tests compare with the window goes through here, so both sides are
// QStrings decoded from UTF-8.
QString u(const char* text) {
    return QString::fromUtf8(text);
}

// ---------------------------------------------------------------------------------------
// Results of the commands

enum class Line { NoInstrument, Silent, Refusing };

// Gives the suffix of each parameterised test's name. The return after the switch covers a value
// outside the three enumerators.
const char* lineName(Line line) {
    switch (line) {
    case Line::NoInstrument:
        return "NoInstrument";
    case Line::Silent:
        return "Silent";
    case Line::Refusing:
        return "Refusing";
    }
    return "";
}

class CommandResults;

// One row of the command table. `prepare` runs on a working line, `act` runs after `failLine`, and
// `check` runs last. A row with `needsRead` gets no NoInstrument variant from `everyLine`.
struct CommandCase {
    const char* name;
    bool needsRead;   // the command sends nothing before a configuration read
    uint16_t refused; // the register the refusing instrument answers with an exception
    std::function<void(CommandResults&)> prepare; // before the line fails
    std::function<void(CommandResults&)> act;
    std::vector<const char*> successLines; // must not be logged
    const char* failureLine;               // logged instead
    std::function<void(CommandResults&)> check;
};

// Parameterised by one command row and one failing line, so each command is run once per kind of
// failure.
class CommandResults : public SimFixture,
                       public ::testing::WithParamInterface<std::tuple<CommandCase, Line>> {
public:
    // Reads the text of the label named StatusPanel<i>. The clock rows read panel 3 for their
    // failure text.
    QString panel(int i) {
        return child<QLabel>(qPrintable(QString("StatusPanel%1").arg(i)))->text();
    }
    bool connected() { return objects.device.isConnected(); }
    // Clicking ConnectCom both connects and reads. If it fails, the log printed with the assertion
    // shows why.
    void connectToSimulator() {
        click("ConnectCom");
        ASSERT_TRUE(connected()) << logLines().join('\n').toStdString();
    }
    // Takes the line to the state under test after `prepare` used the working one.
    void failLine(Line line, uint16_t refused) {
        // For NoInstrument the plan stays default; that line is tested by never connecting. Silent
        // sets `silentFrom` to 1. Refusing makes the named register answer with exception code 4.
        sim::FaultPlan plan;
        if (line == Line::Silent) {
            plan.silentFrom = 1;
        } else if (line == Line::Refusing) {
            plan.exceptionRegister = refused;
            plan.exceptionCode = 4;
        }
        sim.setFaults(plan);
    }
    // The archive's start/stop toggle. Its text and checked state are what the archive checks
    // compare.
    QPushButton* startStop() { return child<QPushButton>("StartStop"); }
};

// Ten commands, in the field order of CommandCase. Only ConfigurationWrite needs a read, so
// `everyLine` yields 10 × 3 − 1 = 29 variants.
const CommandCase commandCases[] = {
    {"PasswordWrite",
     false,
     PasswordRegister,
     [](CommandResults& f) {
         // The typed 12 is taken by the exit handler as if focus had left the field. The queued
         // Yes answers the write confirmation, so the request really goes out. On success the log
         // would carry the padded "0012". After the failure the field must show "0000".
         f.child<QLineEdit>("PswValue")->setText("12");
         f.form().password().PswValueExit();
         f.dialogs.answerQuestion(true);
     },
     [](CommandResults& f) { f.click("BitBtn_Psw"); },
     {"Установлен сервисный пароль0012"},
     "Пароль не изменен!",
     [](CommandResults& f) { EXPECT_EQ(f.child<QLineEdit>("PswValue")->text(), "0000"); }},
    {"PasswordReset",
     false,
     PasswordRegister,
     [](CommandResults& f) { f.dialogs.answerQuestion(true); },
     [](CommandResults& f) { f.click("BitBtn_Rst"); },
     {"Пароль обнулен"},
     "Пароль не изменен!",
     nullptr},
    {"ArchiveStart",
     false,
     ArchiveProcessRegister,
     nullptr,
     [](CommandResults& f) { f.click("StartStop"); },
     {},
     nullptr,
     [](CommandResults& f) {
         // The archive starts stopped. A failed start must leave the button reading "Старт",
         // unchecked, and the state Stopped.
         EXPECT_EQ(f.startStop()->text(), u("Старт"));
         EXPECT_FALSE(f.startStop()->isChecked());
         EXPECT_EQ(f.form().archive().control().ArchiveState, ArchiveControl::Stopped);
     }},
    {"ArchiveStop",
     false,
     ArchiveProcessRegister,
     [](CommandResults& f) { f.form().archive().control().stateRead(1); },
     [](CommandResults& f) { f.click("StartStop"); },
     {},
     nullptr,
     [](CommandResults& f) {
         // `prepare` told the window the archive runs. A failed stop must keep "Стоп", checked,
         // and Running.
         EXPECT_EQ(f.startStop()->text(), u("Стоп"));
         EXPECT_TRUE(f.startStop()->isChecked());
         EXPECT_EQ(f.form().archive().control().ArchiveState, ArchiveControl::Running);
     }},
    {"ClockRead",
     false,
     ClockRegister,
     [](CommandResults& f) {
         // The pickers are set to known values first, so the check can prove a failed read did not
         // overwrite them.
         f.child<QDateEdit>("DatePickerRealT")->setDate(QDate(2001, 2, 3));
         f.child<QTimeEdit>("TimePickerRealT")->setTime(QTime(4, 5, 6));
     },
     [](CommandResults& f) { f.click("Button_ReadTime"); },
     {},
     nullptr,
     [](CommandResults& f) {
         // The failure shows in status panel 3, and the pickers keep the values set in `prepare`.
         EXPECT_EQ(f.panel(3), u("Время не считано"));
         EXPECT_EQ(f.child<QDateEdit>("DatePickerRealT")->date(), QDate(2001, 2, 3));
         EXPECT_EQ(f.child<QTimeEdit>("TimePickerRealT")->time(), QTime(4, 5, 6));
     }},
    {"ClockWrite",
     false,
     ClockRegister,
     nullptr,
     [](CommandResults& f) { f.click("Button_WriteTime"); },
     {},
     nullptr,
     [](CommandResults& f) { EXPECT_EQ(f.panel(3), u("Время не установлено")); }},
    {"ClockSynchronise",
     false,
     ClockSyncRegister,
     [](CommandResults& f) {
         // As with ClockRead, known picker values show that a failed synchronisation leaves the
         // pickers alone.
         f.child<QDateEdit>("DatePickerRealT")->setDate(QDate(2001, 2, 3));
         f.child<QTimeEdit>("TimePickerRealT")->setTime(QTime(4, 5, 6));
     },
     [](CommandResults& f) { f.click("Button_SynhroTime"); },
     {},
     nullptr,
     [](CommandResults& f) {
         EXPECT_EQ(f.panel(3), u("Время не синхронизировано"));
         EXPECT_EQ(f.child<QDateEdit>("DatePickerRealT")->date(), QDate(2001, 2, 3));
         EXPECT_EQ(f.child<QTimeEdit>("TimePickerRealT")->time(), QTime(4, 5, 6));
     }},
    {"FactorySettings",
     false,
     MemoryWindowRegister,
     [](CommandResults& f) { f.dialogs.answerQuestion(true); },
     [](CommandResults& f) { f.click("Source"); },
     {"Запись завершена!"},
     "Запись не выполнена!",
     nullptr},
    {"ConfigurationWrite",
     true,
     MemoryWindowRegister,
     [](CommandResults& f) {
         // Byte 200 is edited so the write has something to carry. The queued Yes answers the
         // write confirmation.
         f.objects.device.editImage.setU8(200, 0x5A);
         f.dialogs.answerQuestion(true);
     },
     [](CommandResults& f) { f.click("Write"); },
     {"Запись завершена!"},
     nullptr,
     [](CommandResults& f) {
         // What was not written is still an edit the instrument has not got.
         EXPECT_NE(f.objects.device.deviceImage.u8(200), 0x5A);
         // No commit reached the simulator, so the instrument's image is unchanged as well.
         EXPECT_EQ(f.sim.commitCount(), 0);
     }},
    {"ArchiveDeletion",
     false,
     ArchiveDeleteRegister,
     [](CommandResults& f) {
         // Ticking the checkbox enables ArcClear. The queued Yes confirms the deletion.
         f.child<QCheckBox>("ArEnClear")->click();
         f.dialogs.answerQuestion(true);
     },
     [](CommandResults& f) {
         f.click("ArcClear");
         // The DelayCMD handler is called 104 times by hand, so the test need not wait for the
         // timer.
         for (int tick = 0; tick < 104; ++tick)
             f.form().archive().DelayCMDTimer();
     },
     {"Удаление завершено."},
     "Архив не удален.",
     [](CommandResults& f) {
         // After the refused deletion both panels are enabled again, the timer is stopped and the
         // simulator counted no deletion.
         EXPECT_TRUE(f.child("WorkPanel")->isEnabled());
         EXPECT_TRUE(f.child("CmdPanel")->isEnabled());
         EXPECT_FALSE(f.form().archive().DelayCMD->isActive());
         EXPECT_EQ(f.sim.archiveDeletions(), 0);
     }},
};

// Connects unless the line is NoInstrument, runs `prepare` on the working line and then breaks the
// line. Only the log lines added by `act` are judged.
TEST_P(CommandResults, FollowTheInstrumentsAnswer) {
    const auto& [c, line] = GetParam();
    if (line != Line::NoInstrument)
        connectToSimulator();
    if (c.prepare)
        c.prepare(*this);
    // Counted after `prepare`, so commits that `prepare` caused are not held against the command.
    const int commits = sim.commitCount();
    failLine(line, c.refused);
    // Log size before `act`, so lines from connecting and preparing cannot satisfy or spoil the
    // checks.
    const int logged = logLines().size();
    c.act(*this);
    const QStringList log = logLines().mid(logged);
    for (const char* success : c.successLines)
        EXPECT_FALSE(log.contains(u(success))) << success;
    if (c.failureLine) {
        EXPECT_TRUE(log.contains(u(c.failureLine))) << log.join('\n').toStdString();
    }
    // The reason is in the log: the request's result.
    EXPECT_FALSE(log.filter(u("Код ошибки:")).isEmpty()) << log.join('\n').toStdString();
    // Whatever failed, no configuration may have been committed by the command.
    EXPECT_EQ(sim.commitCount(), commits);
    if (c.check)
        c.check(*this);
}

// The full product of commands and lines, minus the NoInstrument variant of rows that need a read.
std::vector<CommandResults::ParamType> everyLine() {
    std::vector<CommandResults::ParamType> params;
    for (const CommandCase& c : commandCases)
        for (const Line line : {Line::NoInstrument, Line::Silent, Line::Refusing})
            if (!(c.needsRead && line == Line::NoInstrument))
                params.emplace_back(c, line);
    return params;
}

INSTANTIATE_TEST_SUITE_P(EveryLine, CommandResults, ::testing::ValuesIn(everyLine()),
                         [](const ::testing::TestParamInfo<CommandResults::ParamType>& info) {
                             // Builds names such as "ClockRead_Silent".
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    lineName(std::get<1>(info.param));
                         });

// The archive paused for a write and resumed after it: each step the instrument refuses
// leaves the button and the state where the instrument is.
class ArchiveAroundWrite : public CommandResults {};

// Register 1 before connecting makes the window read the archive as running, so the write asks to
// stop it. The refused pause must stop the write before any commit and keep the button and state
// at running.
TEST_F(ArchiveAroundWrite, RefusedPauseWritesNothingAndKeepsTheArchiveRunning) {
    sim.setRegister(ArchiveProcessRegister, 1);
    connectToSimulator();
    objects.device.editImage.setU8(200, 0x5A);
    dialogs.answerQuestion(true); // write
    dialogs.answerQuestion(true); // stop the archive
    failLine(Line::Refusing, ArchiveProcessRegister);
    click("Write");
    EXPECT_EQ(sim.commitCount(), 0);
    EXPECT_EQ(startStop()->text(), u("Стоп"));
    EXPECT_EQ(form().archive().control().ArchiveState, ArchiveControl::Running);
    EXPECT_TRUE(logLines().contains(u("Конфмгурация не записана.")));
    EXPECT_FALSE(form().archive().DelayCMD->isActive());
}

// Here the pause and the write succeed (one commit). Only the resume, driven by one DelayCMD tick,
// is refused. The window must then show the archive stopped, as the instrument leaves it.
TEST_F(ArchiveAroundWrite, RefusedResumeShowsTheArchiveStopped) {
    sim.setRegister(ArchiveProcessRegister, 1);
    connectToSimulator();
    objects.device.editImage.setU8(200, 0x5A);
    dialogs.answerQuestion(true);
    dialogs.answerQuestion(true);
    click("Write");
    ASSERT_EQ(sim.commitCount(), 1);
    failLine(Line::Refusing, ArchiveProcessRegister);
    form().archive().DelayCMDTimer();
    EXPECT_FALSE(logLines().contains(u("Архив продолжен.")));
    EXPECT_TRUE(logLines().contains(u("Архив не продолжен.")));
    EXPECT_EQ(startStop()->text(), u("Старт"));
    EXPECT_FALSE(startStop()->isChecked());
    EXPECT_EQ(form().archive().control().ArchiveState, ArchiveControl::Stopped);
}

// A write that waits for the archive's deletion is dropped when the deletion is refused, and
// the archive volume it would have changed stays the instrument's.
TEST_F(ArchiveAroundWrite, RefusedDeletionDropsTheWaitingWrite) {
    // The new volume is the saved one plus 10, wrapping in a byte: saved 250 gives 4. Either way
    // it differs, so the write asks to delete the archive.
    connectToSimulator();
    RgDevice& device = objects.device;
    const uint8_t saved = device.savedArchiveVolume;
    device.editImage.setU8(Field::aVlm, uint8_t(saved + 10));
    dialogs.answerQuestion(true); // write
    dialogs.answerQuestion(true); // delete the archive
    failLine(Line::Refusing, ArchiveDeleteRegister);
    click("Write");
    // Ticks the deletion's timer by hand, as in the ArchiveDeletion row.
    for (int tick = 0; tick < 104; ++tick)
        form().archive().DelayCMDTimer();
    EXPECT_EQ(sim.commitCount(), 0);
    EXPECT_EQ(device.savedArchiveVolume, saved);
    EXPECT_TRUE(logLines().contains(u("Конфмгурация не записана.")));
    EXPECT_TRUE(child("WorkPanel")->isEnabled());
}

// ---------------------------------------------------------------------------------------
// Unsaved edits

class UnsavedEdits : public CommandResults {
public:
    // An offset in the configuration image used as a plain editable byte.
    static constexpr int Setpoint = 200; // a byte the configuration write carries
    const QString question = u("Есть несохранённые изменения. Прочитать конфигурацию из прибора?");

    // Differs from the instrument's byte; the first test asserts this before relying on it.
    void edit() { objects.device.editImage.setU8(Setpoint, 0x5A); }
    uint8_t edited() { return objects.device.editImage.u8(Setpoint); }
};

// Three steps: a read with no edits asks nothing; a read with edits and no queued answer takes the
// default No; a read answered Yes replaces the edit.
TEST_F(UnsavedEdits, ReadAsksOnlyWhenThereAreEdits) {
    connectToSimulator();
    const uint8_t instruments = objects.device.deviceImage.u8(Setpoint);
    ASSERT_NE(instruments, 0x5A);

    click("Read"); // nothing edited: no question
    EXPECT_TRUE(dialogs.questions().isEmpty());
    EXPECT_TRUE(logLines().contains(u("Чтение конфигурации завершено")));

    edit();
    // Cleared so that `requestsReceived` shows only what the unanswered read sent.
    sim.clearHistory();
    click("Read"); // unanswered: No
    EXPECT_EQ(dialogs.questions(), QStringList{question});
    // No is the default, so an unanswered question keeps the edits.
    EXPECT_EQ(dialogs.requests().last().byDefault, Dialogs::Default::No);
    EXPECT_TRUE(sim.requestsReceived().empty());
    EXPECT_EQ(edited(), 0x5A);
    EXPECT_TRUE(form().transfer().unsavedEdits());

    dialogs.answerQuestion(true);
    click("Read");
    EXPECT_EQ(edited(), instruments);
    EXPECT_FALSE(form().transfer().unsavedEdits());
}

// A reconnect reads the instrument even when the user keeps the edits. A later reconnect answered
// Yes replaces newer edits with what was written.
TEST_F(UnsavedEdits, ReconnectKeepsEditsUnlessTheUserAgrees) {
    connectToSimulator();
    // ConnectCom toggles, so a second click disconnects.
    click("ConnectCom"); // disconnect
    edit();
    connectToSimulator(); // the question goes unanswered: No
    EXPECT_EQ(dialogs.questions(), QStringList{question});
    EXPECT_EQ(edited(), 0x5A);
    // The instrument's image was read all the same, so the edits can be written to it.
    const sim::ImageBytes image = sim.image();
    // The kept edits sit beside a fresh copy of the instrument's image, byte for byte the
    // simulator's.
    EXPECT_EQ(std::memcmp(objects.device.deviceImage.data(), image.data(), image.size()), 0);
    dialogs.answerQuestion(true); // "Запись новой кофигурации"
    click("Write");
    EXPECT_EQ(sim.committedImage()[Setpoint], 0x5A);

    click("ConnectCom");
    // 0x33 is the newer edit that the Yes below must discard in favour of the instrument's 0x5A.
    objects.device.editImage.setU8(Setpoint, 0x33);
    dialogs.answerQuestion(true);
    connectToSimulator();
    EXPECT_EQ(edited(), 0x5A); // the instrument's, as written above
}

// The address byte follows the address field; an instrument found at another address brings
// no question about edits.
class InstrumentAtAnotherAddress : public SimFixture {
public:
    // The simulated instrument answers at address 5 instead of the fixture's default.
    static sim::SimOptions options() {
        sim::SimOptions o;
        o.address = 5;
        return o;
    }
    InstrumentAtAnotherAddress() : SimFixture(options()) {}
};

TEST_F(InstrumentAtAnotherAddress, ANewAddressIsNoEdit) {
    // Typing 5 changes the address byte of the edit image. The assert confirms that edit and
    // instrument image really differ before the test shows no question comes.
    child<QLineEdit>("DevAdr")->setText("5");
    ASSERT_NE(objects.device.editImage.u8(Field::DevAdr),
              objects.device.deviceImage.u8(Field::DevAdr));
    click("ConnectCom");
    ASSERT_TRUE(objects.device.isConnected());
    EXPECT_TRUE(dialogs.questions().isEmpty());
    EXPECT_TRUE(logLines().contains(u("Чтение конфигурации завершено")));
}

// ---------------------------------------------------------------------------------------
// Enter on a real question box

// Answers the question boxes the window opens: Enter goes to the box's focused button, as a
// user's key would, unless the plan says to click "Yes" for that box.
class BoxAnswerer : public QObject {
public:
    // Enter sends Return to the box's focused widget; Yes clicks the box's Yes button directly.
    enum Answer { Enter, Yes };

    // Polls every 10 ms, since a modal box blocks the test's own code until it closes.
    explicit BoxAnswerer(std::deque<Answer> plan) : plan_(std::move(plan)) {
        connect(&timer_, &QTimer::timeout, this, [this] { poll(); });
        timer_.start(10);
    }

    // Both lists get one entry per new box, in the order the boxes appeared.
    QStringList texts;
    QList<bool> noByDefault;

private:
    // A box still open at the next poll counts as stuck. After 300 polls, about 3 s at 10 ms each,
    // it is rejected and the test fails. A new box is recorded, then answered by the next plan
    // entry, or Enter once the plan is empty.
    void poll() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        if (box == last_) {
            // A key that closed nothing must fail the test, not hang it.
            if (++stuckPolls_ == 300) {
                ADD_FAILURE() << "the box stayed open: " << box->text().toStdString();
                box->reject();
            }
            return;
        }
        last_ = box;
        stuckPolls_ = 0;
        texts << box->text();
        // True when the button Enter would press is No.
        noByDefault << (box->defaultButton() == box->button(QMessageBox::No));
        const Answer answer = plan_.empty() ? Enter : plan_.front();
        if (!plan_.empty())
            plan_.pop_front();
        if (answer == Yes) {
            box->button(QMessageBox::Yes)->click();
            return;
        }
        // Falls back to the box itself when no child has focus.
        QWidget* target = box->focusWidget() ? box->focusWidget() : box;
        QTest::keyClick(target, Qt::Key_Return);
    }

    std::deque<Answer> plan_;
    QTimer timer_;
    // A QPointer, so a box that was closed and deleted reads as null instead of dangling.
    QPointer<QMessageBox> last_;
    int stuckPolls_ = 0;
};

// Uses the real Qt dialogs instead of scripted answers, so each question is answered through an
// actual message box. SetUp shows the form and connects before every test.
class RealQuestions : public AppFixture {
public:
    void SetUp() override {
        device = createWithSimulator(*this, sim, [this] {
            windows = std::make_unique<AppWindows>(objects, real, TRgForm::Clock{});
        });
        // An empty device string means the simulator could not be attached.
        ASSERT_FALSE(device.isEmpty());
        form().show();
        child<QPushButton>("ConnectCom")->click();
        ASSERT_TRUE(objects.device.isConnected());
    }
    void click(const char* button) { child<QPushButton>(button)->click(); }

    QtDialogs real;
    sim::Simulator sim;
    QString device;
};

struct EnterCase {
    const char* question;
    std::deque<BoxAnswerer::Answer> before; // answers to the boxes that come first
    std::function<void(RealQuestions&)> act;
    std::function<void(RealQuestions&)> unchanged;
    int commits = 0; // configurations the command still writes after No
};

// Runs each question in turn on one connected window. Each case must end with its question on a
// box whose default is No, and Enter must leave the named data unchanged.
TEST_F(RealQuestions, EnterAnswersNoWhereYesWouldLoseData) {
    RgDevice& device = objects.device;
    const uint8_t volume = device.savedArchiveVolume;
    // The same byte-200 edit as in UnsavedEdits, so the write or read has edits to ask about.
    const auto editSetpoint = [&device] { device.editImage.setU8(200, 0x5A); };
    const EnterCase cases[] = {
        {"Записать пароль?",
         {},
         [](RealQuestions& f) { f.click("BitBtn_Psw"); },
         [](RealQuestions& f) {
             // 77 is set before every case. Enter on the question must leave it and log the
             // failure.
             EXPECT_EQ(f.sim.registerValue(PasswordRegister), 77);
             EXPECT_EQ(f.logLines().last(), u("Пароль не изменен!"));
         }},
        {"Сбросить пароль?",
         {},
         [](RealQuestions& f) { f.click("BitBtn_Rst"); },
         [](RealQuestions& f) { EXPECT_EQ(f.sim.registerValue(PasswordRegister), 77); }},
        {"Подтверждаете удаление?",
         {},
         [](RealQuestions& f) {
             f.child<QCheckBox>("ArEnClear")->click();
             f.click("ArcClear");
         },
         [](RealQuestions& f) {
             EXPECT_FALSE(f.form().archive().DelayCMD->isActive());
             EXPECT_EQ(f.sim.registerValue(ArchiveProcessRegister), 1);
         }},
        {"Запись новой кофигурации",
         {},
         [&](RealQuestions& f) {
             editSetpoint();
             f.click("Write");
         },
         nullptr},
        {"Останавливать архив?",
         {BoxAnswerer::Yes},
         [&](RealQuestions& f) {
             // The first box, the write confirmation, gets Yes; Enter then answers the stop
             // question with No.
             editSetpoint();
             f.click("Write");
         },
         [](RealQuestions& f) { EXPECT_EQ(f.sim.registerValue(ArchiveProcessRegister), 1); }},
        // No keeps the archive; the write goes ahead with the instrument's volume.
        {"Удалять архив?",
         {BoxAnswerer::Yes},
         [&](RealQuestions& f) {
             // The archive stopped first, so that the volume question comes next.
             f.form().archive().control().stateRead(0);
             // With the archive read as stopped, the stop question is skipped; a larger volume
             // asks about deletion.
             device.editImage.setU8(Field::aVlm, uint8_t(device.savedArchiveVolume + 10));
             f.click("Write");
         },
         [&](RealQuestions& f) {
             EXPECT_EQ(f.sim.archiveDeletions(), 0);
             // Enter answered No to the deletion, so the single commit carries the instrument's
             // volume.
             EXPECT_EQ(f.sim.committedImage()[Field::aVlm], volume);
         },
         1},
        {"Записать заводские установки", {}, [](RealQuestions& f) { f.click("Source"); }, nullptr},
        {"Есть несохранённые изменения. Прочитать конфигурацию из прибора?",
         {},
         [&](RealQuestions& f) {
             editSetpoint();
             f.click("Read");
         },
         [&](RealQuestions&) { EXPECT_EQ(device.editImage.u8(200), 0x5A); }},
    };
    for (const EnterCase& c : cases) {
        SCOPED_TRACE(c.question);
        // Every case starts from the instrument's image, its archive running and password 77.
        device.editImage = device.deviceImage;
        device.savedArchiveVolume = volume;
        sim.setRegister(PasswordRegister, 77);
        sim.setRegister(ArchiveProcessRegister, 1);
        form().archive().control().stateRead(1);
        const int commits = sim.commitCount();
        // Built per case, so its plan and lists start empty; it is destroyed, with its timer, at
        // the end of the iteration.
        BoxAnswerer answerer(c.before);
        c.act(*this);
        ASSERT_FALSE(answerer.texts.isEmpty());
        EXPECT_EQ(answerer.texts.last(), u(c.question));
        EXPECT_TRUE(answerer.noByDefault.last());
        // Only the deletion question's case still writes once after No.
        EXPECT_EQ(sim.commitCount(), commits + c.commits);
        if (c.unchanged)
            c.unchanged(*this);
        // Stops any delayed archive step a case left pending, so it cannot act during the next
        // case.
        form().archive().DelayCMD->stop();
        form().archive().control().DelayMode = ArchiveControl::Idle;
    }
}

// ---------------------------------------------------------------------------------------
// The address field

class AddressField : public AppFixture {};

// Each row gives the keys typed, the text shown, the resulting address and the count of refused
// keys. In "300" the last 0 would make 300, above 255, so it is refused and one beep sounds. In
// "x" nothing is accepted and the address stays 1 from the case's start.
TEST_F(AddressField, TypingKeepsToAnAddress) {
    const struct {
        const char* typed;
        const char* shown;
        int address;
        int refused; // keys refused with a beep
    } cases[] = {
        {"12", "12", 12, 0},  {"1a2", "12", 12, 1},    {"300", "30", 30, 1}, {"255", "255", 255, 0},
        {"256", "25", 25, 1}, {"-5", "5", 5, 1},       {"7.5", "75", 75, 1}, {"x", "", 1, 1},
        {"0", "0", 0, 0},     {"1234", "123", 123, 1},
    };
    auto* field = child<QLineEdit>("DevAdr");
    int beeps = 0;
    // Counts beeps instead of playing them.
    form().status().sound = [&beeps] { ++beeps; };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        beeps = 0;
        // Each case starts from "1", selected and erased, so typing begins on an empty field.
        field->setText("1");
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, QString::fromLatin1(c.typed));
        EXPECT_EQ(field->text(), QString::fromLatin1(c.shown));
        EXPECT_EQ(objects.DeviceAddress, c.address);
        EXPECT_EQ(beeps, c.refused);
        // Refused keys only beep; typing must never open a message.
        EXPECT_TRUE(dialogs.messages().isEmpty()) << dialogs.messages().join('|').toStdString();
    }
}

// Text set by code, not typed, is still judged. "abc" brings a format message and keeps address 9;
// "300" puts the field back to "9".
TEST_F(AddressField, TextSetOtherwiseIsStillJudged) {
    auto* field = child<QLineEdit>("DevAdr");
    field->setText("9");
    field->setText("abc");
    EXPECT_EQ(dialogs.messages(), QStringList{u("Неверный формат числа")});
    EXPECT_EQ(objects.DeviceAddress, 9);
    field->setText("300"); // beyond an address: the previous one stays
    EXPECT_EQ(field->text(), "9");
    EXPECT_EQ(objects.DeviceAddress, 9);
}

// ---------------------------------------------------------------------------------------
// Log, password fields, clock

class WindowComforts : public AppFixture {};

TEST_F(WindowComforts, LogKeepsItsNewestLineInViewWhenResized) {
    // Shown and active so that layout and scrolling really happen.
    showActive(&form());
    auto* log = child<QPlainTextEdit>("InforF");
    // 300 lines give the scrollbar a range, so "at the bottom" means something.
    for (int i = 0; i < 300; ++i)
        form().MessageLog(QString("line %1").arg(i));
    QScrollBar* scroll = log->verticalScrollBar();
    QTRY_COMPARE(scroll->value(), scroll->maximum());

    // The heights shrink, grow and shrink again; each time the newest line must still be in view.
    for (const int height : {60, 300, 40}) {
        SCOPED_TRACE(height);
        log->setFixedHeight(height);
        QTRY_VERIFY(log->height() == height);
        QTRY_COMPARE(scroll->value(), scroll->maximum());
        EXPECT_GT(scroll->maximum(), 0);
    }

    // A user reading older lines is left there.
    scroll->setValue(10);
    log->setFixedHeight(120);
    QTRY_VERIFY(log->height() == 120);
    // Gives late resize events a chance before checking that the user's position was kept.
    QTest::qWait(20);
    EXPECT_EQ(scroll->value(), 10);
}

TEST_F(WindowComforts, CtrlASelectsAllInThePasswordFields) {
    showActive(&form());
    int beeps = 0;
    form().status().sound = [&beeps] { ++beeps; };
    // The second field belongs to the about window, not the main form.
    QLineEdit* fields[] = {child<QLineEdit>("PswValue"),
                           windows->PAbout->findChild<QLineEdit*>("PswEdit")};
    for (QLineEdit* field : fields) {
        ASSERT_NE(field, nullptr);
        SCOPED_TRACE(field->objectName().toStdString());
        field->setText("1234");
        field->setCursorPosition(0);
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        EXPECT_EQ(field->selectedText(), "1234");
    }
    // Ctrl+A must select, not be refused with a beep.
    EXPECT_EQ(beeps, 0);
}

} // namespace
