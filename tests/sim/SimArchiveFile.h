// Stored archive files made from the simulator's generated archive, for the chart and
// command-line tests.
#pragma once

#include "ArchiveModel.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <utility>
#include <vector>

// A stored archive file of these blocks as the simulator sends them in a full read: the reply
// frames without CRC. Returns `path`, or an empty string when the file could not be written.
inline QString writeArchiveBlocks(const QString& path, std::vector<sim::ArchiveBlock> blocks) {
    const sim::ArchiveModel model(std::move(blocks));
    std::vector<sim::Bytes> replies;
    for (const sim::ArchivePacket& p : model.fullRead(1234567)) {
        sim::Bytes frame{1, 65};
        const sim::Bytes body = sim::replyBody(p);
        frame.insert(frame.end(), body.begin(), body.end());
        frame.push_back(0); // CRC bytes are not kept in the file
        frame.push_back(0);
        replies.push_back(frame);
    }
    const sim::Bytes image = sim::archiveFileImage(replies);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(reinterpret_cast<const char*>(image.data()), qint64(image.size())) !=
            qint64(image.size()))
        return {};
    return path;
}

// A stored archive file of the simulator's generated archive. Returns `path`, or an empty
// string when the file could not be written.
inline QString writeSimArchive(const QString& path, int samples, uint32_t seed = 7) {
    return writeArchiveBlocks(path, sim::generateArchive({0, samples, seed}));
}

// A stored archive file of exactly `size` bytes: the frames of a large simulated archive over
// and over, the last one cut by the size. Whole frames run past any offset short of the end,
// so a reader that stops at its buffer skips nothing. Returns `path`, or an empty string when
// the file could not be written.
inline QString writeLongSimArchive(const QString& path, qint64 size) {
    if (writeSimArchive(path, 1'000'000).isEmpty())
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return {};
    const QByteArray piece = file.readAll();
    QByteArray bytes;
    while (bytes.size() < size)
        bytes += piece;
    bytes.truncate(size);
    if (!file.seek(0) || file.write(bytes) != bytes.size())
        return {};
    return path;
}
