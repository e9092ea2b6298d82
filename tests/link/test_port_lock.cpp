// One port, one user: a second opening of a port that is in use is refused, naming who holds
// it, even for root (whom the terminal's exclusive flag does not stop).
#include "PtyPeer.h"
#include "Rgcom.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Builds the lock-file content the tests expect: the pid right-justified in 10 columns, then a
// newline. For example, pid 4242 gives six spaces, "4242" and "\n", which is 11 bytes.
QByteArray pidLine(long pid) {
    return QByteArray::number(pid).rightJustified(10, ' ') + '\n';
}

// Reads the kernel's name for this process from /proc/self/comm and trims the trailing newline. If
// the file cannot be opened, the result is an empty string.
QString ownName() {
    QFile comm(QStringLiteral("/proc/self/comm"));
    return comm.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(comm.readAll()).trimmed()
                                          : QString();
}

// Both ComPort objects live in this process, so the refusal text for the second one must name this
// process's own pid and name.
TEST(PortLock, ASecondOpeningIsRefusedWithTheHoldersNameAndPid) {
    PtyPeer pty;
    ASSERT_FALSE(pty.path().isEmpty());
    ComPort first;
    ComPort second;
    ASSERT_TRUE(first.openDevice(pty.path(), 19200)) << first.lastError().toStdString();

    EXPECT_FALSE(second.openDevice(pty.path(), 19200));
    EXPECT_FALSE(second.isOpen());
    EXPECT_EQ(second.lastErrno(), EBUSY);
    const QString text = second.openFailureText(pty.path());
    EXPECT_TRUE(text.contains(QStringLiteral("pid %1").arg(::getpid()))) << text.toStdString();
    EXPECT_TRUE(text.contains(ownName())) << text.toStdString();
    EXPECT_EQ(second.lastError(), text);

    // An empty path means no lock folder is usable. In that case only the EBUSY and message checks
    // apply, and the lock-file checks below are skipped.
    const QString lockFile = ComPort::lockFilePath(pty.path());
    if (!lockFile.isEmpty()) {
        QFile f(lockFile);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << lockFile.toStdString();
        EXPECT_EQ(f.readAll(), pidLine(::getpid()));
    }

    // Closing the holder must remove its lock file. The same object that was refused can then open
    // the port.
    first.ComClose();
    if (!lockFile.isEmpty()) {
        EXPECT_FALSE(QFile::exists(lockFile));
    }
    EXPECT_TRUE(second.openDevice(pty.path(), 19200)) << second.lastError().toStdString();
    second.ComClose();
}

// The lock file alone, as other programs leave it: a live holder refuses the port, a dead one's
// file is stale and replaced.
TEST(PortLock, LockFilesOfOtherProgramsCount) {
    PtyPeer pty;
    ASSERT_FALSE(pty.path().isEmpty());
    const QString lockFile = ComPort::lockFilePath(pty.path());
    if (lockFile.isEmpty())
        GTEST_SKIP() << "no writable lock folder";
    EXPECT_TRUE(lockFile.startsWith(QStringLiteral("/run/lock/LCK.."))) << lockFile.toStdString();

    // A running sleep stands in for another program that holds the port.
    QProcess holder;
    holder.start(QStringLiteral("sleep"), {QStringLiteral("30")});
    ASSERT_TRUE(holder.waitForStarted());
    const pid_t dead = ::fork();
    // The child leaves through _exit, so it runs none of the exit handlers or test teardown it
    // copied from the parent.
    if (dead == 0)
        ::_exit(0);
    ASSERT_GT(dead, 0);
    // Reaping the child means its pid no longer names a running process, which is what makes its
    // lock stale.
    ASSERT_EQ(::waitpid(dead, nullptr, 0), dead);

    const struct {
        const char* name;
        long pid;
        bool opens;
    } cases[] = {{"live holder", long(holder.processId()), false}, {"stale", long(dead), true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            QFile f(lockFile);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(pidLine(c.pid));
        }
        ComPort port;
        EXPECT_EQ(port.openDevice(pty.path(), 19200), c.opens);
        // A stale lock is replaced with this process's pid and removed on close. A live holder's
        // lock makes the open fail, and the failure text names it as "sleep (pid N)".
        if (c.opens) {
            QFile f(lockFile);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_EQ(f.readAll(), pidLine(::getpid()));
            port.ComClose();
            EXPECT_FALSE(QFile::exists(lockFile));
        } else {
            const QString text = port.openFailureText(pty.path());
            EXPECT_TRUE(text.contains(QStringLiteral("sleep (pid %1)").arg(c.pid)))
                << text.toStdString();
            QFile f(lockFile);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_EQ(f.readAll(), pidLine(c.pid)); // another's lock is left alone
        }
    }
    // The holder is killed and the lock file removed, so nothing outlasts the test.
    holder.kill();
    holder.waitForFinished();
    QFile::remove(lockFile);
}

} // namespace
