// Why a backend left cameras out, kept for the front ends: each listing starts
// the notes afresh, opening a camera adds to them. Thread-safe.
#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace platform {

class ListingNotes {
  public:
    // Starts afresh with `notes` (none by default).
    void Replace(std::vector<std::string> notes = {});
    // Adds a note unless the same note is there already.
    void Add(const std::string& note);
    // One note per line; empty when all is well.
    [[nodiscard]] std::string Text() const;

  private:
    mutable std::mutex lock_;
    std::vector<std::string> notes_;
};

}  // namespace platform
