// The link state of the instrument object: what the connection knows about the instrument
// at the other end. Cleared as a whole when the link is torn down or a connection begins.
#pragma once

#include <cstdint>

enum LinkStateBits : uint8_t {
    LS_CONNECTED = 0x01,   // identification passed
    LS_CONFIG_READ = 0x02, // configuration read since connecting
    LS_IDENTIFIED = 0x04,  // set together with LS_CONNECTED
    LS_TEST = 0x10,        // link test running
};

// The version bytes V1 V2 V3 V4 as one signed value V1·2^24 + V2·2^16 + V3·2^8 + V4.
int32_t firmwareVersion(const uint8_t bytes[4]);
// Firmware generation 1..5 of a version; 0 for versions older than 1.80.0055 (and every
// value whose first byte makes it negative).
int generationFromVersion(int32_t version);

struct LinkState {
    uint8_t linkFlags = 0;
    uint8_t generation = 0;  // firmware generation 1..5; 0 when none or refused
    uint8_t fourChannel = 0; // non-zero: a fourth threshold channel exists
    uint8_t portNumber = 0;  // port the instrument was found on; 0 when none

    void setConnected() { linkFlags |= LS_CONNECTED | LS_IDENTIFIED; }
    bool isConnected() const {
        return (linkFlags & (LS_CONNECTED | LS_IDENTIFIED)) == (LS_CONNECTED | LS_IDENTIFIED);
    }
    bool testLinkFlag(uint8_t bit) const { return (linkFlags & bit) != 0; }
    void setConfigRead(bool read) {
        if (read)
            linkFlags |= LS_CONFIG_READ;
        else
            linkFlags &= ~LS_CONFIG_READ;
    }
    void clearLinkState() { linkFlags = generation = fourChannel = portNumber = 0; }
};
