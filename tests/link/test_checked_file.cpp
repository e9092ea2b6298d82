// Checked file writes: what is refused, what is left untouched, and that a failed write is
// never reported as written.
#include "CheckedFile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <csignal>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Returns the marker text "<missing>" when the file cannot be opened, so a comparison with
// expected contents fails visibly instead of matching an empty file.
QByteArray contents(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Files larger than `bytes` cannot be written while it lives: a regular file that fails.
class FileSizeLimit {
public:
    // Saves the current limit before lowering it, so the destructor can put it back. SIGXFSZ is
    // ignored first: with its default action, going past RLIMIT_FSIZE would end the test process,
    // while ignored it makes the write fail with an error the code under test must report.
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Restores the limit and the previous handler in the reverse order of the constructor, so
    // later tests write without a size limit.
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, oldHandler_);
    }

private:
    rlimit saved_{};
    void (*oldHandler_)(int) = nullptr;
};

// Each target must be refused in both modes, and the failure must be seen at open, write and
// commit alike. The error must name the target and carry the "not a regular file" text.
TEST(CheckedFile, RefusesTargetsThatAreNotRegularFilesAndLeavesThemAsTheyWere) {
    QTemporaryDir dir;
    const QString fifo = dir.filePath("pipe");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString folder = dir.filePath("folder");
    ASSERT_TRUE(QDir().mkdir(folder));
    const QString linkToDevice = dir.filePath("null-link");
    // A symlink to a device must be refused as the device is, not written through like the link to
    // a regular file in the next test.
    ASSERT_TRUE(QFile::link("/dev/null", linkToDevice));

    for (const QString& target :
         {QStringLiteral("/dev/null"), QStringLiteral("/dev/full"), fifo, folder, linkToDevice}) {
        SCOPED_TRACE(target.toStdString());
        struct stat before {};
        // The inode, mode and device number are taken before and after. Replacing the target
        // through a new file and a rename would change the inode even if the write itself failed.
        ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &before), 0);
        for (const auto mode : {CheckedFile::Mode::Replace, CheckedFile::Mode::Append}) {
            CheckedFile file(target);
            EXPECT_FALSE(file.open(mode));
            EXPECT_FALSE(file.write("x"));
            EXPECT_FALSE(file.commit());
            EXPECT_TRUE(file.error().contains(target)) << file.error().toStdString();
            EXPECT_TRUE(file.error().contains(QStringLiteral("не обычный файл")));
        }
        // WriteWholeFile reports failure as a non-empty error string; an empty string means
        // success.
        const QString error = WriteWholeFile(target, "x");
        EXPECT_FALSE(error.isEmpty());
        struct stat after {};
        ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_rdev, before.st_rdev);
    }
    // The link itself must still be a link: it was neither followed into the device nor replaced
    // by a regular file.
    EXPECT_TRUE(QFileInfo(linkToDevice).isSymLink());
}

TEST(CheckedFile, WritesNewAndRegularTargetsAndLinksToThem) {
    QTemporaryDir dir;
    const QString existing = dir.filePath("old.bin");
    {
        QFile f(existing);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old");
    }
    const QString link = dir.filePath("link.bin");
    ASSERT_TRUE(QFile::link(existing, link));

    // Writing through the link must change the file it points to, which the check on `existing`
    // shows.
    EXPECT_EQ(WriteWholeFile(dir.filePath("new.bin"), "new"), QString());
    EXPECT_EQ(contents(dir.filePath("new.bin")), "new");
    EXPECT_EQ(WriteWholeFile(link, "via link"), QString());
    EXPECT_EQ(contents(existing), "via link");

    CheckedFile append(existing);
    ASSERT_TRUE(append.open(CheckedFile::Mode::Append));
    EXPECT_TRUE(append.write(" +1"));
    EXPECT_TRUE(append.flush());
    // Append mode writes into the file itself, so flushed bytes are visible before commit. Replace
    // mode keeps the old contents until commit, as the failure tests below show.
    EXPECT_EQ(contents(existing), "via link +1"); // flushed bytes are in the file already
    EXPECT_TRUE(append.write(" +2"));
    EXPECT_TRUE(append.commit());
    EXPECT_EQ(contents(existing), "via link +1 +2");
}

TEST(CheckedFile, AFailedWriteIsReportedAndAReplaceKeepsTheOldFile) {
    QTemporaryDir dir;
    const QString target = dir.filePath("image.bin");
    ASSERT_EQ(WriteWholeFile(target, "old"), QString());
    // 64 KiB is far over the 4096-byte limit below, so the write fails while data is still being
    // written, not only at the final flush.
    const QByteArray big(64 * 1024, 'z');
    {
        const FileSizeLimit limit(4096);
        const QString error = WriteWholeFile(target, big);
        EXPECT_TRUE(error.contains(target)) << error.toStdString();

        CheckedFile append(dir.filePath("frames.bin"));
        ASSERT_TRUE(append.open(CheckedFile::Mode::Append));
        // The results of write and flush are not checked here: only commit and ok() must report
        // the failure once it has happened.
        append.write(big);
        append.flush();
        EXPECT_FALSE(append.commit());
        EXPECT_FALSE(append.ok());
    }
    // The replace failed, so the old contents must still be whole.
    EXPECT_EQ(contents(target), "old");
    // Two files are expected: image.bin and frames.bin, which the append created. A third would be
    // a leftover temporary from the failed replace.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2); // no temporary left behind
}

// A write small enough to sit in the file's buffer fails only when the buffer is handed to the
// system at commit: the old file must stay whole and the failure be reported.
TEST(CheckedFile, AFailureAtTheFinalFlushOfASmallWriteKeepsTheOldFile) {
    QTemporaryDir dir;
    const QString target = dir.filePath("conf.bin");
    ASSERT_EQ(WriteWholeFile(target, "ORIGINAL"), QString());
    // 1024 bytes is over the 512-byte limit but small enough to stay buffered, so the failure
    // first shows at commit.
    const QByteArray small(1024, 'z');
    {
        const FileSizeLimit limit(512);
        const QString error = WriteWholeFile(target, small);
        EXPECT_TRUE(error.contains(target)) << error.toStdString();

        CheckedFile file(target);
        ASSERT_TRUE(file.open(CheckedFile::Mode::Replace));
        // write() succeeds because the bytes are only buffered. The failing commit is what must
        // report it.
        EXPECT_TRUE(file.write(small)); // buffered: nothing has reached the file yet
        EXPECT_FALSE(file.commit());
        EXPECT_FALSE(file.error().isEmpty());
    }
    EXPECT_EQ(contents(target), "ORIGINAL");
    // Only conf.bin may remain here; no temporary may be left beside it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1); // no temporary left behind
}

// The same on a really full disk: a small tmpfs, which only root may mount.
TEST(CheckedFile, AFullDiskKeepsTheOldFileWhateverTheSize) {
    // Mounting needs root, so other runs skip the test instead of failing it.
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a small file system needs root";
    QTemporaryDir dir;
    const QString mountPoint = dir.filePath("full");
    ASSERT_TRUE(QDir().mkdir(mountPoint));
    const QByteArray mp = QFile::encodeName(mountPoint);
    if (::mount("tmpfs", mp.constData(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "tmpfs cannot be mounted here";
    // Unmounts in its destructor, so the tmpfs is released even when an ASSERT below leaves the
    // test early.
    struct Unmount {
        QByteArray path;
        ~Unmount() { ::umount(path.constData()); }
    } unmount{mp};
    const QString target = QDir(mountPoint).filePath("conf.bin");
    {
        ASSERT_EQ(WriteWholeFile(target, "ORIGINAL\n"), QString());
        QFile filler(QDir(mountPoint).filePath("filler"));
        // Unbuffered, so each write reaches the file system at once. The loop ends at the first
        // short or failed write, which leaves the 64 KiB tmpfs full.
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray block(4096, 'f');
        while (filler.write(block) == block.size()) {
        }
    }
    // A small write that would sit in a buffer and a large one must both fail with the target
    // named and the old file kept.
    for (const qsizetype size : {qsizetype(1024), qsizetype(64 * 1024)}) {
        SCOPED_TRACE(size);
        const QString error = WriteWholeFile(target, QByteArray(size, 'z'));
        EXPECT_TRUE(error.contains(target)) << error.toStdString();
        EXPECT_EQ(contents(target), "ORIGINAL\n");
    }
}

} // namespace

namespace {

// Inputs: only regular files are opened; a pipe would block the reader.
TEST(OpenInputFile, OpensRegularFilesOnly) {
    QTemporaryDir dir;
    const QString fifo = dir.filePath("pipe");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString regular = dir.filePath("conf.bin");
    ASSERT_EQ(WriteWholeFile(regular, "image"), QString());
    const QString link = dir.filePath("link.bin");
    ASSERT_TRUE(QFile::link(regular, link));

    // A FIFO, a directory and a character device are each refused with the path and the "not a
    // regular file" text, and the QFile is left closed.
    for (const QString& input : {fifo, dir.path(), QStringLiteral("/dev/zero")}) {
        QFile file;
        const QString error = OpenInputFile(file, input);
        EXPECT_TRUE(error.contains(input) && error.contains(QStringLiteral("не обычный файл")))
            << error.toStdString();
        EXPECT_FALSE(file.isOpen());
    }
    // A regular file and a link to it both open and read back the whole image.
    for (const QString& input : {regular, link}) {
        QFile file;
        EXPECT_EQ(OpenInputFile(file, input), QString());
        EXPECT_EQ(file.readAll(), "image");
    }
    QFile missing;
    // A missing file gives an error that names it.
    EXPECT_TRUE(OpenInputFile(missing, dir.filePath("none.bin")).contains("none.bin"));
}

} // namespace
