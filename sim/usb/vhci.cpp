/*
 * Drives the kernel's vhci_hcd controller through its sysfs files. Attach reads the status file,
 * takes the free high-speed ports in the order listed, and writes an attach line for each one
 * until a write is accepted. Detach writes a port number. Failures come back as false or an empty
 * result, with the reason as text in the caller's `error`.
 */
#include "sim/usb/vhci.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace sim::usb {

namespace {

constexpr unsigned kStatusFree = 4;  // the port has no device
constexpr unsigned kSpeedHigh = 3;

// Writes `text` to a sysfs file in one write, as the controller parses it.
bool WriteFile(const std::string& path, const std::string& text, std::string& error) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    const ssize_t n = ::write(fd, text.data(), text.size());
    // Kept before close, which may itself change errno and lose the write's reason.
    const int saved = errno;
    ::close(fd);
    // A short write also fails, with "short write" in place of an errno text.
    if (n != static_cast<ssize_t>(text.size())) {
        error = "writing \"" + text + "\" to " + path +
                " failed: " + (n < 0 ? std::strerror(saved) : "short write");
        return false;
    }
    return true;
}

}  // namespace

std::vector<unsigned> FreeHighSpeedPorts(std::string_view statusText) {
    std::vector<unsigned> ports;
    std::istringstream lines{std::string(statusText)};
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string hub;
        unsigned port = 0;
        unsigned status = 0;
        // Every line must begin with hub, port and status. A line that does not yield all three,
        // such as the heading, is skipped.
        if (!(fields >> hub >> port >> status)) continue;  // the heading
        if (hub == "hs" && status == kStatusFree) ports.push_back(port);
    }
    return ports;
}

bool Vhci::Loaded() const {
    return ::access((dir_ + "/attach").c_str(), F_OK) == 0;
}

std::optional<unsigned> Vhci::Attach(int fd, uint32_t devid, std::string& error) const {
    std::ifstream in(dir_ + "/status");
    if (!in) {
        error = "cannot read " + dir_ + "/status: " + std::strerror(errno);
        return std::nullopt;
    }
    std::ostringstream status;
    status << in.rdbuf();
    const auto ports = FreeHighSpeedPorts(status.str());
    // With no free port, this preset text is the reason. Each failed write replaces it with its
    // own reason, and a success leaves it as it is. It therefore means something only when nothing
    // is returned.
    error = "no free high-speed port on " + dir_;
    // Another program may take a port between the listing and the attach.
    for (unsigned port : ports) {
        // For port 2, socket 7 and devid 65538, the line is "2 7 65538 3".
        const std::string text = std::to_string(port) + " " + std::to_string(fd) + " " +
                                 std::to_string(devid) + " " + std::to_string(kSpeedHigh);
        if (WriteFile(dir_ + "/attach", text, error)) return port;
    }
    return std::nullopt;
}

bool Vhci::Detach(unsigned port, std::string& error) const {
    return WriteFile(dir_ + "/detach", std::to_string(port), error);
}

}  // namespace sim::usb
