/*
 * Turns the simulator's argv into a CommandLine. Each option that takes a value is looked up in a
 * table of setters, which parse and range-check the text and write straight into out.options,
 * out.faults or out's own fields. Flags without a value are matched before the table. A value may
 * follow as the next argument or after '=' in the same one. Parsing stops at the first bad
 * argument with a message in error, and a final check ties the --factory-number list to the
 * --address list.
 */
#include "CommandLine.h"

#include "ArchiveModel.h"
#include "ConfigImage.h"

#include <charconv>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace sim {

namespace {

// Accepts only a whole decimal number that fills the text: from_chars takes no leading '+' or
// spaces, and ptr == end rejects trailing text such as "12x". A leading '-' is read as a sign, so
// negatives pass only where min allows them. value may already hold the parsed number when the
// range check fails.
bool parseInt(std::string_view text, long min, long max, long& value) {
    if (text.empty())
        return false;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end && value >= min && value <= max;
}

// "A:B" with both parts in range.
bool parsePair(std::string_view text, long maxA, long maxB, long& a, long& b) {
    // Splits at the first colon, so "3:4:5" hands "4:5" to the second parseInt, which fails. Both
    // parts have a floor of 0.
    const size_t colon = text.find(':');
    return colon != std::string_view::npos && parseInt(text.substr(0, colon), 0, maxA, a) &&
           parseInt(text.substr(colon + 1), 0, maxB, b);
}

// "A,B,C": one or more numbers in range, separated by commas.
bool parseList(std::string_view text, long min, long max, std::vector<long>& out) {
    // An empty item, as in "", "1,,2" or a trailing comma, fails, and out then keeps the numbers
    // read before it. Example: "1,2,3" pushes 1, then 2, then 3, and returns when no comma is
    // left, since substr(0, npos) takes the rest of the text.
    out.clear();
    for (;;) {
        const size_t comma = text.find(',');
        long n;
        if (!parseInt(text.substr(0, comma), min, max, n))
            return false;
        out.push_back(n);
        if (comma == std::string_view::npos)
            return true;
        text.remove_prefix(comma + 1);
    }
}

// Upper bound for request numbers in the fault options; it also keeps every such value inside the
// int fields they are cast to.
constexpr long MaxRequest = 1'000'000'000;
// About 63 years either way: what an int of seconds holds, and far more than any drift.
constexpr long ClockOffsetLimit = 2'000'000'000;

} // namespace

// Splits at the first two dots, so a third dot makes the build part fail. Example: "1.91.0145"
// gives v1 1, v2 91 and build 145 (leading zeros are read as decimal), so version becomes 1, 91,
// 0, 145. A build of 300 would give 1 and 44.
bool parseVersion(std::string_view text, uint8_t version[4]) {
    const size_t a = text.find('.');
    if (a == std::string_view::npos)
        return false;
    const size_t b = text.find('.', a + 1);
    if (b == std::string_view::npos)
        return false;
    long v1, v2, build;
    if (!parseInt(text.substr(0, a), 0, 255, v1) ||
        !parseInt(text.substr(a + 1, b - a - 1), 0, 255, v2) ||
        !parseInt(text.substr(b + 1), 0, 65535, build))
        return false;
    version[0] = static_cast<uint8_t>(v1);
    version[1] = static_cast<uint8_t>(v2);
    version[2] = static_cast<uint8_t>(build >> 8);
    version[3] = static_cast<uint8_t>(build & 0xFF);
    return true;
}

// Fills out as each argument arrives, so on false it already holds the values from the arguments
// before the bad one.
bool parseCommandLine(int argc, const char* const* argv, CommandLine& out, std::string& error) {
    using Setter = std::function<bool(std::string_view)>;
    // Builds a setter for a plain int field. It keeps a reference to that field, which lives in
    // out, so the setters are usable only while out is.
    auto number = [](int& field, long min, long max) {
        return [&field, min, max](std::string_view v) {
            long n;
            if (!parseInt(v, min, max, n))
                return false;
            field = static_cast<int>(n);
            return true;
        };
    };
    SimOptions& o = out.options;
    FaultPlan& f = out.faults;
    // Only --address and --image set this. Parsing returns at the first failing setter, so the
    // message never carries over to another option.
    std::string valueError; // a setter's own account of a bad value
    const std::map<std::string_view, Setter> valued = {
        {"--address",
         [&](std::string_view v) {
             // The first address is the instrument's own and the rest are further instruments on
             // the line. Duplicates are refused with their own message, e.g. "1,2,1" gives
             // "address 1 is given twice".
             std::vector<long> list;
             if (!parseList(v, 0, 255, list))
                 return false;
             for (size_t i = 0; i < list.size(); ++i)
                 for (size_t j = 0; j < i; ++j)
                     if (list[i] == list[j]) {
                         valueError = "address " + std::to_string(list[i]) + " is given twice";
                         return false;
                     }
             o.address = static_cast<uint8_t>(list[0]);
             o.busAddresses.clear();
             for (size_t i = 1; i < list.size(); ++i)
                 o.busAddresses.push_back(static_cast<uint8_t>(list[i]));
             return true;
         }},
        {"--baud",
         [&](std::string_view v) {
             long n;
             if (!parseInt(v, 1, 10'000'000, n))
                 return false;
             o.lineBaud = static_cast<int>(n);
             return true;
         }},
        {"--version", [&](std::string_view v) { return parseVersion(v, o.version); }},
        {"--pace", number(o.paceBaud, 1, 10'000'000)},
        {"--factory-number",
         [&](std::string_view v) {
             // As with --address, the first number is the main instrument's and the rest go to
             // busFactoryNumbers in order. Repeated numbers are not checked here.
             std::vector<long> list;
             if (!parseList(v, 0, 0xFFFF'FFFFL, list))
                 return false;
             o.factoryNumber = static_cast<uint32_t>(list[0]);
             o.busFactoryNumbers.clear();
             for (size_t i = 1; i < list.size(); ++i)
                 o.busFactoryNumbers.push_back(static_cast<uint32_t>(list[i]));
             return true;
         }},
        {"--archive-packets", number(o.archivePackets, 0, archive::MaxPackets)},
        {"--archive-samples", number(o.archiveSamples, 1, archive::MaxSamples)},
        {"--record-period", number(o.recordPeriod, 1, 60)},
        {"--archive-seed",
         [&](std::string_view v) {
             long n;
             if (!parseInt(v, 0, 0xFFFF'FFFFL, n))
                 return false;
             o.archiveSeed = static_cast<uint32_t>(n);
             return true;
         }},
        {"--image",
         [&](std::string_view v) {
             // Loads into a local image first, so out.image stays unset when the file cannot be
             // read, and loadImageFile's message becomes the error.
             ImageBytes image;
             if (!loadImageFile(std::string(v), image, valueError))
                 return false;
             out.image = image;
             return true;
         }},
        {"--link",
         [&](std::string_view v) {
             // The path is stored before the check, so an empty value fails and leaves linkPath
             // empty.
             out.linkPath = v;
             return !v.empty();
         }},
        {"--drop", number(f.dropNth, 1, MaxRequest)},
        {"--drop-every", number(f.dropEvery, 1, MaxRequest)},
        {"--bad-crc", number(f.badCrcNth, 1, MaxRequest)},
        {"--truncate",
         [&](std::string_view v) {
             long n, bytes;
             // parsePair lets both parts be 0, so the request number's floor of 1 is checked here,
             // while a byte count of 0 passes. Example: "5:3" cuts the reply to request 5 to 3
             // bytes.
             if (!parsePair(v, MaxRequest, 511, n, bytes) || n < 1)
                 return false;
             f.truncateNth = static_cast<int>(n);
             f.truncateBytes = static_cast<int>(bytes);
             return true;
         }},
        {"--delay", number(f.delayMs, 0, 600'000)},
        {"--silent-from", number(f.silentFrom, 1, MaxRequest)},
        {"--exception",
         [&](std::string_view v) {
             long reg, code;
             if (!parsePair(v, 65535, 255, reg, code))
                 return false;
             f.exceptionRegister = static_cast<int>(reg);
             f.exceptionCode = static_cast<uint8_t>(code);
             return true;
         }},
        {"--ignore-image-write", number(f.ignoreImageWrite, 0, 1023)},
        {"--clock-offset", number(o.clockOffsetS, -ClockOffsetLimit, ClockOffsetLimit)},
        {"--function-exception",
         [&](std::string_view v) {
             // FUNC:CODE or FUNC:CODE:N
             long function, code, nth = 0;
             std::string_view pair = v;
             // The second colon is searched for after the first. With no colon at all, npos + 1
             // wraps to 0 and the search still returns npos. Example: "65:4:2" gives pair "65:4"
             // and nth 2, while "65:4" leaves nth at 0.
             const size_t second = v.find(':', v.find(':') + 1);
             if (second != std::string_view::npos) {
                 pair = v.substr(0, second);
                 if (!parseInt(v.substr(second + 1), 1, MaxRequest, nth))
                     return false;
             }
             // Only functions 65 and 66 are accepted, the two that the usage text names.
             if (!parsePair(pair, 255, 255, function, code) || (function != 65 && function != 66))
                 return false;
             f.functionException = static_cast<int>(function);
             f.functionExceptionCode = static_cast<uint8_t>(code);
             f.functionExceptionNth = static_cast<int>(nth);
             return true;
         }},
    };

    // Starts at 1 to skip the program name. i also moves past a value that is taken from the next
    // argument.
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        std::string_view name = arg;
        std::string_view value;
        bool inlineValue = false;
        // Only arguments starting with "--" are split, and only at their first '='. So "--a=b=c"
        // has the value "b=c", and "-v=1" stays whole and is reported as unknown.
        if (const size_t eq = arg.find('=');
            arg.starts_with("--") && eq != std::string_view::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
            inlineValue = true;
        }
        // Flags are matched only without an inline value, so "--verbose=1" falls through to the
        // table and is reported as an unknown option.
        if (!inlineValue) {
            if (name == "--help" || name == "-h") {
                out.help = true;
                continue;
            }
            // "--version V" sets the firmware's version; alone, or before another option,
            // it asks for the program's own, as every other program's --version does.
            if (name == "--version" && (i + 1 >= argc || argv[i + 1][0] == '-')) {
                out.programVersion = true;
                continue;
            }
            if (name == "--four-channel") {
                o.fourChannel = true;
                continue;
            }
            // Zeroing archiveSamples too undoes an earlier --archive-samples; a later
            // --archive-packets or --archive-samples still takes effect.
            if (name == "--empty-archive") {
                o.archivePackets = 0;
                o.archiveSamples = 0;
                continue;
            }
            if (name == "--verbose" || name == "-v") {
                o.verbose = true;
                continue;
            }
        }
        auto it = valued.find(name);
        if (it == valued.end()) {
            error = "unknown option: " + std::string(arg);
            return false;
        }
        // The next argument is taken as the value even when it starts with '-', so "--baud
        // --verbose" reports a bad value for --baud.
        if (!inlineValue) {
            if (i + 1 >= argc) {
                error = "option " + std::string(name) + " needs a value";
                return false;
            }
            value = argv[++i];
        }
        if (!it->second(value)) {
            error = !valueError.empty()
                        ? valueError
                        : "bad value for " + std::string(name) + ": " + std::string(value);
            return false;
        }
    }
    // Runs after every argument, so the order of the two options does not matter. Example:
    // --address 1,2 with --factory-number 5,6,7 gives one bus address and two bus numbers, and
    // fails; fewer numbers than addresses pass.
    if (o.busFactoryNumbers.size() > o.busAddresses.size()) {
        error = "--factory-number lists more numbers than --address lists addresses";
        return false;
    }
    return true;
}

// The ranges quoted here match the setters' bounds above, such as at most archive::MaxPackets
// packets and a record period of 1..60 seconds, so change both together.
std::string usageText() {
    return R"(Usage: tars45-sim [options]
Simulated Тарс-45 instrument: a Modbus RTU slave on a pseudo-terminal.
Prints "PTY <path>" on the first line of standard output, then serves until
SIGINT or SIGTERM.

Instrument:
  --address N[,N...]   Modbus address 0..255 (default 1); address 0 is always answered.
                       A list puts several instruments on the line, each with its own
                       configuration and archive; frames for other addresses are ignored
                       and address 0 is answered by the first only
  --baud B             answer only while the terminal is set to B baud (the speed the
                       instrument is configured for); default: any speed
  --version V1.V2.B    firmware version, B a 16-bit build number (default 1.91.0145);
                       --version with no value prints the program's version and exits
  --four-channel       report the four-channel model
  --factory-number N[,N...]
                       instrument number read at register 55 (default 1234567); a list
                       gives the numbers of the --address list in the same order (a
                       missing one is the first number plus the position)
  --image FILE.bin     configuration image to start with: 1024 bytes, every 32-bit word
                       little-endian, as the configurator saves it; the default is a
                       factory-like image (resistance input 0..320 ohm)
  --clock-offset SECONDS
                       start the clock this many seconds ahead of the computer's local
                       time (negative: behind), as an instrument whose clock has drifted
  --pace BAUD          receive and send no faster than BAUD (11 bits per byte)
  --link PATH          keep a symlink to the terminal at PATH, removed on exit
  --verbose, -v        print every frame as hex on standard error
  --help, -h           this text

Archive (read with function 65; register 45 deletes it):
  --archive-packets N  packets a full read takes, end packet included (default 120,
                       at most 21000; a download gives up beyond 20000)
  --archive-samples N  this many samples instead (at most 1280000); the packet count
                       follows from the blocks, about one per 64 samples and one per block
  --archive-seed S     seed of the generated archive, 0..4294967295 (default 1); the same
                       seed always gives the same archive
  --empty-archive      start with nothing recorded (same as --archive-packets 0)
  --record-period S    go on recording: every instrument adds one sample per S seconds
                       (1..60) of its clock while the simulator runs
  With --verbose the archive's blocks are listed on standard error at start.
  The same archive is also readable as flash pages (function 65 sub-type 15, 246 samples
  a page, empty pages after the last; at most 4096 pages).

Faults (requests are numbered from 1):
  --drop N             no reply to request N
  --drop-every K       no reply to every K-th request
  --bad-crc N          corrupt the CRC of the reply to request N
  --truncate N:BYTES   cut the reply to request N to BYTES bytes
  --delay MS           send every reply MS milliseconds late
  --silent-from N      no reply from request N on (a pulled cable)
  --exception REG:CODE answer exception CODE to every request touching register REG
  --function-exception FUNC:CODE[:N]
                       answer exception CODE to every request of function FUNC (65: the
                       archive and flash pages, 66: the program store), or only to the
                       N-th of them (counted from 1 among that function's requests)
  --ignore-image-write OFFSET
                       acknowledge every configuration block written but keep the old
                       value of byte OFFSET (0..1023, as in the configurator's 1024-byte
                       .bin file), as an instrument whose memory fails to store it

Values may also be given as --option=value.
)";
}

} // namespace sim
