// Who may fill the sample buffer now. A worker that fills it (the archive download, the flash
// dump) holds a claim for its whole run; while it does, nobody else reads or writes the
// buffer: file reads into it are refused and the chart draws nothing from it. The claim is
// refused at once when another holds it; nobody queues behind a download.
//
// Listeners hear when the buffer was claimed and when it was released. The signals come on
// the thread that claims or releases; a receiver living on another thread gets them queued.
// The window's panels claim on the window's thread before they start their worker, so that
// the chart lets go before the first write, and release there once the worker has finished,
// so that the chart hears of it at once.
#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <mutex>

class SampleBuffer;
class SampleBufferOwner;

// Holds the buffer until destroyed, released or moved from; empty when the claim was refused.
class BufferClaim {
public:
    BufferClaim() = default;
    ~BufferClaim() { release(); }
    BufferClaim(BufferClaim&& other) noexcept : owner_(other.owner_) { other.owner_ = nullptr; }
    BufferClaim& operator=(BufferClaim&& other) noexcept;
    BufferClaim(const BufferClaim&) = delete;
    BufferClaim& operator=(const BufferClaim&) = delete;

    explicit operator bool() const { return owner_ != nullptr; }
    // Lets go of the buffer now (on the thread that did the last write); nothing when empty.
    void release();

private:
    friend class SampleBufferOwner;
    explicit BufferClaim(SampleBufferOwner* owner) : owner_(owner) {}
    SampleBufferOwner* owner_ = nullptr;
};

class SampleBufferOwner : public QObject {
    Q_OBJECT
public:
    explicit SampleBufferOwner(SampleBuffer& buffer, QObject* parent = nullptr);
    ~SampleBufferOwner() override;

    // What a refused file read says.
    static QString busyText();

    SampleBuffer& buffer() { return buffer_; }

    // Takes the buffer for a run; an empty claim when it is taken already. Any thread.
    [[nodiscard]] BufferClaim claim();
    bool claimed() const;

signals:
    // The buffer was taken: stop reading it.
    void bufferClaimed();
    // The buffer is free again; `changed` when the run cleared or filled it, so that what was
    // built from its old contents (and the name of the file they came from) is out of date.
    void bufferReleased(bool changed);

private:
    friend class BufferClaim;
    void release();

    SampleBuffer& buffer_;
    // Held from a change of the claim through its signal, so that listeners hear claims and
    // releases in the order they happened; recursive for a listener that claims at once.
    std::recursive_mutex notify_;
    mutable std::mutex m_;
    bool claimed_ = false;
    uint64_t revisionAtClaim_ = 0;
};
