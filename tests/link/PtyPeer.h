// The far end of a real pseudo-terminal, scripted by a test: it records each request frame
// and answers with the bytes it was given.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include "Rgcom.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

class PtyPeer {
public:
    PtyPeer() {
        char name[256] = {};
        if (::openpty(&master_, &slave_, name, nullptr, nullptr) != 0)
            return;
        struct termios tio;
        ::tcgetattr(slave_, &tio);
        ::cfmakeraw(&tio);
        ::tcsetattr(slave_, TCSANOW, &tio);
        path_ = QString::fromLocal8Bit(name);
    }
    ~PtyPeer() {
        if (worker_.joinable())
            worker_.join();
        if (master_ >= 0)
            ::close(master_);
        if (slave_ >= 0)
            ::close(slave_);
    }
    QString path() const { return path_; }
    int slaveFd() const { return slave_; }

    // Reads one request (ended by 20 ms of silence), then writes `reply` in one go or,
    // with a pause, in two parts.
    void answerOnce(std::vector<uint8_t> reply, int splitAt = -1, int pauseMs = 0) {
        if (worker_.joinable())
            worker_.join();
        worker_ = std::thread([this, reply, splitAt, pauseMs] {
            request_ = readFrame(2000);
            if (request_.empty())
                return;
            if (splitAt < 0) {
                writeAll(reply.data(), reply.size());
            } else {
                writeAll(reply.data(), splitAt);
                std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
                writeAll(reply.data() + splitAt, reply.size() - splitAt);
            }
        });
    }
    // Answers the requests that come in, one reply of the script each, in order, and stops
    // after the last reply or when no request comes for two seconds.
    void answerScript(std::vector<std::vector<uint8_t>> replies) {
        if (worker_.joinable())
            worker_.join();
        requests_.clear();
        worker_ = std::thread([this, replies] {
            for (const std::vector<uint8_t>& reply : replies) {
                std::vector<uint8_t> frame = readFrame(2000);
                if (frame.empty())
                    return;
                requests_.push_back(std::move(frame));
                writeAll(reply.data(), reply.size());
            }
        });
    }
    // Waits for the script to finish and returns the requests it answered.
    std::vector<std::vector<uint8_t>> requests() {
        if (worker_.joinable())
            worker_.join();
        return requests_;
    }
    // Sends bytes nobody asked for.
    void sendStray(const std::vector<uint8_t>& bytes) { writeAll(bytes.data(), bytes.size()); }
    // Waits for the scripted answer to finish and returns the request it saw.
    std::vector<uint8_t> request() {
        if (worker_.joinable())
            worker_.join();
        return request_;
    }

private:
    std::vector<uint8_t> readFrame(int firstWaitMs) {
        std::vector<uint8_t> frame;
        int wait = firstWaitMs;
        for (;;) {
            struct pollfd p = {master_, POLLIN, 0};
            if (::poll(&p, 1, wait) <= 0)
                return frame;
            uint8_t buf[512];
            const ssize_t n = ::read(master_, buf, sizeof buf);
            if (n <= 0)
                return frame;
            frame.insert(frame.end(), buf, buf + n);
            wait = 20;
        }
    }
    void writeAll(const uint8_t* data, size_t n) {
        while (n > 0) {
            const ssize_t w = ::write(master_, data, n);
            if (w <= 0)
                return;
            data += w;
            n -= static_cast<size_t>(w);
        }
    }

    int master_ = -1;
    int slave_ = -1;
    QString path_;
    std::thread worker_;
    std::vector<uint8_t> request_;
    std::vector<std::vector<uint8_t>> requests_;
};

// A frame with its Modbus CRC appended, low byte first.
inline std::vector<uint8_t> withCrc(std::vector<uint8_t> frame) {
    const uint16_t crc = Crc16(frame.data(), frame.size());
    frame.push_back(crc & 0xFF);
    frame.push_back(crc >> 8);
    return frame;
}
