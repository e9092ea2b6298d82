// Deliberate misbehaviour of the simulated instrument, for testing the master's error paths.
#pragma once

#include "Instrument.h"
#include "Simulator.h"

#include <optional>
#include <span>

namespace sim {

// What became of one received frame.
struct FaultOutcome {
    bool accepted = false;       // good CRC and our address (or 0): it was counted
    int number = 0;              // its request number, from 1
    std::optional<Bytes> reply;  // the frame to send, faults applied; nullopt: stay silent
    int delayMs = 0;             // extra wait before the reply
    const char* fault = nullptr; // name of the fault that struck, for the verbose log
};

// Numbers the requests and applies a FaultPlan around an Instrument. A dropped request and
// a request during silence are not executed: to the instrument they never arrived.
class FaultInjector {
public:
    void setPlan(const FaultPlan& plan); // also restarts the count
    void reset();                        // no faults, count restarted
    void restartCount() {
        count_ = 0;
        functionCount_ = 0;
    }
    const FaultPlan& plan() const { return plan_; }
    int requestCount() const { return count_; }

    FaultOutcome respond(Instrument& instrument, std::span<const uint8_t> frame);

private:
    FaultPlan plan_;
    int count_ = 0;
    int functionCount_ = 0; // requests of plan_.functionException
};

} // namespace sim
