// The kernel's USB/IP virtual host controller (vhci_hcd) as its sysfs files
// show it: `status` lists the ports, writing "<port> <sockfd> <devid> <speed>"
// to `attach` plugs a device in on the socket, writing the port to `detach`
// pulls it out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sim::usb {

inline constexpr const char* kVhciDir = "/sys/devices/platform/vhci_hcd.0";

// The free high-speed ports a `status` file lists, in order.
[[nodiscard]] std::vector<unsigned> FreeHighSpeedPorts(std::string_view statusText);

class Vhci {
  public:
    explicit Vhci(std::string dir = kVhciDir) : dir_(std::move(dir)) {}

    // Whether the module is loaded (its attach file exists).
    [[nodiscard]] bool Loaded() const;
    // Plugs a high-speed device in on the socket `fd` (one end of a connected
    // stream socket of this process) at the first free port; the port, or
    // nothing with the reason in `error`.
    [[nodiscard]] std::optional<unsigned> Attach(int fd, uint32_t devid, std::string& error) const;
    // Pulls the device on `port` out. False with the reason in `error`.
    bool Detach(unsigned port, std::string& error) const;

  private:
    std::string dir_;
};

}  // namespace sim::usb
