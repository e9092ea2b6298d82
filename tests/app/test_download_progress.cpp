// The archive download seen through the real main window against the simulated instrument:
// what the status line and the progress bar show while it runs, what a silent line shows, and
// which files a stopped or failed download leaves.
#include "SimFixture.h"

#include "ArchiveDownloadPanel.h"
#include "Rgggf.h"
#include "Rgmon.h"

#include <QDateEdit>
#include <QDirIterator>
#include <QLabel>
#include <QProgressBar>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimeEdit>

#include <algorithm>
#include <chrono>

using namespace std::chrono_literals;

namespace {

class DownloadWindow : public SimFixture {
public:
    void SetUp() override {
        SimFixture::SetUp();
        objects.folders.archive = dir.path();
        click("ConnectCom");
        ASSERT_TRUE(objects.device.isConnected());
        ASSERT_EQ(objects.buffer.InstrumentNumber(), 1234567u);
        objects.port.setTimeouts({100ms, 3000ms, 1000ms});
    }
    // Runs `each` every 20 ms until the download has ended and the window has handled it.
    void whileLoading(const std::function<void()>& each) {
        for (int i = 0; i < 1000 && form().download().loading(); ++i) {
            each();
            QTest::qWait(20);
        }
        ASSERT_FALSE(form().download().loading());
        QTest::qWait(50); // the worker's queued last lines
    }
    QString panel3() { return child<QLabel>("StatusPanel3")->text(); }
    QStringList archiveFiles() {
        QStringList found;
        QDirIterator it(dir.path(), {"*.BIN"}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            found << QDir(dir.path()).relativeFilePath(it.next());
        return found;
    }
    static QDateTime utc(std::chrono::sys_seconds t) {
        return QDateTime::fromSecsSinceEpoch(t.time_since_epoch().count(), Qt::UTC);
    }

    QTemporaryDir dir;
};

TEST_F(DownloadWindow, ReadByDateShowsPacketsTimeRateAndTheTimeCovered) {
    const auto blocks = sim.archiveBlocks();
    ASSERT_FALSE(blocks.empty());
    const QDateTime from = utc(blocks.front().start);
    const QDateTime to = utc(blocks.back().end());
    child<QRadioButton>("RadioButton_Data")->click();
    child<QDateEdit>("DatePickerT45b")->setDate(from.date());
    child<QTimeEdit>("TimePickerT45b")->setTime(from.time());
    child<QDateEdit>("DatePickerT45e")->setDate(to.date());
    child<QTimeEdit>("TimePickerT45e")->setTime(to.time());
    sim::FaultPlan plan;
    plan.delayMs = 15; // slow enough to watch
    sim.setFaults(plan);

    auto* bar = child<QProgressBar>("ReadM");
    bar->setValue(100); // as an earlier transfer left it
    click("BitBtn_aRead");
    EXPECT_EQ(bar->value(), 0);
    std::vector<int> values;
    QStringList texts;
    whileLoading([&] {
        values.push_back(bar->value());
        texts << panel3();
    });

    EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
    EXPECT_TRUE(std::any_of(values.begin(), values.end(), [](int v) { return v > 5 && v < 95; }))
        << "the bar never stood between its ends";
    EXPECT_EQ(bar->value(), 100);
    const QRegularExpression running(QString::fromUtf8("^npac=\\d+  00:00:0\\d  \\d+,\\d пак/с$"));
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [&](const QString& t) {
        return running.match(t).hasMatch();
    })) << texts.join('\n').toStdString();
}

// The bar moves only against a total known in advance (a read by date); a full read shows a
// busy bar and counts packets beside it. The log names the day's file at the end, and a read
// that stopped or failed says in the log, the status line and the chart window that the file
// holds a part of the archive.
TEST_F(DownloadWindow, TheBarAndTheEndSayWhatIsKnown) {
    enum class End { Complete, Stopped, Failed };
    const struct {
        const char* what;
        bool byDate;
        End end;
    } cases[] = {
        {"by date", true, End::Complete},
        {"all", false, End::Complete},
        {"stopped", false, End::Stopped},
        {"failed", false, End::Failed},
    };
    const auto blocks = sim.archiveBlocks();
    ASSERT_FALSE(blocks.empty());
    const QDateTime from = utc(blocks.front().start);
    const QDateTime to = utc(blocks.back().end());
    child<QDateEdit>("DatePickerT45b")->setDate(from.date());
    child<QTimeEdit>("TimePickerT45b")->setTime(from.time());
    child<QDateEdit>("DatePickerT45e")->setDate(to.date());
    child<QTimeEdit>("TimePickerT45e")->setTime(to.time());
    auto* bar = child<QProgressBar>("ReadM");
    auto* count = child<QLabel>("ReadMText");
    const QRegularExpression counted(
        QString::fromUtf8("^Пакетов: (\\d+), (\\d+(,\\d)? пак/с, )?прошло 00:0\\d$"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(dir.path()).removeRecursively();
        QDir().mkpath(dir.path());
        child<QRadioButton>(c.byDate ? "RadioButton_Data" : "RadioButton_FullRead")->click();
        sim::FaultPlan plan;
        plan.delayMs = 10; // slow enough to watch
        plan.silentFrom = c.end == End::Failed ? 20 : 0;
        sim.setFaults(plan);
        objects.port.setTimeouts({100ms, c.end == End::Failed ? 300ms : 3000ms, 1000ms});
        form().download().BitBtn_aReadClick();
        std::vector<int> maxima;
        std::vector<int> packets;
        QStringList texts;
        whileLoading([&] {
            maxima.push_back(bar->maximum());
            texts << count->text();
            const QRegularExpressionMatch m = counted.match(count->text());
            if (m.hasMatch())
                packets.push_back(m.captured(1).toInt());
            if (c.end == End::Stopped && packets.size() > 2 && packets.back() >= 10 &&
                form().download().loading() && child("BitBtn_aRead")->isEnabled())
                click("BitBtn_aRead"); // "Стоп загрузки"
        });
        const int during = c.byDate ? 100 : 0; // a busy bar has no maximum
        EXPECT_TRUE(std::all_of(maxima.begin(), maxima.end(), [&](int m) { return m == during; }))
            << bar->maximum();
        EXPECT_TRUE(std::is_sorted(packets.begin(), packets.end()));
        EXPECT_TRUE(packets.size() > 2 && packets.back() > packets.front())
            << texts.join('\n').toStdString();
        EXPECT_EQ(bar->maximum(), 100); // the bar is a bar again for the next transfer
        if (c.byDate) {
            EXPECT_EQ(bar->value(), 100);
        }

        const QStringList files = archiveFiles();
        ASSERT_EQ(files.size(), 1) << files.join(' ').toStdString();
        const QString file = dir.filePath(files[0]);
        const QString partial = QString::fromUtf8("Архив прочитан не полностью: файл %1 "
                                                  "содержит часть архива")
                                    .arg(file);
        if (c.end == End::Complete) {
            EXPECT_TRUE(logLines().contains(QString::fromUtf8("Архив записан в файл ") + file))
                << logLines().join('\n').toStdString();
            EXPECT_EQ(RgWin->statusPanel(3), file);
            continue;
        }
        EXPECT_TRUE(logLines().contains(partial)) << logLines().join('\n').toStdString();
        EXPECT_EQ(panel3(), partial);
        click("BitBtn_Grafik"); // the chart of that file
        EXPECT_TRUE(RgWin->isVisible());
        EXPECT_EQ(RgWin->statusPanel(2), partial);
        EXPECT_EQ(RgWin->statusPanel(3), file);
        sim.resetFaults();
    }
}

// The line falls silent in the middle of a read: the status line counts the wait; the user
// stops the read; its frames stay under the instrument's number, and so do the next read's.
TEST_F(DownloadWindow, SilentLineShowsItsWaitAndAStoppedReadKeepsTheNumber) {
    sim::FaultPlan plan;
    plan.silentFrom = 5;
    sim.setFaults(plan);
    click("BitBtn_aRead");
    QString waiting;
    for (int i = 0; i < 200 && !waiting.contains(QString::fromUtf8("ожидание ответа")); ++i) {
        QTest::qWait(20);
        waiting = panel3();
    }
    EXPECT_TRUE(waiting.contains(
        QRegularExpression(QString::fromUtf8("^npac=4  00:00:0\\d  ожидание ответа \\d с$"))))
        << waiting.toStdString();
    click("BitBtn_aRead"); // "Стоп загрузки"
    whileLoading([] {});
    EXPECT_TRUE(logLines().contains(QString::fromUtf8("Загрузка прервана")));
    ASSERT_EQ(archiveFiles().size(), 1);
    EXPECT_EQ(panel3(),
              DownloadFileText(DownloadOutcome::Stopped, dir.filePath(archiveFiles()[0])));
    EXPECT_EQ(objects.buffer.InstrumentNumber(), 1234567u);

    sim.resetFaults();
    click("BitBtn_aRead");
    whileLoading([] {});
    const QStringList files = archiveFiles();
    ASSERT_FALSE(files.isEmpty());
    for (const QString& file : files)
        EXPECT_TRUE(file.startsWith("1234567/")) << file.toStdString();
}

// An instrument that does not answer the opening request leaves no empty file.
TEST_F(DownloadWindow, FailedReadLeavesNoFile) {
    objects.port.setTimeouts({50ms, 300ms, 300ms});
    sim::FaultPlan plan;
    plan.silentFrom = 1;
    sim.setFaults(plan);
    click("BitBtn_aRead");
    whileLoading([] {});
    EXPECT_EQ(panel3(), QString::fromUtf8("Запрашиваемое время отсутствует"));
    EXPECT_TRUE(archiveFiles().isEmpty()) << archiveFiles().join(' ').toStdString();
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
}

} // namespace
