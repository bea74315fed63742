// What `upgrade` shows while its workers run: on a terminal a live line a
// camera, redrawn in place at most ten times a second; otherwise a plain line
// when a camera starts and when it ends; nothing with --json.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "ui/language.h"

namespace quillon::batch {

struct CameraProgress {
    std::string device;
    std::string name;
    float fraction = 0;
    enum class State { kWaiting, kRunning, kDone } state = State::kWaiting;
    std::string outcome;  // the result text once done
};

class ProgressDisplay {
  public:
    enum class Mode { kLive, kPlain, kQuiet };
    ProgressDisplay(Mode mode, ui::Language language, std::FILE* out);

    void Started(const CameraProgress& camera);
    void Finished(const CameraProgress& camera);
    // Redraws the live lines when the last drawing is old enough (or `force`).
    void Draw(const std::vector<CameraProgress>& cameras, bool force = false);

  private:
    std::string LiveLine(const CameraProgress& camera) const;

    Mode mode_;
    ui::Language language_;
    std::FILE* out_;
    size_t drawnLines_ = 0;
    std::chrono::steady_clock::time_point lastDraw_{};
    size_t width_;
};

// The live-line text cut to `width` bytes without splitting a UTF-8 character.
[[nodiscard]] std::string CutToWidth(const std::string& text, size_t width);

}  // namespace quillon::batch
