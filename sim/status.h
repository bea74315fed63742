// The seam's statuses under the names the simulator's code uses: a simulated
// camera answers with the same codes every backend uses.
#pragma once

#include "platform/status.h"

namespace sim {

using platform::Status;

using platform::kStatusBadLength;
using platform::kStatusDeviceFailure;
using platform::kStatusDeviceGone;
using platform::kStatusInvalidFunction;
using platform::kStatusNotFound;
using platform::kStatusOk;
using platform::kStatusSetNotFound;

}  // namespace sim
