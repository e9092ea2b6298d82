// The chart window over the sample buffer. For now: its frame, the "Выделить" action and
// the service panel that the main window's service hot key shows and hides.
#pragma once

#include <QMainWindow>

#include <memory>

class Dialogs;

namespace Ui {
class TRgWin;
}

class TRgWin : public QMainWindow {
    Q_OBJECT
public:
    explicit TRgWin(Dialogs& dialogs, QWidget* parent = nullptr);
    ~TRgWin() override;

    // Stretches the span between the two markers over the chart; also hot key Ctrl+Space.
    void ZoomToMarkers();

    void setServicePanelVisible(bool visible);
    bool servicePanelVisible() const;

    void BitBtn5Click();
    void BitBtn1Click();

private:
    std::unique_ptr<Ui::TRgWin> ui;
    Dialogs& dialogs_; // archive files to read and texts to save
};

extern TRgWin* RgWin;
