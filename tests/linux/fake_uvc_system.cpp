/*
 * Builds a throwaway sysfs tree and device directory under a fresh temporary root, and stands in
 * for the system calls the camera backend makes. Open, Close, Flock and Ioctl on paths registered
 * as fake nodes are served from FakeNode state kept in maps guarded by one mutex, with descriptors
 * numbered from 1000. Other paths fall through to the real calls, and directory, link and file
 * reads always use the real calls so they see the temporary tree. Tests add USB devices and video
 * nodes first, shape the returned FakeNode (GiveUnit sets its unit and chip), then inspect
 * recorded queries, flags and counts.
 */
#include "tests/linux/fake_uvc_system.h"

#include <linux/usb/video.h>
#include <linux/uvcvideo.h>
#include <linux/videodev2.h>
#include <stdlib.h>
#include <sys/file.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string_view>

#include "platform/linux/uvc_backend.h"

namespace quillon_test {

namespace fs = std::filesystem;

namespace {

void WriteFile(const fs::path& path, const void* data, size_t size) {
    std::ofstream out(path, std::ios::binary);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    // Checking the stream after the write makes a failed setup throw at once instead of leaving a
    // short file for the backend to misread.
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

void WriteText(const fs::path& path, const std::string& text) {
    const std::string line = text + "\n";
    WriteFile(path, line.data(), line.size());
}

// Zero-padded lowercase hex of the given width, e.g. Hex(0x1d6b, 4) gives "1d6b" and Hex(1, 2)
// gives "01".
std::string Hex(uint32_t value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*x", digits, value);
    return text;
}

fs::path MakeTempRoot() {
    std::string pattern = (fs::temp_directory_path() / "quillon-uvc-XXXXXX").string();
    // mkdtemp rewrites the trailing XXXXXX in place, so after success the string holds the name of
    // the directory it created.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

// Selector N is bit N-1 of the bmControls bytes, low bit first: selector 9 is bit 0 of byte 1, so
// {0x00, 0x01} declares it. Selector 0 and bits past the last byte are never declared.
bool Declares(const std::vector<uint8_t>& declared, uint8_t selector) {
    if (selector == 0) return false;
    const size_t bit = selector - 1u;
    return bit / 8 < declared.size() && ((declared[bit / 8] >> (bit % 8)) & 1);
}

}  // namespace

void PrintTo(const RecordedQuery& q, std::ostream* os) {
    char head[64];
    std::snprintf(head, sizeof head, "{unit %u, selector %u, query 0x%02X, size %u, data", q.unit,
                  q.selector, q.query, q.size);
    *os << head;
    for (uint8_t b : q.data) {
        char byte[4];
        std::snprintf(byte, sizeof byte, " %02X", b);
        *os << byte;
    }
    *os << '}';
}

// Register control: bytes 0-1 are a little-endian address, and byte 3 of 0xFF only remembers it
// for the next Get; otherwise byte 2 is written, so {0x34, 0x12, 0x55, 0x00} stores 0x55 at
// 0x1234. Every selector returns 0, so SETs to other controls are accepted and dropped.
int RegisterChip::Set(uint8_t selector, std::span<const uint8_t> data) {
    if (selector == 1) {
        const uint16_t address = static_cast<uint16_t>(data[0] | (data[1] << 8));
        if (data[3] == 0xFF) {
            pending_ = address;
        } else {
            registers[address] = data[2];
        }
    } else if (selector == 6) {
        block.assign(data.begin(), data.end());
    }
    return 0;
}

int RegisterChip::Get(uint8_t selector, std::span<uint8_t> data) {
    // Zero-filling first is what makes other selectors, unread registers and a short block answer
    // zeros.
    std::fill(data.begin(), data.end(), 0);
    if (selector == 1) {
        data[0] = static_cast<uint8_t>(pending_);
        data[1] = static_cast<uint8_t>(pending_ >> 8);
        const auto it = registers.find(pending_);
        // A register never written reads as 0, the same as one written with 0.
        data[2] = it == registers.end() ? 0 : it->second;
    } else if (selector == 6) {
        // Copies only as much of the block as fits the buffer; a shorter block leaves the tail
        // zero.
        std::copy_n(block.begin(), std::min(block.size(), data.size()), data.begin());
    }
    return 0;
}

FakeSystem::FakeSystem()
    : root_(MakeTempRoot()), sysfs_(root_ / "sys"), real_(platform::uvc::RealSystemCalls()) {
    fs::create_directories(sysfs_ / "class" / "video4linux");
    fs::create_directories(sysfs_ / "devices" / "usb");
    fs::create_directories(sysfs_ / "devices" / "platform");
    fs::create_directories(root_ / "dev");
    // The backend is pointed at the temporary tree through these paths, not at the system's own
    // sysfs and device directory.
    paths_.sysfs = sysfs_.string();
    paths_.dev = (root_ / "dev").string();
}

FakeSystem::~FakeSystem() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    fs::remove_all(root_, ec);
}

void FakeSystem::AddUsbDevice(const std::string& name, uint16_t vendorId, uint16_t productId,
                              const std::optional<std::string>& product,
                              const std::vector<uint8_t>& descriptors) {
    const fs::path dir = sysfs_ / "devices" / "usb" / name;
    fs::create_directories(dir);
    WriteText(dir / "idVendor", Hex(vendorId, 4));
    WriteText(dir / "idProduct", Hex(productId, 4));
    // With no product string the attribute file is not created at all, so tests can cover its
    // absence.
    if (product) WriteText(dir / "product", *product);
    WriteFile(dir / "descriptors", descriptors.data(), descriptors.size());
}

FakeNode& FakeSystem::NewNode(const std::string& node, uint32_t deviceCaps) {
    const std::string devPath = paths_.dev + "/" + node;
    // An empty regular file is enough for the node to appear in the device directory; opening it
    // is intercepted by Open.
    WriteText(devPath, "");  // the node exists; its behaviour is the fake's
    // Each node lives in its own heap block, so the returned reference stays valid as more nodes
    // join the map; adding the same name again replaces its state.
    auto state = std::make_unique<FakeNode>();
    state->deviceCaps = deviceCaps;
    FakeNode& ref = *state;
    std::lock_guard<std::mutex> guard(lock_);
    nodes_[devPath] = std::move(state);
    return ref;
}

FakeNode& FakeSystem::AddVideoNode(const std::string& node, const std::string& interfaceName,
                                   uint8_t interfaceNumber, uint32_t deviceCaps) {
    // The device is the part before the colon, e.g. "1-2.3:1.0" gives "1-2.3", so the interface
    // directory lands inside the device directory AddUsbDevice made.
    const std::string device = interfaceName.substr(0, interfaceName.find(':'));
    const fs::path interfaceDir = sysfs_ / "devices" / "usb" / device / interfaceName;
    const fs::path nodeDir = interfaceDir / "video4linux" / node;
    fs::create_directories(nodeDir);
    WriteText(interfaceDir / "bInterfaceNumber", Hex(interfaceNumber, 2));
    WriteText(nodeDir / "name", node);
    // The links as the kernel makes them: relative, through the device tree.
    fs::create_directory_symlink(fs::path("../../..") / interfaceName, nodeDir / "device");
    fs::create_directory_symlink(
        fs::path("../../devices/usb") / device / interfaceName / "video4linux" / node,
        sysfs_ / "class" / "video4linux" / node);
    return NewNode(node, deviceCaps);
}

FakeNode& FakeSystem::AddPlatformVideoNode(const std::string& node, uint32_t deviceCaps) {
    // Every platform node shares this one device directory, and its device link resolves there
    // rather than to a USB interface.
    const fs::path deviceDir = sysfs_ / "devices" / "platform" / "vivid.0";
    const fs::path nodeDir = deviceDir / "video4linux" / node;
    fs::create_directories(nodeDir);
    fs::create_directory_symlink(fs::path("../../../vivid.0"), nodeDir / "device");
    fs::create_directory_symlink(fs::path("../../devices/platform/vivid.0/video4linux") / node,
                                 sysfs_ / "class" / "video4linux" / node);
    return NewNode(node, deviceCaps);
}

void FakeSystem::AddClassEntry(const std::string& name) {
    fs::create_directories(sysfs_ / "class" / "video4linux" / name);
}

FakeNode& FakeSystem::Node(const std::string& node) {
    std::lock_guard<std::mutex> guard(lock_);
    // at throws std::out_of_range for a node that was never added.
    return *nodes_.at(paths_.dev + "/" + node);
}

void FakeSystem::GiveUnit(const std::string& node, uint8_t unitId, std::vector<uint8_t> declared,
                          std::shared_ptr<FakeChip> chip) {
    // Node takes and releases lock_ before it is taken again below; the mutex is not recursive, so
    // the two must not overlap.
    FakeNode& n = Node(node);
    std::lock_guard<std::mutex> guard(lock_);
    n.unitId = unitId;
    n.declared = std::move(declared);
    for (const auto& c : platform::uvc::CameraUnitProfile().controls)
        n.lengths[static_cast<uint8_t>(c.selector)] = c.length;
    n.chip = std::move(chip);
}

int FakeSystem::OpenDescriptors() const {
    std::lock_guard<std::mutex> guard(lock_);
    return static_cast<int>(open_.size());
}

int FakeSystem::Open(const std::string& path, int flags) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        const auto it = nodes_.find(path);
        if (it != nodes_.end()) {
            FakeNode& n = *it->second;
            // Flags are recorded even when the open then fails, so tests can check what was asked
            // for.
            n.openFlags.push_back(flags);
            if (n.openError) return -n.openError;
            // Fake descriptors count up from 1000 and are never reused, so they never collide with
            // the low numbers real descriptors get.
            const int fd = nextFd_++;
            open_[fd] = &n;
            ++n.openCount;
            return fd;
        }
    }
    return real_->Open(path, flags);
}

void FakeSystem::Close(int fd) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        const auto it = open_.find(fd);
        if (it != open_.end()) {
            --it->second->openCount;
            // Closing a descriptor drops the lock it held, as closing the last descriptor of an
            // open file does for flock.
            if (it->second->lockedBy == fd) it->second->lockedBy = -1;
            open_.erase(it);
            return;
        }
        // An unknown descriptor in the fake range, such as one already closed, is counted rather
        // than passed to the real close.
        if (fd >= 1000) {
            ++badCloses_;
            return;
        }
    }
    real_->Close(fd);
}

int FakeSystem::Flock(int fd, int operation) {
    std::lock_guard<std::mutex> guard(lock_);
    const auto it = open_.find(fd);
    if (it == open_.end()) return -EBADF;
    FakeNode& n = *it->second;
    // LOCK_NB is ignored since the fake never blocks. Unlocking by a descriptor that does not hold
    // the lock is a no-op, and every other operation is treated as exclusive; locking again with
    // the same descriptor succeeds.
    if ((operation & ~LOCK_NB) == LOCK_UN) {
        if (n.lockedBy == fd) n.lockedBy = -1;
        return 0;
    }
    if (n.heldElsewhere || (n.lockedBy >= 0 && n.lockedBy != fd)) return -EWOULDBLOCK;
    n.lockedBy = fd;
    return 0;
}

namespace {
// Fills a fixed-size name field as the kernel does: the text, cut to the
// field, the rest zero; a name that fills the field has no terminator.
template <size_t N>
void CopyNameField(uint8_t (&field)[N], std::string_view text) {
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), std::min(text.size(), N));
}
}  // namespace

int FakeSystem::Ioctl(int fd, unsigned long request, void* argument) {
    std::lock_guard<std::mutex> guard(lock_);
    const auto it = open_.find(fd);
    if (it == open_.end()) return -EBADF;
    FakeNode& n = *it->second;
    if (request == VIDIOC_QUERYCAP) {
        auto* cap = static_cast<v4l2_capability*>(argument);
        *cap = v4l2_capability{};
        CopyNameField(cap->driver, "uvcvideo");
        CopyNameField(cap->card, n.card);
        cap->device_caps = n.deviceCaps;
        // V4L2_CAP_DEVICE_CAPS tells the caller that device_caps is filled in.
        cap->capabilities = n.deviceCaps | V4L2_CAP_DEVICE_CAPS;
        return 0;
    }
    if (request == UVCIOC_CTRL_QUERY) return UnitQuery(n, argument);
    return -ENOTTY;
}

// The driver's order of checks: the unit, the control, the length, then the camera.
int FakeSystem::UnitQuery(FakeNode& n, void* argument) {
    const auto* q = static_cast<const uvc_xu_control_query*>(argument);
    // The query is recorded before any check, with the buffer as handed in, so failing queries
    // appear in the log too.
    n.queries.push_back({q->unit, q->selector, q->query, q->size,
                         std::vector<uint8_t>(q->data, q->data + q->size)});
    // Queued errors are used one per query; a 0 entry uses up its turn and lets that query proceed
    // normally.
    if (!n.queryErrors.empty()) {
        const int error = n.queryErrors.front();
        n.queryErrors.pop_front();
        if (error) return -error;
    }
    if (!n.answersUnitQueries) return -ENOTTY;
    if (!n.unitId || *n.unitId != q->unit || !Declares(n.declared, q->selector)) return -ENOENT;
    // A selector missing from the profile has length 0, so its SET_CUR and GET_CUR pass only with
    // size 0.
    const uint16_t length = n.lengths.count(q->selector) ? n.lengths[q->selector] : 0;
    const std::span<uint8_t> data(q->data, q->size);
    switch (q->query) {
        case UVC_GET_INFO:
            if (q->size != 1) return -ENOBUFS;
            data[0] = 0x03;  // GET and SET supported
            return 0;
        case UVC_GET_LEN:
            if (q->size != 2) return -ENOBUFS;
            data[0] = static_cast<uint8_t>(length);
            data[1] = static_cast<uint8_t>(length >> 8);
            return 0;
        case UVC_SET_CUR:
            if (q->size != length) return -ENOBUFS;
            // Without a chip a SET is accepted and a GET leaves the buffer as the caller handed it
            // in.
            return n.chip ? n.chip->Set(q->selector, data) : 0;
        case UVC_GET_CUR:
            if (q->size != length) return -ENOBUFS;
            return n.chip ? n.chip->Get(q->selector, data) : 0;
        // Every other query code, such as GET_MIN or GET_DEF, is refused.
        default:
            return -EINVAL;
    }
}

int FakeSystem::ReadDir(const std::string& path, std::vector<std::string>& names) {
    // Reads go straight to the real calls; the backend finds the fake tree only because paths_
    // points into it.
    return real_->ReadDir(path, names);
}

int FakeSystem::ReadLink(const std::string& path, std::string& target) {
    return real_->ReadLink(path, target);
}

int FakeSystem::ReadFile(const std::string& path, std::vector<uint8_t>& bytes, size_t limit) {
    return real_->ReadFile(path, bytes, limit);
}

}  // namespace quillon_test
