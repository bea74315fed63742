/*
 * Builds simulated camera systems for the benchmarks and opens a listed camera as a ready device.
 * CameraOf describes one camera, with the path choosing its register and ROM answers. MakeSystem
 * builds a simulator on a virtual clock from `count` such cameras. OpenCamera takes camera `index`
 * from the current backend, opens its extension unit, and loads the chip profile before returning
 * it. Each failure these functions check ends the process with exit status 2.
 */
#include "bench/sim_systems.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/backend.h"
#include "transport/xu_controls.h"

namespace quillon_bench {

namespace {

[[noreturn]] void Die(const std::string& why) {
    std::fprintf(stderr, "quillon_bench: %s\n", why.c_str());
    std::exit(2);
}

}  // namespace

const char* PathName(Path path) {
    return path == Path::kMemory ? "8-byte" : "64-byte";
}

sim::CameraConfig CameraOf(Path path, size_t index) {
    sim::CameraConfig c;
    c.name = "Bench Camera " + std::to_string(index);
    c.path = "usb#vid_1d6b&pid_0102&mi_00#bench&" + std::to_string(index);
    c.arch = 1;
    c.commandRegisters = true;
    c.registers[0x101F] = 0x00;  // the architecture-0 chip-ID register answers no known chip
    c.registers[0x80F0] = path == Path::kMemory ? 0x85 : 0x88;
    c.rom = sim::RomConfig{0xAFF8, path == Path::kMemory ? "QMCF0" : "QMCT0", 1, 0x46, 0, 8};
    c.flash.size = 0x40000;
    c.flash.ids[0x9F] = {0xC2, 0x20, 0x10};
    c.flash.eraseMs = kEraseMs;
    c.faults.hangMs = kHangMs;
    return c;
}

std::shared_ptr<sim::Simulator> MakeSystem(Path path, size_t count) {
    sim::Scenario scenario;
    scenario.clock = sim::ClockKind::kVirtual;
    for (size_t i = 0; i < count; ++i) scenario.cameras.push_back(CameraOf(path, i));
    std::string error;
    // A null result ends the run, with the simulator's error text.
    auto system = sim::Simulator::Create(scenario, "", error);
    if (!system) Die("the simulated system cannot be built: " + error);
    return system;
}

std::unique_ptr<quillon::CameraDevice> OpenCamera(size_t index) {
    const auto cameras = platform::CurrentBackend().ListCameras();
    if (cameras.empty()) Die("no video-input devices: " + platform::CurrentBackend().Diagnostics());
    if (index >= cameras.size()) Die("too few cameras");
    auto unit = cameras[index].handle->OpenUnit(quillon::XU_PROPSET);
    if (!unit) Die("the camera cannot be opened or has no extension unit");
    auto device = std::make_unique<quillon::CameraDevice>(std::move(unit));
    uint8_t chipID = 0;
    int32_t asicArchType = 0;
    // InitChipProfile needs the architecture that ReadChipId returns, so the ID is read first.
    // Only -1 counts as failure here.
    if (device->ReadChipId(&chipID, &asicArchType) == -1) Die("the chip is not known");
    device->InitChipProfile(asicArchType);
    return device;
}

}  // namespace quillon_bench
