#include "sim/usb/usbip_server.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "sim/usb/descriptors.h"

namespace sim::usb {

UsbipServer::UsbipServer(std::unique_ptr<UvcDevice> device, int fd, std::function<void()> onUnplug)
    : device_(std::move(device)),
      fd_(fd),
      onUnplug_(std::move(onUnplug)),
      slots_(std::make_unique<Slot[]>(kSlots)) {
    pendingBulk_.reserve(kMaxPendingBulk);
    reader_ = std::thread([this] { ReadLoop(); });
    worker_ = std::thread([this] { WorkLoop(); });
}

UsbipServer::~UsbipServer() {
    Stop();
    reader_.join();
    worker_.join();
    ::close(fd_);
}

void UsbipServer::Stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    queued_.notify_all();
    ::shutdown(fd_, SHUT_RDWR);
}

bool UsbipServer::ReadFull(std::span<uint8_t> out) {
    size_t done = 0;
    while (done < out.size()) {
        const ssize_t n = ::recv(fd_, out.data() + done, out.size() - done, 0);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            return false;
        }
    }
    return true;
}

bool UsbipServer::Discard(size_t count) {
    std::array<uint8_t, 512> sink;
    while (count > 0) {
        const size_t n = std::min(count, sink.size());
        if (!ReadFull(std::span(sink.data(), n))) return false;
        count -= n;
    }
    return true;
}

void UsbipServer::ReadLoop() {
    Header header;
    while (ReadFull(header)) {
        const auto command = DecodeCommand(header);
        if (!command) break;  // not a stream we can follow any more
        if (command->command == kCmdUnlink) {
            Unlink(*command);
            continue;
        }
        if (command->ep == 0) {
            SubmitControl(*command);
        } else {
            Submit(*command);
        }
    }
    connected_ = false;
    std::lock_guard lock(mutex_);
    stopping_ = true;
    queued_.notify_all();
}

// A transfer on an endpoint other than 0: only the streaming endpoint's IN
// transfers are kept (pending); anything else stalls.
void UsbipServer::Submit(const Command& command) {
    if (!Discard(PayloadLength(command))) return;
    const bool streaming = device_->Identity().streaming &&
                           command.ep == (kStreamingEndpoint & 0x0F) && command.direction == kDirIn;
    std::lock_guard lock(mutex_);
    if (streaming && pendingBulk_.size() < kMaxPendingBulk) {
        pendingBulk_.push_back(command.seqnum);
        return;
    }
    ReplyLocked(command.seqnum, kStatusStall);
}

void UsbipServer::SubmitControl(const Command& command) {
    const size_t payload = PayloadLength(command);
    std::unique_lock lock(mutex_);
    if (count_ == kSlots) {
        lock.unlock();
        if (!Discard(payload)) return;
        lock.lock();
        ReplyLocked(command.seqnum, kStatusStall);
        return;
    }
    // The worker never touches a slot past the queue's end, so it is filled unlocked.
    Slot& slot = slots_[(head_ + count_) % kSlots];
    lock.unlock();
    const size_t wanted = static_cast<size_t>(command.bufferLength);
    slot.command = command;
    slot.cancelled = false;
    slot.answered = false;
    slot.truncated = wanted > kMaxControlData;
    slot.length = std::min(wanted, kMaxControlData);
    if (command.direction == kDirOut) {
        if (!ReadFull(std::span(slot.data.data(), slot.length))) return;
        if (!Discard(payload - slot.length)) return;
    } else if (!Discard(payload)) {
        return;
    }
    lock.lock();
    ++count_;
    queued_.notify_all();
}

void UsbipServer::Unlink(const Command& command) {
    const uint32_t target = command.unlinkSeqnum;
    std::lock_guard lock(mutex_);
    int32_t status = kStatusOk;  // already answered
    if (serving_ == target && !servingUnlinked_) {
        servingUnlinked_ = true;
        status = kStatusUnlinked;
    }
    for (size_t i = 0; i < count_ && status == kStatusOk; ++i) {
        Slot& slot = slots_[(head_ + i) % kSlots];
        if (slot.command.seqnum == target && !slot.cancelled && !slot.answered) {
            slot.cancelled = true;
            status = kStatusUnlinked;
        }
    }
    if (auto it = std::find(pendingBulk_.begin(), pendingBulk_.end(), target);
        status == kStatusOk && it != pendingBulk_.end()) {
        pendingBulk_.erase(it);
        status = kStatusUnlinked;
    }
    SendLocked({kRetUnlink, command.seqnum, status, 0}, {});
}

void UsbipServer::WorkLoop() {
    for (;;) {
        std::unique_lock lock(mutex_);
        queued_.wait(lock, [&] { return count_ > 0 || stopping_; });
        if (stopping_) return;
        Slot& slot = slots_[head_];
        if (!slot.cancelled) {
            serving_ = slot.command.seqnum;
            servingUnlinked_ = false;
            lock.unlock();
            Serve(slot);
            lock.lock();
            serving_.reset();
        }
        head_ = (head_ + 1) % kSlots;
        --count_;
    }
}

// Answers one control transfer; called without the lock, which it takes to reply.
void UsbipServer::Serve(Slot& slot) {
    const Command& command = slot.command;
    ControlResult result{Outcome::kStall, 0};
    // A camera that was pulled out answers nothing more.
    if (unplugged_) return;
    if (!slot.truncated) {
        const SetupPacket setup = ParseSetup(command.setup);
        result = device_->Control(setup, std::span(slot.data.data(), slot.length));
    }
    if (result.outcome == Outcome::kGone) {
        unplugged_ = true;
        if (onUnplug_) onUnplug_();
        return;
    }
    std::lock_guard lock(mutex_);
    if (servingUnlinked_) return;
    const bool done = result.outcome == Outcome::kDone;
    const bool in = command.direction == kDirIn;
    // An OUT transfer reports what it took; only an IN transfer's data travels back.
    const size_t length = !done ? 0 : in ? result.length : slot.length;
    SendLocked(
        {kRetSubmit, command.seqnum, done ? kStatusOk : kStatusStall, static_cast<int32_t>(length)},
        std::span<const uint8_t>(slot.data.data(), in ? length : 0));
    // Answered: from now on an unlink of it finds nothing to cancel, though
    // the worker takes the slot off the queue only later. Marked under the
    // lock the reply went out under, so an unlink cannot see the transfer both
    // answered and still in service or queued.
    slot.answered = true;
    serving_.reset();
}

void UsbipServer::SendLocked(const Reply& reply, std::span<const uint8_t> data) {
    const Header header = EncodeReply(reply);
    for (std::span<const uint8_t> part : {std::span<const uint8_t>(header), data}) {
        size_t done = 0;
        while (done < part.size()) {
            const ssize_t n = ::send(fd_, part.data() + done, part.size() - done, MSG_NOSIGNAL);
            if (n > 0) {
                done += static_cast<size_t>(n);
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else {
                return;  // the host is gone; the reader sees the end of the stream
            }
        }
    }
}

}  // namespace sim::usb
