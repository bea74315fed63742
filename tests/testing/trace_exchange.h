// One exchange line of the simulator's trace, decoded for tests that find
// where a burn wrote what:  <camera> <SET|GET> <selector> <hex> <status>
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quillon_test {

struct TraceExchange {
    bool set = false;
    int selector = 0;
    std::vector<uint8_t> data;
};

// The direction, selector and data of an exchange line (not a PROBE line).
[[nodiscard]] TraceExchange ParseTraceExchange(const std::string& line);

}  // namespace quillon_test
