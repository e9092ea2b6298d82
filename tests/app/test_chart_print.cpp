// Printing and exports from the chart window as a user starts them: "Печать Графика" with no
// printer installed goes into a PDF whose name is asked for, the print settings window reads
// its settings file, and the picture and CSV menu items write their files.
#include "AppFixture.h"
#include "ArchiveModel.h"
#include "ChartWidget.h"
#include "Rgmon.h"
#include "Rgprn.h"
#include "SimArchiveFile.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPrinterInfo>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

class ChartPrint : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        ASSERT_TRUE(dir.isValid());
        const QString bin = writeSimArchive(dir.filePath("a.BIN"), 4000, 11);
        ASSERT_FALSE(bin.isEmpty());
        objects.folders.archive = dir.path();
        Graf->settingsFolder = dir.path();
        ASSERT_TRUE(RgWin->OpenArchiveFile(bin));
    }
    QString text(const char* label) {
        return RgWin->findChild<QLabel*>(QString::fromLatin1(label))->text();
    }
    QAction* action(const char* name) {
        auto* a = RgWin->findChild<QAction*>(QString::fromLatin1(name));
        EXPECT_NE(a, nullptr) << name;
        return a;
    }
    QString path(const char* name) const { return dir.filePath(QString::fromUtf8(name)); }

    QTemporaryDir dir;
};

TEST_F(ChartPrint, IntoAPdfWhereNoPrinterIs) {
    if (!QPrinterInfo::defaultPrinter().isNull())
        GTEST_SKIP() << "a printer is installed: the page would go to it";
    if (QStandardPaths::findExecutable("pdftotext").isEmpty())
        GTEST_SKIP() << "poppler-utils are not installed (scripts/setup.sh installs them)";
    RgWin->SetView(500, 1700);
    // The print font chosen through the settings window's "Шрифт" goes onto the paper.
    RgWin->chooseFont = [](QWidget*, const QFont&) -> std::optional<QFont> {
        QFont f(QStringLiteral("DejaVu Sans Mono"));
        f.setPointSize(12);
        f.setBold(true);
        return f;
    };
    Graf->findChild<QPushButton*>("FontBtn")->click();
    EXPECT_EQ(RgWin->FontDialog.family(), QStringLiteral("DejaVu Sans Mono"));
    dialogs.answerPath(path("p.pdf"));
    RgWin->findChild<QPushButton*>("Graf_Print_BitBtn3")->click();

    const auto& asked = dialogs.requests();
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].kind, ScriptedDialogs::Kind::SaveFile);
    EXPECT_TRUE(
        QRegularExpression("^" + QRegularExpression::escape(dir.path()) + "/\\d{6}-\\d{6}\\.pdf$")
            .match(asked[0].text)
            .hasMatch())
        << asked[0].text.toStdString();
    const QStringList log = logLines();
    EXPECT_EQ(log.count(QString::fromUtf8("Файл Подпись.txt отсутствует")), 1);
    EXPECT_TRUE(log.contains(QString::fromUtf8("Принтер не найден: график напечатан в файл ") +
                             path("p.pdf")))
        << log.join('\n').toStdString();

    QProcess p;
    p.start("pdftotext", {"-layout", path("p.pdf"), "-"});
    ASSERT_TRUE(p.waitForFinished(30000));
    const QString page = QString::fromUtf8(p.readAllStandardOutput()).simplified();
    // The caption gives the ends of the view the window shows, not of the whole archive.
    const QString caption =
        QStringList{text("StartDate"), text("StartTime"), text("StopDate"), text("StopTime")}.join(
            ' ');
    EXPECT_TRUE(page.contains(caption)) << caption.toStdString() << "\n" << page.toStdString();
    EXPECT_TRUE(page.contains(QString::fromUtf8("Тарс-45 Заводской номер №1234567")));
    QProcess fonts;
    fonts.start("pdffonts", {path("p.pdf")});
    ASSERT_TRUE(fonts.waitForFinished(30000));
    EXPECT_TRUE(fonts.readAllStandardOutput().contains("DejaVuSansMono-Bold"));

    // Cancelling the file name prints nothing; the settings are not read again.
    dialogs.clear();
    EXPECT_FALSE(RgWin->PrintChart());
    EXPECT_EQ(logLines().size(), log.size());
}

TEST_F(ChartPrint, SettingsWindowReadsTheChosenFile) {
    QFile file(path("mine.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("50 5 80\n10 170\n");
    file.close();
    Graf->show();
    const auto edit = [this](const char* name) {
        return Graf->findChild<QLineEdit*>(QString::fromLatin1(name));
    };
    EXPECT_EQ(edit("TextPathEdit")->text(), path("Подпись.txt"));
    EXPECT_EQ(edit("TextPathEdit")->toolTip(), path("Подпись.txt"));
    EXPECT_EQ(edit("Margin_Left")->text(), "20"); // the defaults: no file beside the program
    dialogs.answerPath(path("mine.txt"));
    Graf->findChild<QPushButton*>("TextPathBtn")->click();
    EXPECT_EQ(dialogs.requests().back().kind, ScriptedDialogs::Kind::OpenFile);
    const PrintLayout l = Graf->printLayout();
    EXPECT_EQ(l, (PrintLayout{25, 5, 80, 10, 170}));
    EXPECT_EQ(edit("TextPathEdit")->text(), path("mine.txt"));
    EXPECT_EQ(logLines().last(), QString::fromUtf8("Файл Подпись.txt считан"));
    EXPECT_FALSE(Graf->findChild<QPushButton*>("PrintBtn")->isVisible());
    Graf->findChild<QPushButton*>("ExitBtn")->click();
    EXPECT_FALSE(Graf->isVisible());
}

TEST_F(ChartPrint, PictureAndCsvFromTheMenu) {
    RgWin->SetView(100, 299);
    dialogs.answerPath(path("c.svg"));
    action("ActionSavePicture")->trigger();
    QFile svg(path("c.svg"));
    ASSERT_TRUE(svg.open(QIODevice::ReadOnly));
    EXPECT_TRUE(svg.readAll().contains("<svg"));

    dialogs.answerPath(path("v.csv"));
    dialogs.answerQuestion(true); // only the visible part
    action("ActionSaveCsv")->trigger();
    QFile csv(path("v.csv"));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    EXPECT_EQ(csv.readAll().count('\n'), 1 + 200);

    dialogs.answerPath(path("w.csv"));
    action("ActionSaveCsv")->trigger(); // "Нет": the whole archive
    QFile whole(path("w.csv"));
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    EXPECT_EQ(whole.readAll().count('\n'), 1 + objects.buffer.TotalSamples());

    dialogs.answerPath(dir.path()); // a folder is refused with a message
    action("ActionSavePicture")->trigger();
    EXPECT_EQ(dialogs.messages().size(), 1);
}

// Every command's outcome, done or refused, shows on the chart window's own status line, since
// the main window and its log are behind the chart; the log gets it all the same.
TEST_F(ChartPrint, EveryOutcomeShowsOnTheChartWindowsStatusLine) {
    const bool printer = !QPrinterInfo::defaultPrinter().isNull();
    // A folder where a file is asked for is what refuses each write.
    for (const char* folder : {"f.png", "f.csv", "f.txt", "f.pdf"})
        ASSERT_TRUE(QDir(dir.path()).mkdir(QString::fromLatin1(folder)));
    QFile noBlock(path("random.BIN"));
    ASSERT_TRUE(noBlock.open(QIODevice::WriteOnly));
    noBlock.write(QByteArray(700, '\x5a'));
    noBlock.close();
    const auto click = [this](const char* button) {
        return [this, button] {
            RgWin->findChild<QPushButton*>(QString::fromLatin1(button))->click();
        };
    };
    const auto trigger = [this](const char* name) {
        return [this, name] { action(name)->trigger(); };
    };
    const struct {
        const char* name;
        const char* answer; // the file name the dialog gives
        std::function<void()> run;
        QString expected; // what the line holds
        bool needsNoPrinter = false;
    } cases[] = {
        {"picture", "c.png", trigger("ActionSavePicture"),
         QString::fromUtf8("График сохранён в файл ") + path("c.png")},
        {"picture refused", "f.png", trigger("ActionSavePicture"), path("f.png")},
        {"CSV", "v.csv", trigger("ActionSaveCsv"),
         QString::fromUtf8("Сохранено в CSV: 4000 значений, файл ") + path("v.csv")},
        {"CSV refused", "f.csv", trigger("ActionSaveCsv"), path("f.csv")},
        {"text", "t.txt", click("Save_Text_BitBtn13"),
         QString::fromUtf8("Архив сохранён в текстовый файл ") + path("t.txt")},
        {"text refused", "f.txt", click("Save_Text_BitBtn13"),
         OpenFileErrorText() + ' ' + path("f.txt")},
        {"print into a file", "p.pdf", click("Graf_Print_BitBtn3"),
         QString::fromUtf8("Принтер не найден: график напечатан в файл ") + path("p.pdf"), true},
        {"print into a file refused", "f.pdf", click("Graf_Print_BitBtn3"), path("f.pdf"), true},
        {"archive missing", "none.BIN", click("Read_Arch_BitBtn12"),
         OpenFileErrorText() + ' ' + path("none.BIN")},
        {"archive without a block", "random.BIN", click("Read_Arch_BitBtn12"),
         ArchiveNoBlockText() + ' ' + path("random.BIN")},
        {"archive read", "a.BIN", click("Read_Arch_BitBtn12"), ReadFinishedText()},
    };
    auto* line = RgWin->findChild<QLabel*>(QStringLiteral("ChartStatus"));
    ASSERT_NE(line, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsNoPrinter && printer)
            continue; // the page would go to the printer
        dialogs.answerPath(path(c.answer));
        c.run();
        EXPECT_TRUE(line->text().contains(c.expected)) << line->text().toStdString() << "\n"
                                                       << c.expected.toStdString();
        EXPECT_TRUE(logLines().contains(line->text())) << logLines().join('\n').toStdString();
        EXPECT_TRUE(line->isVisible());
        EXPECT_GT(line->width(), 100);
        EXPECT_EQ(line->toolTip(), line->text()) << "the whole text, were the line to cut it";
    }
}

} // namespace
