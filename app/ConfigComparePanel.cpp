/*
 * Compares the configuration image being edited with one of three others: a file, the factory
 * image, or the image read from the instrument. A popup menu offers the three, and each choice
 * builds the other side as an ImageContext. show then passes the differences to a single
 * ConfigCompareWindow, which is created on first use and reused after that. A double click on a
 * row in that window comes back through fieldChosen to showField. showField brings forward the
 * main window's tab, and the control, that holds the field.
 */
#include "ConfigComparePanel.h"

#include "AppObjects.h"
#include "CheckedFile.h"
#include "ConfigCompareWindow.h"
#include "Dialogs.h"
#include "ParamEditor.h"
#include "StatusLog.h"
#include "WindowPlacement.h"
#include "ui_RgForm.h"

#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QScrollArea>

#include <cstring>

namespace {

const QString BinaryFilter = QStringLiteral("Binary files (*.bin)");
constexpr const char* NotReadText = "Конфигурация из прибора не прочитана: сравнивать не с чем.";

} // namespace

ConfigComparePanel::ConfigComparePanel(const WindowContext& context, ParamEditor& editor)
    : QObject(context.host.window()), c_(context), editor_(editor) {
    QWidget* window = c_.host.window();
    choices_ = new QMenu(window);
    choices_->setObjectName(QStringLiteral("CompareChoices"));
    // Object names are given to the items so they can be found by name, and each item calls its
    // member function directly.
    const auto add = [this](const char* name, const char* text, void (ConfigComparePanel::*run)()) {
        QAction* item = choices_->addAction(QString::fromUtf8(text));
        item->setObjectName(QLatin1String(name));
        connect(item, &QAction::triggered, this, run);
        return item;
    };
    add("CompareWithFile", "с файлом…", &ConfigComparePanel::compareWithFile);
    add("CompareWithFactory", "с заводскими установками", &ConfigComparePanel::compareWithFactory);
    QAction* device = add("CompareWithDevice", "с прочитанной из прибора",
                          &ConfigComparePanel::compareWithDevice);
    // Without a read there is no instrument's image to compare with.
    connect(choices_, &QMenu::aboutToShow, this,
            [this, device] { device->setEnabled(c_.objects.device.testLinkFlag(LS_CONFIG_READ)); });

    Ui::TRgForm& ui = c_.ui;
    connect(ui.CompareConfig, &QAction::triggered, this, [this] { openChoices(nullptr); });
    connect(ui.CompareConfigButton, &QPushButton::clicked, this,
            [this] { openChoices(c_.ui.CompareConfigButton); });
}

// Without clearing the callback, a double click in the window after this panel is gone would call
// into a destroyed object.
ConfigComparePanel::~ConfigComparePanel() {
    // The window belongs to the main window and outlives this.
    if (window_)
        window_->fieldChosen = nullptr;
}

ConfigCompareWindow* ConfigComparePanel::compareWindow() const {
    return window_;
}

void ConfigComparePanel::openChoices(QWidget* under) {
    // A popup, not a nested loop: the window stays live and tests pick an item themselves.
    choices_->popup(under ? under->mapToGlobal(QPoint(0, under->height())) : QCursor::pos());
}

ImageContext ConfigComparePanel::editedSide() const {
    const RgDevice& device = c_.objects.device;
    return ImageContext{device.editImage, device.generation, device.fourChannel != 0};
}

void ConfigComparePanel::compareWithFile() {
    QWidget* window = c_.host.window();
    const QString path =
        c_.dialogs.openFile(window, QStringLiteral("Сравнить с файлом"), QString(), BinaryFilter);
    if (path.isEmpty())
        return;
    QFile file;
    if (const QString failure = OpenInputFile(file, path); !failure.isEmpty()) {
        c_.dialogs.message(window, failure);
        return;
    }
    // One byte more than an image is asked for, so that a longer file is refused as well: a file
    // one byte too long returns ImageSize + 1 bytes, and a short file returns fewer.
    const QByteArray bytes = file.read(ImageSize + 1);
    if (bytes.size() != ImageSize) {
        // The message gives the file's real size, not the count read, so a long file shows its
        // full length.
        c_.dialogs.message(window, QStringLiteral("%1: в файле %2 байт, в файле конфигурации - %3. "
                                                  "Сравнение отменено.")
                                       .arg(path)
                                       .arg(file.size())
                                       .arg(ImageSize));
        return;
    }
    // The file's texts follow the firmware that wrote it; the regulator's outputs are those
    // of the instrument in the window.
    ImageContext side = editedSide();
    std::memcpy(side.image.data(), bytes.constData(), ImageSize);
    // Only the generation comes from the file, taken from the version stored in its image; the
    // channel count is kept from the window's instrument.
    side.generation = generationFromVersion(side.image.version());
    show(side, QStringLiteral("В файле"),
         QStringLiteral("Сравнение с файлом %1").arg(QFileInfo(path).fileName()));
}

void ConfigComparePanel::compareWithFactory() {
    // The factory image of the instrument's generation, or of the one the window assumes
    // without an instrument.
    const ImageContext edited = editedSide();
    show(factoryImageContext(edited.generation, edited.fourChannel), QStringLiteral("Заводские"),
         QStringLiteral("Сравнение с заводскими установками"));
}

void ConfigComparePanel::compareWithDevice() {
    const RgDevice& device = c_.objects.device;
    // Checked here as well as in the menu's enabled state, so a call that does not come from the
    // menu cannot compare against an image that was never read.
    if (!device.testLinkFlag(LS_CONFIG_READ)) {
        c_.dialogs.message(c_.host.window(), QString::fromUtf8(NotReadText));
        return;
    }
    ImageContext side = editedSide();
    // Only the image is swapped; the generation and channel count stay the window's, which match
    // the instrument they were read from.
    side.image = device.deviceImage;
    show(side, QStringLiteral("В приборе"), QStringLiteral("Сравнение с конфигурацией прибора"));
}

void ConfigComparePanel::show(const ImageContext& other, const QString& otherSide,
                              const QString& title) {
    QWidget* main = c_.host.window();
    // The window is placed only when it is created, so later comparisons leave it where the user
    // moved it.
    const bool first = !window_;
    if (first) {
        window_ = new ConfigCompareWindow(main);
        window_->setObjectName(QStringLiteral("ConfigCompare"));
        window_->fieldChosen = [this](const ImageField& field) { showField(field); };
    }
    QStringList tabs;
    // The tab captions go with the differences, so each row can name the tab on which its field is
    // edited.
    for (int i = 0; i < c_.ui.PageControl_Tars45->count(); ++i)
        tabs << c_.ui.PageControl_Tars45->tabText(i);
    // The differences are computed again on every call from the current edited image, so edits
    // made since the last comparison are included.
    window_->setDifferences(diffImages(editedSide(), other), tabs, otherSide, title);
    // Beside the main window; where the screen has no room, over the log rather than the
    // tabs, which a double click on a row brings forward.
    if (first)
        placement::placeBeside(window_, main, {}, c_.ui.InforF);
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void ConfigComparePanel::showField(const ImageField& field) {
    QTabWidget* tabs = c_.ui.PageControl_Tars45;
    QWidget* control = editor_.controlOf(field);
    int index = -1;
    // Walks up from the control to the first ancestor that is a page of the tab widget; indexOf
    // gives -1 for any widget that is not a page.
    for (QWidget* w = control; w && index < 0; w = w->parentWidget())
        index = tabs->indexOf(w);
    // A field with no control is matched by its tab caption instead; if several tabs share the
    // caption, the last one wins.
    for (int i = 0; !control && i < tabs->count(); ++i)
        if (tabs->tabText(i) == field.tab)
            index = i;
    // A hidden tab counts as not shown, since switching to it would show nothing.
    if (index < 0 || !tabs->isTabVisible(index)) {
        c_.status.ShowStatus(
            QStringLiteral("Параметр «%1» на вкладках не показан").arg(field.caption));
        return;
    }
    tabs->setCurrentIndex(index);
    QWidget* main = c_.host.window();
    main->raise();
    main->activateWindow();
    // For a field known only by its tab, the tab has been switched and there is nothing to focus.
    if (!control)
        return;
    // The control may sit below the visible part of the tab's scroll area; this scrolls it into
    // view when that area exists.
    if (auto* scroll = main->findChild<QScrollArea*>(QStringLiteral("TabScroll")))
        scroll->ensureWidgetVisible(control);
    control->setFocus(Qt::OtherFocusReason);
    // The text is selected so that typing replaces the value at once.
    if (auto* edit = qobject_cast<QLineEdit*>(control))
        edit->selectAll();
}
