/*
 * Runs each received frame through the active FaultPlan before, or instead of, letting the
 * Instrument answer it. respond numbers only the frames the instrument accepts. It then checks, in
 * turn, silence, drops, and exceptions forced by function, by request number or by register, and
 * otherwise lets the instrument execute the frame. Damage to the reply (CRC, truncation) and the
 * delay are applied last.
 */
#include "Faults.h"

namespace sim {

void FaultInjector::setPlan(const FaultPlan& plan) {
    plan_ = plan;
    restartCount();
}

void FaultInjector::reset() {
    setPlan(FaultPlan{});
}

FaultOutcome FaultInjector::respond(Instrument& instrument, std::span<const uint8_t> frame) {
    FaultOutcome out;
    if (!instrument.accepts(frame))
        return out;
    out.accepted = true;
    out.number = ++count_;
    const int k = out.number;

    // Silence and drops return before the function counter or the instrument is touched, so such
    // requests are not executed and do not advance functionCount_; with dropEvery 3, requests 3,
    // 6, 9 and so on are dropped.
    if (plan_.silentFrom > 0 && k >= plan_.silentFrom) {
        out.fault = "silent";
        return out;
    }
    if (plan_.dropNth == k || (plan_.dropEvery > 0 && k % plan_.dropEvery == 0)) {
        out.fault = "drop";
        return out;
    }

    bool forcedException = false;
    if (plan_.functionException > 0 && frame.size() > 1 && frame[1] == plan_.functionException) {
        ++functionCount_;
        // functionExceptionNth 0 strikes every request of that function; otherwise only the
        // request whose per-function count matches is struck.
        if (plan_.functionExceptionNth == 0 || plan_.functionExceptionNth == functionCount_) {
            out.reply = instrument.exceptionReply(frame, plan_.functionExceptionCode);
            out.fault = "exception";
            forcedException = true;
        }
    }
    if (forcedException) {
        // struck by its function already
    } else if (plan_.exceptionNth == k) {
        out.reply = instrument.exceptionReply(frame, plan_.exceptionCode);
        out.fault = "exception";
        forcedException = true;
    } else if (plan_.exceptionRegister >= 0) {
        if (auto range = instrument.touchedRegisters(frame);
            range && range->first <= plan_.exceptionRegister &&
            plan_.exceptionRegister <= range->second) {
            out.reply = instrument.exceptionReply(frame, plan_.exceptionCode);
            out.fault = "exception";
            forcedException = true;
        }
    }
    if (!forcedException)
        out.reply = instrument.handle(frame);
    if (!out.reply)
        return out;

    Bytes& r = *out.reply;
    if (plan_.badCrcNth == k && r.size() >= 2) {
        r[r.size() - 2] ^= 0xFF;
        r[r.size() - 1] ^= 0xFF;
        out.fault = "bad-crc";
    }
    if (plan_.truncateNth == k && plan_.truncateBytes >= 0 &&
        static_cast<size_t>(plan_.truncateBytes) < r.size()) {
        r.resize(static_cast<size_t>(plan_.truncateBytes));
        out.fault = "truncate";
    }
    out.delayMs = plan_.delayMs > 0 ? plan_.delayMs : 0;
    return out;
}

} // namespace sim
