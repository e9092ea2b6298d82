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

QRect besideOf(const QSize& size, int minimumHeight, const QRect& anchor, const QRect& area,
               const QRect& lane) {
    struct Candidate {
        QRect frame;
        qint64 covered = 0;
    };
    const auto candidate = [&](QRect frame) {
        frame = keptInside(frame, area);
        const QRect common = frame.intersected(anchor);
        return Candidate{frame, common.isEmpty() ? 0 : qint64(common.width()) * common.height()};
    };
    // Below or above, a shorter frame is worth it only where it then covers nothing.
    const int shortest = std::min(size.height(), std::max(minimumHeight, 0));
    const auto height = [&](int room) {
        return room >= shortest ? std::min(room, size.height()) : size.height();
    };
    const int below = height(area.bottom() - anchor.bottom());
    const int above = height(anchor.top() - area.top());
    // In the order of preference: level with the anchor, then under it.
    const Candidate right = candidate(QRect(QPoint(anchor.right() + 1, anchor.top()), size));
    // At an edge, within the lane's rows.
    QRect edge(QPoint(0, anchor.top()), size);
    if (!lane.isEmpty())
        edge = QRect(0, lane.top(), size.width(),
                     std::clamp(lane.height(), std::min(shortest, size.height()), size.height()));
    const Candidate rightEdge = candidate(edge.translated(anchor.right() + 1, 0));
    const Candidate leftEdge = candidate(edge.translated(anchor.left() - size.width(), 0));
    const Candidate under =
        candidate(QRect(anchor.left(), anchor.bottom() + 1, size.width(), below));
    const Candidate left =
        candidate(QRect(QPoint(anchor.left() - size.width(), anchor.top()), size));
    const Candidate over =
        candidate(QRect(anchor.left(), anchor.top() - above, size.width(), above));
    for (const Candidate* c : {&right, &under, &left, &over})
        if (c->covered == 0)
            return c->frame;
    // No room anywhere: right of it the frame covers the anchor's right part, where left of it
    // it would cover the row of controls and the value axis, and below or above them all; so
    // there, then left, then below or above, the first that leaves the centre clear.
    // On a screen too small for even that, the shortest frame at the bottom or the top.
    const Candidate underShort =
        candidate(QRect(anchor.left(), anchor.bottom() + 1, size.width(), shortest));
    const Candidate overShort =
        candidate(QRect(anchor.left(), anchor.top() - shortest, size.width(), shortest));
    for (const Candidate* c : {&rightEdge, &leftEdge, &under, &over, &underShort, &overShort})
        if (!c->frame.contains(anchor.center()))
            return c->frame;
    return rightEdge.frame;
}

void placeBeside(QWidget* window, const QWidget* anchor, QRect area, const QWidget* lane) {
    if (!window)
        return;
    window->ensurePolished();
    if (QLayout* layout = window->layout())
        layout->activate();
    if (!window->testAttribute(Qt::WA_Resized))
        window->adjustSize();
    const QWidget* reference = anchor ? anchor->window() : nullptr;
    if (area.isEmpty())
        area = availableArea(reference ? reference : window);
    if (!reference || !reference->isVisible()) {
        placeCentredOn(window, nullptr);
        return;
    }
    const QMargins frame = frameOf(window, reference);
    const QRect next = besideOf(window->size().grownBy(frame),
                                window->minimumHeight() + frame.top() + frame.bottom(),
                                frameRect(reference, frameOf(reference)), area,
                                lane ? QRect(lane->mapToGlobal(QPoint()), lane->size()) : QRect());
    const QSize client = next.size().shrunkBy(frame);
    if (client != window->size())
        window->resize(client);
    window->move(next.topLeft());
}

} // namespace placement

QRect CentredPlacement(const QRect& frame, const QRect& over, const QRect& available) {
    return placement::centredOn(frame.size(), over, available);
}

void PlaceCentred(QWidget* window, const QWidget* over) {
    placement::placeCentredOn(window, over);
}
