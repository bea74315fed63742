/*
 * Builds a simulated system from a scenario. It consists of a shared context (the clock, default
 * latency and trace), a roster of cameras indexed by position, and the directory and device
 * choice. Load reads the scenario from the directory, lets an environment variable replace the
 * trace file, then hands off to Create. Create opens the trace and adds each camera in scenario
 * order; any failure returns null with the reason in `error`. Cameras the choice does not select
 * get their flash file cleared before they are built, so that file is never touched. The hot-plug
 * calls find a camera by index and forward to it.
 */
#include "sim/simulator.h"

#include <cstdlib>
#include <stdexcept>

#include "sim/camera_listing.h"

namespace sim {

namespace {

// The clock is virtual only for kVirtual and real otherwise. The scenario's latency goes into the
// shared context.
std::shared_ptr<SimContext> NewContext(const Scenario& scenario) {
    auto context = std::make_shared<SimContext>();
    context->virtualClock = scenario.clock == ClockKind::kVirtual;
    if (context->virtualClock) {
        context->clock = std::make_unique<platform::VirtualClock>();
    } else {
        context->clock = std::make_unique<platform::RealClock>();
    }
    context->latencyUs = scenario.latencyUs;
    return context;
}

}  // namespace

Simulator::Simulator(std::shared_ptr<SimContext> context, std::string dir, std::string choice)
    : context_(std::move(context)),
      roster_(std::make_shared<Roster>()),
      dir_(std::move(dir)),
      choice_(std::move(choice)) {}

std::shared_ptr<Simulator> Simulator::Load(const std::string& dir, std::string& error,
                                           std::string choice) {
    std::optional<Scenario> scenario = LoadScenario(dir, error);
    if (!scenario) return nullptr;
    const char* trace = std::getenv("QUILLON_SIMULATOR_TRACE");
    // An empty value is ignored, so the scenario's own trace setting stays in force.
    if (trace && *trace) scenario->trace = trace;
    return Create(*scenario, dir, error, std::move(choice));
}

std::shared_ptr<Simulator> Simulator::Create(const Scenario& scenario, const std::string& dir,
                                             std::string& error, std::string choice) {
    // The constructor is private, so make_shared cannot reach it and the object is built with new.
    std::shared_ptr<Simulator> sim(new Simulator(NewContext(scenario), dir, std::move(choice)));
    // A trace that cannot be opened fails the whole creation before any camera is built.
    if (scenario.trace && !sim->context_->trace.Open(*scenario.trace, error)) return nullptr;
    // The first camera that fails aborts creation; the simulator and the cameras already added are
    // dropped with it.
    for (size_t i = 0; i < scenario.cameras.size(); ++i)
        if (!sim->AddToRoster(i, scenario.cameras[i], error)) return nullptr;
    return sim;
}

bool Simulator::AddToRoster(size_t index, const CameraConfig& config, std::string& error) {
    // Works on a copy so the caller's config keeps its flash file; only the copy loses it.
    CameraConfig seen = config;
    // Even opening the file to read it would take its lock for a moment, and
    // turn away the process that works that camera.
    if (!Chosen(choice_, config)) seen.flash.file.clear();
    auto camera = SimCamera::Create(index, seen, context_, error);
    if (!camera) return false;
    roster_->Add(std::move(camera));
    return true;
}

std::vector<platform::ListedCamera> Simulator::ListCameras() {
    return sim::ListCameras(*roster_, context_, choice_);
}

SimCamera& Simulator::Camera(size_t index) const {
    auto camera = roster_->At(index);
    // Unknown indexes throw rather than return null, so the hot-plug calls below need no checks of
    // their own.
    if (!camera) throw std::out_of_range("no simulated camera " + std::to_string(index));
    return *camera;
}

void Simulator::Unplug(size_t index) {
    Camera(index).Unplug();
}
void Simulator::Plug(size_t index) {
    Camera(index).Plug();
}
void Simulator::SetAnswering(size_t index, bool answering) {
    Camera(index).SetAnswering(answering);
}

std::optional<size_t> Simulator::AddCamera(const CameraConfig& config, std::string& error) {
    CameraConfig resolved = config;
    // ResolvePath leaves absolute and empty names alone; an empty name keeps the flash in memory.
    resolved.flash.file = ResolvePath(dir_, config.flash.file);
    // The new camera takes the next free index, after every scenario camera and earlier addition.
    const size_t index = roster_->Size();
    if (!AddToRoster(index, resolved, error)) return std::nullopt;
    return index;
}

}  // namespace sim
