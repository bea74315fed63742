// Hands the platform's backend choice the two backends built into the library:
// the seam below knows neither of them.
#include "platform/backend.h"

namespace platform {

PlatformStart InitializePlatform() {
    return InitializePlatformWith({&MakeSimulatorBackend, &MakeSystemBackend});
}

}  // namespace platform
