/*
 * Keeps the line's ownership under one mutex: whether a run is claimed and its thread, the thread
 * and nesting depth of the current exchange, and the hold flag. enter and leave bracket each
 * exchange, while claimRun, adoptRun and releaseRun bracket a run. A cancel is an atomic flag plus
 * an eventfd counter that the port's waits poll. The counter is drained each time a run is claimed
 * or released.
 */
#include "LineOwner.h"

#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>

// If eventfd fails, wake_ stays -1 and every use of it is skipped, so a cancel then rests on the
// flag alone.
LineOwner::LineOwner() : wake_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

LineOwner::~LineOwner() {
    if (wake_ >= 0)
        ::close(wake_);
}

QString LineOwner::busyText() {
    return QStringLiteral("Связь занята: идёт чтение архива");
}

bool LineOwner::claimRun() {
    std::lock_guard lock(m_);
    const std::thread::id self = std::this_thread::get_id();
    // Another thread's open exchange refuses the claim, but a claim made from inside the caller's
    // own exchange is allowed.
    if (runClaimed_ || exchangesHeld_ || (exchangeDepth_ > 0 && exchangeThread_ != self))
        return false;
    runClaimed_ = true;
    // The empty id matches no thread, so until adoptRun every enter() is refused, the claiming
    // thread's included.
    runThread_ = {};
    cancelled_.store(false, std::memory_order_release);
    // A cancel left over from before would otherwise end the new run's first wait at once.
    drainWake();
    return true;
}

void LineOwner::adoptRun() {
    std::lock_guard lock(m_);
    if (runClaimed_)
        runThread_ = std::this_thread::get_id();
}

void LineOwner::releaseRun() {
    std::lock_guard lock(m_);
    runClaimed_ = false;
    runThread_ = {};
    cancelled_.store(false, std::memory_order_release);
    drainWake();
}

bool LineOwner::runClaimed() const {
    std::lock_guard lock(m_);
    return runClaimed_;
}

void LineOwner::cancelRun() {
    std::lock_guard lock(m_);
    // A stop that comes after the run has ended must not fail the next exchanges.
    if (runClaimed_)
        cancelFromSignal();
}

void LineOwner::cancelFromSignal() {
    cancelled_.store(true, std::memory_order_release);
    if (wake_ >= 0) {
        const uint64_t one = 1;
        // A full counter is readable already; nothing more is needed.
        [[maybe_unused]] const ssize_t n = ::write(wake_, &one, sizeof one);
    }
}

bool LineOwner::enter() {
    std::lock_guard lock(m_);
    const std::thread::id self = std::this_thread::get_id();
    if (exchangesHeld_)
        return false;
    if (runClaimed_ && runThread_ != self)
        return false;
    if (exchangeDepth_ > 0 && exchangeThread_ != self)
        return false;
    exchangeThread_ = self;
    ++exchangeDepth_;
    return true;
}

void LineOwner::leave() {
    std::lock_guard lock(m_);
    // The depth guard keeps an unmatched leave from driving the depth below zero.
    if (exchangeDepth_ > 0 && --exchangeDepth_ == 0)
        exchangeThread_ = {};
}

bool LineOwner::busy() const {
    std::lock_guard lock(m_);
    // A hold is not counted here, only a run or an open exchange.
    return runClaimed_ || exchangeDepth_ > 0;
}

void LineOwner::holdExchanges(bool held) {
    std::lock_guard lock(m_);
    exchangesHeld_ = held;
}

void LineOwner::drainWake() {
    if (wake_ < 0)
        return;
    uint64_t count;
    // The descriptor is non-blocking, so the loop stops at the first failed read once the counter
    // is empty instead of blocking.
    while (::read(wake_, &count, sizeof count) > 0) {
    }
}
