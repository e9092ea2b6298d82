// The main window keeps the size its contents ask for, as long as the screen has room for it;
// on a smaller screen the tab area gets less room and scrolls, so that no control is left off
// the screen.
#pragma once

#include <QObject>
#include <QRect>
#include <QScrollArea>

#include <functional>

class QMainWindow;

// A scroll area that asks for the whole size of its contents, up to a limit.
class FittingScrollArea : public QScrollArea {
    Q_OBJECT
public:
    explicit FittingScrollArea(QWidget* parent = nullptr);
    // Takes `content`; a tab widget's pages are watched too, as their changes reach the tab
    // widget only while they are shown.
    void setContent(QWidget* content);

    // The size the whole contents need.
    QSize naturalSize() const;
    // The most the area may take; the contents scroll beyond it.
    void setLimit(const QSize& limit);
    QSize limit() const { return limit_; }
    // True when the contents do not fit the limit.
    bool scrolls() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QSize limit_;
};

class ScreenFit : public QObject {
    Q_OBJECT
public:
    // The least room the tab area keeps on a very small screen.
    static constexpr QSize SmallestTabArea{240, 120};

    ScreenFit(QMainWindow* window, FittingScrollArea* tabs);

    // Room for the window with its frame; the usable part of its screen when empty.
    std::function<QRect()> area;

    // Limits the tab area to what the room leaves and keeps the window inside the room. Runs by
    // itself whenever the window is shown or changes size.
    void fit();
    // Centres the window in its room.
    void centre();

    QRect room() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QMainWindow* window_;
    FittingScrollArea* tabs_;
    bool fitting_ = false;
};
