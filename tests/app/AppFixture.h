// The program's objects and windows as main() builds them, with scripted dialogs.
#pragma once

#include "AppObjects.h"
#include "ArchiveDownloadPanel.h"
#include "ArchivePanel.h"
#include "ConnectionPanel.h"
#include "LiveMonitor.h"
#include "RgForm.h"
#include "Rgabout.h"
#include "Rglst.h"
#include "Rgmon.h"
#include "Rgprn.h"
#include "Rgsim.h"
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
    void TearDown() override {
        windows.reset();
        RgWin = nullptr;
        PAbout = nullptr;
        RgList = nullptr;
        Sim = nullptr;
        Graf = nullptr;
    }

    void createWindows(TRgForm::Clock clock = {}) {
        windows.reset();
        windows = std::make_unique<AppWindows>(objects, dialogs, std::move(clock));
        RgWin = windows->RgWin.get();
        PAbout = windows->PAbout.get();
        RgList = windows->RgList.get();
        Sim = windows->Sim.get();
        Graf = windows->Graf.get();
    }

    TRgForm& form() { return *windows->RgForm; }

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
    // The windows besides the main one, by their names.
    TRgWin* RgWin = nullptr;
    TPAbout* PAbout = nullptr;
    TRgList* RgList = nullptr;
    TSim* Sim = nullptr;
    TGraf* Graf = nullptr;
};
