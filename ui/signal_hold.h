// Holding back the signals that ask the program to end (SIGINT, SIGTERM,
// SIGHUP) while an upgrade writes the camera: a flash left erased or half
// programmed does not start the camera again.
//
// InstallSignalHold blocks those signals in the thread that calls it, and so
// in every thread started afterwards, and hands them to a watcher thread of
// its own. Outside a hold the watcher ends the process with the signal's
// default action, as if nothing had been installed. While a SignalHold
// exists it only notes the signal and writes the notice to standard error
// (once); the program ends by itself when the work under the hold is done
// (HeldSignal tells it to).
#pragma once

#include <string>

namespace ui {

// Call at the start of the program, before any other thread exists. `notice`
// is written to standard error, as it is, the first time a signal is held.
// A signal that is ignored or blocked when this is called is left alone.
// False when the signals cannot be taken over; they then act as before.
bool InstallSignalHold(std::string notice);

// Holds the signals from construction to destruction; holds may nest. A
// signal sent to the process before the hold ends is held, one sent after it
// is not. Without InstallSignalHold a hold changes nothing.
class SignalHold {
  public:
    SignalHold();
    ~SignalHold();
    SignalHold(const SignalHold&) = delete;
    SignalHold& operator=(const SignalHold&) = delete;
};

// Whether a SignalHold exists at the moment.
[[nodiscard]] bool SignalHoldActive();

// The first signal held so far, 0 when none was.
[[nodiscard]] int HeldSignal();

}  // namespace ui
