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
#include <QPushButton>
#include <QTemporaryDir>

namespace {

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

} // namespace
