// The simulator's trace read back for tests that find where a camera was asked
// what. An exchange line is  <camera> <SET|GET> <selector> <hex> <status>;
// discovery probes are  <camera> PROBE <node> - <status>.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillon_test {

// The extension unit's selectors that tests look into.
constexpr int kRegisterSelector = 1;
constexpr int kMemorySelector = 3;
constexpr int kRomSelector = 4;
constexpr int kBlockSelector = 6;

struct TraceExchange {
    int camera = -1;
    bool set = false;  // a SET; else a GET
    int selector = 0;
    std::vector<uint8_t> data;
    int status = 0;
};

[[nodiscard]] bool IsProbeLine(const std::string& line);
// The fields of an exchange line (not a PROBE line).
[[nodiscard]] TraceExchange ParseTraceExchange(const std::string& line);
// The exchanges of a trace in order, probes left out: the n-th entry is the
// camera's exchange number n + 1 when the trace holds one camera from its start.
[[nodiscard]] std::vector<TraceExchange> TraceExchanges(const std::vector<std::string>& trace);

// A register request (a SET of 4 bytes on the register selector): address
// in bytes 0-1, then the value and 0x00 for a write, 0x00 and 0xFF for a read.
struct RegisterRequest {
    bool write = false;
    uint16_t address = 0;
    uint8_t value = 0;  // a write's
};
[[nodiscard]] std::optional<RegisterRequest> AsRegisterRequest(const TraceExchange& e);

// A memory request (a SET on the memory selector): byte 2 is bit 7 read,
// bits 4-5 bank, bits 0-3 count; a write's data follows from byte 3.
struct MemoryRequest {
    bool read = false;
    uint32_t address = 0;  // with the bank
    unsigned count = 0;
    std::vector<uint8_t> bytes;  // a write's `count` bytes
};
[[nodiscard]] std::optional<MemoryRequest> AsMemoryRequest(const TraceExchange& e);

// The register and ROM requests of a trace, one entry each, in order:
//   "R 101F"       a register read request
//   "W 1185 71"    a register write
//   "ROM 9FF8"     a ROM read request
// Replies (GET lines) and every other control are left out; so is the status,
// so a request that failed still shows. Addresses and values in upper-case hex.
[[nodiscard]] std::vector<std::string> RegisterTraffic(const std::vector<std::string>& trace);

}  // namespace quillon_test
