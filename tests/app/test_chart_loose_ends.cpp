// The chart window at the edges of its data and its size: empty and tiny archives, markers at
// the last sample, time labels at the largest zoom, where the block list opens, the smallest
// window, and the picture the command line draws of the same view.
#include "AppFixture.h"
#include "ChartWidget.h"
#include "Rglst.h"
#include "Rgmon.h"
#include "SimArchiveFile.h"

#include <QFile>
#include <QLabel>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>

namespace {

// The leftmost column of the plot's frame on the middle row of a chart picture.
int firstFrameColumn(const QImage& image) {
    const int y = image.height() / 2;
    for (int x = 0; x < image.width(); ++x)
        if (image.pixelColor(x, y) == QColor(96, 96, 96))
            return x + 1; // the frame stands one pixel left of the plot
    return -1;
}

class ChartLooseEnds : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        ASSERT_TRUE(dir.isValid());
    }

    template <class T = QWidget> T* w(const char* name) {
        T* found = RgWin->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QString text(const char* label) { return w<QLabel>(label)->text(); }
    ChartView& view() { return RgWin->view(); }

    // A stored archive of `samples` samples, opened with the window's own command.
    void open(int samples, uint32_t seed = 7) {
        const QString bin =
            writeSimArchive(dir.filePath(QStringLiteral("a%1.BIN").arg(samples)), samples, seed);
        ASSERT_FALSE(bin.isEmpty());
        dialogs.answerPath(bin);
        w<QPushButton>("Read_Arch_BitBtn12")->click();
        ASSERT_TRUE(RgWin->isVisible());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(RgWin));
    }

    void drag(const QList<QPoint>& path) {
        ChartWidget* chart = RgWin->chart();
        QTest::mousePress(chart, Qt::LeftButton, Qt::NoModifier, path.first());
        for (const QPoint& p : path) {
            QMouseEvent move(QEvent::MouseMove, p, chart->mapToGlobal(p), Qt::NoButton,
                             Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(chart, &move);
        }
        QTest::mouseRelease(chart, Qt::LeftButton, Qt::NoModifier, path.last());
    }

    QTemporaryDir dir;
};

TEST_F(ChartLooseEnds, MeasureButtonCarriesItsHint) {
    EXPECT_EQ(child<QPushButton>("BitBtn_Sim")->toolTip(),
              QString::fromUtf8("Окно измеренных значений"));
}

// A load that yields no samples leaves nothing of the archive shown before: no readouts, no
// value axis title, no listing.
TEST_F(ChartLooseEnds, ALoadWithoutSamplesClearsTheReadoutsAndTheList) {
    const struct {
        const char* name;
        QByteArray bytes;
    } files[] = {
        {"empty", {}},
        {"unreadable", QByteArray(700, '\x5a')},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        open(5000);
        ASSERT_FALSE(text("Mrk1vol").trimmed().isEmpty());
        ASSERT_FALSE(RgList->text().isEmpty());
        const QString path = dir.filePath(QString::fromLatin1(f.name) + ".BIN");
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(f.bytes);
        file.close();
        dialogs.answerPath(path);
        w<QPushButton>("Read_Arch_BitBtn12")->click();
        ASSERT_TRUE(RgWin->chart()->scene().empty);
        for (const char* label : {"Mrk1vol", "Mrk1dat", "Mrk1tim", "UnitM1", "Mrk2vol", "Mrk2dat",
                                  "Mrk2tim", "UnitM2", "m_Sub", "v_Sub", "m_Spd", "UnitD", "UnitS"})
            EXPECT_TRUE(text(label).trimmed().isEmpty())
                << label << " " << text(label).toStdString();
        EXPECT_TRUE(RgWin->chart()->scene().valueTitle.trimmed().isEmpty());
        EXPECT_TRUE(RgList->text().isEmpty());
        EXPECT_EQ(text("List"), QStringLiteral("0"));
        EXPECT_EQ(text("NUnits"), QStringLiteral("0"));
    }
}

// Markers stay on samples: a drag to the right edge of the plot or "Макс" on an archive of
// fewer than ten samples puts M2 on the last sample, and its readout is that sample's.
TEST_F(ChartLooseEnds, MarkersStayOnRealSamples) {
    const struct {
        const char* name;
        int samples;
        bool dragToEnd; // else "Макс"
    } cases[] = {
        {"drag to the right edge", 5000, true},
        {"Макс on seven samples", 7, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        open(c.samples);
        if (c.dragToEnd) {
            const QRect plot = RgWin->chart()->plotRect();
            const int m2 = qRound(plot.left() + (view().Marker2 - view().ViewStart) /
                                                    (view().ViewEnd - view().ViewStart) *
                                                    float(plot.width() - 1));
            const int y = plot.center().y();
            drag({QPoint(m2, y), QPoint(m2 + 1, y), QPoint(plot.right(), y)});
        } else {
            w<QPushButton>("MaxSX")->click();
        }
        EXPECT_EQ(view().Marker2, c.samples - 1);
        EXPECT_LE(view().Marker1, c.samples - 1);
        ChartFeed feed(objects.buffer);
        feed.MarkerReadout(c.samples - 1, 2);
        EXPECT_EQ(text("Mrk2dat"), feed.marker[1].time);
        EXPECT_EQ(text("Mrk2vol"), feed.marker[1].value);
    }
}

// Time labels stand at least twenty samples apart, and no label repeats its neighbour, from
// the largest zoom to the whole archive.
TEST_F(ChartLooseEnds, TimeLabelsStandApartAndDiffer) {
    open(5000);
    const struct {
        float start, end;
    } views[] = {{0, 10}, {100, 110}, {1000, 1060}, {2000, 2400}, {0, 5000}};
    for (const auto& v : views) {
        SCOPED_TRACE(QStringLiteral("%1..%2").arg(v.start).arg(v.end).toStdString());
        RgWin->SetView(v.start, v.end);
        RgWin->chart()->grab(); // a paint draws the labels
        const auto& labels = RgWin->chart()->timeLabels();
        EXPECT_LE(labels.size(), 1 + static_cast<size_t>((v.end - v.start) / 20));
        for (size_t i = 1; i < labels.size(); ++i) {
            EXPECT_GE(labels[i].index - labels[i - 1].index, 20) << i;
            EXPECT_NE(labels[i].text, labels[i - 1].text) << i;
        }
    }
}

// The one sample of a one-sample archive is seen beside the axis and the markers on its
// column, not only under them.
TEST_F(ChartLooseEnds, OneSampleIsDrawnWhereItIsSeen) {
    open(1);
    ASSERT_EQ(RgWin->chartData().sampleCount(), 1);
    const QImage image = RgWin->chart()->grab().toImage();
    const QRect plot = RgWin->chart()->plotRect();
    int seen = 0;
    for (int y = plot.top(); y <= plot.bottom(); ++y)
        for (int x = plot.left() + 4; x <= plot.right(); ++x)
            seen += image.pixelColor(x, y) == ChartColors::Data;
    EXPECT_GE(seen, 3);
}

// At its smallest the window stays readable: every readout box lies inside it and holds its
// whole text, and the time axis' labels stay above the scroll bar under the chart.
TEST_F(ChartLooseEnds, SmallestWindowKeepsEveryReadoutAndTheAxisLabels) {
    open(5000);
    RgWin->resize(RgWin->minimumSize());
    QTest::qWait(20);
    ASSERT_EQ(RgWin->size(), QSize(640, 360));
    for (const char* name :
         {"StartDate", "StartTime", "StopDate", "StopTime", "Mrk1vol", "UnitM1", "Mrk1tim",
          "Mrk1dat", "Mrk2vol", "UnitM2", "Mrk2tim", "Mrk2dat", "m_Sub", "v_Sub", "UnitD", "m_Spd",
          "UnitS", "RealTime", "ChartStatus"}) {
        SCOPED_TRACE(name);
        auto* box = w<QLabel>(name);
        ASSERT_NE(box, nullptr);
        ASSERT_TRUE(box->isVisible());
        const QRect inWindow(box->mapTo(RgWin, QPoint()), box->size());
        EXPECT_TRUE(RgWin->rect().contains(inWindow))
            << inWindow.x() << "," << inWindow.y() << " " << inWindow.width() << "x"
            << inWindow.height();
        if (QLatin1String(name) == QLatin1String("ChartStatus"))
            continue; // cuts a long path by design; its tooltip holds it whole
        EXPECT_LE(box->fontMetrics().horizontalAdvance(box->text()), box->contentsRect().width())
            << box->text().toStdString();
        EXPECT_GE(box->contentsRect().height(), box->fontMetrics().height());
    }
    ChartWidget* chart = RgWin->chart();
    const QRect plot = chart->plotRect();
    const int labels = 2 * QFontMetrics(ChartRenderer::labelFont()).height();
    const QRect axis(chart->mapTo(RgWin, QPoint(plot.left(), plot.bottom() + 1)),
                     QSize(plot.width(), labels));
    auto* bar = w("ScrollBarX");
    const QRect barRect(bar->mapTo(RgWin, QPoint()), bar->size());
    EXPECT_FALSE(axis.intersects(barRect))
        << axis.bottom() << " vs " << barRect.top() << " chart h " << chart->height() << " plot "
        << plot.top() << "+" << plot.height();
    EXPECT_LE(plot.bottom() + 1 + labels, chart->height());
    EXPECT_GE(plot.height(), 40) << "a plot to read";
}

// "archive chart" draws what the window draws after opening the same archive at that size.
TEST_F(ChartLooseEnds, CommandLineChartIsTheWindowsPicture) {
    open(5000);
    const QString bin = dir.filePath(QStringLiteral("a5000.BIN"));
    const QSize size = RgWin->chart()->size();
    const QString png = dir.filePath(QStringLiteral("c.png"));
    QProcess cli;
    cli.start(QStringLiteral(TARS45_CLI_EXE),
              {"archive", "chart", bin, "--out", png, "--size",
               QStringLiteral("%1x%2").arg(size.width()).arg(size.height())});
    ASSERT_TRUE(cli.waitForFinished(30000));
    ASSERT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();
    const QImage drawn = QImage(png).convertToFormat(QImage::Format_RGB32);
    QImage window(size, QImage::Format_RGB32);
    window.fill(Qt::white);
    QPainter painter(&window);
    RgWin->chart()->render(painter, window.rect());
    painter.end();
    ASSERT_EQ(drawn.size(), window.size());
    EXPECT_EQ(ChartRenderer::layout(window.rect(), RgWin->chart()->scene()).plot.left(),
              firstFrameColumn(drawn));
    EXPECT_TRUE(drawn == window);
}

} // namespace
