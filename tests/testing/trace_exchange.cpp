/*
 * Parses the simulator's trace lines into exchanges and reads register, memory and ROM requests
 * out of them. TraceExchanges drops probe lines and parses the rest with ParseTraceExchange.
 * AsRegisterRequest and AsMemoryRequest decode a SET's data bytes, and RegisterTraffic turns
 * register and ROM requests into short text lines.
 */
#include "tests/testing/trace_exchange.h"

#include <cstdio>
#include <sstream>

namespace quillon_test {

bool IsProbeLine(const std::string& line) {
    return line.find(" PROBE ") != std::string::npos;
}

TraceExchange ParseTraceExchange(const std::string& line) {
    std::istringstream fields(line);
    std::string direction, hex;
    TraceExchange e;
    fields >> e.camera >> direction >> e.selector >> hex >> e.status;
    e.set = direction == "SET";
    // The hex field is read two digits at a time, and an odd trailing digit is dropped: "0A1"
    // gives the one byte 0x0A, and a one-character field gives no bytes.
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        e.data.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return e;
}

std::vector<TraceExchange> TraceExchanges(const std::vector<std::string>& trace) {
    std::vector<TraceExchange> out;
    for (const std::string& line : trace) {
        if (!IsProbeLine(line)) out.push_back(ParseTraceExchange(line));
    }
    return out;
}

std::optional<RegisterRequest> AsRegisterRequest(const TraceExchange& e) {
    if (!e.set || e.selector != kRegisterSelector || e.data.size() != 4) return std::nullopt;
    RegisterRequest r;
    // The address is little-endian: data bytes 1F 10 give 0x101F.
    r.address = static_cast<uint16_t>(e.data[0] | e.data[1] << 8);
    // A read request carries 0x00, 0xFF after the address; a write the value, 0x00.
    r.write = !(e.data[2] == 0x00 && e.data[3] == 0xFF);
    if (r.write) r.value = e.data[2];
    return r;
}

std::optional<MemoryRequest> AsMemoryRequest(const TraceExchange& e) {
    if (!e.set || e.selector != kMemorySelector || e.data.size() < 3) return std::nullopt;
    const uint8_t command = e.data[2];
    MemoryRequest m;
    m.read = (command & 0x80) != 0;
    m.count = command & 0x0F;
    // The bank in command bits 4-5 becomes address bits 16-17: data 00 20 15 is a write of 5 bytes
    // at 0x12000.
    m.address = (e.data[0] | e.data[1] << 8) | ((command >> 4) & 0x03u) << 16;
    // A write whose data is shorter than its count keeps no bytes at all.
    if (!m.read && e.data.size() >= 3 + m.count)
        m.bytes.assign(e.data.begin() + 3, e.data.begin() + 3 + m.count);
    return m;
}

namespace {

std::string Format(const char* format, unsigned a, unsigned b = 0) {
    char text[32];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

}  // namespace

std::vector<std::string> RegisterTraffic(const std::vector<std::string>& trace) {
    std::vector<std::string> traffic;
    for (const TraceExchange& e : TraceExchanges(trace)) {
        if (const auto r = AsRegisterRequest(e)) {
            traffic.push_back(r->write ? Format("W %04X %02X", r->address, r->value)
                                       : Format("R %04X", r->address));
        } else if (e.set && e.selector == kRomSelector && e.data.size() >= 2) {
            traffic.push_back(Format("ROM %04X", e.data[0] | e.data[1] << 8));
        }
    }
    return traffic;
}

}  // namespace quillon_test
