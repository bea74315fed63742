/*
 * Keeps a mutex-guarded list of note texts: Replace swaps in a whole list, Add appends a note only
 * if no equal one is present, and Text joins them with newlines.
 */
#include "platform/listing_notes.h"

#include <algorithm>

namespace platform {

void ListingNotes::Replace(std::vector<std::string> notes) {
    std::lock_guard<std::mutex> guard(lock_);
    notes_ = std::move(notes);
}

void ListingNotes::Add(const std::string& note) {
    std::lock_guard<std::mutex> guard(lock_);
    if (std::find(notes_.begin(), notes_.end(), note) == notes_.end()) notes_.push_back(note);
}

std::string ListingNotes::Text() const {
    std::lock_guard<std::mutex> guard(lock_);
    std::string text;
    for (const std::string& n : notes_) text += (text.empty() ? "" : "\n") + n;
    return text;
}

}  // namespace platform
