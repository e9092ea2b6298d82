// Every save dialog of the program, opened by its own control with Qt's real file dialog: it
// opens in a folder that exists, the name it offers is taken as offered (not resolved against
// the folder used last), the file lands there, and a cancelled dialog leaves no folder behind.
#include "AppObjects.h"
#include "ArchiveDownloadPanel.h"
#include "Dialogs.h"
#include "Folders.h"
#include "ProgramMemory.h"
#include "ProgramTransfer.h"
#include "RgForm.h"
#include "Rgmon.h"
#include "SimArchiveFile.h"
#include "Startup.h"

#include <QAction>
#include <QApplication>
#include <QDirIterator>
#include <QFileDialog>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

// What a save dialog showed and what it gave back.
struct Shown {
    bool seen = false;
    QString folder; // the folder the dialog showed
    QString chosen; // the path it returned on accepting, as the caller gets it
    QStringList messages;
};

class SaveDialogs : public ::testing::Test {
public:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(inputs.isValid());
        ASSERT_TRUE(QDir(inputs.path()).mkdir(QStringLiteral("elsewhere")));
        windows = std::make_unique<AppWindows>(objects, dialogs);
        objects.folders = Folders::fromWorkingDirectory(dir.path());
        const QString bin = writeSimArchive(inputs.filePath(QStringLiteral("a.BIN")), 3000, 5);
        ASSERT_FALSE(bin.isEmpty());
        ASSERT_TRUE(windows->RgWin->OpenArchiveFile(bin));
        // One program of one step and the closing header.
        using namespace sim::program;
        QByteArray programs;
        for (uint32_t w : {header(1), title(1, 90), step(Setpoint, 100), header(0)})
            for (int b = 0; b < 4; ++b)
                programs.append(static_cast<char>(w >> (8 * b)));
        ProgramTransfer::loadBytes(objects.buffer, programs);
    }
    void TearDown() override { windows.reset(); }

    // Saves a file in another folder first, so that "the folder used last" is not the one
    // the next dialog should open in.
    void useAnotherFolderLast() {
        const QString other = inputs.filePath(QStringLiteral("elsewhere/other.txt"));
        QString chosen;
        answer([&] { chosen = dialogs.saveFile(nullptr, QString(), other, "*.txt", "txt"); }, true,
               QString());
        ASSERT_EQ(chosen, other);
    }

    // Runs `start`; the file dialog it opens is accepted (typing `typed` when it offers no
    // name) or cancelled; a question gets No; message boxes are recorded and closed.
    Shown answer(const std::function<void()>& start, bool accept, const QString& typed) {
        Shown shown;
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
                shown.seen = true;
                shown.folder = dialog->directory().absolutePath();
                if (!accept) {
                    dialog->reject();
                    return;
                }
                auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                if (edit && edit->text().isEmpty())
                    edit->setText(typed);
                QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);
            } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                if (box->icon() == QMessageBox::Question) {
                    box->button(QMessageBox::No)->click();
                } else {
                    shown.messages.append(box->text());
                    box->accept();
                }
            }
        });
        poll.start();
        start();
        poll.stop();
        return shown;
    }

    // Every file and folder under `root`, relative to it.
    static QStringList entriesUnder(const QString& root) {
        QStringList found;
        QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            found.append(QDir(root).relativeFilePath(it.next()));
        found.sort();
        return found;
    }

    static QStringList newEntries(const QString& root, const QStringList& before) {
        QStringList added = entriesUnder(root);
        added.removeIf([&](const QString& e) { return before.contains(e); });
        return added;
    }
    // Takes the entries away again, files before their folders.
    static void removeEntries(const QString& root, QStringList entries) {
        std::sort(entries.begin(), entries.end(),
                  [](const QString& a, const QString& b) { return a.size() > b.size(); });
        for (const QString& e : entries)
            if (!QDir(root).remove(e))
                QDir(root).rmdir(e);
    }

    QPushButton* button(QWidget* window, const char* name) {
        auto* b = window->findChild<QPushButton*>(QString::fromLatin1(name));
        EXPECT_NE(b, nullptr) << name;
        return b;
    }
    QAction* action(QWidget* window, const char* name) {
        auto* a = window->findChild<QAction*>(QString::fromLatin1(name));
        EXPECT_NE(a, nullptr) << name;
        return a;
    }

    // One save dialog: how it is opened, the name typed when it offers none, and where the
    // file should land: under the archive or program folder (`offered`), else in the folder
    // used last, matching `where`.
    struct Case {
        const char* name;
        std::function<void(SaveDialogs&)> start;
        const char* typed;
        bool offered;
        QString where;
        bool needsNoPrinter = false;
    };
    static std::vector<Case> cases() {
        const auto form = [](SaveDialogs& f) -> QWidget& { return *f.windows->RgForm; };
        const auto chart = [](SaveDialogs& f) -> QWidget& { return *f.windows->RgWin; };
        const QString stamp = QStringLiteral("\\d{6}-\\d{6}");
        const QString perDay = QStringLiteral("\\d\\d-\\d\\d-\\d{4}/\\d\\d-\\d\\d-\\d\\d\\.txt");
        return {
            {"program file", [=](SaveDialogs& f) { f.button(&form(f), "ButtonClosePrg")->click(); },
             "", true, QStringLiteral("Prog/Prog000\\.bin")},
            {"configuration file",
             [=](SaveDialogs& f) { f.action(&form(f), "SaveTuneAs1")->trigger(); }, "conf", false,
             QStringLiteral("conf\\.bin")},
            {"configuration text dump",
             [=](SaveDialogs& f) { f.action(&form(f), "SaveAsTxt")->trigger(); }, "dump", false,
             QStringLiteral("dump\\.txt")},
            {"archive text export",
             [=](SaveDialogs& f) { f.windows->RgForm->download().ArcToTxtClick(); }, "", true,
             perDay},
            {"chart text export",
             [=](SaveDialogs& f) { f.button(&chart(f), "Save_Text_BitBtn13")->click(); }, "", true,
             perDay},
            {"chart picture",
             [=](SaveDialogs& f) { f.action(&chart(f), "ActionSavePicture")->trigger(); }, "", true,
             stamp + "\\.png"},
            {"chart CSV", [=](SaveDialogs& f) { f.action(&chart(f), "ActionSaveCsv")->trigger(); },
             "", true, stamp + "\\.csv"},
            {"chart print into a PDF",
             [=](SaveDialogs& f) { f.button(&chart(f), "Graf_Print_BitBtn3")->click(); }, "", true,
             stamp + "\\.pdf", true},
        };
    }

    AppObjects objects;
    QtDialogs dialogs;
    std::unique_ptr<AppWindows> windows;
    QTemporaryDir dir;    // the archive folder; the program folder is its "Prog"
    QTemporaryDir inputs; // the archive file shown and the folder used last
};

TEST_F(SaveDialogs, OpenInAnExistingFolderAndWriteWhereChosen) {
    const bool printer = !QPrinterInfo::defaultPrinter().isNull();
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        if (c.needsNoPrinter && printer)
            continue; // the page goes to the printer without a dialog
        useAnotherFolderLast();
        const QString last = inputs.filePath(QStringLiteral("elsewhere"));
        const QStringList before = entriesUnder(c.offered ? dir.path() : last);
        const Shown shown = answer([&] { c.start(*this); }, true, QString::fromUtf8(c.typed));
        EXPECT_TRUE(shown.seen);
        EXPECT_TRUE(QFileInfo(shown.folder).isDir()) << shown.folder.toStdString();
        if (c.offered) { // not the folder used last
            EXPECT_TRUE(shown.folder.startsWith(dir.path())) << shown.folder.toStdString();
        }
        EXPECT_TRUE(shown.messages.isEmpty()) << shown.messages.join('\n').toStdString();
        // One file is new, where the dialog said.
        const QString root = c.offered ? dir.path() : last;
        const QStringList added = newEntries(root, before);
        QStringList files = added;
        files.removeIf([&](const QString& e) { return !QFileInfo(root + u'/' + e).isFile(); });
        QHash<QString, qint64> sizes;
        for (const QString& f : files)
            sizes.insert(f, QFileInfo(root + u'/' + f).size());
        removeEntries(root, added);
        if (files.size() != 1) {
            ADD_FAILURE() << "new: " << added.join(' ').toStdString();
            continue;
        }
        EXPECT_EQ(files.size(), 1) << added.join(' ').toStdString();
        EXPECT_TRUE(QRegularExpression(QRegularExpression::anchoredPattern(c.where))
                        .match(files[0])
                        .hasMatch())
            << files[0].toStdString();
        EXPECT_GT(sizes.value(files[0]), 0);
    }
}

TEST_F(SaveDialogs, CancelledLeaveNoNewFolderOrFile) {
    const bool printer = !QPrinterInfo::defaultPrinter().isNull();
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        if (c.needsNoPrinter && printer)
            continue;
        const QStringList archive = entriesUnder(dir.path());
        const QStringList others = entriesUnder(inputs.path());
        const Shown shown = answer([&] { c.start(*this); }, false, QString());
        EXPECT_TRUE(shown.seen);
        EXPECT_TRUE(shown.messages.isEmpty()) << shown.messages.join('\n').toStdString();
        EXPECT_EQ(entriesUnder(dir.path()), archive);
        EXPECT_EQ(entriesUnder(inputs.path()), others);
    }
}

// The window shows numbers with the Russian comma, but the files it writes keep a point, so
// that they read the same on every machine.
TEST_F(SaveDialogs, WrittenFilesKeepADecimalPointUnderTheRussianLocale) {
    struct RussianDefault {
        RussianDefault() { QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia)); }
        ~RussianDefault() { QLocale::setDefault(QLocale::system()); }
    } russian;
    const QRegularExpression comma(QStringLiteral("\\d,\\d"));
    const QRegularExpression point(QStringLiteral("\\d\\.\\d"));
    for (const Case& c : cases()) {
        const QString name = QString::fromLatin1(c.name);
        if (!name.contains(QStringLiteral("export")) && !name.contains(QStringLiteral("CSV")))
            continue;
        SCOPED_TRACE(c.name);
        const QStringList before = entriesUnder(dir.path());
        const Shown shown = answer([&] { c.start(*this); }, true, QString());
        EXPECT_TRUE(shown.messages.isEmpty()) << shown.messages.join('\n').toStdString();
        QStringList added = newEntries(dir.path(), before);
        QByteArray content;
        for (const QString& e : added) {
            QFile f(dir.filePath(e));
            if (QFileInfo(f).isFile() && f.open(QIODevice::ReadOnly))
                content += f.readAll();
        }
        removeEntries(dir.path(), added);
        const QString text = QString::fromLatin1(content); // the digits are ASCII in any case
        EXPECT_TRUE(point.match(text).hasMatch());
        if (name.contains(QStringLiteral("CSV"))) {
            // Comma-separated fields: the value is the second one of a row.
            const QStringList rows = text.split('\n', Qt::SkipEmptyParts).mid(1);
            ASSERT_FALSE(rows.isEmpty());
            for (const QString& row : {rows.first(), rows.last()})
                EXPECT_TRUE(QRegularExpression(QStringLiteral("^-?\\d+\\.\\d+$"))
                                .match(row.section(u',', 1, 1))
                                .hasMatch())
                    << row.toStdString();
        } else {
            EXPECT_FALSE(comma.match(text).hasMatch())
                << comma.match(text).captured().toStdString();
        }
    }
}

} // namespace
