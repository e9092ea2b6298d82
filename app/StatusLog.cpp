#include "StatusLog.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSocketNotifier>
#include <QStatusBar>
#include <QThread>

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace {

struct PanelDesign {
    int width;
    Qt::Alignment alignment;
};

constexpr PanelDesign Panels[StatusLog::PanelCount] = {
    {100, Qt::AlignCenter},                  // firmware version
    {50, Qt::AlignLeft | Qt::AlignVCenter},  // always empty
    {130, Qt::AlignLeft | Qt::AlignVCenter}, // link-test counters
    {120, Qt::AlignLeft | Qt::AlignVCenter}, // status line
};

} // namespace

StatusLog::StatusLog(QStatusBar* bar, QPlainTextEdit* log, QObject* parent)
    : QObject(parent), bar_(bar), log_(log) {
    for (int i = 0; i < PanelCount; ++i) {
        auto* label = new QLabel(bar);
        label->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        label->setAlignment(Panels[i].alignment);
        const bool last = i == PanelCount - 1;
        // The status line takes what is left, so long messages stay readable.
        if (last)
            label->setMinimumWidth(Panels[i].width);
        else
            label->setFixedWidth(Panels[i].width);
        bar->addWidget(label, last ? 1 : 0);
        panels_[static_cast<size_t>(i)] = label;
    }
    panels_[0]->setText(QString::fromLatin1(InitialVersion));
    log_->setMaximumBlockCount(LogLineLimit);
    sound = [] { QApplication::beep(); };
    wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd_ >= 0) {
        wakeNotifier_ = new QSocketNotifier(wakeFd_, QSocketNotifier::Read, this);
        connect(wakeNotifier_, &QSocketNotifier::activated, this, [this] {
            uint64_t count = 0;
            (void)!::read(wakeFd_, &count, sizeof count);
            runQueued();
        });
    }

    // A new size keeps the log's top line where it was, which can push the newest line out of
    // view. The editor sets its scroll position again after announcing the new range, so the
    // log goes back to its end once that is done.
    QScrollBar* scroll = log_->verticalScrollBar();
    connect(scroll, &QScrollBar::valueChanged, this,
            [this, scroll](int value) { followTail_ = value >= scroll->maximum(); });
    connect(scroll, &QScrollBar::rangeChanged, this, [this, scroll] {
        if (!followTail_)
            return;
        QMetaObject::invokeMethod(
            this,
            [this, scroll] {
                if (followTail_)
                    scroll->setValue(scroll->maximum());
            },
            Qt::QueuedConnection);
    });
}

StatusLog::~StatusLog() {
    {
        // Calls still queued by other threads are dropped under the queue's lock.
        const std::lock_guard lock(queueMutex_);
        queue_.clear();
    }
    delete wakeNotifier_;
    if (wakeFd_ >= 0)
        ::close(wakeFd_);
}

void StatusLog::beep() {
    onUiThread([this] {
        if (sound)
            sound();
    });
}

void StatusLog::onUiThread(std::function<void()> fn) {
    if (QThread::currentThread() == thread()) {
        fn();
        return;
    }
    bool first;
    {
        const std::lock_guard lock(queueMutex_);
        first = queue_.empty();
        queue_.push_back(std::move(fn));
    }
    if (!first)
        return; // the wake-up for the earlier call is still pending
    const uint64_t one = 1;
    if (wakeFd_ < 0 || ::write(wakeFd_, &one, sizeof one) != sizeof one)
        QMetaObject::invokeMethod(this, &StatusLog::runQueued, Qt::QueuedConnection);
}

void StatusLog::runQueued() {
    std::deque<std::function<void()>> batch;
    {
        const std::lock_guard lock(queueMutex_);
        batch.swap(queue_);
    }
    for (const std::function<void()>& fn : batch)
        fn();
}

void StatusLog::ShowStatus(const QString& text) {
    onUiThread([this, text] {
        panels_[3]->setText(text);
        bar_->repaint();
        log_->appendPlainText(text);
    });
}

void StatusLog::MessageLog(const QString& text) {
    onUiThread([this, text] { log_->appendPlainText(text); });
}

void StatusLog::setPanel(int index, const QString& text) {
    onUiThread([this, index, text] { panels_.at(static_cast<size_t>(index))->setText(text); });
}

void StatusLog::ClearMemo() {
    onUiThread([this] { log_->clear(); });
}

QFont MessageLogFont(const QString& preferred) {
    // The first candidate that really comes out fixed-pitch: the named family, the system's
    // fixed font, then any installed fixed-pitch family.
    QList<QFont> candidates;
    if (QFontDatabase::hasFamily(preferred)) {
        QFont named(preferred);
        named.setStyleHint(QFont::TypeWriter);
        candidates << named;
    }
    candidates << QFontDatabase::systemFont(QFontDatabase::FixedFont);
    for (const QString& family : QFontDatabase::families())
        if (QFontDatabase::isFixedPitch(family))
            candidates << QFont(family);
    for (QFont& font : candidates) {
        font.setStyleHint(QFont::TypeWriter);
        if (QFontInfo(font).fixedPitch())
            return font;
    }
    return candidates.front(); // no fixed-pitch font at all: the system's choice
}
