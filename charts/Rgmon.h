// The chart window over the sample buffer. For now: its frame, the "Выделить" action and
// the service panel that the main window's service hot key shows and hides.
#pragma once

#include <QMainWindow>

#include <memory>

class Dialogs;
class QLabel;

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

    // Shows the window over the loaded archive (the caller reports an empty one).
    void ShowArchive();
    // The four panels of the window's status bar (archive report, errors, file name...).
    void setStatusPanel(int index, const QString& text);
    QString statusPanel(int index) const;

    void BitBtn5Click();
    void BitBtn1Click();

private:
    std::unique_ptr<Ui::TRgWin> ui;
    QLabel* panels_[4] = {};
    Dialogs& dialogs_; // archive files to read and texts to save
};

extern TRgWin* RgWin;
