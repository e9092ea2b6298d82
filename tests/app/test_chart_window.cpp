// The chart window driven as a user drives it: a stored archive from the simulator opened with
// "Чтение Архива", the wheel, a marker drag, a Shift-drag, "Выделить", "Секунды" and the rest
// of its controls.
#include "AppFixture.h"
#include "ChartArchives.h"
#include "ChartWidget.h"
#include "MarkerStats.h"
#include "Rg45p.h"
#include "Rglst.h"
#include "Rgmon.h"
#include "Rgprn.h"
#include "SimArchiveFile.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

namespace {

class ChartWindow : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        ASSERT_TRUE(dir.isValid());
        bin = writeSimArchive(dir.filePath("a.BIN"), 5000);
        ASSERT_FALSE(bin.isEmpty());
    }

    template <class T = QWidget> T* w(const char* name) {
        T* found = RgWin->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QString text(const char* label) { return w<QLabel>(label)->text(); }
    ChartView& view() { return RgWin->view(); }

    // Reads the archive with the window's own command and waits until it is on screen.
    void open() {
        dialogs.answerPath(bin);
        w<QPushButton>("Read_Arch_BitBtn12")->click();
        ASSERT_TRUE(RgWin->isVisible());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(RgWin));
    }

    // Widget position of a sample index and a percent value on the chart.
    QPoint at(float index, float percent = 50.0f) {
        const QRect plot = RgWin->chart()->plotRect();
        const float x = plot.left() + (index - view().ViewStart) /
                                          (view().ViewEnd - view().ViewStart) *
                                          static_cast<float>(plot.width() - 1);
        const float y = plot.top() + (view().LeftAxisMax - percent) /
                                         (view().LeftAxisMax - view().LeftAxisMin) *
                                         static_cast<float>(plot.height() - 1);
        return QPoint(qRound(x), qRound(y));
    }

    void drag(const QList<QPoint>& path, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        ChartWidget* chart = RgWin->chart();
        QTest::mousePress(chart, Qt::LeftButton, mods, path.first());
        for (const QPoint& p : path) {
            QMouseEvent move(QEvent::MouseMove, p, chart->mapToGlobal(p), Qt::NoButton,
                             Qt::LeftButton, mods);
            QApplication::sendEvent(chart, &move);
        }
        QTest::mouseRelease(chart, Qt::LeftButton, mods, path.last());
    }

    void wheel(int delta, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        ChartWidget* chart = RgWin->chart();
        const QPointF p = chart->rect().center();
        QWheelEvent e(p, chart->mapToGlobal(p), QPoint(), QPoint(0, delta), Qt::NoButton, mods,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(chart, &e);
    }

    QTemporaryDir dir;
    QString bin;
};

TEST_F(ChartWindow, OpensAStoredArchiveOnTheWholeRange) {
    EXPECT_FALSE(w("Graf_Ctrl")->isEnabled());
    open();
    EXPECT_TRUE(w("Graf_Ctrl")->isEnabled());
    EXPECT_TRUE(RgList->isVisible());
    const int n = objects.buffer.TotalSamples();
    EXPECT_EQ(n, 5000);
    EXPECT_EQ(view().SampleCount, n);
    EXPECT_EQ(view().ViewStart, 0.0f);
    EXPECT_EQ(view().ViewEnd, float(n));
    EXPECT_EQ(view().Marker1, n / 8);
    EXPECT_EQ(view().Marker2, static_cast<int>(0.8f * float(n)));
    EXPECT_EQ(view().ZoomStepY, 0);
    EXPECT_EQ(RgWin->chartData().sampleCount(), n);
    EXPECT_EQ(text("NUnitsAll"), QString::number(n));
    EXPECT_FALSE(text("List").isEmpty());
    EXPECT_EQ(RgWin->statusPanel(3), bin);
    // The value axis is titled by the block under M1, and the readouts are filled in.
    EXPECT_EQ(RgWin->chart()->scene().valueTitle, RgWin->feed().axisTitle);
    EXPECT_NE(RgWin->feed().axisTitle, QStringLiteral("    "));
    const QRegularExpression time("^\\d\\d:\\d\\d:\\d\\d$"), date("^\\d\\d-\\d\\d-\\d{4}$");
    for (const char* label : {"StartTime", "StopTime", "Mrk1dat", "Mrk2dat"})
        EXPECT_TRUE(time.match(text(label)).hasMatch()) << label << text(label).toStdString();
    for (const char* label : {"StartDate", "StopDate", "Mrk1tim", "Mrk2tim"})
        EXPECT_TRUE(date.match(text(label)).hasMatch()) << label << text(label).toStdString();
    EXPECT_TRUE(QRegularExpression("^ *\\d+:\\d\\d:\\d\\d$").match(text("m_Sub")).hasMatch());
    EXPECT_EQ(text("Mrk1vol").size(), 6);
}

// A file with no archive block is refused and nothing is shown as loaded; bytes skipped in a
// damaged one are logged; the block count is the chain's, as the command line's.
TEST_F(ChartWindow, FilesAsTheReadBackFindsThem) {
    ASSERT_TRUE(RgWin->OpenArchiveFile(bin));
    QFile valid(bin);
    ASSERT_TRUE(valid.open(QIODevice::ReadOnly));
    const QByteArray good = valid.readAll();
    const auto write = [this](const char* name, const QByteArray& bytes) {
        const QString file = dir.filePath(QString::fromLatin1(name));
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        EXPECT_EQ(f.write(bytes), bytes.size());
        return file;
    };
    QByteArray random(4000, 0);
    uint32_t x = 99;
    for (char& b : random) {
        x = x * 1103515245u + 12345u;
        b = char(x >> 24);
    }
    const QString noBlock = write("random.BIN", random);
    ASSERT_FALSE(RgWin->OpenArchiveFile(noBlock));
    EXPECT_EQ(RgWin->statusPanel(2), ArchiveNoBlockText());
    EXPECT_EQ(logLines().filter(ArchiveNoBlockText()).size(), 1)
        << logLines().join(QLatin1Char(10)).toStdString();
    EXPECT_NE(RgWin->statusPanel(3), noBlock);
    EXPECT_EQ(RgWin->chartData().sampleCount(), 0); // the old archive is not drawn on
    EXPECT_EQ(text("Lists"), "0");

    // What a failed exchange leaves before the first frame, and an opener that never got data at
    // the end.
    const QString damaged =
        write("damaged.BIN", QByteArray(4, 0) + good + QByteArray("\x01\x41\x02\x00", 4));
    ASSERT_TRUE(RgWin->OpenArchiveFile(damaged));
    EXPECT_TRUE(logLines().contains(ArchiveSkippedText(4))) << logLines().join('\n').toStdString();
    EXPECT_EQ(text("Lists"), QString::number(objects.buffer.ChainBlocks()));
    EXPECT_EQ(text("Lists"), QString::number(PlotAll(objects.buffer).blocks.size()));
    EXPECT_EQ(RgWin->chartData().sampleCount(), 5000);
}

// A file longer than the 4 MiB the buffer holds is drawn up to it, and the main window's log
// says how many bytes were left out.
TEST_F(ChartWindow, AFileLongerThanTheBufferIsDrawnUpToItAndTheRestIsLogged) {
    const QString big = writeLongSimArchive(dir.filePath("big.BIN"), 4 * 1024 * 1024 + 1000);
    ASSERT_FALSE(big.isEmpty());
    ASSERT_TRUE(RgWin->OpenArchiveFile(big));
    EXPECT_TRUE(logLines().contains(ArchiveNotReadText(1000)))
        << logLines().join('\n').toStdString();
    EXPECT_GT(RgWin->chartData().sampleCount(), 1'000'000);
    EXPECT_EQ(RgWin->statusPanel(3), big);

    ASSERT_TRUE(RgWin->OpenArchiveFile(bin)); // a whole file says nothing of the kind
    EXPECT_EQ(logLines().filter(ArchiveNotReadText(1000)).size(), 1);
}

TEST_F(ChartWindow, ChartDrawsTheMarksThePlotFeedFinds) {
    // Several seeds: pauses, period, sensor, unit and range changes between blocks.
    for (uint32_t seed : {1u, 3u, 7u, 11u}) {
        ASSERT_FALSE(writeSimArchive(bin, 20000, seed).isEmpty());
        ASSERT_TRUE(RgWin->OpenArchiveFile(bin));
        const ChartPlot plot = PlotAll(objects.buffer);
        std::vector<int> gaps, parameters;
        for (const ChartMark& m : RgWin->chartData().marks())
            (m.kind == ChartMark::Gap ? gaps : parameters).push_back(m.x);
        EXPECT_EQ(gaps, plot.recordMarks) << seed;
        EXPECT_EQ(parameters, plot.parameterMarks) << seed;
        EXPECT_EQ(RgWin->chartData().sampleCount(), plot.samples);
        for (int i : {0, plot.samples / 3, plot.samples - 1})
            EXPECT_EQ(RgWin->chartData().timeLabel(i, true), plot.Label(i, true)) << i;
    }
}

TEST_F(ChartWindow, CtrlSpaceZoomsToTheMarkersWhereverTheFocusIs) {
    open();
    view().Marker1 = 4000;
    view().Marker2 = 500;
    showActive(&form()); // the hot key belongs to the main window, which is always shown
    showActive(RgWin);
    w("BitBtn6")->setFocus();
    QTest::keyClick(RgWin, Qt::Key_Space, Qt::ControlModifier);
    EXPECT_EQ(view().ViewStart, 500.0f);
    EXPECT_EQ(view().ViewEnd, 4000.0f);
}

TEST_F(ChartWindow, ControlsCarryTheirCaptionsAndHints) {
    const struct {
        const char* name;
        const char* caption; // nullptr: an icon-like caption of our own
        const char* hint;
    } controls[] = {
        {"BitBtn6", "X", "Минимальный масштаб по осям"},
        {"MinSX", "Мин", "Минимальный масштаб по оси Х"},
        {"MaxSX", "Макс", "Максимальный масштаб по оси Х"},
        {"BitBtnHZoomP", nullptr, "Ступенчатое увеличение масштаба по оси Х"},
        {"BitBtnHZoomM", nullptr, "Ступенчатое уменьшение масштаба по оси Х"},
        {"ScrollBarX", nullptr, "Линейка прокрутки по оси X"},
        {"MaxSY", "Макс", "Максимальный масштаб по оси Y"},
        {"BitBtnVZoomM", nullptr, "Ступенчатое увеличение масштаба по оси Y"},
        {"BitBtnVZoomP", nullptr, "Ступенчатое уменьшение масштаба по оси Y"},
        {"MinSY", "Мин", "Минимальный масштаб по оси Y"},
        {"ScrollBarY", nullptr, "Линейка прокрутки по оси Y"},
        {"BlockBndP", "Параметры", "Блоки с разными параметрами"},
        {"BlockBndT", "Записи", "Начало/конец записи"},
        {"BlockSek", "Секунды", "Отображение секунд на оси времени"},
        {"PinMarkers", "Закрепить маркеры",
         "Маркеры остаются на своих точках при прокрутке и масштабировании"},
        {"BitBtn5", "Выделить",
         "Растянуть область графика между маркерами на весь экран \"Ctrl+Пробел\""},
        {"Read_Arch_BitBtn12", "Чтение\nАрхива", "Читать архивный файл"},
        {"Graf_Print_BitBtn3", "Печать\nГрафика", "Вывод графика на печать"},
        {"Save_Text_BitBtn13", "Сохранить\n Текст", "Сохранить в текстовом виде на диск"},
        {"BitBtn1", "Выход", "Выход из программы"},
        {"AxisYpos", "Маркер", "Красный маркер"},
        {"MrkCheck", "Слежение", "Привязка маркеров к видимой части графика"},
        {"StartDate", nullptr, "Начальная дата архива на экране"},
        {"StartTime", nullptr, "Начальное время архива на экране"},
        {"StopDate", nullptr, "Конечная дата архива на экране"},
        {"StopTime", nullptr, "Конечное время архива на экране"},
        {"RealTime", nullptr, "Текущие дата и время"},
    };
    open();
    for (const auto& c : controls) {
        QWidget* widget = w(c.name);
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(widget->toolTip(), QString::fromUtf8(c.hint)) << c.name;
        if (c.caption) {
            EXPECT_EQ(widget->property("text").toString(), QString::fromUtf8(c.caption)) << c.name;
        }
    }
    EXPECT_EQ(RgWin->windowTitle(), QString::fromUtf8("Просмотр архива регистратора"));
    EXPECT_TRUE(w<QCheckBox>("BlockBndP")->isChecked());
    EXPECT_TRUE(w<QCheckBox>("BlockBndT")->isChecked());
    EXPECT_TRUE(w<QCheckBox>("AxisYpos")->isChecked());
    EXPECT_TRUE(w<QCheckBox>("AxisYpos")->isHidden());
    EXPECT_TRUE(w<QCheckBox>("MrkCheck")->isHidden());
    EXPECT_TRUE(w("BlockPanel")->isHidden());
    EXPECT_EQ(text("NUnitsAll"), QString::number(view().SampleCount));
    EXPECT_GE(RgWin->minimumWidth(), 640);
    EXPECT_LE(RgWin->width(), 1366);
    EXPECT_LE(RgWin->frameGeometry().height(), 728);
}

TEST_F(ChartWindow, WideningTheWindowKeepsTheSpanPerPixel) {
    open();
    RgWin->resize(900, 600);
    QTest::qWait(20);
    w<QPushButton>("MaxSX")->click();
    w<QPushButton>("BitBtn6")->click(); // fresh view at this width
    for (int i = 0; i < 10; ++i)
        w<QPushButton>("BitBtnHZoomP")->click();
    auto* bar = w<QScrollBar>("ScrollBarX");
    const int before = bar->width();
    const float span = view().ViewWidth;
    RgWin->resize(1200, 600);
    QTest::qWait(20);
    ASSERT_GT(bar->width(), before);
    EXPECT_NEAR(view().ViewWidth, span * float(bar->width()) / float(before), 1.0f);
    EXPECT_EQ(view().LastScrollBarWidth, bar->width());
    EXPECT_GE(view().LeftMargin * RgWin->chart()->width() / 100, 80);
}

TEST_F(ChartWindow, WheelPansAndZooms) {
    open();
    const int n = view().SampleCount;
    wheel(-120, Qt::ControlModifier); // a tenth narrower
    EXPECT_FLOAT_EQ(view().ViewWidth, float(n - n / 10));
    const float start = view().ViewStart;
    wheel(-120); // later by a twentieth of the span
    EXPECT_FLOAT_EQ(view().ViewStart, start + 0.05f * view().ViewWidth);
    EXPECT_GT(w<QScrollBar>("ScrollBarX")->value(), 0);
    wheel(-120, Qt::ShiftModifier);
    EXPECT_EQ(view().ZoomStepY, 1);
    EXPECT_LT(w<QScrollBar>("ScrollBarY")->pageStep(), 10000);
    for (int i = 0; i < 40; ++i)
        wheel(120);
    EXPECT_EQ(view().ViewStart, 0.0f);
}

TEST_F(ChartWindow, DraggingAMarkerMovesItsReadout) {
    open();
    const int m1 = view().Marker1;
    const QString before = text("Mrk1dat");
    const int target = m1 + view().SampleCount / 4;
    drag({at(float(m1)), at(float(m1) + 2), at(float(target))});
    EXPECT_NEAR(view().Marker1, target, view().SampleCount / 400 + 2);
    EXPECT_NE(text("Mrk1dat"), before);
    EXPECT_EQ(view().MouseMode, 0);
    // The list window shows the block under M1 again.
    EXPECT_FALSE(RgList->text().isEmpty());
}

// The list window follows the red marker: the end of a drag into another block lists that
// block, a zoom button that moves M1 leaves the listing, and a rectangle zoom lists the block
// of its left corner.
TEST_F(ChartWindow, BlockListFollowsTheRedMarker) {
    open();
    const ChartData& data = RgWin->chartData();
    const auto& blocks = data.blocks();
    ASSERT_GE(blocks.size(), 3u);
    // A listing opens with its block's line, which carries the start time of the block.
    const auto listsBlock = [&](int b) {
        const QString head = RgList->text().section(QLatin1Char('\n'), 0, 0);
        return head.contains(data.timeLabel(blocks[size_t(b)].first, true));
    };
    const int first = data.blockAt(view().Marker1);
    EXPECT_TRUE(listsBlock(first));

    int target = first + 1 < int(blocks.size()) - 1 ? first + 1 : first - 1;
    const PlotBlock& t = blocks[size_t(target)];
    const int into = t.first + t.count / 2;
    drag({at(float(view().Marker1)), at(float(view().Marker1) + 1), at(float(into))});
    ASSERT_EQ(data.blockAt(view().Marker1), target);
    EXPECT_TRUE(listsBlock(target));
    EXPECT_EQ(text("List").toInt(), target);

    w<QPushButton>("MinSX")->click(); // M1 back in the first block: the listing stays
    ASSERT_EQ(data.blockAt(view().Marker1), first);
    EXPECT_TRUE(listsBlock(target));

    const int corner = int(blocks.size()) - 1;
    const PlotBlock& c = blocks[size_t(corner)];
    const float x1 = float(c.first + c.count / 4);
    drag({at(x1), at(x1), at(float(c.first + c.count / 2))}, Qt::ShiftModifier);
    EXPECT_EQ(view().ViewStart, float(c.first));
    EXPECT_TRUE(listsBlock(corner));
}

// The chart window and the print settings open over the main window, the block list beside
// the chart; all wholly on the screen.
TEST_F(ChartWindow, WindowsOpenOverTheMainWindowOnScreen) {
    form().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form()));
    open();
    auto* setup = RgWin->findChild<QAction*>(QStringLiteral("ActionPrintSetup"));
    ASSERT_NE(setup, nullptr);
    setup->trigger();
    const QRect screen = form().screen()->availableGeometry();
    const QRect main = form().frameGeometry();
    EXPECT_TRUE(screen.contains(RgList->frameGeometry()));
    EXPECT_FALSE(RgList->frameGeometry().contains(RgWin->frameGeometry().center()));
    for (QWidget* window : {static_cast<QWidget*>(RgWin), static_cast<QWidget*>(Graf)}) {
        SCOPED_TRACE(window->windowTitle().toStdString());
        ASSERT_TRUE(window->isVisible());
        const QRect frame = window->frameGeometry();
        if (frame.width() <= screen.width() && frame.height() <= screen.height()) {
            EXPECT_TRUE(screen.contains(frame));
        } else {
            EXPECT_TRUE(screen.contains(frame.topLeft()));
        }
        // Centred on the main window along each axis where the screen leaves room for it.
        if (main.center().x() - frame.width() / 2 >= screen.left() &&
            main.center().x() + frame.width() / 2 <= screen.right()) {
            EXPECT_LE(std::abs(frame.center().x() - main.center().x()), 2);
        }
        if (main.center().y() - frame.height() / 2 >= screen.top() &&
            main.center().y() + frame.height() / 2 <= screen.bottom()) {
            EXPECT_LE(std::abs(frame.center().y() - main.center().y()), 2);
        }
    }
}

// The block list opens beside the chart as the chart opens on a laptop's and on a desktop's
// screen, clear of it where there is room, else at the screen's right edge and never over the
// chart's centre; it marks the line of the sample under M1.
TEST_F(ChartWindow, BlockListOpensBesideTheChartAndMarksTheSampleUnderM1) {
    const QSize chartSize(1280, 690); // as the chart window opens
    const struct {
        const char* name;
        QRect area;
        bool centred; // else in the top left corner
    } screens[] = {
        {"1366x768", QRect(0, 0, 1366, 728), true},
        {"1920x1080", QRect(0, 0, 1920, 1040), true},
        {"1920x1080 with the chart at its corner", QRect(0, 0, 1920, 1040), false},
    };
    for (const auto& s : screens) {
        SCOPED_TRACE(s.name);
        RgWin->close();
        RgWin->listArea = [area = s.area] { return area; };
        RgWin->resize(chartSize);
        QRect at(QPoint(), chartSize);
        if (s.centred)
            at.moveCenter(s.area.center());
        RgWin->move(at.topLeft());
        RgWin->show();
        open();
        const QRect chart = RgWin->frameGeometry();
        const QRect list = RgList->frameGeometry();
        EXPECT_TRUE(s.area.contains(list))
            << list.x() << "," << list.y() << " " << list.width() << "x" << list.height();
        EXPECT_FALSE(list.contains(chart.center()));
        // Where it covers the chart, at the right edge of the screen.
        const int room = s.area.right() - chart.right();
        EXPECT_LE(list.intersected(chart).width(), std::max(list.width() - room, 0));
        if (!s.centred) {
            EXPECT_FALSE(list.intersects(chart));
        }
    }

    // The marked line holds the sample under M1, at a reset and as M1 moves in its block.
    const ChartData& data = RgWin->chartData();
    const auto marksM1 = [&] {
        const int m1 = view().Marker1;
        const int first = data.blocks()[size_t(data.blockAt(m1))].first;
        const int line = 1 + (m1 - first) / 10;
        EXPECT_EQ(RgList->markedLine(), line) << "M1 " << m1;
        const QString shown = RgList->text().section(QLatin1Char('\n'), line, line).trimmed();
        EXPECT_TRUE(shown.startsWith(data.timeLabel(first + (line - 1) * 10, true)))
            << shown.toStdString();
    };
    marksM1();
    const int m1 = view().Marker1;
    drag({at(float(m1)), at(float(m1) + 1), at(float(m1) + 40)});
    ASSERT_EQ(data.blockAt(view().Marker1), data.blockAt(m1));
    marksM1();
    // Into another block: its listing, and the line in it.
    const auto& blocks = data.blocks();
    ASSERT_GE(blocks.size(), 3u);
    const PlotBlock& next = blocks[size_t(data.blockAt(view().Marker1)) + 1];
    drag({at(float(view().Marker1)), at(float(view().Marker1) + 1),
          at(float(next.first + next.count / 2))});
    ASSERT_EQ(data.blockAt(view().Marker1), data.blockAt(next.first));
    marksM1();
}

TEST_F(ChartWindow, ShiftDragZoomsAndAPlainClickDoesNot) {
    open();
    const int n = view().SampleCount;
    drag({at(n * 0.6f), at(n * 0.6f), at(n * 0.7f), at(n * 0.9f)}, Qt::ShiftModifier);
    EXPECT_LT(view().ViewWidth, float(n));
    EXPECT_LE(view().ViewStart, n * 0.6f);
    EXPECT_NEAR(view().ViewEnd, n * 0.9f, n / 200.0f + 2);
    EXPECT_FALSE(view().SelectionVisible);
    w<QPushButton>("MinSX")->click();
    EXPECT_EQ(view().ViewEnd, float(n));
    QTest::mouseClick(RgWin->chart(), Qt::LeftButton, Qt::NoModifier, at(n * 0.3f));
    QTest::mouseClick(RgWin->chart(), Qt::LeftButton, Qt::ShiftModifier, at(n * 0.3f));
    EXPECT_EQ(view().ViewStart, 0.0f);
    EXPECT_EQ(view().ViewEnd, float(n));
}

TEST_F(ChartWindow, ButtonsZoomBothAxes) {
    open();
    const int n = view().SampleCount;
    w<QPushButton>("MaxSX")->click();
    EXPECT_EQ(view().ViewEnd, 10.0f);
    EXPECT_EQ(view().Marker1, 1);
    EXPECT_EQ(view().Marker2, 8);
    w<QPushButton>("MinSX")->click();
    EXPECT_EQ(view().ViewEnd, float(n));
    w<QPushButton>("BitBtnHZoomP")->click();
    EXPECT_FLOAT_EQ(view().ViewWidth, float(n - n / 10));
    w<QPushButton>("BitBtnHZoomM")->click();
    EXPECT_GT(view().ViewWidth, float(n - n / 10));
    w<QPushButton>("MaxSY")->click();
    EXPECT_EQ(view().ZoomStepY, 23);
    w<QPushButton>("BitBtnVZoomP")->click();
    EXPECT_EQ(view().ZoomStepY, 22);
    w<QPushButton>("BitBtnVZoomM")->click();
    EXPECT_EQ(view().ZoomStepY, 23);
    w<QPushButton>("MinSY")->click();
    EXPECT_EQ(view().ZoomStepY, 0);
    // "Выделить" stretches the span between the markers over the chart.
    view().Marker1 = 3000;
    view().Marker2 = 1000;
    w<QPushButton>("BitBtn5")->click();
    EXPECT_EQ(view().ViewStart, 1000.0f);
    EXPECT_EQ(view().ViewEnd, 3000.0f);
    EXPECT_EQ(view().Marker1, 1250);
    // "X" and Space reset everything.
    w<QPushButton>("BitBtn6")->click();
    EXPECT_EQ(view().ViewEnd, float(n));
    w<QPushButton>("BitBtn5")->click();
    showActive(RgWin);
    QTest::keyClick(RgWin, Qt::Key_Space);
    EXPECT_EQ(view().ViewStart, 0.0f);
    EXPECT_EQ(view().ViewEnd, float(n));
}

TEST_F(ChartWindow, ScrollBarsMoveTheView) {
    open();
    w<QPushButton>("BitBtnHZoomP")->click();
    auto* bar = w<QScrollBar>("ScrollBarX");
    bar->setValue(bar->maximum());
    EXPECT_FLOAT_EQ(view().ViewEnd, float(view().SampleCount));
    w<QPushButton>("MaxSY")->click();
    auto* barY = w<QScrollBar>("ScrollBarY");
    barY->setValue(0);
    EXPECT_FLOAT_EQ(view().ScrollFractionY, 0.99f);
    EXPECT_GT(view().LeftAxisMin, 90.0f);
}

TEST_F(ChartWindow, SecondsOptionRebuildsWithSecondLabels) {
    open();
    w<QPushButton>("BitBtnHZoomP")->click();
    auto* seconds = w<QCheckBox>("BlockSek");
    EXPECT_FALSE(seconds->isChecked());
    EXPECT_FALSE(RgWin->chart()->scene().seconds);
    seconds->click();
    EXPECT_TRUE(RgWin->chart()->scene().seconds);
    EXPECT_EQ(view().ViewStart, 0.0f); // rebuilt: the whole range again
    EXPECT_EQ(view().ViewEnd, float(view().SampleCount));
    seconds->click();
    EXPECT_FALSE(RgWin->chart()->scene().seconds);
}

// "Закрепить маркеры": the markers and their readouts stay on their samples through the
// wheel, the zoom buttons, a rectangle zoom, the scroll bar and "Секунды"; one out of view is
// drawn at the edge. Off, the same zoom moves them; another archive starts from the defaults.
TEST_F(ChartWindow, PinnedMarkersKeepTheirSamplesAndReadouts) {
    open();
    auto* pin = w<QCheckBox>("PinMarkers");
    ASSERT_NE(pin, nullptr);
    EXPECT_FALSE(pin->isChecked());
    EXPECT_FALSE(RgWin->chart()->scene().pinnedMarkers);
    drag({at(float(view().Marker1)), at(1000.0f), at(1003.0f)});
    drag({at(float(view().Marker2)), at(3500.0f), at(3503.0f)});
    const int m1 = view().Marker1, m2 = view().Marker2;
    ASSERT_NEAR(m1, 1003, 3);
    ASSERT_NEAR(m2, 3503, 3);
    const char* readouts[] = {"Mrk1vol", "Mrk1dat", "Mrk1tim", "Mrk2vol", "Mrk2dat", "Mrk2tim"};
    QStringList before;
    for (const char* label : readouts)
        before << text(label);

    pin->click();
    EXPECT_TRUE(RgWin->chart()->scene().pinnedMarkers);
    const auto stayed = [&](const char* step) {
        EXPECT_EQ(view().Marker1, m1) << step;
        EXPECT_EQ(view().Marker2, m2) << step;
        EXPECT_EQ(RgWin->chart()->scene().marker1, m1) << step;
        EXPECT_EQ(RgWin->chart()->scene().marker2, m2) << step;
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(text(readouts[i]), before[i]) << step << ' ' << readouts[i];
    };
    wheel(-120);
    stayed("wheel");
    wheel(-120, Qt::ControlModifier);
    stayed("ctrl wheel");
    w<QPushButton>("BitBtnHZoomP")->click();
    stayed("zoom in");
    w<QPushButton>("MaxSX")->click();
    stayed("largest scale");
    EXPECT_LT(view().ViewEnd, float(m1)); // both markers now lie beyond the right edge
    w<QPushButton>("MinSX")->click();
    drag({at(2000.0f), at(2000.0f), at(2600.0f), at(2600.0f)}, Qt::ShiftModifier);
    EXPECT_GT(view().ViewStart, float(m1)); // M1 left of the view, M2 right of it
    EXPECT_LT(view().ViewEnd, float(m2));
    stayed("rectangle zoom");
    auto* bar = w<QScrollBar>("ScrollBarX");
    bar->setValue(bar->maximum());
    stayed("scroll bar");
    w<QCheckBox>("BlockSek")->click();
    EXPECT_TRUE(RgWin->chart()->scene().seconds);
    stayed("seconds");

    pin->click();
    EXPECT_FALSE(RgWin->chart()->scene().pinnedMarkers);
    w<QPushButton>("BitBtnHZoomP")->click();
    EXPECT_NE(view().Marker1, m1);

    pin->click();
    open(); // another read: the pins do not carry over, the option does
    EXPECT_TRUE(pin->isChecked());
    EXPECT_EQ(view().Marker1, view().SampleCount / 8);
}

// "Между маркерами" follows the markers: the extremes are those of the readouts of every sample
// between them, found where the readouts find them; folding the group gives the plot its room.
TEST_F(ChartWindow, BetweenMarkersFollowsTheMarkers) {
    open();
    auto* group = w<QGroupBox>("BetweenMarkers");
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->title(), QStringLiteral("Между маркерами"));
    EXPECT_TRUE(group->isChecked());
    drag({at(float(view().Marker1)), at(1200.0f), at(1201.0f)});
    drag({at(float(view().Marker2)), at(1500.0f), at(1502.0f)});
    const int m1 = view().Marker1, m2 = view().Marker2;
    EXPECT_EQ(text("StatsSamples"), QString::number(m2 - m1 + 1));

    // Every readout between the markers, by the feed the marker readouts use.
    ChartFeed feed(objects.buffer);
    double low = 1e9, high = -1e9, sum = 0;
    QString lowTime, highTime, lowDate, unit;
    for (int i = m1; i <= m2; ++i) {
        feed.MarkerReadout(i, 1);
        const double v = feed.marker[0].value.toDouble();
        sum += v;
        unit = feed.marker[0].unit;
        if (v < low) {
            low = v;
            lowTime = feed.marker[0].time;
            lowDate = feed.marker[0].date;
        }
        if (v > high) {
            high = v;
            highTime = feed.marker[0].time;
        }
    }
    EXPECT_DOUBLE_EQ(text("StatsMinValue").toDouble(), low);
    EXPECT_DOUBLE_EQ(text("StatsMaxValue").toDouble(), high);
    EXPECT_EQ(text("StatsMinTime"), lowTime);
    EXPECT_EQ(text("StatsMinDate"), lowDate);
    EXPECT_EQ(text("StatsMaxTime"), highTime);
    EXPECT_EQ(text("StatsMinUnit"), unit);
    EXPECT_NEAR(text("StatsMean").toDouble(), sum / (m2 - m1 + 1), 0.01);

    const int plotHeight = RgWin->chart()->plotRect().height();
    group->setChecked(false);
    QTest::qWait(20);
    EXPECT_FALSE(w("BetweenMarkersBody")->isVisible());
    EXPECT_GT(RgWin->chart()->plotRect().height(), plotHeight);
}

// "Уставки" comes on with a configuration beside the archive: the lines on the chart and the
// time above each one between the markers; off, neither; an archive without one has nothing.
TEST_F(ChartWindow, SetpointsOfTheConfigurationBesideTheArchive) {
    bin = writeCelsiusArchive(dir.filePath("t.BIN"));
    ASSERT_FALSE(bin.isEmpty());
    ASSERT_TRUE(writeSetpointConfig(dir.filePath("t.cfg")));
    open();
    auto* show = w<QCheckBox>("ShowSetpoints");
    ASSERT_NE(show, nullptr);
    EXPECT_TRUE(show->isEnabled());
    EXPECT_TRUE(show->isChecked());
    const std::vector<ChartSetpoint>& drawn = RgWin->chart()->scene().setpoints;
    ASSERT_EQ(drawn.size(), 4u); // ПУ1 and Рег on each block
    EXPECT_TRUE(drawn[0].label.startsWith(QStringLiteral("ПУ1 50")));
    EXPECT_TRUE(drawn[0].label.endsWith(QStringLiteral(" °C")));

    // M1 at 50 % of the ramp and M2 on the flat run: above ПУ1 from the ramp's middle on.
    drag({at(float(view().Marker1)), at(300.0f), at(301.0f)});
    drag({at(float(view().Marker2)), at(700.0f), at(701.0f)});
    const int m1 = view().Marker1, m2 = view().Marker2;
    ASSERT_LT(m1, 600);
    ASSERT_GT(m2, 600);
    EXPECT_EQ(text("StatsAboveName0"), QStringLiteral("> ПУ1"));
    EXPECT_EQ(text("StatsAboveName1"), QStringLiteral("> Рег"));
    // Every sample from M1 on lies above 50.0 °C except at most the one at 50.0 itself.
    const int above = m2 - m1 + 1;
    const QString full = durationText(10LL * above), lessOne = durationText(10LL * (above - 1));
    EXPECT_TRUE(text("StatsAbove0") == full || text("StatsAbove0") == lessOne)
        << text("StatsAbove0").toStdString();

    show->click();
    EXPECT_TRUE(RgWin->chart()->scene().setpoints.empty());
    EXPECT_EQ(RgWin->findChild<QLabel*>(QStringLiteral("StatsAbove0")), nullptr);

    bin = writeCelsiusArchive(dir.filePath("u.BIN"));
    open();
    EXPECT_FALSE(show->isEnabled());
    EXPECT_FALSE(show->isChecked());
    EXPECT_TRUE(RgWin->chart()->scene().setpoints.empty());
}

// "…" beside "Уставки" takes a configuration picked by hand for an archive that has none beside
// it. A file that is no configuration is reported and leaves the setpoints shown; a cancelled
// dialog changes nothing.
TEST_F(ChartWindow, PickedConfigurationGivesTheSetpoints) {
    bin = writeCelsiusArchive(dir.filePath("t.BIN"));
    ASSERT_FALSE(bin.isEmpty());
    ASSERT_TRUE(writeSetpointConfig(dir.filePath("elsewhere.cfg")));
    {
        QFile shorter(dir.filePath("short.cfg"));
        ASSERT_TRUE(shorter.open(QIODevice::WriteOnly));
        ASSERT_EQ(shorter.write(QByteArray(1000, '\0')), 1000);
    }
    ASSERT_TRUE(QDir().mkpath(dir.filePath("folder.cfg")));
    open();
    auto* show = w<QCheckBox>("ShowSetpoints");
    auto* pick = w<QToolButton>("PickSetpointsConfig");
    ASSERT_TRUE(show && pick);
    EXPECT_EQ(pick->toolTip(), QStringLiteral("Выбрать файл конфигурации…"));
    EXPECT_FALSE(show->isEnabled());

    dialogs.clear();
    dialogs.answerPath(dir.filePath("elsewhere.cfg"));
    pick->click();
    EXPECT_TRUE(dialogs.messages().isEmpty()) << dialogs.messages().join('\n').toStdString();
    EXPECT_TRUE(show->isEnabled());
    EXPECT_TRUE(show->isChecked());
    EXPECT_EQ(RgWin->chart()->scene().setpoints.size(), 4u); // ПУ1 and Рег on each block

    for (const char* bad : {"short.cfg", "folder.cfg", ""}) {
        SCOPED_TRACE(bad);
        dialogs.clear();
        if (*bad)
            dialogs.answerPath(dir.filePath(QString::fromLatin1(bad))); // else: cancelled
        pick->click();
        ASSERT_EQ(dialogs.messages().size(), *bad ? 1 : 0);
        if (*bad) {
            EXPECT_TRUE(dialogs.messages()[0].contains(bad)) << dialogs.messages()[0].toStdString();
        }
        EXPECT_TRUE(show->isEnabled());
        EXPECT_TRUE(show->isChecked());
        EXPECT_EQ(RgWin->chart()->scene().setpoints.size(), 4u);
    }
}

// The marker tags carry the readouts' value and unit; the blocks of another range than the
// axis's block are tinted with their own; an archive whose clock went back has its findings
// above the listing and a mark where the clock went back.
TEST_F(ChartWindow, TagsTintsAndTheArchiveCheck) {
    std::vector<sim::ArchiveBlock> blocks(3);
    for (sim::ArchiveBlock& b : blocks) {
        b.period = 10;
        b.sensorType = 11;
        b.rangeMin = 0;
        b.rangeMax = 1000;
        b.samples.assign(300, 31000);
    }
    blocks[0].start = sim::ArchiveTime{std::chrono::hours(24 * 18000)};
    blocks[1].start = blocks[0].end() + std::chrono::seconds(10);
    blocks[1].rangeMax = 500;
    // The clock set back by an hour before the third block.
    blocks[2].start = blocks[1].end() - std::chrono::hours(1);
    bin = writeArchiveBlocks(dir.filePath("c.BIN"), std::move(blocks));
    ASSERT_FALSE(bin.isEmpty());
    open();
    const ChartScene& scene = RgWin->chart()->scene();
    EXPECT_EQ(scene.marker1Tag, text("Mrk1vol").trimmed() + u' ' + text("UnitM1").trimmed());
    EXPECT_EQ(scene.marker2Tag, text("Mrk2vol").trimmed() + u' ' + text("UnitM2").trimmed());
    ASSERT_EQ(scene.tints.size(), 1u);
    EXPECT_EQ(scene.tints[0].first, 300);
    EXPECT_EQ(scene.tints[0].count, 300);
    EXPECT_TRUE(scene.tints[0].label.startsWith(QStringLiteral("°C 0")));
    EXPECT_EQ(scene.clockBackMarks, std::vector<int>{600});
    EXPECT_TRUE(RgList->findings().contains(QStringLiteral("Часы переведены назад: блок 3")))
        << RgList->findings().toStdString();
    EXPECT_TRUE(RgList->findChild<QWidget*>(QStringLiteral("ArchiveFindings"))->isVisible());

    // M1 dragged onto the middle block: the axis is drawn for it, the others are tinted.
    drag({at(float(view().Marker1)), at(450.0f), at(451.0f)});
    ASSERT_EQ(scene.tints.size(), 2u);
    EXPECT_EQ(scene.tints[0].first, 0);
    EXPECT_EQ(scene.tints[1].first, 600);
    EXPECT_EQ(scene.marker1Tag, text("Mrk1vol").trimmed() + u' ' + text("UnitM1").trimmed());

    // A clean archive: no findings, no marks.
    bin = writeCelsiusArchive(dir.filePath("clean.BIN"));
    open();
    EXPECT_TRUE(RgWin->chart()->scene().clockBackMarks.empty());
    EXPECT_TRUE(RgList->findings().isEmpty());
    EXPECT_FALSE(RgList->findChild<QWidget*>(QStringLiteral("ArchiveFindings"))->isVisible());
}

TEST_F(ChartWindow, MarkOptionsHideOnlyTheirMarks) {
    open();
    w<QCheckBox>("BlockBndP")->click();
    EXPECT_FALSE(RgWin->chart()->scene().showParameterMarks);
    EXPECT_TRUE(RgWin->chart()->scene().showGapMarks);
    w<QCheckBox>("BlockBndT")->click();
    EXPECT_FALSE(RgWin->chart()->scene().showGapMarks);
    EXPECT_EQ(RgWin->chartData().sampleCount(), view().SampleCount);
}

TEST_F(ChartWindow, ExitHidesTheWindowAndTheList) {
    open();
    w<QPushButton>("BitBtn1")->click();
    EXPECT_FALSE(RgWin->isVisible());
    EXPECT_FALSE(RgList->isVisible());
    // The window's own close box does the same.
    open();
    EXPECT_TRUE(RgList->isVisible());
    RgWin->close();
    EXPECT_FALSE(RgList->isVisible());
}

TEST_F(ChartWindow, EmptyArchiveStillOpensAndIsReported) {
    QFile empty(dir.filePath("empty.BIN"));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    dialogs.answerPath(empty.fileName());
    w<QPushButton>("Read_Arch_BitBtn12")->click();
    EXPECT_TRUE(RgWin->isVisible());
    EXPECT_EQ(view().SampleCount, 1);
    EXPECT_TRUE(logLines().contains(QString::fromUtf8("Архив пуст!!")));
    EXPECT_TRUE(RgWin->chart()->scene().empty);
}

TEST_F(ChartWindow, GraphCommandReportsAnEmptyArchiveOnce) {
    objects.buffer.Clear();
    form().findChild<QPushButton*>("BitBtn_Grafik")->click();
    EXPECT_TRUE(RgWin->isVisible());
    EXPECT_EQ(logLines().count(QString::fromUtf8("Архив пуст!!")), 1);
}

TEST_F(ChartWindow, CommandLineFileOpensInTheChart) {
    EXPECT_FALSE(openArchiveArgument(*windows, {"tars45-config"}));
    EXPECT_FALSE(openArchiveArgument(*windows, {"tars45-config", "-platform"}));
    EXPECT_FALSE(RgWin->isVisible());
    EXPECT_FALSE(openArchiveArgument(*windows, {"tars45-config", dir.filePath("none.BIN")}));
    EXPECT_FALSE(RgWin->isVisible());
    EXPECT_TRUE(openArchiveArgument(*windows, {"tars45-config", bin}));
    EXPECT_TRUE(RgWin->isVisible());
    EXPECT_EQ(view().SampleCount, 5000);
}

TEST_F(ChartWindow, SaveTextWritesTheExport) {
    open();
    const QString out = dir.filePath("a.txt");
    dialogs.answerPath(out);
    w<QPushButton>("Save_Text_BitBtn13")->click();
    EXPECT_TRUE(QFile::exists(out));
    EXPECT_GT(QFileInfo(out).size(), 1000);
    EXPECT_TRUE(dialogs.messages().isEmpty());
}

TEST_F(ChartWindow, ClocksShowTheCurrentTimeInBothWindows) {
    RgWin->Timer1Timer();
    const QRegularExpression clock("^\\d\\d-\\d\\d-\\d{4}   \\d\\d:\\d\\d:\\d\\d$");
    EXPECT_TRUE(clock.match(text("RealTime")).hasMatch()) << text("RealTime").toStdString();
    EXPECT_EQ(child<QLabel>("RealTime")->text(), text("RealTime"));
    EXPECT_TRUE(RgWin->Timer1->isActive());
    EXPECT_EQ(RgWin->Timer1->interval(), 1000);
}

TEST_F(ChartWindow, ServicePatternIsASine) {
    RgWin->setServicePanelVisible(true);
    w<QPushButton>("BitBtnSin")->click();
    EXPECT_EQ(RgWin->chartData().sampleCount(), 10001);
}

// Widened while scrolled to the end, the bar's thumb stays at the end, and a one-pixel nudge of
// it moves the view by about one pixel's worth of samples, not to somewhere far earlier.
TEST_F(ChartWindow, WideningAtTheEndKeepsTheThumbAtTheEndAndANudgeIsSmall) {
    open();
    RgWin->resize(900, 600);
    QTest::qWait(20);
    for (int i = 0; i < 6; ++i)
        w<QPushButton>("BitBtnHZoomP")->click();
    auto* bar = w<QScrollBar>("ScrollBarX");
    bar->setValue(bar->maximum());
    const int before = bar->width();
    RgWin->resize(1200, 600);
    QTest::qWait(20);
    ASSERT_GT(bar->width(), before);
    const int n = view().SampleCount;
    ASSERT_FLOAT_EQ(view().ViewEnd, float(n));
    EXPECT_EQ(bar->value(), bar->maximum());
    ASSERT_GT(bar->maximum(), 0);
    const float start = view().ViewStart;
    const float perPixel = (float(n) - view().ViewWidth) / float(bar->maximum());
    bar->setValue(bar->value() - 1);
    EXPECT_NEAR(view().ViewStart, start - perPixel, 0.5f * perPixel);
}

} // namespace
