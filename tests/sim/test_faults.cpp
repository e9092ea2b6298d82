// What each fault of a plan does to a run of requests.
#include "Faults.h"
#include "SimTestUtil.h"

#include <gtest/gtest.h>

using simtest::Bytes;
using simtest::withCrc;

namespace {

enum class Fate { Normal, Silent, BadCrc, Truncated, Exception };

struct FaultCase {
    const char* name;
    sim::FaultPlan plan;
    std::vector<Fate> fates; // of requests 1, 2, 3, ...
};

void PrintTo(const FaultCase& c, std::ostream* os) {
    *os << c.name;
}

sim::FaultPlan plan(void (*set)(sim::FaultPlan&)) {
    sim::FaultPlan p;
    set(p);
    return p;
}

class FaultEffects : public ::testing::TestWithParam<FaultCase> {};

TEST_P(FaultEffects, StrikeTheNumberedRequests) {
    const FaultCase& c = GetParam();
    sim::Instrument instrument;
    sim::FaultInjector faults;
    faults.setPlan(c.plan);
    // The same request is sent every time: a read of 2 registers from 191. It therefore touches
    // 191 and 192, which decides the two register-exception cases below.
    const Bytes request = withCrc({1, 3, 0, 191, 0, 2});
    // The reference reply comes from a separate fresh Instrument, so it cannot be disturbed by the
    // injector's own instance. The dereference relies on this request being addressed to 1 with a
    // valid CRC.
    const Bytes normal = *sim::Instrument().handle(request);
    // The length of fates sets how many requests go out, and so sets the final count checked
    // below.
    for (size_t i = 0; i < c.fates.size(); ++i) {
        SCOPED_TRACE("request " + std::to_string(i + 1));
        const sim::FaultOutcome out = faults.respond(instrument, request);
        // Every request in these plans is accepted and numbered from 1 in order, including those
        // answered with silence.
        EXPECT_TRUE(out.accepted);
        EXPECT_EQ(out.number, int(i + 1));
        switch (c.fates[i]) {
        case Fate::Normal:
            EXPECT_EQ(out.reply, normal);
            break;
        case Fate::Silent:
            EXPECT_FALSE(out.reply.has_value());
            break;
        case Fate::BadCrc:
            // A bad-CRC reply keeps the normal length, and every byte except the final two CRC
            // bytes matches; only the check fails.
            ASSERT_TRUE(out.reply);
            ASSERT_EQ(out.reply->size(), normal.size());
            EXPECT_TRUE(std::equal(normal.begin(), normal.end() - 2, out.reply->begin()));
            EXPECT_FALSE(sim::crcOk(*out.reply));
            break;
        case Fate::Truncated:
            // A truncated reply is just the first truncateBytes bytes of the normal one, with no
            // new CRC. For TruncateFirst that is bytes 0 to 3.
            EXPECT_EQ(out.reply, Bytes(normal.begin(), normal.begin() + c.plan.truncateBytes));
            break;
        case Fate::Exception:
            // The forced exception carries address 1, function 3 with its high bit set (0x83), the
            // plan's code, and a freshly computed CRC.
            EXPECT_EQ(out.reply, withCrc({1, 0x83, c.plan.exceptionCode}));
            break;
        }
    }
    EXPECT_EQ(faults.requestCount(), int(c.fates.size()));
}

using F = Fate;
// dropNth strikes one request only, while dropEvery=3 strikes requests 3 and 6. silentFrom=3
// strikes request 3 and every request after it.
INSTANTIATE_TEST_SUITE_P(
    Plans, FaultEffects,
    ::testing::Values(FaultCase{"None", {}, {F::Normal, F::Normal, F::Normal}},
                      FaultCase{"DropSecond",
                                plan([](sim::FaultPlan& p) { p.dropNth = 2; }),
                                {F::Normal, F::Silent, F::Normal, F::Normal}},
                      FaultCase{"DropEveryThird",
                                plan([](sim::FaultPlan& p) { p.dropEvery = 3; }),
                                {F::Normal, F::Normal, F::Silent, F::Normal, F::Normal, F::Silent}},
                      FaultCase{"BadCrcThird",
                                plan([](sim::FaultPlan& p) { p.badCrcNth = 3; }),
                                {F::Normal, F::Normal, F::BadCrc, F::Normal}},
                      FaultCase{"TruncateFirst",
                                plan([](sim::FaultPlan& p) {
                                    p.truncateNth = 1;
                                    p.truncateBytes = 4;
                                }),
                                {F::Truncated, F::Normal}},
                      FaultCase{"SilentFromThird",
                                plan([](sim::FaultPlan& p) { p.silentFrom = 3; }),
                                {F::Normal, F::Normal, F::Silent, F::Silent, F::Silent}},
                      FaultCase{"ExceptionOnTouchedRegister",
                                plan([](sim::FaultPlan& p) {
                                    // Register 192 lies inside the 191..192 read, so every request
                                    // is struck.
                                    p.exceptionRegister = 192;
                                    p.exceptionCode = 4;
                                }),
                                {F::Exception, F::Exception}},
                      FaultCase{"ExceptionOnRegisterNotTouched",
                                plan([](sim::FaultPlan& p) {
                                    // Register 193 is one past the read, so the request passes
                                    // untouched.
                                    p.exceptionRegister = 193;
                                    p.exceptionCode = 4;
                                }),
                                {F::Normal}}),
    [](const auto& info) { return std::string(info.param.name); });

// Requests of one function get an exception, every one or only the n-th of them; other
// functions are answered and do not count.
TEST(Faults, ExceptionsByFunction) {
    const Bytes archive = withCrc({1, 65, 0, 0, 0, 0});
    const Bytes programs = withCrc({1, 66, 1, 0, 0, 0});
    const Bytes registers = withCrc({1, 3, 0, 191, 0, 2});
    // nth 0 strikes every request of the function. With nth 2 only its second request is struck,
    // as in SecondProgramRequest, where request 4 is the second of function 66. The register and
    // archive requests between them do not advance that count.
    const struct {
        const char* name;
        int function, nth;
        std::vector<Bytes> requests;
        std::vector<bool> struck;
    } cases[] = {
        {"EveryArchiveRequest", 65, 0, {archive, registers, archive}, {true, false, true}},
        {"SecondProgramRequest",
         66,
         2,
         {programs, registers, archive, programs, programs},
         {false, false, false, true, false}},
        {"OnlyItsFunction", 66, 0, {registers, archive}, {false, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim::Instrument instrument;
        sim::FaultInjector faults;
        sim::FaultPlan p;
        p.functionException = c.function;
        p.functionExceptionCode = 4;
        p.functionExceptionNth = c.nth;
        faults.setPlan(p);
        for (size_t i = 0; i < c.requests.size(); ++i) {
            SCOPED_TRACE("request " + std::to_string(i + 1));
            const Bytes& rq = c.requests[i];
            const sim::FaultOutcome out = faults.respond(instrument, rq);
            // This is the reply a strike would force: the request's function with 0x80 set, and
            // code 4.
            const Bytes forced = withCrc({1, uint8_t(rq[1] | 0x80), 4});
            // An unstruck request is only required to differ from the forced reply. A bare
            // instrument may still refuse functions 65 and 66, but it does so with its own code.
            if (c.struck[i])
                EXPECT_EQ(out.reply, forced);
            else
                EXPECT_NE(out.reply, forced); // whatever the instrument itself answers
        }
    }
}

// Numbering follows accepted frames only. A frame for another address and a frame with a broken
// CRC are both rejected and skipped, but the address-0 frame is accepted.
TEST(Faults, OnlyAcceptedFramesAreCounted) {
    sim::Instrument instrument;
    sim::FaultInjector faults;
    faults.setPlan(plan([](sim::FaultPlan& p) { p.dropNth = 2; }));
    const Bytes ours = withCrc({1, 3, 0, 191, 0, 2});
    const Bytes broadcast = withCrc({0, 3, 0, 191, 0, 2});
    const Bytes other = withCrc({2, 3, 0, 191, 0, 2});
    Bytes bad = ours;
    // Flipping bits in the last CRC byte makes the frame fail its check while leaving its length
    // alone.
    bad.back() ^= 0x55;

    EXPECT_TRUE(faults.respond(instrument, ours).reply);
    EXPECT_FALSE(faults.respond(instrument, other).accepted);
    EXPECT_FALSE(faults.respond(instrument, bad).accepted);
    // The broadcast is accepted as request 2, so dropNth=2 silences it.
    EXPECT_FALSE(faults.respond(instrument, broadcast).reply); // the second counted request
    // Only ours and the broadcast were counted; the other-address frame and the bad frame were
    // not.
    EXPECT_EQ(faults.requestCount(), 2);

    // After the plan is installed again, the next request is number 1 and passes, and the one
    // after it is number 2 and is dropped.
    faults.setPlan(faults.plan()); // a new plan numbers afresh
    EXPECT_TRUE(faults.respond(instrument, ours).reply);
    EXPECT_FALSE(faults.respond(instrument, ours).reply);
    // reset clears the plan as well as the count. Otherwise, with dropNth=2 and numbering
    // restarted, the second request after reset would be silent.
    faults.reset();
    EXPECT_EQ(faults.requestCount(), 0);
    EXPECT_TRUE(faults.respond(instrument, ours).reply);
    EXPECT_TRUE(faults.respond(instrument, ours).reply);
}

// A request that gets no reply or a forced exception never reaches the register file.
TEST(Faults, StruckWritesAreNotExecuted) {
    // Each plan strikes request 1, which writes two registers from 13. Register 14 ends at 2 only
    // if the write ran. Bad CRC and delay alter only the outgoing reply, so those writes still
    // execute.
    const struct {
        const char* name;
        sim::FaultPlan plan;
        bool executed;
    } cases[] = {
        {"drop", plan([](sim::FaultPlan& p) { p.dropNth = 1; }), false},
        {"silent", plan([](sim::FaultPlan& p) { p.silentFrom = 1; }), false},
        {"exception", plan([](sim::FaultPlan& p) {
             // Register 14 is inside the written range 13..14, so the exception is forced and the
             // write is withheld.
             p.exceptionRegister = 14;
             p.exceptionCode = 6;
         }),
         false},
        {"bad crc", plan([](sim::FaultPlan& p) { p.badCrcNth = 1; }), true},
        {"delay", plan([](sim::FaultPlan& p) { p.delayMs = 30; }), true},
    };
    for (const auto& c : cases) {
        sim::Instrument instrument;
        sim::FaultInjector faults;
        faults.setPlan(c.plan);
        // Request layout: write multiple at register 13, count 2, byte count 4, values 0x0001 and
        // 0x0002.
        const auto out = faults.respond(instrument, withCrc({1, 0x10, 0, 13, 0, 2, 4, 0, 1, 0, 2}));
        EXPECT_EQ(instrument.reg(14), c.executed ? 2 : 0) << c.name;
        // The delay is passed through in the outcome, and it equals the plan's value even for
        // plans that never set it.
        EXPECT_EQ(out.delayMs, c.plan.delayMs) << c.name;
    }
}

} // namespace
