#include "RunClaim.h"

#include "AppObjects.h"
#include "StatusLog.h"

BufferClaim claimForRun(const WindowContext& c) {
    LineOwner& line = c.objects.port.line;
    if (!line.claimRun()) {
        c.status.ShowStatus(LineOwner::busyText());
        return {};
    }
    BufferClaim claim = c.objects.bufferOwner.claim();
    if (!claim) {
        line.releaseRun();
        c.status.ShowStatus(SampleBufferOwner::busyText());
        return {};
    }
    // The worker owns the port until it ends: whatever polls it waits and is resumed after.
    c.polling.pause();
    return claim;
}
