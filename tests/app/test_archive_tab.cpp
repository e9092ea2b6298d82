// The archive tab: a download on its worker thread against the simulated instrument, reading
// a file back, the text export and the archive folder.
#include "SimFixture.h"

#include "ArchiveDownloadPanel.h"
#include "Cp1251.h"
#include "Rgmbus.h"
#include "Rgmon.h"
#include "Setpoints.h"
#include "SimArchiveFile.h"

#include <QCheckBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>

namespace {

// Every test here starts connected to the simulated instrument, with a fixed PC clock and an
// archive folder inside a temporary directory that is new for each test.
class ArchiveTab : public SimFixture {
public:
    void SetUp() override {
        // The clock is fixed so that the configuration file's folder and name in
        // DownloadSavesTheConfigurationBesideTheFile and the save line of the text export can be
        // spelled out exactly.
        pcClock = [] { return QDateTime(QDate(2026, 12, 6), QTime(21, 5, 9)); };
        // The clock is set before the base SetUp runs, so it is already in place while the fixture
        // builds its objects.
        SimFixture::SetUp();
        // Downloads land under the temporary directory, which is where filesUnder searches.
        objects.folders.archive = dir.path();
        click("ConnectCom");
        ASSERT_TRUE(objects.device.isConnected());
    }
    // Polls for up to 500 × 10 ms, about five seconds, while the worker thread runs. The final
    // assertion fails the test if the download is still loading, but it only returns from this
    // helper.
    void waitForDownload() {
        for (int i = 0; i < 500 && form().download().loading(); ++i)
            QTest::qWait(10);
        ASSERT_FALSE(form().download().loading());
    }
    QString panel3() { return child<QLabel>("StatusPanel3")->text(); }
    // Searches the temporary directory and all its subfolders, because the download nests each
    // file in a folder named after the instrument. The suffix match is case sensitive, so ".BIN"
    // and ".txt" must be written as the code writes them.
    QStringList filesUnder(const QString& suffix) {
        QStringList found;
        QDirIterator it(dir.path(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString f = it.next();
            if (f.endsWith(suffix))
                found << f;
        }
        return found;
    }

    // Each test gets its own fixture and therefore its own directory, which is removed when the
    // fixture is destroyed.
    QTemporaryDir dir;
};

TEST_F(ArchiveTab, DownloadDisablesTheControlsAndOpensTheChartWhenDone) {
    click("BitBtn_aRead");
    EXPECT_EQ(child<QPushButton>("BitBtn_aRead")->text(), QString::fromUtf8("Стоп загрузки"));
    for (const char* name : {"ConnectCom", "Read", "Write", "StartStop", "Button_ReadTime",
                             "BitBtn_Psw", "RadioButton_Data", "PanelMODBUS"})
        EXPECT_FALSE(child(name)->isEnabled()) << name;
    // While the download runs, the WaitArc timer watches it and the link monitor is stopped, so no
    // second exchange competes for the line.
    EXPECT_TRUE(form().download().WaitArc->isActive());
    EXPECT_FALSE(form().connection().TimerTestConnect->isActive());
    waitForDownload();
    // Calls the timer's slot directly, so the end-of-download step runs without waiting for the
    // timer's next tick.
    form().download().WaitArcTimer();
    EXPECT_FALSE(form().download().WaitArc->isActive());
    EXPECT_TRUE(child("ConnectCom")->isEnabled());
    EXPECT_FALSE(child("ArcClear")->isEnabled());
    EXPECT_EQ(child<QPushButton>("BitBtn_aRead")->text(), QString::fromUtf8("Загрузка архива"));
    EXPECT_TRUE(RgWin->isVisible());
    QTest::qWait(20); // queued status and log lines from the worker
    EXPECT_EQ(panel3(), QString::fromUtf8("Архив загружен 1234567"));
    EXPECT_TRUE(logLines().contains(QString::fromUtf8("Архив загружен 1234567")));
    const QStringList files = filesUnder(".BIN");
    ASSERT_EQ(files.size(), 1);
    EXPECT_TRUE(files[0].contains("/1234567/"));
    // The link monitor is running again once the download is over.
    EXPECT_TRUE(form().connection().TimerTestConnect->isActive());
}

TEST_F(ArchiveTab, SecondPressStopsTheDownload) {
    // A 20 ms delay on each reply keeps the download running past the 60 ms wait, so the second
    // press arrives mid-transfer.
    sim::FaultPlan slow;
    slow.delayMs = 20;
    sim.setFaults(slow);
    click("BitBtn_aRead");
    QTest::qWait(60);
    click("BitBtn_aRead");
    EXPECT_FALSE(child("ConnectCom")->isEnabled()); // until the worker has finished
    EXPECT_FALSE(form().download().WaitArc->isActive());
    waitForDownload();
    QTest::qWait(20);
    EXPECT_TRUE(child("ConnectCom")->isEnabled());
    EXPECT_TRUE(logLines().contains(QString::fromUtf8("Загрузка прервана")));
    const QStringList files = filesUnder(".BIN");
    ASSERT_EQ(files.size(), 1);
    // A stopped download still leaves a partial file, and the status panel names it through the
    // Stopped outcome text.
    EXPECT_EQ(panel3(), DownloadFileText(DownloadOutcome::Stopped, files[0]));
}

TEST_F(ArchiveTab, ClearAfterReadIsUntickedByTheDownload) {
    child<QCheckBox>("ClearAfterRead")->setChecked(true);
    click("BitBtn_aRead");
    waitForDownload();
    EXPECT_FALSE(child<QCheckBox>("ClearAfterRead")->isChecked());
    // The tick is consumed by the download, and the simulated instrument's archive was cleared
    // after the read.
    EXPECT_TRUE(sim.archiveEmpty());
}

// "Clear after read" with an archive folder that cannot take the file: the instrument keeps
// its archive and the window says why.
TEST_F(ArchiveTab, ClearAfterReadKeepsTheArchiveWhenTheFileIsNotSaved) {
    // A plain file stands where the archive folder is expected, so neither the folder nor the
    // archive file can be created.
    const QString plain = dir.filePath("plain-file");
    {
        QFile f(plain);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    objects.folders.archive = plain;
    child<QCheckBox>("ClearAfterRead")->setChecked(true);
    click("BitBtn_aRead");
    waitForDownload();
    QTest::qWait(20); // queued status and log lines from the worker
    EXPECT_FALSE(sim.archiveEmpty());
    const QString kept = DownloadOutcomeText(DownloadOutcome::NotSaved);
    EXPECT_TRUE(logLines().contains(kept)) << logLines().join('\n').toStdString();
    EXPECT_EQ(panel3(), kept);
}

// The download leaves the instrument's configuration beside its file: the image read on
// connecting (not the edited one) without reading it again, else one read before the archive.
// A configuration that cannot be read or written is a log line; the archive is downloaded
// all the same, and a folder in the way stays as it was.
TEST_F(ArchiveTab, DownloadSavesTheConfigurationBesideTheFile) {
    ArchiveDownload& download = form().download().download();
    download.clock = pcClock;
    // Flips the lowest bit of byte 200 in the edited image only. Comparing the saved file with
    // sim.image() then shows that the instrument's image was written, not the edited one.
    objects.device.editImage.setU8(200, uint8_t(objects.device.editImage.u8(200) ^ 1));
    const struct {
        const char* name;
        bool held;
        bool readRefused;
        bool folderInTheWay;
    } cases[] = {
        {"held", true, false, false},
        {"read first", false, false, false},
        {"read refused", false, true, false},
        {"folder in the way", true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        objects.folders.archive = dir.filePath(QString::fromLatin1(c.name));
        // The path is built from the instrument number, a folder from the fixed clock's date and a
        // file named from its time.
        const QString cfg = objects.folders.archive + "/1234567/061226/210509.cfg";
        if (c.folderInTheWay) {
            // A directory at the exact file path makes writing the configuration file fail.
            ASSERT_TRUE(QDir().mkpath(cfg));
        }
        objects.device.setConfigRead(c.held); // as after a read in this connection, or none
        sim::FaultPlan plan;
        if (c.readRefused) {
            // Modbus exception 4 on the memory window register refuses the configuration read.
            plan.exceptionRegister = MemoryWindowRegister;
            plan.exceptionCode = 4;
        }
        sim.setFaults(plan);
        // The request history and dialog list are cleared so that each case checks only its own
        // traffic and messages.
        sim.clearHistory();
        dialogs.clear();
        click("BitBtn_aRead");
        waitForDownload();
        form().download().WaitArcTimer();
        QTest::qWait(20); // queued log lines from the worker

        EXPECT_EQ(download.outcome(), DownloadOutcome::Complete);
        EXPECT_GT(QFileInfo(download.filePath()).size(), 0);
        EXPECT_TRUE(dialogs.messages().isEmpty()) << dialogs.messages().join('\n').toStdString();
        bool read = false;
        // A request reads the configuration if its function code (byte 1) is 3 and its big-endian
        // start register (bytes 2 and 3) is the memory window register.
        for (const auto& frame : sim.requestsReceived())
            read |= frame[1] == 3 && (frame[2] << 8 | frame[3]) == MemoryWindowRegister;
        // When the image was already read on connecting, the download must not read it again.
        EXPECT_EQ(read, !c.held);
        if (c.readRefused || c.folderInTheWay) {
            EXPECT_FALSE(download.configError().isEmpty());
            EXPECT_TRUE(logLines().contains(download.configError()))
                << logLines().join('\n').toStdString();
            // In the folder case the directory is left untouched. In the refused case no file is
            // created at all.
            EXPECT_EQ(QFileInfo(cfg).isDir(), c.folderInTheWay);
            EXPECT_EQ(QFileInfo::exists(cfg), c.folderInTheWay);
            continue;
        }
        // A successful case must leave a configuration file that parses back to exactly the
        // instrument's bytes.
        const ConfigFileResult saved = ReadConfigFile(cfg);
        ASSERT_TRUE(saved.image) << saved.error.toStdString();
        EXPECT_EQ(saved.image->bytes, sim.image());
        EXPECT_TRUE(logLines().contains(QString::fromUtf8("Конфигурация прибора записана в файл ") +
                                        QDir::toNativeSeparators(cfg)));
        // The chart has what the file gives.
        EXPECT_EQ(RgWin->findChild<QCheckBox*>("ShowSetpoints")->isEnabled(),
                  !SetpointLines(*saved.image).empty());
    }
}

TEST_F(ArchiveTab, DatePickersShowOnlyForAReadByDate) {
    EXPECT_TRUE(child("LoadDate")->isHidden());
    child<QRadioButton>("RadioButton_Data")->click();
    EXPECT_FALSE(child("LoadDate")->isHidden());
    child<QRadioButton>("RadioButton_FullRead")->click();
    EXPECT_TRUE(child("LoadDate")->isHidden());
}

TEST_F(ArchiveTab, ExportAndReadBack) {
    // One block of twelve samples 0.0, 1.0 ... 11.0 every 10 s from 05-03-2024 10:00:00.
    sim::ArchiveBlock block;
    block.period = 10;
    block.sensorType = 11;
    block.rangeMin = 0;
    block.rangeMax = 1000;
    // The block starts at 10:00:00 on its day, with a 10 s period.
    block.start = sim::ArchiveTime(std::chrono::sys_days(std::chrono::year(2024) / 3 / 5)) +
                  std::chrono::hours(10);
    for (uint16_t k = 0; k < 12; ++k)
        block.samples.push_back(uint16_t(2000 + 580 * k));
    sim.setArchive({block});
    click("BitBtn_aRead");
    waitForDownload();
    form().download().WaitArcTimer();

    // Cancelled: nothing is written.
    form().download().ArcToTxtClick();
    // Cancelling the path dialog must write no file.
    EXPECT_TRUE(filesUnder(".txt").isEmpty());

    const QString text = dir.filePath("export.txt");
    // Queues the answer that the next file dialog will return.
    dialogs.answerPath(text);
    form().download().ArcToTxtClick();
    QFile exported(text);
    ASSERT_TRUE(exported.open(QIODevice::ReadOnly));
    const QString separator(80, u'-');
    const QStringList expected = {
        separator,
        QString::fromUtf8("Дата сохранения в текстовом виде     06-12-2026 21:05:09     "
                          "Регистратор 1234567"),
        QString::fromUtf8("Интервал архивных данных             05-03-2024 10:00:00     "
                          "05-03-2024 10:02:00"),
        separator,
        QString::fromUtf8(
            "Датчик   HA Такт  10с Диапазон МИН    0.0 МАКС  100.0(  °C) 05-03-2024  10:00:00"),
        QString::fromUtf8(
            "10:00:00      0.0    1.0    2.0    3.0    4.0    5.0    6.0    7.0    8.0    9.0"),
        QString::fromUtf8("10:01:40     10.0   11.0"),
        QString::fromUtf8(
            "Датчик   HA Такт  10с Диапазон МИН    0.0 МАКС  100.0(  °C) 05-03-2024  10:01:50"),
        separator,
    };
    // The export is written in CP1251 with CRLF line ends. Ten samples go on each line, so the
    // second line starts 10 × 10 s after the first, at 10:01:40. The closing sensor line carries
    // the last sample's time, 11 × 10 s in, 10:01:50. The header's interval ends at 12 × 10 s,
    // 10:02:00.
    QStringList lines = cp1251::toUnicode(exported.readAll()).split(QStringLiteral("\r\n"));
    // Because the file ends with CRLF, splitting leaves one empty string at the end.
    ASSERT_EQ(lines.takeLast(), QString()); // the last line is ended too
    EXPECT_EQ(lines, expected);

    // value(0) yields an empty path if the download saved no file, and the test then fails on the
    // read below.
    const QString bin = filesUnder(".BIN").value(0);
    dialogs.answerPath(bin);
    form().download().BitBtn12Click();
    EXPECT_EQ(RgWin->statusPanel(3), bin);
    EXPECT_EQ(RgWin->statusPanel(1), " ");
    EXPECT_TRUE(objects.buffer.HasData());
    EXPECT_EQ(objects.buffer.InstrumentNumber(), 0u); // a file names no connected instrument
}

// "Чтение файла" of the main window: a file with no archive block is refused and nothing is
// shown as loaded; skipped bytes are logged, as is the rest of a file longer than the buffer,
// which is loaded up to it.
TEST_F(ArchiveTab, ReadingAFileBack) {
    const QString valid = writeSimArchive(dir.filePath("valid.BIN"), 3000);
    ASSERT_FALSE(valid.isEmpty());
    // The file overruns the buffer by exactly 1000 bytes, which is the notRead count expected for
    // this case.
    const QString big = writeLongSimArchive(dir.filePath("big.BIN"), 4 * 1024 * 1024 + 1000);
    ASSERT_FALSE(big.isEmpty());
    // A linear congruential generator with a fixed seed gives the same 5000 bytes on every run.
    // Each byte is the top byte of the 32-bit state.
    QByteArray bytes(5000, 0);
    uint32_t x = 12345;
    for (char& b : bytes) {
        x = x * 1103515245u + 12345u;
        b = char(x >> 24);
    }
    const auto write = [this](const char* name, const QByteArray& content) {
        const QString file = dir.filePath(QString::fromLatin1(name));
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        EXPECT_EQ(f.write(content), content.size());
        return file;
    };
    const QString random = write("random.BIN", bytes);
    QFile validFile(valid);
    ASSERT_TRUE(validFile.open(QIODevice::ReadOnly));
    // What a failed exchange leaves before the first frame.
    const QString damaged = write("damaged.BIN", QByteArray(4, 0) + validFile.readAll());

    const struct {
        const char* name;
        QString file;
        bool loaded;
        qint64 notRead;
        qint64 skipped;
    } cases[] = {
        {"random bytes", random, false, 0, 0},
        {"valid", valid, true, 0, 0},
        {"bytes before the first frame", damaged, true, 0, 4},
        {"longer than the buffer", big, true, 1000, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Loading a valid archive first shows that a refused file clears what was loaded rather
        // than keeping it.
        dialogs.answerPath(valid); // a loaded archive before each
        form().download().BitBtn12Click();
        ASSERT_TRUE(objects.buffer.HasData());

        dialogs.answerPath(c.file);
        form().download().BitBtn12Click();
        const QStringList log = logLines();
        const std::string shown = log.join('\n').toStdString();
        EXPECT_EQ(objects.buffer.HasData(), c.loaded);
        EXPECT_EQ(log.contains(ReadFinishedText()), c.loaded) << shown;
        EXPECT_EQ(panel3() == ReadFinishedText(), c.loaded) << panel3().toStdString();
        // Panel 3 of the chart names the file only when the file was loaded.
        EXPECT_EQ(RgWin->statusPanel(3) == c.file, c.loaded);
        if (!c.loaded) {
            EXPECT_EQ(panel3(), ArchiveNoBlockText());
            EXPECT_EQ(RgWin->statusPanel(2), ArchiveNoBlockText());
            // A refused file gives exactly one no-block log line, and that line names the file
            // with native separators.
            EXPECT_EQ(log.filter(ArchiveNoBlockText()).size(), 1) << shown;
            EXPECT_TRUE(log.filter(ArchiveNoBlockText())
                            .value(0)
                            .contains(QDir::toNativeSeparators(c.file)))
                << shown;
        }
        // Each count is logged only when it is non-zero.
        EXPECT_EQ(log.contains(ArchiveNotReadText(c.notRead)), c.notRead > 0) << shown;
        EXPECT_EQ(log.contains(ArchiveSkippedText(c.skipped)), c.skipped > 0) << shown;
    }
}

TEST_F(ArchiveTab, FolderChoice) {
    const QString chosen = dir.filePath("elsewhere");
    QDir().mkpath(chosen);
    dialogs.answerPath(chosen);
    click("BitBtn3");
    // The chosen folder shows in the edit field and becomes the archive folder.
    EXPECT_EQ(child<QLineEdit>("ArcEditTars45")->text(), chosen);
    EXPECT_EQ(objects.folders.archive, chosen);
    click("BitBtn3"); // cancelled: unchanged
    EXPECT_EQ(objects.folders.archive, chosen);
}

} // namespace
