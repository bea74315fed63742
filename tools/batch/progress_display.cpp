/*
 * Shows upgrade progress in the mode chosen at construction. kLive rewrites one bar line per
 * camera in place with ANSI cursor moves. kPlain prints a line when a camera starts and when it
 * ends. kQuiet prints nothing. Started and Finished act only in plain mode and Draw only in live
 * mode, so the caller can call all three whatever the mode.
 */
#include "tools/batch/progress_display.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include "tools/batch/batch_texts.h"

namespace quillon::batch {
namespace {

constexpr auto kRedrawPeriod = std::chrono::milliseconds(100);
constexpr int kBarWidth = 20;
constexpr size_t kDefaultWidth = 80;

size_t TerminalWidth(std::FILE* out) {
    winsize size{};
    // Uses the terminal's column count; 80 when the stream is no terminal or reports zero columns.
    if (ioctl(fileno(out), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return kDefaultWidth;
}

}  // namespace

std::string CutToWidth(const std::string& text, size_t width) {
    if (text.size() <= width) return text;
    size_t end = width;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

ProgressDisplay::ProgressDisplay(Mode mode, ui::Language language, std::FILE* out)
    : mode_(mode),
      language_(language),
      out_(out),
      width_(mode == Mode::kLive ? TerminalWidth(out) : kDefaultWidth) {}

void ProgressDisplay::Started(const CameraProgress& camera) {
    if (mode_ != Mode::kPlain) return;
    std::fprintf(out_, "%s (%s): %s\n", camera.device.c_str(), camera.name.c_str(),
                 TextFor(language_, Text::kStarted).c_str());
    std::fflush(out_);
}

void ProgressDisplay::Finished(const CameraProgress& camera) {
    if (mode_ != Mode::kPlain) return;
    std::fprintf(out_, "%s (%s): %s\n", camera.device.c_str(), camera.name.c_str(),
                 camera.outcome.c_str());
    std::fflush(out_);
}

std::string ProgressDisplay::LiveLine(const CameraProgress& camera) const {
    // Rounds to the nearest cell: fraction 0.52 gives 10.9, so 10 of 20 cells, and 52%; the clamps
    // keep fractions outside 0..1 inside the bar and 0..100%.
    const int filled = static_cast<int>(camera.fraction * kBarWidth + 0.5f);
    std::string bar(static_cast<size_t>(std::clamp(filled, 0, kBarWidth)), '#');
    bar.resize(kBarWidth, '-');
    const int percent = static_cast<int>(camera.fraction * 100 + 0.5f);
    std::string state;
    if (camera.state == CameraProgress::State::kDone)
        state = camera.outcome;
    else if (camera.state == CameraProgress::State::kRunning)
        state = std::to_string(std::clamp(percent, 0, 100)) + "%";
    return CutToWidth("[" + bar + "] " + state + "  " + camera.name + "  " + camera.device,
                      width_ - 1);
}

void ProgressDisplay::Draw(const std::vector<CameraProgress>& cameras, bool force) {
    if (mode_ != Mode::kLive) return;
    const auto now = std::chrono::steady_clock::now();
    // Redraws at most every 100 ms; `force` bypasses this for the final frame.
    if (!force && now - lastDraw_ < kRedrawPeriod) return;
    lastDraw_ = now;
    std::string frame;
    // ESC[nA moves up to the first line drawn last time, and each line is cleared with \r ESC[2K
    // before it is rewritten, so shorter text leaves no leftovers.
    if (drawnLines_ > 0) frame += "\x1b[" + std::to_string(drawnLines_) + "A";
    for (const CameraProgress& camera : cameras) frame += "\r\x1b[2K" + LiveLine(camera) + "\n";
    drawnLines_ = cameras.size();
    std::fputs(frame.c_str(), out_);
    std::fflush(out_);
}

}  // namespace quillon::batch
