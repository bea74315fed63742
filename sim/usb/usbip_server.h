// Serves one virtual camera over USB/IP on a connected stream socket whose
// other end the kernel's virtual host controller holds (or a test plays).
//
// A reader thread takes every command off the socket as it arrives; control
// transfers go, in order, to a worker thread that answers them through the
// device, so a transfer the camera leaves hanging does not stop the reader:
// the host's UNLINK for it is answered at once, and the late answer is dropped.
// Bulk IN transfers of the streaming endpoint stay pending (no frames are
// sent) until the host unlinks them. Buffers are set up once per connection.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "sim/usb/usbip_messages.h"
#include "sim/usb/uvc_device.h"

namespace sim::usb {

// The largest control transfer kept; a longer one is read and refused.
inline constexpr size_t kMaxControlData = 4096;

class UsbipServer {
  public:
    // Starts serving `device` on the socket `fd`, which the server owns.
    // `onUnplug` runs on the server's worker thread when the camera is
    // unplugged in the middle of a request; the caller detaches the device from
    // the controller there, as pulling the cable would.
    UsbipServer(std::unique_ptr<UvcDevice> device, int fd, std::function<void()> onUnplug);
    ~UsbipServer();
    UsbipServer(const UsbipServer&) = delete;
    UsbipServer& operator=(const UsbipServer&) = delete;

    // Shuts the socket down; both threads end (the worker after the request it serves).
    void Stop();
    // False once the host closed the connection or the server was stopped.
    bool Connected() const { return connected_.load(); }
    // True once the camera was unplugged during a request.
    bool Unplugged() const { return unplugged_.load(); }
    UvcDevice& Device() const { return *device_; }

  private:
    struct Slot {
        Command command;
        bool cancelled = false;  // unlinked before it was served
        bool answered = false;   // its reply went out; an unlink finds nothing to cancel
        size_t length = 0;       // bytes of `data` that belong to the transfer
        bool truncated = false;
        std::array<uint8_t, kMaxControlData> data{};
    };
    static constexpr size_t kSlots = 8;
    static constexpr size_t kMaxPendingBulk = 64;

    void ReadLoop();
    void WorkLoop();
    bool ReadFull(std::span<uint8_t> out);
    bool Discard(size_t count);
    void Submit(const Command& command);
    void SubmitControl(const Command& command);
    void Unlink(const Command& command);
    void Serve(Slot& slot);
    // Sends one reply while `mutex_` is held.
    void SendLocked(const Reply& reply, std::span<const uint8_t> data);
    void ReplyLocked(uint32_t seqnum, int32_t status) {
        SendLocked({kRetSubmit, seqnum, status, 0}, {});
    }

    std::unique_ptr<UvcDevice> device_;
    const int fd_;
    std::function<void()> onUnplug_;

    std::mutex mutex_;  // the queue, the pending transfers and the socket's sending side
    std::condition_variable queued_;
    std::unique_ptr<Slot[]> slots_;
    size_t head_ = 0;
    size_t count_ = 0;
    std::optional<uint32_t> serving_;  // seqnum of the transfer the worker is answering
    bool servingUnlinked_ = false;
    std::vector<uint32_t> pendingBulk_;
    bool stopping_ = false;

    std::atomic<bool> connected_{true};
    std::atomic<bool> unplugged_{false};
    std::thread reader_;
    std::thread worker_;
};

}  // namespace sim::usb
