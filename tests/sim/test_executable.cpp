// The tars45-sim program: its command line, its first line of output, its symlink and its
// shutdown on a signal.
#include "CommandLine.h"
#include "SimTestUtil.h"
#include "Simulator.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <spawn.h>
#include <sys/wait.h>

// Passed to posix_spawn so that the child inherits the test's environment.
extern char** environ;

using simtest::Bytes;
using simtest::withCrc;

namespace {

namespace fs = std::filesystem;

// The terminal named by the simulator's first line "PTY /dev/pts/N"; nothing for any other line.
// A plain parser rather than <regex>: GCC 12 with AddressSanitizer warns inside <regex>'s
// state machine, and the sanitizer build treats warnings as errors.
std::optional<std::string> ptyPath(const std::string& line) {
    const std::string prefix = "PTY /dev/pts/";
    // The line must start with the prefix and have at least one character after it, all of them
    // digits.
    if (line.rfind(prefix, 0) != 0 || line.size() == prefix.size())
        return std::nullopt;
    for (size_t i = prefix.size(); i < line.size(); ++i)
        if (line[i] < '0' || line[i] > '9')
            return std::nullopt;
    // Dropping "PTY " leaves the device path, e.g. "PTY /dev/pts/3" gives "/dev/pts/3".
    return line.substr(4);
}

TEST(CommandLine, Values) {
    // Values come both as a separate argument and after "=", and every option takes a value other
    // than its default.
    const char* argv[] = {"tars45-sim",
                          "--address",
                          "17",
                          "--version=1.80.0300",
                          "--four-channel",
                          "--pace",
                          "115200",
                          "--link",
                          "/tmp/x",
                          "--drop",
                          "2",
                          "--drop-every=5",
                          "--bad-crc",
                          "3",
                          "--truncate",
                          "4:6",
                          "--delay",
                          "250",
                          "--silent-from",
                          "9",
                          "--exception",
                          "57:4",
                          "--function-exception",
                          "66:4:2",
                          "--ignore-image-write",
                          "1023",
                          "--clock-offset",
                          "-3600",
                          "--verbose",
                          "--factory-number",
                          "4294967295"};
    sim::CommandLine cl;
    std::string error;
    ASSERT_TRUE(sim::parseCommandLine(std::size(argv), argv, cl, error)) << error;
    EXPECT_EQ(cl.options.address, 17);
    EXPECT_EQ(cl.options.version[0], 1);
    EXPECT_EQ(cl.options.version[1], 80);
    // Wait, the build part is split into a high and a low byte of a 16-bit number.
    EXPECT_EQ(cl.options.version[2], 1); // build 300 = 0x012C
    EXPECT_EQ(cl.options.version[3], 0x2C);
    EXPECT_TRUE(cl.options.fourChannel);
    EXPECT_TRUE(cl.options.verbose);
    EXPECT_EQ(cl.options.paceBaud, 115200);
    EXPECT_EQ(cl.linkPath, "/tmp/x");
    // "--truncate 4:6" splits into the nth frame and a byte count, "--function-exception 66:4:2"
    // into function, code and nth request.
    EXPECT_EQ(cl.faults.dropNth, 2);
    EXPECT_EQ(cl.faults.dropEvery, 5);
    EXPECT_EQ(cl.faults.badCrcNth, 3);
    EXPECT_EQ(cl.faults.truncateNth, 4);
    EXPECT_EQ(cl.faults.truncateBytes, 6);
    EXPECT_EQ(cl.faults.delayMs, 250);
    EXPECT_EQ(cl.faults.silentFrom, 9);
    EXPECT_EQ(cl.faults.exceptionRegister, 57);
    EXPECT_EQ(cl.faults.exceptionCode, 4);
    EXPECT_EQ(cl.faults.functionException, 66);
    EXPECT_EQ(cl.faults.functionExceptionCode, 4);
    EXPECT_EQ(cl.faults.functionExceptionNth, 2);
    EXPECT_EQ(cl.faults.ignoreImageWrite, 1023);
    EXPECT_EQ(cl.options.clockOffsetS, -3600);
    // The largest 32-bit unsigned value must still be accepted.
    EXPECT_EQ(cl.options.factoryNumber, 4294967295u);
    // No --image was given.
    EXPECT_FALSE(cl.image);
    EXPECT_FALSE(cl.help);
}

TEST(CommandLine, Defaults) {
    const char* argv[] = {"tars45-sim"};
    sim::CommandLine cl;
    std::string error;
    ASSERT_TRUE(sim::parseCommandLine(1, argv, cl, error));
    EXPECT_EQ(cl.options.address, 1);
    // The firmware version used when --version gets no value.
    const uint8_t version[4] = {1, 91, 0, 145};
    EXPECT_TRUE(std::equal(version, version + 4, cl.options.version));
    // -1 and 0 mean that no register exception, no function exception and no ignored image byte
    // are set.
    EXPECT_EQ(cl.faults.exceptionRegister, -1);
    EXPECT_EQ(cl.faults.functionException, 0);
    EXPECT_EQ(cl.faults.ignoreImageWrite, -1);
    EXPECT_EQ(cl.options.clockOffsetS, 0);
    EXPECT_TRUE(cl.linkPath.empty());
    EXPECT_EQ(cl.options.factoryNumber, 1234567u);
}

TEST(CommandLine, Rejects) {
    // Values out of range, missing values, malformed numbers and "=value" on options that take
    // none must all fail; --archive-samples refuses 0 even though its default is 0.
    const std::vector<std::vector<const char*>> cases = {
        {"--bogus"},
        {"--address", "256"},
        {"--address", "x"},
        {"--address"},
        {"--version", "1.91"},
        {"--version", "1.91.70000"},
        {"--version", "1.256.1"},
        {"--truncate", "3"},
        {"--exception", "57"},
        {"--function-exception", "3:4"}, // functions 3, 6 and 16 have --exception
        {"--function-exception", "65"},
        {"--function-exception", "65:4:0"},
        {"--function-exception", "65:4:x"},
        {"--function-exception", "65:256"},
        {"--ignore-image-write", "1024"},
        {"--ignore-image-write", "-1"},
        {"--clock-offset", "2000000001"},
        {"--clock-offset", "1.5"},
        {"--clock-offset"},
        {"--drop", "0"},
        {"--pace", "-1"},
        {"--four-channel=1"},
        {"--factory-number", "4294967296"},
        {"--factory-number", "-1"},
        {"--image", "/nonexistent/image.bin"},
        {"--archive-packets", "21001"},
        {"--archive-packets", "-1"},
        {"--archive-samples", "0"},
        {"--archive-samples", "1280001"},
        {"--archive-seed", "4294967296"},
        {"--empty-archive=1"},
    };
    for (const auto& args : cases) {
        std::vector<const char*> argv = {"tars45-sim"};
        argv.insert(argv.end(), args.begin(), args.end());
        sim::CommandLine cl;
        std::string error;
        EXPECT_FALSE(sim::parseCommandLine(int(argv.size()), argv.data(), cl, error))
            << ::testing::PrintToString(args);
        // Every refusal must come with a message.
        EXPECT_FALSE(error.empty());
    }
}

// "--version V" is the firmware's version; without a value it asks for the program's.
TEST(CommandLine, VersionWithAndWithoutValue) {
    const struct {
        std::vector<const char*> args;
        bool programVersion;
        uint8_t firmwareMinor; // version[1]; the default is 91
        bool fourChannel;
    } cases[] = {
        {{"--version"}, true, 91, false},
        {{"--version", "--four-channel"}, true, 91, true},
        {{"--four-channel", "--version"}, true, 91, true},
        {{"--version", "1.80.0057"}, false, 80, false},
        {{"--version=1.80.0057", "--four-channel"}, false, 80, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        std::vector<const char*> argv = {"tars45-sim"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        sim::CommandLine cl;
        std::string error;
        ASSERT_TRUE(sim::parseCommandLine(int(argv.size()), argv.data(), cl, error)) << error;
        EXPECT_EQ(cl.programVersion, c.programVersion);
        EXPECT_EQ(cl.options.version[1], c.firmwareMinor);
        EXPECT_EQ(cl.options.fourChannel, c.fourChannel);
    }
}

TEST(CommandLine, ArchiveOptions) {
    const struct {
        std::vector<const char*> args;
        int packets, samples;
        uint32_t seed;
    } cases[] = {
        {{}, 120, 0, 1},
        {{"--archive-packets", "21000", "--archive-seed", "4294967295"}, 21000, 0, 4294967295u},
        {{"--archive-samples=5000"}, 120, 5000, 1},
        {{"--archive-packets", "40", "--empty-archive"}, 0, 0, 1},
        {{"--empty-archive", "--archive-packets", "40"}, 40, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        std::vector<const char*> argv = {"tars45-sim"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        sim::CommandLine cl;
        std::string error;
        ASSERT_TRUE(sim::parseCommandLine(int(argv.size()), argv.data(), cl, error)) << error;
        EXPECT_EQ(cl.options.archivePackets, c.packets);
        EXPECT_EQ(cl.options.archiveSamples, c.samples);
        EXPECT_EQ(cl.options.archiveSeed, c.seed);
    }
}

// A child tars45-sim with its standard output and error on pipes.
class SimProcess {
public:
    // O_CLOEXEC keeps the pipe ends out of the child; dup2 gives the child plain copies on
    // descriptors 1 and 2, which do not inherit the flag. If a pipe cannot be made, the object
    // stays unstarted.
    explicit SimProcess(std::vector<std::string> args) {
        int out[2], err[2];
        if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        posix_spawn_file_actions_adddup2(&fa, err[1], 2);
        // argv[0] is the executable path; `args` outlives the spawn, so the pointers into its
        // strings remain valid while posix_spawn reads them.
        args.insert(args.begin(), TARS45_SIM_EXE);
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        // A failed spawn leaves pid_ at -1, which started() reports.
        if (posix_spawn(&pid_, TARS45_SIM_EXE, &fa, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
        ::close(out[1]);
        ::close(err[1]);
        out_ = out[0];
        err_ = err[0];
    }
    // A child still running is killed and reaped; after wait() pid_ is -1, so an exited child is
    // left alone.
    ~SimProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        ::close(out_);
        ::close(err_);
    }

    // The first line of standard output, without its newline.
    std::string firstLine(int timeoutMs = 5000) {
        // One byte per read, so nothing after the newline is taken from the pipe; each byte gets
        // its own timeout, and a timeout, end of file or read error returns what was read so far.
        std::string line;
        for (;;) {
            pollfd p{out_, POLLIN, 0};
            if (::poll(&p, 1, timeoutMs) <= 0)
                return line;
            char c;
            if (::read(out_, &c, 1) != 1 || c == '\n')
                return line;
            line += c;
        }
    }
    // Blocks until end of file, so it is meant for after the child has exited.
    std::string readAll(int fd) {
        std::string s;
        char buf[1024];
        ssize_t n;
        while ((n = ::read(fd, buf, sizeof buf)) > 0)
            s.append(buf, static_cast<size_t>(n));
        return s;
    }
    std::string stdoutText() { return readAll(out_); }
    std::string stderrText() { return readAll(err_); }

    // Exit status, or -1 when it did not exit normally.
    int wait() {
        int status = 0;
        if (pid_ <= 0 || waitpid(pid_, &status, 0) != pid_)
            return -1;
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    void signal(int sig) { ::kill(pid_, sig); }
    bool started() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
};

class Executable : public ::testing::Test {
protected:
    // The folder's name carries the process id and the test name so concurrent runs and different
    // tests do not share it; remove_all first clears leftovers.
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("tars45-sim-test-" + std::to_string(getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

TEST_F(Executable, ServesOnItsTerminalUntilSigterm) {
    const fs::path link = dir / "ttyTARS";
    fs::create_symlink("/nonexistent", link); // a stale link from an earlier run
    SimProcess p(
        {"--link", link.string(), "--address", "5", "--version", "1.80.0055", "--four-channel"});
    ASSERT_TRUE(p.started());
    const std::string line = p.firstLine();
    const std::optional<std::string> device = ptyPath(line);
    ASSERT_TRUE(device) << line;
    ASSERT_TRUE(fs::is_symlink(link));
    // The symlink must point at the terminal the program announced.
    EXPECT_EQ(fs::read_symlink(link), *device);

    const int fd = simtest::openRaw(link.string());
    ASSERT_GE(fd, 0);
    // An identification read addressed to 5; the reply is expected to be 33 bytes long.
    const Bytes reply = simtest::exchange(fd, withCrc({5, 3, 0, 191, 0, 14}), 33);
    ::close(fd);
    ASSERT_EQ(reply.size(), 33u);
    EXPECT_EQ(reply[0], 5);
    // The first four data bytes are the firmware version given on the command line.
    EXPECT_EQ(Bytes(reply.begin() + 3, reply.begin() + 7), (Bytes{1, 80, 0, 55}));
    // With --four-channel, data byte 24 reads 1.
    EXPECT_EQ(reply[3 + 24], 1);

    p.signal(SIGTERM);
    EXPECT_EQ(p.wait(), 0);
    // symlink_status also sees a dangling link, so this checks that the program removed the link
    // on SIGTERM.
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
}

TEST_F(Executable, SigintStopsItToo) {
    SimProcess p({});
    ASSERT_TRUE(p.started());
    EXPECT_EQ(p.firstLine().rfind("PTY /dev/pts/", 0), 0u);
    p.signal(SIGINT);
    EXPECT_EQ(p.wait(), 0);
}

TEST_F(Executable, RefusesToReplaceAFile) {
    const fs::path file = dir / "plain";
    { std::ofstream(file) << "keep"; }
    SimProcess p({"--link", file.string()});
    ASSERT_TRUE(p.started());
    // The program fails rather than replacing a regular file, and the file stays.
    EXPECT_NE(p.wait(), 0);
    EXPECT_TRUE(fs::is_regular_file(file));
}

// The faults given on the command line reach the instrument: an exception to the first
// archive request only, and a configuration byte acknowledged but not stored.
TEST_F(Executable, FunctionExceptionAndIgnoredImageByteFromTheCommandLine) {
    // Function 65 answers with code 4 on its first request only, and image byte 13 is acknowledged
    // but not stored.
    SimProcess p({"--function-exception", "65:4:1", "--ignore-image-write", "13"});
    ASSERT_TRUE(p.started());
    const std::optional<std::string> device = ptyPath(p.firstLine());
    ASSERT_TRUE(device);
    const int fd = simtest::openRaw(*device);
    ASSERT_GE(fd, 0);

    const Bytes archiveRequest = withCrc({1, 65, 3});
    // 0xC1 is function 65 with the high bit set.
    EXPECT_EQ(simtest::exchange(fd, archiveRequest, 5), withCrc({1, 0xC1, 4}));
    // The second request gets an ordinary answer.
    EXPECT_NE(simtest::exchange(fd, archiveRequest, 5), withCrc({1, 0xC1, 4}));

    const Bytes read = withCrc({1, 3, 0, 204, 0, 4}); // words 0..3: image bytes 0..15
    // 21 bytes: 3 of header, 16 of data, 2 of CRC.
    const Bytes before = simtest::exchange(fd, read, 21);
    ASSERT_EQ(before.size(), 21u);
    Bytes write = {1, 0x10, 0, 204, 0, 4, 16};
    for (int i = 0; i < 16; ++i)
        write.push_back(uint8_t(before[3 + i] ^ 0xFF));
    EXPECT_EQ(simtest::exchange(fd, withCrc(write), 8), withCrc({1, 0x10, 0, 204, 0, 4}));
    const Bytes after = simtest::exchange(fd, read, 21);
    ::close(fd);
    ASSERT_EQ(after.size(), 21u);
    // Byte 13 is byte 1 of word 3, which the wire carries most significant byte first.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(after[3 + i], i == 14 ? before[3 + i] : write[7 + i]) << "wire byte " << i;
    p.signal(SIGTERM);
    EXPECT_EQ(p.wait(), 0);
}

TEST_F(Executable, BadOptionsExitWithTwo) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--nonsense"}, {"--address", "300"}, {"--truncate"}}) {
        SimProcess p(args);
        ASSERT_TRUE(p.started());
        EXPECT_EQ(p.wait(), 2) << ::testing::PrintToString(args);
        EXPECT_TRUE(p.stdoutText().empty());
        EXPECT_FALSE(p.stderrText().empty());
    }
}

// Writes `size` bytes of a pattern to a file in the test's folder.
fs::path writeImageFile(const fs::path& dir, size_t size) {
    // The size goes into the name, so each size gets its own file.
    const fs::path file = dir / ("image" + std::to_string(size) + ".bin");
    std::ofstream out(file, std::ios::binary);
    for (size_t i = 0; i < size; ++i)
        out.put(char(i * 7 + (i >> 8) + 1));
    return file;
}

TEST_F(Executable, StartsWithTheImageFileAndFactoryNumber) {
    const fs::path file = writeImageFile(dir, 1024);
    SimProcess p({"--image", file.string(), "--factory-number", "7654321"});
    ASSERT_TRUE(p.started());
    const std::string line = p.firstLine();
    const std::optional<std::string> device = ptyPath(line);
    ASSERT_TRUE(device) << line;
    const int fd = simtest::openRaw(*device);
    ASSERT_GE(fd, 0);
    // 255 words, the most the count byte allows: 1020 data bytes, hence 3 + 1020 + 2 = 1025.
    const Bytes block = simtest::exchange(fd, withCrc({1, 3, 0, 204, 0, 255}), 1025);
    const Bytes number = simtest::exchange(fd, withCrc({1, 3, 0, 55, 0, 4}), 13);
    ::close(fd);

    std::ifstream in(file, std::ios::binary);
    const Bytes memory((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(block.size(), 1025u);
    for (size_t w = 0; w < 255; ++w)
        for (size_t b = 0; b < 4; ++b)
            ASSERT_EQ(block[3 + 4 * w + b], memory[4 * w + 3 - b]) << "word " << w;
    // 7654321 is 0x0074CBB1, high word first, then two zero registers; 13 bytes with header and
    // CRC.
    EXPECT_EQ(number, withCrc({1, 3, 8, 0x00, 0x74, 0xCB, 0xB1, 0, 0, 0, 0}));
    p.signal(SIGTERM);
    EXPECT_EQ(p.wait(), 0);
}

TEST_F(Executable, ImageFileOfAnotherSizeExitsWithTwo) {
    // Only a file of exactly 1024 bytes is accepted, and the error must name the size it found.
    for (size_t size : {0, 1023, 1025, 2048}) {
        SCOPED_TRACE(size);
        SimProcess p({"--image", writeImageFile(dir, size).string()});
        ASSERT_TRUE(p.started());
        EXPECT_EQ(p.wait(), 2);
        EXPECT_TRUE(p.stdoutText().empty());
        EXPECT_NE(p.stderrText().find(std::to_string(size) + " bytes"), std::string::npos);
    }
    // A missing file also exits with 2, and the error names the file.
    SimProcess missing({"--image", (dir / "missing.bin").string()});
    ASSERT_TRUE(missing.started());
    EXPECT_EQ(missing.wait(), 2);
    EXPECT_NE(missing.stderrText().find("missing.bin"), std::string::npos);
}

// The program's archive is the one its options make: a full read through its terminal gets
// the frames an in-process simulator with the same options would send.
TEST_F(Executable, ServesTheArchiveItsOptionsMake) {
    const struct {
        std::vector<std::string> args;
        sim::SimOptions options;
    } cases[] = {
        {{"--archive-packets", "5", "--archive-seed", "42"},
         [] {
             sim::SimOptions o;
             o.archivePackets = 5;
             o.archiveSeed = 42;
             return o;
         }()},
        {{"--empty-archive", "--factory-number", "7"},
         [] {
             sim::SimOptions o;
             o.archivePackets = 0;
             o.factoryNumber = 7;
             return o;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        // The frames the in-process simulator produces with the same options.
        const std::vector<Bytes> expected = sim::Simulator(c.options).archivePackets();
        SimProcess p(c.args);
        ASSERT_TRUE(p.started());
        const std::string line = p.firstLine();
        const std::optional<std::string> device = ptyPath(line);
        ASSERT_TRUE(device) << line;
        const int fd = simtest::openRaw(*device);
        ASSERT_GE(fd, 0);
        // The first request carries 16 and the following ones 3; up to 134 bytes are read per
        // reply.
        std::vector<Bytes> got = {simtest::exchange(fd, withCrc({1, 0x41, 16}), 134)};
        // Reading stops once as many frames have come as expected, when a reply has no third byte,
        // or when that byte is 7; a series that stops early fails the comparison.
        while (got.size() < expected.size() && got.back().size() > 2 && got.back()[2] != 7)
            got.push_back(simtest::exchange(fd, withCrc({1, 0x41, 3}), 134));
        ::close(fd);
        EXPECT_EQ(got, expected);
        p.signal(SIGTERM);
        EXPECT_EQ(p.wait(), 0);
    }
}

TEST_F(Executable, HelpListsEveryOption) {
    SimProcess p({"--help"});
    ASSERT_TRUE(p.started());
    EXPECT_EQ(p.wait(), 0);
    const std::string text = p.stdoutText();
    for (const char* option : {"--address",
                               "--version",
                               "--four-channel",
                               "--pace",
                               "--link",
                               "--drop ",
                               "--drop-every",
                               "--bad-crc",
                               "--truncate",
                               "--delay",
                               "--silent-from",
                               "--exception",
                               "--function-exception",
                               "--ignore-image-write",
                               "--verbose",
                               "--help",
                               "--factory-number",
                               "--image",
                               "--archive-packets",
                               "--archive-samples",
                               "--archive-seed",
                               "--empty-archive"})
        EXPECT_NE(text.find(option), std::string::npos) << option;
}

} // namespace
