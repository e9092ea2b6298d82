#include "WindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

QRect CentredPlacement(const QRect& frame, const QRect& over, const QRect& available) {
    QRect placed(QPoint(0, 0), frame.size());
    placed.moveCenter(over.center());
    if (available.isEmpty())
        return placed;
    // Right and bottom first, so that a frame too large for the screen keeps its title bar
    // and its left edge reachable.
    if (placed.right() > available.right())
        placed.moveRight(available.right());
    if (placed.bottom() > available.bottom())
        placed.moveBottom(available.bottom());
    if (placed.left() < available.left())
        placed.moveLeft(available.left());
    if (placed.top() < available.top())
        placed.moveTop(available.top());
    return placed;
}

void PlaceCentred(QWidget* window, const QWidget* over) {
    if (window == nullptr)
        return;
    // A window never shown and never sized has not taken its layout's size yet.
    if (!window->isVisible() && !window->testAttribute(Qt::WA_Resized))
        window->adjustSize();
    const QScreen* screen = over != nullptr ? over->screen() : window->screen();
    if (screen == nullptr)
        screen = QGuiApplication::primaryScreen();
    const QRect available = screen != nullptr ? screen->availableGeometry() : QRect();
    const QRect target = over != nullptr && over->isVisible() ? over->frameGeometry() : available;
    // Before the first show the frame is unknown: the client size stands for it.
    const QRect frame = window->frameGeometry();
    window->move(CentredPlacement(frame, target, available).topLeft());
}
