#include "tests/testing/trace_exchange.h"

#include <sstream>

namespace quillon_test {

TraceExchange ParseTraceExchange(const std::string& line) {
    std::istringstream fields(line);
    std::string camera, direction, hex;
    TraceExchange e;
    fields >> camera >> direction >> e.selector >> hex;
    e.set = direction == "SET";
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        e.data.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return e;
}

}  // namespace quillon_test
