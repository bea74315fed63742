// The kernel's side of a USB/IP connection, played by a test: a simulated
// camera served on one end of a socketpair, and the host controller's commands
// sent and its replies read on the other.
#pragma once

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "sim/camera.h"
#include "sim/scenario.h"
#include "sim/usb/usbip_messages.h"
#include "sim/usb/usbip_server.h"
#include "sim/usb/uvc_device.h"

namespace quillon_test {

using Bytes = std::vector<uint8_t>;
using sim::usb::SetupPacket;

// A virtual clock whose sleeps can be held: a hang stays in progress until the
// test releases it, so the test sees what the host sees meanwhile.
class GateClock final : public platform::Clock {
  public:
    void Sleep(uint32_t ms) override {
        std::unique_lock lock(mutex_);
        ++sleepers_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return open_; });
        --sleepers_;
        now_ += ms;
    }
    uint64_t NowMs() override { return now_.load(); }

    void Hold() {
        std::lock_guard lock(mutex_);
        open_ = false;
    }
    void Release() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    // Blocks until a sleep is in progress.
    void WaitForSleeper() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return sleepers_ > 0; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = true;
    int sleepers_ = 0;
    std::atomic<uint64_t> now_{0};
};

// One simulated camera from the text of its cameras.json entry, on a clock
// that never waits unless held, with its trace kept in memory.
struct TestCamera {
    std::shared_ptr<sim::SimContext> context;
    std::shared_ptr<sim::SimCamera> camera;
    GateClock* clock = nullptr;

    explicit TestCamera(const std::string& json) {
        auto parsed = sim::ParseCamera(json, "cameras[0]");
        if (auto* e = std::get_if<sim::ParseError>(&parsed)) {
            ADD_FAILURE() << e->message;
            return;
        }
        context = std::make_shared<sim::SimContext>();
        auto gate = std::make_unique<GateClock>();
        clock = gate.get();
        context->clock = std::move(gate);
        context->virtualClock = true;
        context->trace.KeepLines(true);
        std::string error;
        camera = sim::SimCamera::Create(0, std::get<sim::CameraConfig>(parsed), context, error);
        EXPECT_TRUE(camera) << error;
    }
    std::vector<std::string> Trace() const { return context->trace.Lines(); }
};

struct Received {
    sim::usb::Reply reply;
    Bytes data;
};

// The host controller's end of the connection, with the camera served on the other.
class UsbHost {
  public:
    explicit UsbHost(sim::SimCamera& camera) {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) ADD_FAILURE() << "socketpair";
        fd_ = fds[1];
        // A safety net against a server that never answers: the read fails
        // instead of blocking the test forever.
        timeval limit{20, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        server_ = std::make_unique<sim::usb::UsbipServer>(
            std::make_unique<sim::usb::UvcDevice>(camera), fds[0], [this] {
                std::lock_guard lock(mutex_);
                ++unplugs_;
                unplugged_.notify_all();
            });
    }
    ~UsbHost() {
        server_.reset();
        ::close(fd_);
    }

    sim::usb::UsbipServer& Server() { return *server_; }
    int Unplugs() {
        std::lock_guard lock(mutex_);
        return unplugs_;
    }
    // Blocks until the server has asked for the device to be detached.
    void WaitForUnplug() {
        std::unique_lock lock(mutex_);
        unplugged_.wait(lock, [&] { return unplugs_ > 0; });
    }

    // Sends a control transfer; OUT data is `out`, an IN transfer asks setup.length bytes.
    uint32_t Submit(const SetupPacket& setup, const Bytes& out = {}) {
        sim::usb::Command c;
        c.command = sim::usb::kCmdSubmit;
        c.seqnum = ++seq_;
        c.devid = 0x10002;
        c.direction = setup.In() ? sim::usb::kDirIn : sim::usb::kDirOut;
        c.bufferLength = setup.In() ? setup.length : static_cast<int32_t>(out.size());
        c.setup = sim::usb::EncodeSetup(setup);
        Send(sim::usb::EncodeCommand(c));
        if (!setup.In()) Send(out);
        in_[c.seqnum] = setup.In();
        return c.seqnum;
    }
    uint32_t SubmitBulkIn(uint32_t ep, int32_t length) {
        sim::usb::Command c;
        c.command = sim::usb::kCmdSubmit;
        c.seqnum = ++seq_;
        c.direction = sim::usb::kDirIn;
        c.ep = ep;
        c.bufferLength = length;
        Send(sim::usb::EncodeCommand(c));
        in_[c.seqnum] = true;
        return c.seqnum;
    }
    uint32_t Unlink(uint32_t target) {
        sim::usb::Command c;
        c.command = sim::usb::kCmdUnlink;
        c.seqnum = ++seq_;
        c.unlinkSeqnum = target;
        Send(sim::usb::EncodeCommand(c));
        return c.seqnum;
    }

    // The next reply; a failure (and an empty reply) when the stream ends.
    Received Read() {
        Received r;
        sim::usb::Header h;
        if (!ReadFull(h.data(), h.size())) {
            ADD_FAILURE() << "no reply";
            return r;
        }
        auto reply = sim::usb::DecodeReply(h);
        if (!reply) {
            ADD_FAILURE() << "not a reply";
            return r;
        }
        r.reply = *reply;
        if (reply->command == sim::usb::kRetSubmit && reply->actualLength > 0 &&
            in_[reply->seqnum]) {
            r.data.resize(static_cast<size_t>(reply->actualLength));
            if (!ReadFull(r.data.data(), r.data.size())) ADD_FAILURE() << "short data";
        }
        return r;
    }

    // A control transfer and its reply, which must be for it.
    Received Control(const SetupPacket& setup, const Bytes& out = {}) {
        const uint32_t seq = Submit(setup, out);
        Received r = Read();
        EXPECT_EQ(r.reply.seqnum, seq);
        return r;
    }

    // Whatever the server still sends before the connection ends.
    Bytes Rest() {
        server_->Stop();
        Bytes rest;
        uint8_t b[256];
        ssize_t n;
        while ((n = ::recv(fd_, b, sizeof b, 0)) > 0) rest.insert(rest.end(), b, b + n);
        return rest;
    }

  private:
    void Send(std::span<const uint8_t> bytes) {
        if (bytes.empty()) return;
        ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(bytes.size()));
    }
    bool ReadFull(uint8_t* p, size_t n) {
        size_t done = 0;
        while (done < n) {
            const ssize_t r = ::recv(fd_, p + done, n - done, 0);
            if (r <= 0) return false;
            done += static_cast<size_t>(r);
        }
        return true;
    }

    int fd_ = -1;
    uint32_t seq_ = 0;
    std::map<uint32_t, bool> in_;  // per seqnum: an IN transfer
    std::mutex mutex_;
    std::condition_variable unplugged_;
    int unplugs_ = 0;
    std::unique_ptr<sim::usb::UsbipServer> server_;
};

// Requests as the kernel and the driver build them.
inline SetupPacket GetDescriptor(uint8_t type, uint8_t index, uint16_t length) {
    return {0x80, 0x06, static_cast<uint16_t>(type << 8 | index),
            static_cast<uint16_t>(type == 3 && index ? 0x0409 : 0), length};
}
// A class request to `entity` of `interface`: GET (IN) or SET_CUR (OUT).
inline SetupPacket ClassRequest(uint8_t request, uint8_t interface, uint8_t entity,
                                uint8_t selector, uint16_t length) {
    const uint8_t type = request == sim::usb::kSetCur ? 0x21 : 0xA1;
    return {type, request, static_cast<uint16_t>(selector << 8),
            static_cast<uint16_t>(entity << 8 | interface), length};
}
inline SetupPacket UnitRequest(uint8_t request, uint8_t selector, uint16_t length,
                               uint8_t unit = 3) {
    return ClassRequest(request, 0, unit, selector, length);
}
inline SetupPacket ErrorCodeRequest() {
    return ClassRequest(sim::usb::kGetCur, 0, 0, sim::usb::kRequestErrorCodeControl, 1);
}

}  // namespace quillon_test
