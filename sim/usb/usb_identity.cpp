/*
 * Builds a camera's bus identity from its scenario config, taking each explicit USB field where
 * given and a default otherwise; vendor and product fall back first to the hex IDs in the device
 * path, then to 0.
 */
#include "sim/usb/usb_identity.h"

#include <algorithm>
#include <cctype>

#include "sim/camera.h"

namespace sim::usb {

namespace {

char Lower(char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

// Gives the value of one hex digit in either case, or -1 for anything else, which lets PathId
// reject a token not followed by four hex digits.
int HexDigit(char c) {
    c = Lower(c);
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

bool UsbIdentity::Declares(uint32_t selector) const {
    return std::find(controls.begin(), controls.end(), selector) != controls.end();
}

std::optional<uint16_t> PathId(std::string_view path, std::string_view token) {
    // The bound leaves room for the token plus four digits, so a shorter path yields nothing; the
    // first match with four valid digits wins, e.g. "x\VID_12ab&..." with token "vid_" gives
    // 0x12AB.
    for (size_t at = 0; at + token.size() + 4 <= path.size(); ++at) {
        bool match = true;
        for (size_t i = 0; i < token.size() && match; ++i)
            match = Lower(path[at + i]) == Lower(token[i]);
        if (!match) continue;
        uint16_t id = 0;
        for (size_t i = 0; i < 4 && match; ++i) {
            const int d = HexDigit(path[at + token.size() + i]);
            match = d >= 0;
            id = static_cast<uint16_t>(id << 4 | (d & 0xF));
        }
        if (match) return id;
    }
    return std::nullopt;
}

UsbIdentity IdentityOf(const CameraConfig& config) {
    UsbIdentity id;
    // With no path configured there is nothing to match, so both IDs fall to 0 unless the USB
    // fields give them.
    const std::string path = config.path.value_or("");
    id.vendor = config.usb.vendor.value_or(PathId(path, "vid_").value_or(0));
    id.product = config.usb.product.value_or(PathId(path, "pid_").value_or(0));
    id.productName = config.name;
    id.hasUnit = config.xuNode >= 0;
    id.unitId = config.usb.unitId;
    id.controls = config.usb.controls.value_or(std::vector<uint8_t>{1, 3, 4, 5, 6});
    id.unitGuid = config.usb.unitGuid.value_or(kExtensionUnitSet);
    id.streaming = config.bind;
    return id;
}

}  // namespace sim::usb
