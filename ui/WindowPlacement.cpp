#include "WindowPlacement.h"

#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace placement {

namespace {

QMargins realFrame(const QWidget* w) {
    const QRect frame = w->frameGeometry();
    const QRect client = w->geometry();
    return {client.left() - frame.left(), client.top() - frame.top(),
            frame.right() - client.right(), frame.bottom() - client.bottom()};
}

bool shownOnce(const QWidget* w) {
    return w && w->testAttribute(Qt::WA_WState_Created) && w->isVisible();
}

QRect frameRect(const QWidget* w, const QMargins& frame) {
    return QRect(w->pos(), w->size().grownBy(frame));
}

} // namespace

QMargins frameOf(const QWidget* window, const QWidget* like) {
    if (shownOnce(window))
        return realFrame(window);
    if (shownOnce(like))
        return realFrame(like);
    return EstimatedFrame;
}

QRect keptInside(QRect frame, const QRect& area) {
    if (area.isEmpty())
        return frame;
    const int x = std::max(area.left(), std::min(frame.left(), area.right() + 1 - frame.width()));
    const int y = std::max(area.top(), std::min(frame.top(), area.bottom() + 1 - frame.height()));
    frame.moveTo(x, y);
    return frame;
}

QRect centredOn(const QSize& size, const QRect& anchor, const QRect& area) {
    QRect frame(QPoint(), size);
    frame.moveCenter(anchor.center());
    return keptInside(frame, area);
}

QRect availableArea(const QWidget* widget) {
    const QScreen* screen = widget ? widget->screen() : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

void placeCentredOn(QWidget* window, const QWidget* anchor) {
    if (!window)
        return;
    // The size the window will open with, as showing it would set it.
    window->ensurePolished();
    if (QLayout* layout = window->layout())
        layout->activate();
    if (!window->testAttribute(Qt::WA_Resized))
        window->adjustSize();
    const QWidget* reference = anchor ? anchor->window() : nullptr;
    const QRect area = availableArea(reference ? reference : window);
    const QMargins frame = frameOf(window, reference);
    // A resizable window bigger than the screen is made to fit it, not cut by its edges.
    const QSize room = area.size().shrunkBy(frame);
    if (window->minimumSize() != window->maximumSize() &&
        (window->width() > room.width() || window->height() > room.height()))
        window->resize(window->size().boundedTo(room).expandedTo(window->minimumSize()));
    const QRect on =
        reference && reference->isVisible() ? frameRect(reference, frameOf(reference)) : area;
    window->move(centredOn(window->size().grownBy(frame), on, area).topLeft());
}

void keepInside(QWidget* window, QRect area) {
    if (!window)
        return;
    if (area.isEmpty())
        area = availableArea(window);
    const QRect frame = frameRect(window, frameOf(window));
    const QRect inside = keptInside(frame, area);
    if (inside.topLeft() != frame.topLeft())
        window->move(inside.topLeft());
}

} // namespace placement

QRect CentredPlacement(const QRect& frame, const QRect& over, const QRect& available) {
    return placement::centredOn(frame.size(), over, available);
}

void PlaceCentred(QWidget* window, const QWidget* over) {
    placement::placeCentredOn(window, over);
}
