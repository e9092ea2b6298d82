// Test runner with the application object the windows need.
#include <QApplication>
#include <QTemporaryDir>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Every test has a per-user configuration folder of its own, made before its fixture: no test
// sees the user's remembered settings or those another test left.
class FreshConfigHome : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override {
        dir_ = std::make_unique<QTemporaryDir>();
        qputenv("XDG_CONFIG_HOME", dir_->path().toLocal8Bit());
    }
    void OnTestEnd(const ::testing::TestInfo&) override { dir_.reset(); }

    std::unique_ptr<QTemporaryDir> dir_;
};

} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS(); // test discovery: no windows, no platform needed
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen"); // also when started by hand
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshConfigHome);
    QApplication app(argc, argv);
#if defined(__SANITIZE_THREAD__)
    // Qt splits large image work over its pooled threads and joins them through its own futex
    // semaphores, which the thread checker cannot see: one pooled thread keeps Qt's
    // internals from racing with each other in its reports.
    QThreadPool::globalInstance()->setMaxThreadCount(1);
#endif
    return RUN_ALL_TESTS();
}
