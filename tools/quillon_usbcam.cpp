// quillon-usbcam: attaches every camera of a simulator scenario to the kernel's
// USB/IP virtual host controller as a USB video-class camera, so the kernel's
// own driver and the library's real backend meet the simulated chip and flash.
// Serves them until SIGINT or SIGTERM, then detaches them. SIGUSR1 plugs the
// cameras back in that were unplugged (by a fault or by the host).
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_line.h"
#include "sim/simulator.h"
#include "sim/usb/usbip_server.h"
#include "sim/usb/uvc_device.h"
#include "sim/usb/vhci.h"

namespace {

using sim::usb::UsbipServer;
using sim::usb::UvcDevice;
using sim::usb::Vhci;

constexpr std::string_view kUsage = R"(usage: quillon-usbcam [--only LIST] SCENARIO_DIR
       quillon-usbcam --help | -V | --version

Attaches every camera of SCENARIO_DIR/cameras.json as a USB camera through the
USB/IP virtual host controller (vhci_hcd) and serves it until SIGINT or SIGTERM,
which detach them. Needs root and the vhci_hcd module.

  --only LIST  serve only these cameras (indexes in `cameras`, comma-separated)

One line per attached camera on standard output:
  attached INDEX port PORT VID:PID NAME
and one when a camera's unplug_at fault pulls it out:
  detached INDEX port PORT
SIGUSR1 plugs back in every camera that left the bus (a new line "attached
...", after a "detached" line for a camera detached from outside).
)";

std::mutex outputLock;

void Say(const std::string& line) {
    std::lock_guard lock(outputLock);
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

void Complain(const std::string& line) {
    std::lock_guard lock(outputLock);
    std::fputs(("quillon-usbcam: " + line + "\n").c_str(), stderr);
}

std::string Hex4(uint16_t v) {
    char text[8];
    std::snprintf(text, sizeof text, "%04x", v);
    return text;
}

// One camera on the bus: its connection and its port.
struct Plugged {
    std::unique_ptr<UsbipServer> server;
    std::atomic<unsigned> port{0};  // set once attached; read on the server's thread
};

class Attacher {
  public:
    Attacher(sim::Simulator& simulator, Vhci vhci) : sim_(simulator), vhci_(std::move(vhci)) {}

    bool Attach(size_t index) {
        sim::SimCamera& camera = sim_.Camera(index);
        // Served here, the camera is this process's: a program given the same
        // scenario does not get it meanwhile.
        if (!holds_[index]) holds_[index] = camera.Hold();
        if (!holds_[index]) {
            Complain("camera " + std::to_string(index) + ": " + camera.Description() +
                     " is in use by another process");
            return false;
        }
        camera.Plug();  // no effect while plugged in
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
            Complain("camera " + std::to_string(index) + ": socketpair failed");
            return false;
        }
        auto device = std::make_unique<UvcDevice>(camera);
        const auto& id = device->Identity();
        const std::string ids = Hex4(id.vendor) + ":" + Hex4(id.product);
        const std::string name = id.productName.value_or("(no name)");
        auto plugged = std::make_shared<Plugged>();
        plugged->server = std::make_unique<UsbipServer>(
            std::move(device), fds[0], [this, index, plugged = plugged.get()] {
                std::string error;
                if (!vhci_.Detach(plugged->port.load(), error)) Complain(error);
                Say("detached " + std::to_string(index) + " port " +
                    std::to_string(plugged->port.load()));
            });
        std::string error;
        const auto port = vhci_.Attach(fds[1], 0x10000u | static_cast<uint32_t>(index + 2), error);
        ::close(fds[1]);  // the controller holds its own reference
        if (!port) {
            Complain("camera " + std::to_string(index) + ": " + error);
            return false;
        }
        plugged->port = *port;
        plugged_[index] = std::move(plugged);
        Say("attached " + std::to_string(index) + " port " + std::to_string(*port) + " " + ids +
            " " + name);
        return true;
    }

    // Plugs in again every camera whose device the host no longer has.
    void AttachAgain() {
        for (auto& [index, plugged] : plugged_) {
            if (plugged) {
                const UsbipServer& server = *plugged->server;
                if (server.Connected() && !server.Unplugged()) continue;
                // Detached by someone else: said as it is noticed.
                if (!server.Unplugged())
                    Say("detached " + std::to_string(index) + " port " +
                        std::to_string(plugged->port.load()));
                plugged.reset();
            }
            Attach(index);
        }
    }

    void DetachAll() {
        for (auto& [index, plugged] : plugged_) {
            if (!plugged) continue;
            std::string error;
            if (plugged->server->Connected() && !plugged->server->Unplugged() &&
                !vhci_.Detach(plugged->port, error))
                Complain(error);
            plugged.reset();
        }
    }

  private:
    sim::Simulator& sim_;
    const Vhci vhci_;
    std::map<size_t, std::shared_ptr<void>> holds_;  // outlive the servers
    std::map<size_t, std::shared_ptr<Plugged>> plugged_;
};

std::optional<std::set<size_t>> ParseList(std::string_view text) {
    std::set<size_t> out;
    while (!text.empty()) {
        const size_t comma = text.find(',');
        const std::string item(text.substr(0, comma));
        char* end = nullptr;
        const unsigned long n = std::strtoul(item.c_str(), &end, 10);
        if (item.empty() || *end) return std::nullopt;
        out.insert(n);
        text = comma == std::string_view::npos ? "" : text.substr(comma + 1);
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    std::optional<std::set<size_t>> only;
    std::string dir;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "-h" || arg == "--help")
            return quillon::PrintInformation("quillon-usbcam", kUsage, stdout, stderr);
        if (quillon::InformationRequestOf(arg) == quillon::InformationRequest::kVersion)
            return quillon::PrintInformation(
                "quillon-usbcam", quillon::VersionLine("quillon-usbcam"), stdout, stderr);
        if (arg == "--only" && i + 1 < argc) {
            only = ParseList(argv[++i]);
            if (!only) {
                Complain("--only takes camera indexes, e.g. 0,2");
                return 2;
            }
        } else if (dir.empty() && !arg.starts_with("-")) {
            dir = arg;
        } else {
            std::fputs(kUsage.data(), stderr);
            return 2;
        }
    }
    if (dir.empty()) {
        std::fputs(kUsage.data(), stderr);
        return 2;
    }
    bool ready = true;
    if (::geteuid() != 0) {
        Complain("quillon-usbcam needs root");
        ready = false;
    }
    Vhci vhci;
    if (!vhci.Loaded()) {
        Complain("the vhci_hcd module is not loaded: modprobe vhci-hcd");
        ready = false;
    }
    if (!ready) return 1;

    std::string error;
    auto simulator = sim::Simulator::Load(dir, error);
    if (!simulator) {
        Complain(error);
        return 1;
    }
    // The signals are taken by sigwaitinfo below, never by a handler; every
    // thread started from here on inherits the mask.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    Attacher attacher(*simulator, vhci);
    int status = 0;
    for (size_t i = 0; i < simulator->CameraCount(); ++i) {
        if (only && !only->count(i)) continue;
        if (!attacher.Attach(i)) status = 1;
    }
    if (only) {
        for (size_t i : *only)
            if (i >= simulator->CameraCount()) {
                Complain("the scenario has no camera " + std::to_string(i));
                status = 1;
            }
    }
    while (status == 0) {
        siginfo_t info;
        const int signal = sigwaitinfo(&signals, &info);
        if (signal == SIGUSR1) {
            attacher.AttachAgain();
        } else if (signal == SIGINT || signal == SIGTERM) {
            break;
        }
    }
    attacher.DetachAll();
    return status;
}
