// "Прибор" → "Отчёт о приборе…" through the real main window against the simulated instrument:
// the PDF read back with pdftotext, the archive of the session's download in it, and a refused
// target said in the log.
#include "SimFixture.h"

#include "ArchiveDownloadPanel.h"
#include "Rgport.h"
#include "VisitReportPanel.h"

#include <QAction>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <chrono>

using namespace std::chrono_literals;

namespace {

// Each test drives the main window against the simulated instrument with the archive folder
// pointed at a temporary directory, so downloads and reports land there and go away with it.
class VisitReportWindow : public SimFixture {
public:
    void SetUp() override {
        // This check runs before SimFixture::SetUp, so a machine without pdftotext skips the test
        // instead of failing when the report is read back.
        if (QStandardPaths::findExecutable("pdftotext").isEmpty())
            GTEST_SKIP() << "poppler-utils are not installed (scripts/setup.sh installs them)";
        SimFixture::SetUp();
        ASSERT_TRUE(dir.isValid());
        // Set before any download, so a file read in a test is written inside dir.
        objects.folders.archive = dir.path();
        action = form().findChild<QAction*>(QStringLiteral("VisitReport"));
        ASSERT_NE(action, nullptr);
    }
    // The report written through the scripted save dialog to `path`; the log lines it added.
    QStringList report(const QString& path) {
        // Counting the log lines first lets the method return only the lines this one report
        // added.
        const qsizetype before = logLines().size();
        // The path is queued before the trigger because the action asks for its save target when
        // triggered.
        dialogs.answerPath(path);
        action->trigger();
        // finish() comes before running() is checked and the log is sliced, so the returned lines
        // include the report's outcome.
        form().visitReport().finish();
        EXPECT_FALSE(form().visitReport().running());
        return logLines().mid(before);
    }
    // The "-" argument sends the text to standard output, and simplified() folds line breaks and
    // runs of spaces into single spaces, so a phrase the PDF wraps still matches as one string.
    static QString text(const QString& pdf) {
        QProcess p;
        p.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
        EXPECT_TRUE(p.waitForFinished(30000));
        return QString::fromUtf8(p.readAllStandardOutput()).simplified();
    }

    QTemporaryDir dir;
    QAction* action = nullptr;
};

TEST_F(VisitReportWindow, ReportsTheInstrumentReadAndTheArchiveDownloaded) {
    // With nothing read, the action is disabled, and triggering it anyway must ask the dialogs for
    // nothing.
    EXPECT_FALSE(action->isEnabled()); // nothing read yet
    action->trigger();
    EXPECT_TRUE(dialogs.requests().isEmpty());

    click("ConnectCom");
    ASSERT_TRUE(objects.device.isConnected());
    EXPECT_TRUE(action->isEnabled());
    click("Button_SynhroTime"); // a journal line
    objects.port.setTimeouts({100ms, 3000ms, 1000ms});
    click("BitBtn_aRead");
    // Polls at most 1000 times, 20 ms apart, which is about 20 seconds; the assertion below fails
    // if the download is still loading after that.
    for (int i = 0; i < 1000 && form().download().loading(); ++i)
        QTest::qWait(20);
    ASSERT_FALSE(form().download().loading());
    QTest::qWait(50);
    const QString bin = form().download().download().filePath();
    ASSERT_TRUE(QFile::exists(bin)) << bin.toStdString();

    const QString pdf = dir.filePath(QStringLiteral("visit.pdf"));
    const QStringList lines = report(pdf);
    EXPECT_TRUE(lines.contains(QStringLiteral("Отчёт записан в файл ") + pdf))
        << lines.join('\n').toStdString();
    const QString t = text(pdf);
    // These phrases cover the instrument's identity and clock, the settings differences, the
    // journal line left by the clock sync, and the downloaded file with its check pages.
    for (const QString& expected : {
             QStringLiteral("Заводской номер: 1234567"),
             QStringLiteral("Версия: v.01.91.0145"),
             QStringLiteral("Часы прибора:"),
             QStringLiteral("Уход от часов ПК:"),
             QStringLiteral("Вкладка «Интерфейс»"),
             QStringLiteral("Отличия от заводских установок Прибор / Версия прошивки"),
             QStringLiteral("Синхронизация часов Часы:"),
             QStringLiteral("Файл: ") + bin,
             QStringLiteral("Проверка архива"),
             QStringLiteral("Между маркерами"),
         })
        EXPECT_TRUE(t.contains(expected)) << expected.toStdString() << "\n" << t.toStdString();
}

TEST_F(VisitReportWindow, ARefusedTargetIsSaidAndNothingIsReported) {
    click("ConnectCom");
    ASSERT_TRUE(objects.device.isConnected());
    // The folder itself is given as the save target; the log must name it in native separators and
    // hold no success line.
    const QStringList lines = report(dir.path()); // a folder
    EXPECT_TRUE(lines.filter(QStringLiteral("Отчёт записан")).isEmpty())
        << lines.join('\n').toStdString();
    EXPECT_FALSE(lines.filter(QDir::toNativeSeparators(dir.path())).isEmpty())
        << lines.join('\n').toStdString();
    EXPECT_TRUE(action->isEnabled()); // ready for another try

    // Without an archive downloaded there are no archive pages.
    const QString pdf = dir.filePath(QStringLiteral("plain.pdf"));
    // This session only connected and downloaded nothing, so the report is written but has no
    // archive check pages.
    ASSERT_FALSE(report(pdf).filter(QStringLiteral("Отчёт записан")).isEmpty());
    EXPECT_FALSE(text(pdf).contains(QStringLiteral("Проверка архива")));
}

} // namespace
