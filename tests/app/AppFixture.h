// The program's objects and windows as main() builds them, with scripted dialogs.
#pragma once

#include "AppObjects.h"
#include "RgForm.h"
#include "ScriptedDialogs.h"
#include "Startup.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

class AppFixture : public ::testing::Test {
public:
    void SetUp() override { createWindows(); }
    void TearDown() override { windows.reset(); }

    void createWindows(TRgForm::Clock clock = {}) {
        windows.reset();
        windows = std::make_unique<AppWindows>(objects, dialogs, std::move(clock));
    }

    TRgForm& form() { return *windows->form; }

    // A named child of the main window; fails the test when missing.
    template <class T = QWidget> T* child(const char* name) {
        T* found = form().findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    QStringList logLines() {
        return child<QPlainTextEdit>("InforF")->toPlainText().split(QLatin1Char('\n'),
                                                                    Qt::SkipEmptyParts);
    }

    // Shows the main window and makes it the active one, as hot keys need.
    void showActive(QWidget* w) {
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
        w->activateWindow();
        QApplication::setActiveWindow(w);
        ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    }

    AppObjects objects;
    ScriptedDialogs dialogs;
    std::unique_ptr<AppWindows> windows;
};
