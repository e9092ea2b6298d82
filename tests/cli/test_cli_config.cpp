// tars45-cli config diff and the configuration write's read-back against the simulated
// instrument: output lines and exit codes.
#include "CliTestHelpers.h"
#include "Simulator.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <functional>

namespace {

// The constructor takes simulator options so a derived fixture can configure the instrument before
// SetUp starts it. SetUp then reads the instrument's configuration into a.bin and keeps its bytes
// as the base for every edited file.
class CliConfig : public ::testing::Test {
protected:
    explicit CliConfig(const sim::SimOptions& options = {}) : sim(options) {}
    void SetUp() override {
        ASSERT_TRUE(sim.start());
        ASSERT_EQ(run({"config", "read", "--out", path("a.bin")}).code, 0);
        QFile file(path("a.bin"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        image = file.readAll();
    }
    // Prepends the simulator's connection arguments unless withPort is false, for commands that
    // read only files.
    CliRun run(const QStringList& args, bool withPort = true) {
        return runCli(withPort ? simLine(sim) + args : args, 20000);
    }
    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    // The instrument's image with an edit, as file `name`.
    QString edited(const char* name, const std::function<void(QByteArray&)>& edit) {
        QByteArray bytes = image;
        edit(bytes);
        QFile file(path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path(name);
    }
    // The uint8_t cast keeps a byte at or above 0x80 from printing as a negative number; the value
    // is padded to two lowercase hex digits.
    static QString hex(char byte) {
        return QStringLiteral("%1").arg(uint8_t(byte), 2, 16, QChar('0'));
    }

    sim::Simulator sim;
    QTemporaryDir dir;
    QByteArray image; // the instrument's, as read
};

TEST_F(CliConfig, DiffCases) {
    const QString a = path("a.bin");
    // Bytes 216–217 hold a little-endian value: 125, 0 is 125, shown as 12.5 Ом against the
    // instrument's 60.0.
    const QString sPus = edited("num.bin", [](QByteArray& b) { b[216] = 125, b[217] = 0; });
    const QString scheme = edited("combo.bin", [](QByteArray& b) { b[2] = 1; });
    // XOR with a nonzero mask changes the byte whatever its value. Byte 70 is offset 0x046 in the
    // output, with the left file's byte first.
    const QString uncovered = edited("byte.bin", [](QByteArray& b) { b[70] = char(b[70] ^ 0x5A); });
    const QString shortFile = edited("short.bin", [](QByteArray& b) { b.chop(1); });
    const struct {
        const char* name;
        QStringList args;
        int code;
        QString out;
    } cases[] = {
        {"equal files", {a, a}, 0, ""},
        {"one numeric field", {a, sPus}, 1, "Регулятор\tУставка регулятора\t60.0 Ом\t12.5 Ом\n"},
        {"one combo",
         {a, scheme},
         1,
         "Измерение\tСхема подключения\t4-проводная\t2-пров. с компенс.\n"},
        {"an uncovered byte",
         {uncovered, a},
         1,
         QStringLiteral("0x046\t—\t%1\t%2\n").arg(hex(char(image[70] ^ 0x5A)), hex(image[70]))},
        {"the instrument against its own file", {"device", a}, 0, ""},
        {"the instrument against a changed file",
         {sPus, "device"},
         1,
         "Регулятор\tУставка регулятора\t12.5 Ом\t60.0 Ом\n"},
        {"factory for the file's generation",
         {"factory", a},
         1,
         "Прибор\tВерсия прошивки\tv.01.91.0023\tv.01.91.0145\n"},
        {"no such file", {a, path("none.bin")}, 2, ""},
        {"a file of the wrong size", {shortFile, a}, 2, ""},
        {"factory on both sides", {"factory", "factory"}, 2, ""},
        {"the instrument on both sides", {"device", "device"}, 2, ""},
        {"one side only", {a}, 2, ""},
    };
    // Diff exits 0 when the sides match, 1 with one line per differing field (left value, then
    // right), and 2 when a side cannot be read or both sides are the same source.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CliRun r = run(QStringList{"config", "diff"} + c.args);
        EXPECT_EQ(r.code, c.code) << r.err.toStdString();
        EXPECT_EQ(r.out, c.out);
    }
}

// A generation-1 instrument: the factory side is the generation-1 image and both sides show
// the conventional limits with a decimal, as generation 1 does.
class CliConfigGen1 : public CliConfig {
public:
    // These version bytes appear in the diff as v.01.80.0055.
    static sim::SimOptions gen1() {
        sim::SimOptions o;
        o.version[1] = 80;
        o.version[2] = 0;
        o.version[3] = 55;
        return o;
    }
    CliConfigGen1() : CliConfig(gen1()) {}
};

TEST_F(CliConfigGen1, FactoryFollowsTheGeneration) {
    // 0xD0, 7 is 0x07D0 = 2000, shown with a decimal as 200.0, against the generation-1 factory
    // value of 100.0.
    const QString limit = edited("limit.bin", [](QByteArray& b) { b[44] = char(0xD0), b[45] = 7; });
    const QString expected = "Измерение\tКонец шкалы\t200.0 __\t100.0 __\n"
                             "Прибор\tВерсия прошивки\tv.01.80.0055\tv.01.91.0023\n";
    // Diff against factory from a file needs no instrument, so no port is passed.
    const CliRun fromFile = run({"config", "diff", limit, "factory"}, false);
    EXPECT_EQ(fromFile.code, 1) << fromFile.err.toStdString();
    EXPECT_EQ(fromFile.out, expected);

    // Loading the same edited 1024 bytes into the simulator must give the same lines with the
    // instrument as the left side.
    sim::ImageBytes bytes{};
    QFile file(limit);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    ASSERT_EQ(file.read(reinterpret_cast<char*>(bytes.data()), 1024), 1024);
    sim.setImage(bytes);
    const CliRun device = run({"config", "diff", "device", "factory"});
    EXPECT_EQ(device.code, 1) << device.err.toStdString();
    EXPECT_EQ(device.out, expected);
}

// The instrument acknowledges the block but keeps the byte: the read-back says which field,
// the status is 1 (only byte 216 of 600 = 0x0258 stays: 0x0058); --no-verify skips the check; a
// write that holds says so.
TEST_F(CliConfig, WriteIsReadBack) {
    const QString sPus = edited("num.bin", [](QByteArray& b) { b[216] = 125, b[217] = 0; });
    sim::FaultPlan keep;
    // The simulator keeps byte 216 while acknowledging the write, so 600 = 0x0258 reads back as
    // 0x0058 = 88, that is 8.8 Ом, against the 12.5 written. Only one of the six blocks differs,
    // so only one is sent.
    keep.ignoreImageWrite = 216;
    sim.setFaults(keep);

    const CliRun mismatch = run({"config", "write", sPus});
    EXPECT_EQ(mismatch.code, 1);
    EXPECT_EQ(mismatch.out, "blocks sent: 1 of 6\n");
    EXPECT_TRUE(mismatch.err.contains(
        "verify: Регулятор\tУставка регулятора\twritten 12.5 Ом\tread 8.8 Ом"))
        << mismatch.err.toStdString();

    const CliRun unchecked = run({"config", "write", "--no-verify", sPus});
    EXPECT_EQ(unchecked.code, 0) << unchecked.err.toStdString();
    EXPECT_EQ(unchecked.out, "blocks sent: 1 of 6\n");

    sim.resetFaults();
    const CliRun checked = run({"config", "write", sPus});
    EXPECT_EQ(checked.code, 0) << checked.err.toStdString();
    EXPECT_EQ(checked.out,
              "blocks sent: 1 of 6\nverified: the instrument holds what was written\n");
    // Once the faults are cleared, the committed image holds the written low byte.
    EXPECT_EQ(sim.committedImage()[216], 125);
}

} // namespace
