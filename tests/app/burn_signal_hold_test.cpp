// The upgrade holds the signals that ask the program to end from its first
// library call to its finishing step, on the upgrade thread and in automatic
// mode alike, and lets them go once it has returned.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app_test_support.h"
#include "ui/signal_hold.h"

namespace quillon_test {
namespace {

using ::testing::ElementsAreArray;

struct HoldCase {
    const char* name;
    bool automatic;  // Upgrade on this thread, as automatic mode runs it
    bool burnFails;
    std::vector<std::string> calls;  // the library calls of the upgrade, each marked
};

void PrintTo(const HoldCase& c, std::ostream* os) {
    *os << c.name;
}

class BurnSignalHoldTest : public DialogTest, public ::testing::WithParamInterface<HoldCase> {
  protected:
    // Marks every library call with whether the signals were held then.
    void MarkCalls() {
        HeadlessHost* h = host_.get();
        Fake().log = [h](const std::string& line) {
            h->Record(line + (ui::SignalHoldActive() ? " (held)" : " (free)"));
        };
    }
};

TEST_P(BurnSignalHoldTest, EveryStepOfTheUpgradeRunsUnderTheHold) {
    const HoldCase& c = GetParam();
    if (c.burnFails) Fake().cameras[0].burns.push_back({1, 13, {0.5f}, nullptr});
    Open();
    MarkCalls();
    host_->ClearRequests();
    if (c.automatic)
        (void)dialog_->Upgrade();
    else
        ClickAndWait(ui::IDC_UPDATE);

    EXPECT_THAT(host_->RequestsStartingWith(
                    {"cam CamGetFlash", "cam CamBurn", "cam CamGetLast", "cam CamFinish"}),
                ElementsAreArray(c.calls));
    EXPECT_FALSE(ui::SignalHoldActive());
    EXPECT_FALSE(dialog_->UpgradeRunning());
}

INSTANTIATE_TEST_SUITE_P(Modes, BurnSignalHoldTest,
                         ::testing::Values(HoldCase{"Command",
                                                    false,
                                                    false,
                                                    {"cam CamGetFlashType(1) (held)",
                                                     "cam CamBurnFirmware(300,5,1) (held)",
                                                     "cam CamFinishUpgrade (held)"}},
                                           HoldCase{"CommandBurnFails",
                                                    false,
                                                    true,
                                                    {"cam CamGetFlashType(1) (held)",
                                                     "cam CamBurnFirmware(300,5,1) (held)",
                                                     "cam CamGetLastError (held)"}},
                                           HoldCase{"Automatic",
                                                    true,
                                                    false,
                                                    {"cam CamGetFlashType(1) (held)",
                                                     "cam CamBurnFirmware(300,5,1) (held)",
                                                     "cam CamFinishUpgrade (held)"}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillon_test
