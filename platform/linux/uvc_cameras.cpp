#include "platform/linux/uvc_cameras.h"

#include <fcntl.h>
#include <linux/usb/video.h>
#include <linux/uvcvideo.h>
#include <sys/file.h>

#include <chrono>
#include <cstdio>
#include <string_view>
#include <system_error>

namespace platform::uvc {

namespace {

// A control transfer takes about a millisecond; one still going after this
// long is one the camera will not answer.
constexpr int64_t kHungQueryMs = 500;

int64_t NowMs() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::milliseconds>(now).count() + 1;  // never 0
}

// QueryUnit, unless the node's query in progress is hung: then the camera is
// not answering, and this query fails at once (ETIMEDOUT) rather than wait
// behind it in the driver and reach the camera after its caller gave up.
Status QueryUnlessHung(std::atomic<int64_t>& start, SystemCalls& sys, int fd, uint8_t unit,
                       uint8_t selector, uint8_t query, std::span<uint8_t> data) {
    const int64_t now = NowMs();
    const int64_t began = start.load(std::memory_order_relaxed);
    if (began != 0 && now - began >= kHungQueryMs) return StatusFromErrno(ETIMEDOUT);
    start.store(now, std::memory_order_relaxed);
    const Status status = QueryUnit(sys, fd, unit, selector, query, data);
    start.store(0, std::memory_order_relaxed);
    return status;
}

std::string StatusText(Status status) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", static_cast<uint32_t>(status));
    const int error = static_cast<int>(static_cast<uint32_t>(status) & 0xFFFF);
    return std::generic_category().message(error) + " (" + code + ")";
}

// The extension unit of one opened camera: holds the open, locked device node
// for as long as it lives.
class UvcUnit final : public UnitTransport {
  public:
    UvcUnit(std::shared_ptr<Context> context, std::shared_ptr<const CaptureNode> node,
            std::shared_ptr<const UniqueFd> fd)
        : context_(std::move(context)),
          node_(std::move(node)),
          fd_(std::move(fd)),
          queryStart_(context_->queryStarts.ForNode(node_->devNode)) {}

    Status Get(uint32_t selector, std::span<uint8_t> data) override {
        return Query(selector, false, data);
    }

    // The driver's SET_CUR only reads the buffer.
    Status Set(uint32_t selector, std::span<const uint8_t> data) override {
        return Query(selector, true,
                     std::span<uint8_t>(const_cast<uint8_t*>(data.data()), data.size()));
    }

    // Whether the unit is one the library can use: it declares every control
    // the library needs and the driver answers for it.
    Status Probe() {
        const ExtensionUnit& unit = *node_->unit;
        std::string missing;
        const UnitControl* first = nullptr;
        for (const UnitControl& c : context_->profile.controls) {
            if (!c.required) continue;
            if (!first) first = &c;
            if (!unit.Declares(c.selector))
                missing += (missing.empty() ? "" : ", ") + std::to_string(c.selector);
        }
        if (!missing.empty()) {
            context_->notes.Add(DescribeNode(*node_) +
                                ": its vendor extension unit lacks controls " + missing);
            return kNoSuchControl;
        }
        if (!first) return kStatusOk;
        uint8_t info = 0;
        const Status status = QueryUnlessHung(*queryStart_, *context_->sys, fd_->Get(), unit.unitId,
                                              static_cast<uint8_t>(first->selector), UVC_GET_INFO,
                                              std::span(&info, 1));
        if (status != kStatusOk)
            context_->notes.Add(DescribeNode(*node_) +
                                ": the driver does not answer for its vendor extension unit: " +
                                StatusText(status));
        return status;
    }

  private:
    // One query at the control's length.
    Status Query(uint32_t selector, bool set, std::span<uint8_t> data) {
        const UnitControl* control = context_->profile.Find(selector);
        if (!control) return kNoSuchControl;
        if (set && !control->settable) return kStatusInvalidFunction;
        if (data.size() != control->length) return kStatusBadLength;
        // The driver knows only the controls the unit declares; asking it for
        // another would fail the same way, so it is not asked.
        if (!node_->unit->Declares(control->selector)) return kNoSuchControl;
        return QueryUnlessHung(*queryStart_, *context_->sys, fd_->Get(), node_->unit->unitId,
                               static_cast<uint8_t>(control->selector),
                               set ? UVC_SET_CUR : UVC_GET_CUR, data);
    }

    std::shared_ptr<Context> context_;
    std::shared_ptr<const CaptureNode> node_;
    std::shared_ptr<const UniqueFd> fd_;
    std::shared_ptr<std::atomic<int64_t>> queryStart_;
};

// One listed capture node.
class UvcHandle final : public CameraHandle {
  public:
    UvcHandle(std::shared_ptr<Context> context, std::shared_ptr<const CaptureNode> node)
        : context_(std::move(context)), node_(std::move(node)) {}

    // Opens and locks the camera's node; the unit keeps it until it goes. A
    // node another program holds is left to that program. A camera has at most
    // one unit of the library's property set, and it must pass the probe.
    std::shared_ptr<UnitTransport> OpenUnit(const GUID& set) override {
        const int fd = context_->sys->Open(node_->devNode, O_RDWR | O_CLOEXEC);
        if (fd < 0) {
            context_->notes.Add(OpenFailureNote(node_->devNode, -fd));
            return nullptr;
        }
        std::shared_ptr<const UniqueFd> held =
            context_->held.Take(*context_->sys, node_->devNode, UniqueFd(context_->sys, fd));
        if (!held) {
            context_->notes.Add(DescribeNode(*node_) + ": in use by another program");
            return nullptr;
        }
        if (!node_->unit || !(set == context_->profile.set)) return nullptr;
        auto unit = std::make_shared<UvcUnit>(context_, node_, std::move(held));
        if (unit->Probe() != kStatusOk) return nullptr;
        return unit;
    }

  private:
    std::shared_ptr<Context> context_;
    std::shared_ptr<const CaptureNode> node_;
};

}  // namespace

std::shared_ptr<const UniqueFd> HeldNodes::Take(SystemCalls& sys, const std::string& devNode,
                                                UniqueFd fd) {
    std::lock_guard<std::mutex> guard(lock_);
    const int r = sys.Flock(fd.Get(), LOCK_EX | LOCK_NB);
    if (r == -EWOULDBLOCK) {
        // Refused to this very process too when it holds the node already
        // through another descriptor: that descriptor serves.
        return held_[devNode].lock();
    }
    // Any other failure (a file system without locks) keeps nobody out: the
    // node is used as it was before locks existed.
    auto locked = std::make_shared<const UniqueFd>(std::move(fd));
    held_[devNode] = locked;
    return locked;
}

std::shared_ptr<std::atomic<int64_t>> QueryStarts::ForNode(const std::string& devNode) {
    std::lock_guard<std::mutex> guard(lock_);
    std::shared_ptr<std::atomic<int64_t>>& start = starts_[devNode];
    if (!start) start = std::make_shared<std::atomic<int64_t>>(0);
    return start;
}

std::vector<ListedCamera> ListCameras(const std::shared_ptr<Context>& context) {
    NodeListing listing = ListCaptureNodes(*context->sys, context->paths,
                                           ToUsbGuid(context->profile.set), context->choice);
    context->notes.Replace(std::move(listing.notes));
    std::vector<ListedCamera> cameras;
    for (CaptureNode& n : listing.cameras) {
        auto node = std::make_shared<const CaptureNode>(std::move(n));
        ListedCamera listed;
        listed.friendlyName = node->friendlyName;
        listed.devicePath = node->devicePath;
        listed.handle = std::make_shared<UvcHandle>(context, std::move(node));
        cameras.push_back(std::move(listed));
    }
    return cameras;
}

Status QueryUnit(SystemCalls& sys, int fd, uint8_t unit, uint8_t selector, uint8_t query,
                 std::span<uint8_t> data) {
    uvc_xu_control_query q{};
    q.unit = unit;
    q.selector = selector;
    q.query = query;
    q.size = static_cast<uint16_t>(data.size());
    q.data = data.data();
    const int r = RetryIoctl(sys, fd, UVCIOC_CTRL_QUERY, &q);
    return r < 0 ? StatusFromErrno(-r) : kStatusOk;
}

}  // namespace platform::uvc
