// An extension unit whose requests are recorded and answered by the test: for
// checking the exact bytes on the wire and the status rules.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/unit_transport.h"

namespace quillon_test {

struct RecordedRequest {
    uint32_t selector;
    bool get;                   // a GET; else a SET
    std::vector<uint8_t> data;  // as sent (SET) or as handed in (GET)
};

class FakeUnit final : public platform::UnitTransport {
  public:
    // Answers one request: fills `data` for a GET, returns the status.
    using Handler =
        std::function<platform::Status(const RecordedRequest&, uint8_t* data, uint32_t length)>;

    static std::shared_ptr<FakeUnit> Create() { return std::make_shared<FakeUnit>(); }
    ~FakeUnit() override {
        if (onDestroy) onDestroy();
    }

    platform::Status Get(uint32_t selector, std::span<uint8_t> data) override;
    platform::Status Set(uint32_t selector, std::span<const uint8_t> data) override;

    Handler handler;  // default: success, GET returns zeros
    std::vector<RecordedRequest> requests;
    // Called when the unit goes (the last reference to it is dropped).
    std::function<void()> onDestroy;

  private:
    platform::Status Record(uint32_t selector, bool get, uint8_t* data, size_t length);
};

std::string Hex(const std::vector<uint8_t>& bytes);

}  // namespace quillon_test
