// Simulated USB cameras as a platform backend: the system that the scenario in
// a directory describes, with hooks for tests to change it while it runs.
//
// Hot-plug API (camera indexes are positions in the scenario's `cameras`,
// followed by cameras added later):
//   Unplug(i)           the camera leaves the listing; every unit opened on it
//                       fails each exchange with 31, and each open fails.
//   Plug(i)             it is listed again under a new generation: units opened
//                       before keep failing, units opened after work. The chip
//                       restarts (registers back to their scenario values); the
//                       flash keeps its contents.
//   SetAnswering(i, b)  false: still listed, but every exchange hangs for the
//                       camera's hang_ms and fails with 31, every probe fails.
//   AddCamera(config)   appends a camera, listed from the next enumeration on.
//
// Binding a camera holds it for this process (see SimCamera::Hold): a second
// process on the same scenario finds a camera with a flash file held and
// leaves it out, as a second program finds a real camera in use.
//
// A device choice (QUILLON_DEVICE, given to Load or Create) lists only the
// camera whose path it names. The other cameras stay in the roster, never
// listed, and their flash files are never opened (so never created, read or
// locked): another process may be working them. Their flash lives in memory.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "sim/camera.h"
#include "sim/scenario.h"

namespace sim {

class Simulator final : public platform::Backend {
  public:
    // Reads <dir>/cameras.json; QUILLON_SIMULATOR_TRACE, when set, names the
    // trace file instead of the scenario's `trace`. Null with the reason in `error`.
    static std::shared_ptr<Simulator> Load(const std::string& dir, std::string& error,
                                           std::string choice = {});
    // Builds the system of an already parsed scenario; relative file names of
    // cameras added later are resolved against `dir`.
    static std::shared_ptr<Simulator> Create(const Scenario& scenario, const std::string& dir,
                                             std::string& error, std::string choice = {});

    std::vector<platform::ListedCamera> ListCameras() override;
    platform::Clock& GetClock() override { return *context_->clock; }
    // Why the last listing left cameras out: cameras another process holds,
    // cameras that cannot be opened or have no vendor extension unit, a
    // device choice that names no camera.
    std::string Diagnostics() const override { return context_->notes.Text(); }

    size_t CameraCount() const { return roster_->Size(); }
    // The camera at `index` (which must exist).
    SimCamera& Camera(size_t index) const;

    void Unplug(size_t index);
    void Plug(size_t index);
    void SetAnswering(size_t index, bool answering);
    // The new camera's index, or nothing with the reason in `error`.
    std::optional<size_t> AddCamera(const CameraConfig& config, std::string& error);

    // Keeps the trace lines in memory from now on (off unless asked: a long run
    // would otherwise grow without bound).
    void KeepTraceLines(bool keep) { context_->trace.KeepLines(keep); }
    std::vector<std::string> TraceLines() const { return context_->trace.Lines(); }
    void ClearTraceLines() { context_->trace.ClearLines(); }

  private:
    Simulator(std::shared_ptr<SimContext> context, std::string dir, std::string choice);
    // Adds the camera, its flash file left alone unless the choice lets it be listed.
    bool AddToRoster(size_t index, const CameraConfig& config, std::string& error);

    std::shared_ptr<SimContext> context_;
    std::shared_ptr<Roster> roster_;
    const std::string dir_;
    const std::string choice_;  // QUILLON_DEVICE; empty: every camera
};

}  // namespace sim
