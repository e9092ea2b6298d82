// What a thread may do while it waits for the instrument. The window's thread installs a hook
// so that the window keeps painting and shows that it waits; other threads simply block.
#pragma once

class LineWaitHook {
public:
    virtual ~LineWaitHook() = default;
    // A wait for the line has lasted the port's grace time: show that the program waits.
    virtual void waitBegins() = 0;
    // Between short slices of that wait: let the event loop run, user input discarded. No
    // exchange can start meanwhile: the line refuses every one.
    virtual void waiting() = 0;
    // The wait that began has ended (the reply came, or its time-out).
    virtual void waitEnds() = 0;
    // An exchange of this thread has gone on for a slice without a shown wait (a short one, or
    // a reply still arriving): let the event loop run once, user input discarded, so that no
    // exchange holds the window longer than a slice.
    virtual void keepAlive() {}
};
