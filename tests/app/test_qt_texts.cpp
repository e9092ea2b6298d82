// Qt's own texts are Russian whatever the locale, the file dialogs are Qt's own, and message
// boxes carry the icon that fits their news. Real dialogs are opened and answered with Qt Test.
#include "Dialogs.h"
#include "QtTranslation.h"

#include <QApplication>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTranslator>
#include <QTreeView>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Qt's translation, installed as the program installs it, under the C locale; removed again
// so that the other tests see Qt as it comes.
class QtTexts : public ::testing::Test {
public:
    void SetUp() override {
        // The C default locale is set first, so Russian formatting seen later (the detail-view
        // test expects a decimal comma) comes from installRussianQtTexts and not from the
        // machine's own locale.
        QLocale::setDefault(QLocale::c());
        QString error;
        translator_ = installRussianQtTexts(*qApp, &error);
        // A fatal failure here keeps the test body from running, but TearDown still runs with
        // translator_ left null; the message carries the reason the install call wrote into
        // `error`.
        ASSERT_NE(translator_, nullptr) << error.toStdString();
    }
    void TearDown() override {
        // Null when SetUp failed, so there is nothing to remove.
        if (translator_) {
            QCoreApplication::removeTranslator(translator_);
            delete translator_;
        }
        // Restores the system default, which SetUp replaced with C.
        QLocale::setDefault(QLocale::system());
    }

    // Runs `inspect` on the modal dialog that `open` shows, then closes that dialog with `close`.
    static void whileOpen(const std::function<void()>& open,
                          const std::function<void(QWidget*)>& inspect,
                          const std::function<void(QWidget*)>& close) {
        // Guards against a second tick reaching a modal again, so `inspect` and `close` run once
        // per call even if the dialog has not yet closed or another modal follows.
        bool seen = false;
        QTimer poll;
        poll.setInterval(20);
        // `open` blocks in the dialog's own event loop, so this timer keeps firing inside that
        // loop; every 20 ms it checks whether the dialog is up.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            // Until the dialog is shown there is no active modal widget, so early ticks do
            // nothing.
            if (!modal || seen)
                return;
            seen = true;
            inspect(modal);
            // `close` must end the dialog, or `open` never returns and the test hangs.
            close(modal);
        });
        poll.start();
        open();
        poll.stop();
        // When `open` returns without ever showing a modal, `seen` is still false and this check
        // reports it.
        EXPECT_TRUE(seen) << "no dialog was shown";
    }

    // Collects what the user reads on the buttons: hidden and icon-only buttons are skipped, and
    // mnemonic ampersands are dropped, so "&Да" is compared as "Да".
    static QStringList buttonTexts(QWidget* dialog) {
        QStringList texts;
        for (QAbstractButton* b : dialog->findChildren<QAbstractButton*>()) {
            if (b->isVisible() && !b->text().isEmpty())
                texts.append(b->text().remove(QLatin1Char('&')));
        }
        return texts;
    }

private:
    QTranslator* translator_ = nullptr;
};

TEST_F(QtTexts, QuestionButtonsAreRussianAndCarryTheQuestionIcon) {
    QtDialogs dialogs;
    // Starts true, so the final EXPECT_FALSE shows that the No click reached the result.
    bool answer = true;
    whileOpen(
        [&] { answer = dialogs.question(nullptr, QStringLiteral("Подтверждение"), "Удалять?"); },
        [](QWidget* box) {
            auto* message = qobject_cast<QMessageBox*>(box);
            ASSERT_NE(message, nullptr);
            EXPECT_EQ(message->icon(), QMessageBox::Question);
            const QStringList texts = buttonTexts(box);
            EXPECT_TRUE(texts.contains(QStringLiteral("Да"))) << texts.join('|').toStdString();
            EXPECT_TRUE(texts.contains(QStringLiteral("Нет"))) << texts.join('|').toStdString();
            // An untranslated English button would still show "Yes" next to any added texts.
            EXPECT_FALSE(texts.contains(QStringLiteral("Yes")));
        },
        [](QWidget* box) { qobject_cast<QMessageBox*>(box)->button(QMessageBox::No)->click(); });
    EXPECT_FALSE(answer);
}

TEST_F(QtTexts, MessageBoxesCarryTheIconOfTheirSeverity) {
    QtDialogs dialogs;
    struct Case {
        Dialogs::Severity severity;
        QMessageBox::Icon icon;
    };
    // Error is the one severity whose Qt icon has another name, Critical.
    const Case cases[] = {{Dialogs::Severity::Information, QMessageBox::Information},
                          {Dialogs::Severity::Warning, QMessageBox::Warning},
                          {Dialogs::Severity::Error, QMessageBox::Critical}};
    for (const Case& c : cases) {
        // The icon's number marks which case failed.
        SCOPED_TRACE(int(c.icon));
        whileOpen([&] { dialogs.message(nullptr, QStringLiteral("Текст"), c.severity); },
                  [&](QWidget* box) {
                      auto* message = qobject_cast<QMessageBox*>(box);
                      ASSERT_NE(message, nullptr);
                      EXPECT_EQ(message->icon(), c.icon);
                      // Exactly one visible button, so no extra buttons are added for any
                      // severity.
                      EXPECT_EQ(buttonTexts(box), QStringList{QStringLiteral("OK")});
                  },
                  [](QWidget* box) { qobject_cast<QMessageBox*>(box)->accept(); });
    }
    // The short form warns: it is used for refused input.
    whileOpen([&] { dialogs.message(nullptr, QStringLiteral("Неверный формат числа")); },
              [](QWidget* box) {
                  // The short form takes no severity argument.
                  EXPECT_EQ(qobject_cast<QMessageBox*>(box)->icon(), QMessageBox::Warning);
              },
              [](QWidget* box) { qobject_cast<QMessageBox*>(box)->accept(); });
}

// Every chooser is Qt's own dialog (no desktop dialog in the desktop's language) and speaks
// Russian: its buttons and its "Look in" label.
TEST_F(QtTexts, FileAndFolderDialogsAreQtsOwnAndRussian) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QtDialogs dialogs;
    struct Case {
        const char* name;
        std::function<QString()> open;
        const char* acceptText;
    };
    const Case cases[] = {
        {"open", [&] { return dialogs.openFile(nullptr, "Открыть", dir.path(), "*.bin"); },
         "Открыть"},
        {"save",
         [&] {
             return dialogs.saveFile(nullptr, "Сохранить", dir.filePath("a.txt"), "*.txt", "txt");
         },
         "Сохранить"},
        {"folder", [&] { return dialogs.folder(nullptr, "Папка", dir.path()); }, "Выбрать"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Preset to a non-empty value, so the isEmpty check at the end shows that a cancelled
        // chooser hands back an empty string.
        QString chosen = QStringLiteral("not cancelled");
        whileOpen([&] { chosen = c.open(); },
                  [&](QWidget* w) {
                      auto* dialog = qobject_cast<QFileDialog*>(w);
                      ASSERT_NE(dialog, nullptr);
                      // A native dialog would follow the desktop's language, and activeModalWidget
                      // would not find a QFileDialog.
                      EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
                      const QStringList texts = buttonTexts(w);
                      EXPECT_TRUE(texts.contains(QString::fromUtf8(c.acceptText)))
                          << texts.join('|').toStdString();
                      EXPECT_TRUE(texts.contains(QStringLiteral("Отмена")))
                          << texts.join('|').toStdString();
                      // Object name of the label inside Qt's own file dialog.
                      auto* lookIn = w->findChild<QLabel*>(QStringLiteral("lookInLabel"));
                      ASSERT_NE(lookIn, nullptr);
                      // Checks only that the English word is gone, not the exact Russian wording.
                      EXPECT_FALSE(lookIn->text().contains(QStringLiteral("Look")))
                          << lookIn->text().toStdString();
                  },
                  [](QWidget* w) { qobject_cast<QFileDialog*>(w)->reject(); });
        EXPECT_TRUE(chosen.isEmpty());
    }
}

// Sizes, dates and kinds in the file dialogs' detail view are Russian: "2,9 КиБ", not
// "2.9 KiB", "13 Dec" or "Folder"; and a number in a window gets the Russian decimal comma.
TEST_F(QtTexts, FileDialogDetailsFollowTheRussianLocale) {
    // SetUp left the default locale as C, so this comma shows that installing the translation also
    // changed the default locale.
    EXPECT_EQ(QLocale().toString(2.5, 'f', 1), QStringLiteral("2,5"));
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The folder gives a row with a kind and a date of its own.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("sub")));
    const QString file = dir.filePath(QStringLiteral("a.bin"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // 3000 bytes is 3000 / 1024 ≈ 2.93 KiB, which Qt shows with one decimal as "2,9" under a
    // Russian locale; that is the text checked at the end.
    ASSERT_EQ(f.write(QByteArray(3000, 'x')), 3000);
    // A fixed modification time so the date column has a value to show.
    ASSERT_TRUE(f.setFileTime(QDateTime(QDate(2026, 12, 13), QTime(10, 0)),
                              QFileDevice::FileModificationTime));
    f.close();
    QtDialogs dialogs;
    struct Case {
        const char* name;
        std::function<void()> open;
    };
    const Case cases[] = {
        {"open", [&] { dialogs.openFile(nullptr, "Открыть", dir.path(), "*.bin"); }},
        {"save", [&] { dialogs.saveFile(nullptr, "Сохранить", file, "*.bin", "bin"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        whileOpen(
            c.open,
            [&](QWidget* w) {
                // The detail view, as the user sees it.
                auto* view = w->findChild<QTreeView*>(QStringLiteral("treeView"));
                ASSERT_NE(view, nullptr);
                // Finds the row whose column 0 equals `name` under the view's root and returns the
                // text of `column`; an empty string when no row has that name.
                const auto text = [&](const char* name, int column) {
                    const QAbstractItemModel* m = view->model();
                    const QModelIndex root = view->rootIndex();
                    for (int r = 0; r < m->rowCount(root); ++r)
                        if (m->index(r, 0, root).data().toString() == name)
                            return m->index(r, column, root).data().toString();
                    return QString();
                };
                // The file system model fills its rows asynchronously, so this waits up to 5
                // seconds for a.bin's size to appear before reading any column.
                ASSERT_TRUE(QTest::qWaitFor([&] { return !text("a.bin", 1).isEmpty(); }, 5000));
                const QRegularExpression latin(QStringLiteral("[A-Za-z]"));
                for (const auto& [name, column] :
                     {std::pair{"a.bin", 1}, {"a.bin", 3}, {"sub", 2}, {"sub", 3}}) {
                    SCOPED_TRACE(std::string(name) + " " + std::to_string(column));
                    const QString shown = text(name, column);
                    EXPECT_FALSE(shown.isEmpty());
                    // Any Latin letter fails, catching "KiB", an English month or "Folder".
                    EXPECT_FALSE(latin.match(shown).hasMatch()) << shown.toStdString();
                }
                EXPECT_TRUE(text("a.bin", 1).contains(QStringLiteral("2,9")))
                    << text("a.bin", 1).toStdString();
            },
            [](QWidget* w) { qobject_cast<QFileDialog*>(w)->reject(); });
    }
}

} // namespace
