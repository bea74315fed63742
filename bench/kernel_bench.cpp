// What the real path costs: a 128 KiB burn with full verification through the
// library and the kernel's uvcvideo driver, on the 8-byte and on the 64-byte
// path, beside the same exchanges sent as bare UVCIOC_CTRL_QUERY calls on the
// same camera. Runs as root in the kernel test's guest, on the cameras of
// tests/kernel/scenarios/bench attached by quillon-usbcam (make kernel-bench).
//
//   quillon_kernel_bench TRACE [PAIRS]
//
// TRACE is the scenario's exchange trace, which quillon-usbcam writes: the
// library burn's own exchanges are read back from it and replayed, so both
// sides make the camera do the same work. The library's sleeps (erase
// settling, status polls) go to a clock that does not sleep, so that both
// sides time exchanges only; the scenario's flash erases at once.
// Burns and replays are timed in alternation, PAIRS pairs a path (default 3);
// the medians are reported. Ends with "kernel library overhead: X.XX" (the
// larger of the two paths).
#include <fcntl.h>
#include <linux/usb/video.h>
#include <linux/uvcvideo.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/sim_systems.h"
#include "camlib/camera_device.h"
#include "platform/backend.h"
#include "platform/clock.h"

namespace {

constexpr uint32_t kImageLength = 128 * 1024;
constexpr uint8_t kUnitId = 3;  // the unit quillon-usbcam gives a camera by default

[[noreturn]] void Die(const std::string& why) {
    std::fprintf(stderr, "quillon_kernel_bench: %s\n", why.c_str());
    std::exit(2);
}

// The real cameras, with a clock that only counts: the flash of the bench
// scenario is never busy, and sleeping would only dilute the exchange times.
class NoSleepBackend final : public platform::Backend {
  public:
    explicit NoSleepBackend(std::shared_ptr<platform::Backend> real) : real_(std::move(real)) {}
    std::vector<platform::ListedCamera> ListCameras() override { return real_->ListCameras(); }
    platform::Clock& GetClock() override { return clock_; }
    std::string Diagnostics() const override { return real_->Diagnostics(); }

  private:
    std::shared_ptr<platform::Backend> real_;
    platform::VirtualClock clock_;
};

std::vector<uint8_t> MakeImage() {
    std::vector<uint8_t> image(kImageLength);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<uint8_t>((i * 7 + (i >> 8) * 13 + 1) % 255);
    return image;
}

// The capture node whose V4L2 name is `name` (index 0: not the metadata node).
std::string NodeNamed(const std::string& name) {
    for (int n = 0; n < 64; ++n) {
        const std::string dir = "/sys/class/video4linux/video" + std::to_string(n);
        std::ifstream nameFile(dir + "/name");
        std::ifstream indexFile(dir + "/index");
        std::string text;
        int nodeIndex = -1;
        if (!std::getline(nameFile, text) || !(indexFile >> nodeIndex)) continue;
        if (text == name && nodeIndex == 0) return "/dev/video" + std::to_string(n);
    }
    Die("no video node named " + name);
}

struct BareExchange {
    uvc_xu_control_query query;
    uint32_t offset;
};

struct BareSequence {
    std::vector<BareExchange> exchanges;
    std::vector<uint8_t> data;
};

// The lines of `camera` among trace lines [from, to): "<camera> <SET|GET> <selector> <hex>
// <status>".
BareSequence ReadSequence(const std::string& trace, size_t from, size_t& to, int camera) {
    std::ifstream in(trace);
    std::string line;
    BareSequence s;
    size_t n = 0;
    for (; std::getline(in, line); ++n) {
        if (n < from) continue;
        std::istringstream fields(line);
        int cam = -1;
        std::string direction, hex;
        unsigned selector = 0;
        int32_t status = 0;
        if (!(fields >> cam >> direction) || cam != camera) continue;
        if (direction != "SET" && direction != "GET") continue;
        if (!(fields >> selector >> hex >> status) || hex.size() % 2)
            Die("bad trace line: " + line);
        if (status != 0) Die("the recorded burn had a failed exchange: " + line);
        BareExchange e{};
        e.query.unit = kUnitId;
        e.query.selector = static_cast<uint8_t>(selector);
        e.query.query = direction == "SET" ? UVC_SET_CUR : UVC_GET_CUR;
        e.query.size = static_cast<uint16_t>(hex.size() / 2);
        e.offset = static_cast<uint32_t>(s.data.size());
        for (size_t i = 0; i < hex.size(); i += 2)
            s.data.push_back(direction == "SET"
                                 ? static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16))
                                 : 0);
        s.exchanges.push_back(e);
    }
    to = n;
    for (BareExchange& e : s.exchanges) e.query.data = s.data.data() + e.offset;
    return s;
}

size_t LineCount(const std::string& file) {
    std::ifstream in(file);
    return static_cast<size_t>(
        std::count(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), '\n'));
}

template <class Work>
double SecondsOf(Work&& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct PathResult {
    const char* name;
    size_t exchanges;
    double librarySeconds;
    double bareSeconds;
};

PathResult MeasurePath(const char* name, size_t index, const std::string& v4l2Name,
                       const std::string& trace, int pairs) {
    std::unique_ptr<quillon::CameraDevice> device = quillon_bench::OpenCamera(index);
    int32_t flashType = 0;
    if (device->GetFlashType(&flashType, 0) != 0 || flashType == 0)
        Die(std::string(name) + ": the flash is not identified");
    const std::vector<uint8_t> image = MakeImage();
    const auto burn = [&] {
        if (device->BurnFirmware(image.data(), static_cast<int32_t>(image.size()), nullptr, nullptr,
                                 flashType, 1) != 0)
            Die(std::string(name) + ": the burn failed");
    };

    // The recorded burn: the lines it added to the trace are the bare sequence.
    size_t from = LineCount(trace);
    burn();
    size_t to = 0;
    BareSequence bare = ReadSequence(trace, from, to, static_cast<int>(index));
    if (bare.exchanges.empty()) Die(std::string(name) + ": the trace holds no exchange");

    const int fd = ::open(NodeNamed(v4l2Name).c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) Die(std::string(name) + ": cannot open the node");
    const auto replay = [&] {
        for (BareExchange& e : bare.exchanges)
            if (::ioctl(fd, UVCIOC_CTRL_QUERY, &e.query) != 0)
                Die(std::string(name) + ": a bare exchange failed: errno " + std::to_string(errno));
    };

    std::vector<double> library, bareTimes;
    for (int p = 0; p < pairs; ++p) {
        // Which side goes first alternates, so neither always meets the same load.
        if (p % 2 == 0) {
            library.push_back(SecondsOf(burn));
            bareTimes.push_back(SecondsOf(replay));
        } else {
            bareTimes.push_back(SecondsOf(replay));
            library.push_back(SecondsOf(burn));
        }
    }
    ::close(fd);
    return PathResult{name, bare.exchanges.size(), Median(library), Median(bareTimes)};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) Die("usage: quillon_kernel_bench TRACE [PAIRS]");
    const std::string trace = argv[1];
    const int pairs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    platform::SetBackend(std::make_shared<NoSleepBackend>(platform::MakeSystemBackend()));

    const PathResult results[] = {
        MeasurePath("8-byte", 0, "Kernel Bench 8-byte", trace, pairs),
        MeasurePath("64-byte", 1, "Kernel Bench 64-byte", trace, pairs),
    };
    double worst = 0;
    for (const PathResult& r : results) {
        const double ratio = r.librarySeconds / r.bareSeconds;
        worst = std::max(worst, ratio);
        std::printf(
            "kernel %s path: %zu exchanges a 128 KiB burn; library %.0f exchanges/s (%.2f s), "
            "bare %.0f exchanges/s (%.2f s); overhead %.2f (medians of %d pairs)\n",
            r.name, r.exchanges, r.exchanges / r.librarySeconds, r.librarySeconds,
            r.exchanges / r.bareSeconds, r.bareSeconds, ratio, pairs);
    }
    std::printf("kernel library overhead: %.2f\n", worst);
    platform::SetBackend(nullptr);
    return 0;
}
