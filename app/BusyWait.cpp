#include "BusyWait.h"

#include "StatusLog.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QTimer>
#include <QWindow>

namespace {

bool isUserInput(const QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
        return true;
    case QEvent::Close:
        // The window manager's close button: the window must outlive the exchange on its stack.
        return event->spontaneous();
    default:
        return false;
    }
}

} // namespace

QString BusyWait::waitingText() {
    return QStringLiteral("Ожидание ответа прибора…");
}

BusyWait::BusyWait(StatusLog& status, QObject* parent) : QObject(parent), status_(status) {}

BusyWait::~BusyWait() {
    if (active_)
        waitEnds();
}

void BusyWait::waitBegins() {
    if (active_)
        return;
    active_ = true;
    before_ = status_.panel(3)->text();
    modalAtStart_ = QApplication::activeModalWidget();
    status_.setPanel(3, waitingText());
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    QCoreApplication::instance()->installEventFilter(this);
    waiting(); // shows the text and the cursor at once
}

void BusyWait::waiting() {
    if (active_)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void BusyWait::keepAlive() {
    if (active_) {
        waiting();
        return;
    }
    if (pumping_)
        return;
    // A short exchange: no cursor and no status text, but input is held off all the same.
    pumping_ = true;
    QWidget* const modalBefore = modalAtStart_;
    modalAtStart_ = QApplication::activeModalWidget();
    QCoreApplication::instance()->installEventFilter(this);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::instance()->removeEventFilter(this);
    modalAtStart_ = modalBefore;
    pumping_ = false;
    if (closeWanted_)
        QTimer::singleShot(0, this, [this] { closeWhenIdle(); });
}

void BusyWait::waitEnds() {
    if (!active_)
        return;
    active_ = false;
    QCoreApplication::instance()->removeEventFilter(this);
    QGuiApplication::restoreOverrideCursor();
    // Unless something else has been said meanwhile, the status line says again what it said.
    if (status_.panel(3)->text() == waitingText())
        status_.setPanel(3, before_);
    // Not from here: the exchange that waited is still on the stack and owns the window.
    if (closeWanted_)
        QTimer::singleShot(0, this, [this] { closeWhenIdle(); });
}

void BusyWait::keepClose(QObject* watched) {
    QWidget* widget = nullptr;
    if (watched->isWidgetType()) {
        widget = static_cast<QWidget*>(watched)->window();
    } else if (auto* native = qobject_cast<QWindow*>(watched)) {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top->windowHandle() == native)
                widget = top;
        }
    }
    if (widget)
        closeWanted_ = widget;
}

void BusyWait::closeWhenIdle() {
    if (!closeWanted_)
        return;
    // Still inside an exchange (its wait, or a short turn of the loop within it): try again
    // once it is over.
    if (active_ || pumping_) {
        if (!active_)
            QTimer::singleShot(10, this, [this] { closeWhenIdle(); });
        return;
    }
    QWidget* widget = closeWanted_;
    closeWanted_ = nullptr;
    widget->close();
}

bool BusyWait::eventFilter(QObject* watched, QEvent* event) {
    // A message box that the wait's event loop opened must stay answerable.
    if ((active_ || pumping_) && isUserInput(event) &&
        QApplication::activeModalWidget() == modalAtStart_) {
        ++discarded_;
        if (event->type() == QEvent::Close)
            keepClose(watched);
        return true;
    }
    return QObject::eventFilter(watched, event);
}
