// What the fuzz targets share: taking values off the front of the input and a scratch file
// for the parsers and writers that work on paths.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <unistd.h>

namespace fuzz {

// The input, consumed from the front; past its end every value reads as 0.
class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    uint8_t u8() { return at_ < size_ ? data_[at_++] : 0; }
    uint16_t u16() { return static_cast<uint16_t>(u8() | u8() << 8); }
    uint32_t u32() { return static_cast<uint32_t>(u16()) | static_cast<uint32_t>(u16()) << 16; }

    const uint8_t* rest() const { return data_ + at_; }
    size_t left() const { return size_ - at_; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// One file per fuzzing process, in memory where the system offers it (/dev/shm), removed at
// exit; every run starts it afresh.
class ScratchFile {
public:
    ScratchFile() {
        const QString dir = QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm")
                                                                      : QDir::tempPath();
        path_ = QStringLiteral("%1/tars45-fuzz-%2.tmp").arg(dir).arg(::getpid());
    }
    ~ScratchFile() { QFile::remove(path_); }

    const QString& path() const { return path_; }
    // Replaces the file's contents; aborts when that fails, since a run on a stale file would
    // test nothing.
    const QString& write(const uint8_t* data, size_t size) {
        QFile file(path_);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            (size > 0 && file.write(reinterpret_cast<const char*>(data),
                                    static_cast<qint64>(size)) != static_cast<qint64>(size)) ||
            !file.flush())
            std::abort();
        return path_;
    }
    // An empty file, for writers that append.
    const QString& empty() { return write(nullptr, 0); }

private:
    QString path_;
};

} // namespace fuzz
