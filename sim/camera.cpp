/*
 * Simulates one camera serving extension-unit requests and keeps the roster of cameras. Under the
 * camera's mutex, each exchange goes through the injected faults, which are keyed by exchange
 * number, then through validation against the control table, and only then reaches the chip. Every
 * exchange is traced. Plugging in again resets the chip and bumps the generation, so bindings made
 * under an older generation fail. Hold counts holders under a mutex of its own.
 */
#include "sim/camera.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <thread>

#include "sim/status.h"

namespace sim {

using platform::Status;

namespace {

bool Contains(const std::vector<uint32_t>& numbers, uint32_t n) {
    return std::find(numbers.begin(), numbers.end(), n) != numbers.end();
}

// Length and allowed directions per selector. The memory-type control can be read but not written.
// An unknown selector gives nothing, which Validate reports as not found.
std::optional<ControlShape> Shape(uint32_t selector) {
    switch (selector) {
        case kSelectorRegister:
            return ControlShape{kLengthRegister, true, true};
        case kSelectorMemory:
            return ControlShape{kLengthMemory, true, true};
        case kSelectorRom:
            return ControlShape{kLengthRom, true, true};
        case kSelectorMemoryType:
            return ControlShape{kLengthMemoryType, true, false};
        case kSelectorBlock:
            return ControlShape{kLengthBlock, true, true};
        default:
            return std::nullopt;
    }
}

}  // namespace

std::optional<ControlShape> UnitControlShape(uint32_t selector) {
    return Shape(selector);
}

std::shared_ptr<SimCamera> SimCamera::Create(size_t index, const CameraConfig& config,
                                             std::shared_ptr<SimContext> context,
                                             std::string& error) {
    std::shared_ptr<SimCamera> camera(new SimCamera(index, config, std::move(context)));
    std::string flashError;
    // The flash takes the context's clock by reference. A failed setup returns null with the index
    // prefixed to the reason, e.g. "cameras[2].flash: ...".
    camera->flash_ = SpiFlash::Create(camera->config_.flash, *camera->context_->clock, flashError);
    if (!camera->flash_) {
        error = "cameras[" + std::to_string(index) + "].flash: " + flashError;
        return nullptr;
    }
    // The chip is built on the flash, which is why the destructor resets the chip first.
    camera->chip_ = std::make_unique<Chip>(camera->config_, *camera->flash_);
    return camera;
}

SimCamera::SimCamera(size_t index, const CameraConfig& config, std::shared_ptr<SimContext> context)
    : index_(index), config_(config), context_(std::move(context)) {}

// The chip goes before the flash it may still hold selected.
SimCamera::~SimCamera() {
    chip_.reset();
}

void SimCamera::Unplug() {
    present_ = false;
}

void SimCamera::Plug() {
    std::lock_guard lock(mutex_);
    if (present_) return;
    // The reset happens under the exchange mutex, so no exchange meets a half-restarted chip.
    // Exchanges still carrying the old generation then fail.
    chip_->Reset();
    ++generation_;
    present_ = true;
}

std::shared_ptr<void> SimCamera::Hold() {
    std::lock_guard lock(holdMutex_);
    // Only the first holder takes the file lock; if that fails, holders_ stays 0 and null is
    // returned. The returned pointer owns nothing: its deleter only calls Release.
    if (holders_ == 0 && !flash_->LockFile()) return nullptr;
    ++holders_;
    return std::shared_ptr<void>(this,
                                 [](void* camera) { static_cast<SimCamera*>(camera)->Release(); });
}

void SimCamera::Release() {
    std::lock_guard lock(holdMutex_);
    if (--holders_ == 0) flash_->UnlockFile();
}

std::string SimCamera::Description() const {
    std::string text = config_.name.value_or("camera " + std::to_string(index_));
    if (!config_.flash.file.empty()) text += " (flash file " + config_.flash.file + ")";
    return text;
}

void SimCamera::AddLatency() const {
    // With a virtual clock the latency is skipped. The camera's own latency wins over the shared
    // default, and 0 means none.
    if (context_->virtualClock) return;
    const uint32_t us = config_.latencyUs.value_or(context_->latencyUs);
    if (us) std::this_thread::sleep_for(std::chrono::microseconds(us));
}

void SimCamera::Hang() {
    context_->clock->Sleep(config_.faults.hangMs);
}

// The injected and bus-level failures, checked before the chip sees the request.
Status SimCamera::FaultStatus(uint32_t number, uint32_t generation) {
    if (!present_ || generation != generation_) return kStatusDeviceFailure;
    if (!answering_) {
        Hang();
        return kStatusDeviceFailure;
    }
    // With unplugAt 3, the third exchange unplugs the camera and fails, and every later one fails
    // as not present.
    if (number == config_.faults.unplugAt) {
        present_ = false;
        return kStatusDeviceFailure;
    }
    if (Contains(config_.faults.failAt, number)) return kStatusDeviceFailure;
    if (Contains(config_.faults.hangAt, number)) {
        Hang();
        return kStatusDeviceFailure;
    }
    return kStatusOk;
}

Status SimCamera::Validate(const UnitRequest& request, size_t length) const {
    if (!(request.set == kExtensionUnitSet)) return kStatusSetNotFound;
    if (config_.xuNode < 0 || request.node != static_cast<uint32_t>(config_.xuNode))
        return kStatusNotFound;
    const auto shape = Shape(request.selector);
    if (!shape) return kStatusNotFound;
    if (request.isSet ? !shape->set : !shape->get) return kStatusInvalidFunction;
    if (length != shape->length) return kStatusBadLength;
    return kStatusOk;
}

Status SimCamera::Exchange(uint32_t generation, const UnitRequest& request, std::span<uint8_t> data,
                           uint32_t* returned) {
    const bool isSet = request.isSet;
    const size_t length = data.size();
    AddLatency();
    std::lock_guard lock(mutex_);
    // The counter advances before the fault checks, so failed exchanges also take a number.
    Status status = FaultStatus(++exchanges_, generation);
    if (status == kStatusOk) status = Validate(request, length);
    // A GET's reply lands here and is copied into data only on success, leaving the caller's
    // buffer unchanged on failure.
    std::array<uint8_t, kMaxControlLength> reply{};
    if (status == kStatusOk) {
        status = isSet ? chip_->Set(request.selector, data)
                       : chip_->Get(request.selector, std::span<uint8_t>(reply.data(), length));
    }
    const bool ok = status == kStatusOk;
    if (ok && !isSet) std::copy_n(reply.begin(), length, data.begin());
    if (returned) *returned = ok && !isSet ? static_cast<uint32_t>(length) : 0;
    // The trace shows a successful GET's reply. Otherwise it shows the caller's bytes, with a flag
    // set for a failed GET.
    const uint8_t* shown = ok && !isSet ? reply.data() : data.data();
    context_->trace.Exchange(index_, isSet, request.selector,
                             std::span<const uint8_t>(shown, length), !isSet && !ok, status);
    return status;
}

Status SimCamera::Probe(uint32_t generation, uint32_t node, const platform::GUID& set) {
    std::lock_guard lock(mutex_);
    Status status = kStatusOk;
    // Any reason the camera cannot answer gives device-gone, checked before the set and node.
    if (!present_ || generation != generation_ || !answering_) {
        status = kStatusDeviceGone;
    } else if (!(set == kExtensionUnitSet) || config_.xuNode < 0 ||
               node != static_cast<uint32_t>(config_.xuNode)) {
        status = kStatusSetNotFound;
    }
    context_->trace.Probe(index_, node, status);
    return status;
}

uint8_t SimCamera::Register(uint16_t address) const {
    std::lock_guard lock(mutex_);
    return chip_->Register(address);
}

void SimCamera::SetRegister(uint16_t address, uint8_t value) {
    std::lock_guard lock(mutex_);
    chip_->StoreRegister(address, value);
}

std::vector<uint8_t> SimCamera::FlashContents() const {
    std::lock_guard lock(mutex_);
    auto contents = flash_->Contents();
    return {contents.begin(), contents.end()};
}

uint32_t SimCamera::ExchangeCount() const {
    std::lock_guard lock(mutex_);
    return exchanges_;
}

void Roster::Add(std::shared_ptr<SimCamera> camera) {
    std::lock_guard lock(mutex_);
    cameras_.push_back(std::move(camera));
}

size_t Roster::Size() const {
    std::lock_guard lock(mutex_);
    return cameras_.size();
}

std::shared_ptr<SimCamera> Roster::At(size_t index) const {
    std::lock_guard lock(mutex_);
    return index < cameras_.size() ? cameras_[index] : nullptr;
}

// Presence is read at call time. The copied shared pointers keep each camera alive after the lock
// is dropped.
std::vector<std::shared_ptr<SimCamera>> Roster::Listed() const {
    std::lock_guard lock(mutex_);
    std::vector<std::shared_ptr<SimCamera>> listed;
    for (const auto& camera : cameras_)
        if (camera->Present()) listed.push_back(camera);
    return listed;
}

}  // namespace sim
