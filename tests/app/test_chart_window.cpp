// The chart window driven as a user drives it: a stored archive from the simulator opened with
// "Чтение Архива", the wheel, a marker drag, a Shift-drag, "Выделить", "Секунды" and the rest
// of its controls.
#include "AppFixture.h"
#include "ChartWidget.h"
#include "Rglst.h"
#include "Rgmon.h"
#include "Rgprn.h"
#include "SimArchiveFile.h"

#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>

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
