/*
 * A FakeUnit answers GET and SET through one Record path. Record appends a copy of the request's
 * bytes to `requests`, then lets `handler` set the status and fill a GET's buffer. Hex formats
 * recorded bytes for comparisons.
 */
#include "tests/testing/fake_unit.h"

#include <cstdio>

namespace quillon_test {

platform::Status FakeUnit::Get(uint32_t selector, std::span<uint8_t> data) {
    return Record(selector, true, data.data(), data.size());
}

platform::Status FakeUnit::Set(uint32_t selector, std::span<const uint8_t> data) {
    // The handler sees a SET's data and leaves it as it is.
    return Record(selector, false, const_cast<uint8_t*>(data.data()), data.size());
}

platform::Status FakeUnit::Record(uint32_t selector, bool get, uint8_t* data, size_t length) {
    RecordedRequest r{selector, get, {}};
    // A null buffer is recorded as empty data.
    if (data) r.data.assign(data, data + length);
    requests.push_back(r);
    // The handler gets the stored record, not a temporary one; the length is narrowed to uint32_t.
    if (handler) return handler(requests.back(), data, static_cast<uint32_t>(length));
    return platform::kStatusOk;
}

std::string Hex(const std::vector<uint8_t>& bytes) {
    // Two lowercase hex digits per byte, for example {0x7F, 0x0A} gives "7f0a"; no bytes give an
    // empty string.
    std::string s;
    char b[3];
    for (uint8_t v : bytes) {
        std::snprintf(b, sizeof b, "%02x", v);
        s += b;
    }
    return s;
}

}  // namespace quillon_test
