/*
 * Grants at most one claim on the sample buffer at a time, handed out as a move-only BufferClaim
 * that returns it when released or destroyed. Each change of the claim is made under m_ and
 * signalled while notify_ is held, so listeners hear claims and releases in order. A release also
 * reports whether the buffer's revision moved during the claim.
 */
#include "SampleBufferOwner.h"

#include "Rgggf.h"

BufferClaim& BufferClaim::operator=(BufferClaim&& other) noexcept {
    if (this != &other) {
        // Gives back any claim this object held before taking over the other's, so the old claim
        // is not left held.
        release();
        owner_ = other.owner_;
        other.owner_ = nullptr;
    }
    return *this;
}

void BufferClaim::release() {
    // Clears owner_ before calling the owner, so a later release or the destructor does nothing
    // more.
    if (SampleBufferOwner* owner = owner_) {
        owner_ = nullptr;
        owner->release();
    }
}

SampleBufferOwner::SampleBufferOwner(SampleBuffer& buffer, QObject* parent)
    : QObject(parent), buffer_(buffer) {}

SampleBufferOwner::~SampleBufferOwner() = default;

QString SampleBufferOwner::busyText() {
    return QStringLiteral("Архив занят: идёт чтение архива");
}

BufferClaim SampleBufferOwner::claim() {
    std::lock_guard order(notify_);
    {
        std::lock_guard lock(m_);
        if (claimed_)
            return {};
        claimed_ = true;
        // Nobody writes the buffer unclaimed, so reading it here races with no one.
        revisionAtClaim_ = buffer_.Revision();
    }
    emit bufferClaimed();
    return BufferClaim(this);
}

bool SampleBufferOwner::claimed() const {
    std::lock_guard lock(m_);
    return claimed_;
}

void SampleBufferOwner::release() {
    std::lock_guard order(notify_);
    bool changed = false;
    {
        std::lock_guard lock(m_);
        if (!claimed_)
            return;
        claimed_ = false;
        // With revision 5 at the claim and 7 now, changed is true; with 5 and 5 it is false.
        changed = buffer_.Revision() != revisionAtClaim_;
    }
    emit bufferReleased(changed);
}
