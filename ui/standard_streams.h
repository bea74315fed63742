// What the program does to its standard streams before anything else, so
// that their state cannot stop it halfway through an upgrade.
#pragma once

namespace ui {

// Opens /dev/null on each of descriptors 0, 1 and 2 that the program was
// started without. Otherwise the next descriptor it opens (the console's
// wake-up pipe, a camera) would take that number and be read or written as
// standard input or output.
void OpenMissingStandardStreams();

// A reader of standard output or error that has gone away (quillon -h |
// head -c 1) makes writes fail instead of ending the program: nothing the
// program prints is worth an upgrade's finishing step or its exit code.
void IgnoreBrokenPipes();

}  // namespace ui
