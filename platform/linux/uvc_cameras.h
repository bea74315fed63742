// The real cameras behind the camera seam: the listing of capture nodes, each
// camera's handle, and the extension unit it opens (one open, locked device
// node per camera, shared by the units opened on it).
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "platform/camera_listing.h"
#include "platform/linux/system_calls.h"
#include "platform/linux/uvc_backend.h"
#include "platform/linux/video_nodes.h"
#include "platform/listing_notes.h"

namespace platform::uvc {

// The camera nodes this process holds: one program works a camera at a time.
// The first unit opened on a node locks its descriptor (flock, without
// waiting); units opened on it later in this process share that descriptor,
// and the lock goes with the last of them. Thread-safe.
class HeldNodes {
  public:
    // The locked descriptor for a unit on `devNode`, given `fd` just opened on
    // it: `fd` itself once locked, else the one this process holds already.
    // Null when another program holds the node.
    [[nodiscard]] std::shared_ptr<const UniqueFd> Take(SystemCalls& sys, const std::string& devNode,
                                                       UniqueFd fd);

  private:
    std::mutex lock_;
    std::map<std::string, std::weak_ptr<const UniqueFd>> held_;
};

// When the extension-unit query in progress on each node began (0: none).
// The driver answers one query of a camera at a time: a transfer the camera
// never answers holds every later query of that camera until the driver's own
// timeout (seconds), and the driver then sends them to the camera, long after
// their callers gave up waiting. Thread-safe; a query touches only its node's
// atomic.
class QueryStarts {
  public:
    [[nodiscard]] std::shared_ptr<std::atomic<int64_t>> ForNode(const std::string& devNode);

  private:
    std::mutex lock_;
    std::map<std::string, std::shared_ptr<std::atomic<int64_t>>> starts_;
};

// What every camera of one backend shares.
struct Context {
    std::shared_ptr<SystemCalls> sys;
    Paths paths;
    UnitProfile profile;
    std::string choice;  // QUILLON_DEVICE: the only camera listed; empty: every camera
    ListingNotes notes;
    HeldNodes held;
    QueryStarts queryStarts;
};

// The capture nodes that are cameras, in bus and port order, each with its
// handle; the notes start afresh.
[[nodiscard]] std::vector<ListedCamera> ListCameras(const std::shared_ptr<Context>& context);

// One extension-unit query (UVC_GET_CUR, UVC_SET_CUR, UVC_GET_INFO, ...) of
// `data.size()` bytes on an open node; 0, or the errno as a status.
[[nodiscard]] Status QueryUnit(SystemCalls& sys, int fd, uint8_t unit, uint8_t selector,
                               uint8_t query, std::span<uint8_t> data);

}  // namespace platform::uvc
