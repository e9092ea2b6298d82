// "Сравнить…" of the main window: the edited image against a file, the factory settings or
// the image read from the instrument, listed in the differences window.
#pragma once

#include "ImageFields.h"
#include "WindowContext.h"

#include <QObject>
#include <QPointer>

class ConfigCompareWindow;
class ParamEditor;
class QMenu;

class ConfigComparePanel : public QObject {
    Q_OBJECT
public:
    ConfigComparePanel(const WindowContext& context, ParamEditor& editor);
    ~ConfigComparePanel() override;

    // The choice of the other side, as the menu item and the button open it.
    QMenu* choices() const { return choices_; }
    void compareWithFile();
    void compareWithFactory();
    void compareWithDevice();

    // The differences window; nullptr before the first comparison.
    ConfigCompareWindow* compareWindow() const;

    // The edited image as the tabs show it.
    ImageContext editedSide() const;
    // Shows `field`'s tab and puts the focus on its control.
    void showField(const ImageField& field);

private:
    void openChoices(QWidget* under);
    void show(const ImageContext& other, const QString& otherSide, const QString& title);

    WindowContext c_;
    ParamEditor& editor_;
    QMenu* choices_ = nullptr;
    QPointer<ConfigCompareWindow> window_;
};
