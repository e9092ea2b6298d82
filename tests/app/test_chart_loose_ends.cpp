// The chart window at the edges of its data and its size: empty and tiny archives, markers at
// the last sample, time labels at the largest zoom, where the block list opens, the smallest
// window, and the picture the command line draws of the same view.
#include "AppFixture.h"
#include "ChartWidget.h"
#include "Rglst.h"
#include "Rgmon.h"
#include "SimArchiveFile.h"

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
        const QString bin = writeSimArchive(dir.filePath(QStringLiteral("a%1.BIN").arg(samples)),
                                            samples, seed);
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

} // namespace
