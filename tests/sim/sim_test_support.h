// Host-side helpers for the simulator's tests: list and open cameras through the
// camera seam, send extension-unit requests, and address a camera directly as
// the USB face does (any property set, unit and selector).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/camera_listing.h"
#include "sim/camera.h"
#include "sim/status.h"
#include "tests/testing/scenario_builder.h"

namespace quillon_test {

using platform::Status;

using Bytes = std::vector<uint8_t>;

// The cameras the process's backend lists now, in order.
inline std::vector<platform::ListedCamera> ListCameras() {
    return platform::CurrentBackend().ListCameras();
}

// A request as a host addresses it to one unit of the camera.
inline sim::UnitRequest Request(bool isSet, uint32_t selector, uint32_t node,
                                const platform::GUID& set = sim::kExtensionUnitSet) {
    return sim::UnitRequest{set, node, selector, isSet};
}

// Sends `request` straight to the camera under its present generation.
inline Status RawExchange(sim::SimCamera& camera, const sim::UnitRequest& request, Bytes& data,
                          uint32_t* returned = nullptr) {
    return camera.Exchange(camera.Generation(), request, data, returned);
}

// The discovery probe of unit `node` from a host that opened the camera under
// `generation` (by default the present one).
inline Status ProbeNode(sim::SimCamera& camera, uint32_t node) {
    return camera.Probe(camera.Generation(), node, sim::kExtensionUnitSet);
}
inline Status ProbeNode(sim::SimCamera& camera, uint32_t node, uint32_t generation) {
    return camera.Probe(generation, node, sim::kExtensionUnitSet);
}

// The controls of one opened camera.
class Xu {
  public:
    Xu() = default;
    explicit Xu(std::shared_ptr<platform::UnitTransport> unit) : unit_(std::move(unit)) {}

    Status Set(uint32_t selector, Bytes data) { return unit_->Set(selector, data); }
    // A GET of `length` bytes into `out`.
    Status Get(uint32_t selector, size_t length, Bytes& out) {
        out.assign(length, 0);
        return unit_->Get(selector, out);
    }
    // A GET that must succeed.
    Bytes Get(uint32_t selector, size_t length) {
        Bytes out;
        EXPECT_EQ(Get(selector, length, out), sim::kStatusOk) << "GET " << selector;
        return out;
    }

    // Register control.
    Status WriteRegister(uint16_t address, uint8_t value) {
        return Set(sim::kSelectorRegister, {Lo(address), Hi(address), value, 0x00});
    }
    uint8_t ReadRegister(uint16_t address) {
        EXPECT_EQ(Set(sim::kSelectorRegister, {Lo(address), Hi(address), 0x00, 0xFF}),
                  sim::kStatusOk);
        return Get(sim::kSelectorRegister, 4)[2];
    }

    // Memory control: `count` flash bytes at bank * 0x10000 + address.
    Bytes ReadMemory(uint8_t bank, uint16_t address, uint8_t count) {
        EXPECT_EQ(Set(sim::kSelectorMemory, MemoryCommand(0x80, bank, address, count, {})),
                  sim::kStatusOk);
        Bytes reply = Get(sim::kSelectorMemory, 11);
        return Bytes(reply.begin() + 3, reply.begin() + 3 + count);
    }
    Status WriteMemory(uint8_t bank, uint16_t address, const Bytes& bytes) {
        return Set(sim::kSelectorMemory,
                   MemoryCommand(0x00, bank, address, static_cast<uint8_t>(bytes.size()), bytes));
    }
    static Bytes MemoryCommand(uint8_t direction, uint8_t bank, uint16_t address, uint8_t count,
                               const Bytes& bytes) {
        Bytes d(11, 0);
        d[0] = Lo(address);
        d[1] = Hi(address);
        d[2] = static_cast<uint8_t>(direction | bank << 4 | count);
        for (size_t i = 0; i < bytes.size() && i < 8; ++i) d[3 + i] = bytes[i];
        return d;
    }

    // Block command opening a window.
    static Bytes BlockCommand(uint32_t start, uint8_t direction, uint8_t piece, uint32_t end) {
        Bytes d(64, 0);
        for (int i = 0; i < 4; ++i) {
            d[i] = static_cast<uint8_t>(start >> (8 * i));
            d[6 + i] = static_cast<uint8_t>(end >> (8 * i));
        }
        d[4] = direction;
        d[5] = piece;
        d[10] = 0x0B;
        d[11] = 0x01;
        return d;
    }

    static uint8_t Lo(uint16_t v) { return static_cast<uint8_t>(v); }
    static uint8_t Hi(uint16_t v) { return static_cast<uint8_t>(v >> 8); }

  private:
    std::shared_ptr<platform::UnitTransport> unit_;
};

// One opened camera: its extension unit.
struct OpenCamera {
    std::shared_ptr<platform::UnitTransport> unit;
    Xu xu;
};

// Opens the `listed`-th camera of the present listing and finds its unit.
inline OpenCamera Open(size_t listed) {
    OpenCamera cam;
    auto cameras = ListCameras();
    if (listed >= cameras.size()) {
        ADD_FAILURE() << "no listed camera " << listed;
        return cam;
    }
    cam.unit = cameras[listed].handle->OpenUnit(sim::kExtensionUnitSet);
    EXPECT_NE(cam.unit, nullptr) << "camera " << listed << " has no unit that can be opened";
    if (cam.unit) cam.xu = Xu(cam.unit);
    return cam;
}

}  // namespace quillon_test
