// A real camera's extension unit over a fake device node: discovery of the
// unit, the exact queries the driver receives, statuses, and the node's lifetime.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <linux/usb/video.h>
#include <linux/videodev2.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "camlib/camera_device.h"
#include "platform/linux/uvc_backend.h"
#include "tests/linux/fake_uvc_system.h"
#include "tests/linux/uvc_blobs.h"
#include "transport/xu_controls.h"

namespace {

using namespace platform;
using namespace platform::uvc;
using namespace quillon_test;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

constexpr uint32_t kCapture = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
constexpr uint8_t kUnit = 4;
// Selectors 1, 2, 3, 4 and 6: everything the library needs but the memory type.
constexpr uint8_t kDeclared = 0x2F;

// The first camera of the listing, as the library's enumeration gets it.
ListedCamera FirstListed(Backend& backend) {
    std::vector<ListedCamera> cameras = backend.ListCameras();
    EXPECT_FALSE(cameras.empty());
    return cameras.empty() ? ListedCamera{} : cameras.front();
}

// Opens the first camera's unit as the enumeration does.
std::shared_ptr<UnitTransport> OpenFirst(Backend& backend) {
    ListedCamera camera = FirstListed(backend);
    return camera.handle ? camera.handle->OpenUnit(quillon::XU_PROPSET) : nullptr;
}

// One camera on "1-1" with node video0 whose unit carries `guid` and declares `declared`.
struct OneCamera {
    explicit OneCamera(uint8_t declared, const UsbGuid& guid = CameraGuid()) {
        sys->AddUsbDevice("1-1", 0x1d6b, 0x0102, "Cam",
                          Camera(UnitDescriptor(kUnit, guid, {declared})));
        sys->AddVideoNode("video0", "1-1:1.0", 0, kCapture);
        if (guid == CameraGuid()) sys->GiveUnit("video0", kUnit, {declared}, chip);
    }
    FakeNode& Node() { return sys->Node("video0"); }

    std::shared_ptr<FakeSystem> sys = std::make_shared<FakeSystem>();
    std::shared_ptr<RegisterChip> chip = std::make_shared<RegisterChip>();
    std::shared_ptr<Backend> backend = MakeUvcBackend(sys, sys->Paths(), CameraUnitProfile());
};

class UvcUnitTest : public ::testing::Test {
  protected:
    ListedCamera First() { return FirstListed(*camera_.backend); }
    std::shared_ptr<UnitTransport> Open() { return OpenFirst(*camera_.backend); }

    // An opened unit, with the discovery's queries forgotten.
    quillon::XuTarget Discovered() {
        unit_ = Open();
        EXPECT_TRUE(unit_);
        Node().queries.clear();
        return {unit_.get()};
    }

    FakeNode& Node() { return camera_.Node(); }

    OneCamera camera_{kDeclared};
    RegisterChip* chip_ = camera_.chip.get();
    std::shared_ptr<FakeSystem>& sys_ = camera_.sys;
    std::shared_ptr<Backend>& backend_ = camera_.backend;
    std::shared_ptr<UnitTransport> unit_;
};

TEST_F(UvcUnitTest, DiscoveryFindsTheUnitByAskingTheDriverForTheRegisterControlsInfo) {
    EXPECT_TRUE(Open());
    EXPECT_THAT(Node().queries, ElementsAre(RecordedQuery{kUnit, 1, UVC_GET_INFO, 1, {0}}));
    EXPECT_EQ(backend_->Diagnostics(), "");
}

TEST_F(UvcUnitTest, DiscoveryRejectsAUnitTheDriverDoesNotAnswerFor) {
    Node().queryErrors = {EPIPE};
    EXPECT_FALSE(Open());
    EXPECT_THAT(backend_->Diagnostics(), HasSubstr("does not answer"));
}

TEST(UvcUnit, DiscoveryRejectsAUnitWithoutTheBlockControlBeforeAskingTheDriver) {
    OneCamera camera(0x0F);  // selectors 1 to 4 only
    EXPECT_FALSE(OpenFirst(*camera.backend));
    EXPECT_TRUE(camera.Node().queries.empty());
    EXPECT_THAT(camera.backend->Diagnostics(), HasSubstr("lacks controls 6"));
}

TEST(UvcUnit, ACameraWithoutTheUnitOpensNone) {
    OneCamera camera(kDeclared, OtherGuid(1));
    EXPECT_FALSE(OpenFirst(*camera.backend));
    EXPECT_TRUE(camera.Node().queries.empty());
    EXPECT_THAT(camera.backend->Diagnostics(), HasSubstr("no vendor extension unit"));
}

TEST_F(UvcUnitTest, ARegisterReadIsARequestAndAReplyOnTheRegisterControl) {
    const quillon::XuTarget target = Discovered();
    chip_->registers[0x80F0] = 0x88;
    uint8_t value = 0;
    EXPECT_EQ(quillon::xu::ReadRegister(target, 0x80F0, &value), 0);
    EXPECT_EQ(value, 0x88);
    EXPECT_THAT(Node().queries,
                ElementsAre(RecordedQuery{kUnit, 1, UVC_SET_CUR, 4, {0xF0, 0x80, 0x00, 0xFF}},
                            RecordedQuery{kUnit, 1, UVC_GET_CUR, 4, {0, 0, 0, 0}}));
}

TEST_F(UvcUnitTest, ABlockWriteIsOneQueryOfSixtyFourBytes) {
    const quillon::XuTarget target = Discovered();
    const uint8_t data[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    EXPECT_EQ(quillon::xu::WriteBlock(target, data, sizeof data), 0);
    std::vector<uint8_t> expected(64, 0);
    std::copy(std::begin(data), std::end(data), expected.begin());
    EXPECT_THAT(Node().queries, ElementsAre(RecordedQuery{kUnit, 6, UVC_SET_CUR, 64, expected}));
    EXPECT_EQ(chip_->block, expected);
}

TEST_F(UvcUnitTest, AnErrnoBecomesANegativeStatusThatCarriesIt) {
    const quillon::XuTarget target = Discovered();
    struct Case {
        int error;
        uint32_t status;
    } cases[] = {
        {ENOENT, 0x80070002}, {ENOBUFS, 0x80070069}, {EPIPE, 0x80070020},
        {ENODEV, 0x80070013}, {EACCES, 0x8007000D},
    };
    for (const Case& c : cases) {
        Node().queryErrors = {c.error};
        const int32_t status = quillon::xu::WriteRegister(target, 0x1234, 0x56);
        EXPECT_EQ(static_cast<uint32_t>(status), c.status) << c.error;
        EXPECT_LT(status, 0);
    }
    EXPECT_EQ(chip_->registers.count(0x1234), 0u);
}

TEST_F(UvcUnitTest, AnInterruptedQueryIsAskedAgain) {
    const quillon::XuTarget target = Discovered();
    Node().queryErrors = {EINTR, EINTR};
    EXPECT_EQ(quillon::xu::WriteRegister(target, 0x1234, 0x56), 0);
    EXPECT_EQ(Node().queries.size(), 3u);
    EXPECT_EQ(chip_->registers[0x1234], 0x56);
}

TEST_F(UvcUnitTest, AControlTheUnitDoesNotDeclareFailsWithoutAQuery) {
    const quillon::XuTarget target = Discovered();
    uint8_t type = 0x77;
    EXPECT_EQ(quillon::xu::GetMemoryType(target, &type), kNoSuchControl);
    EXPECT_EQ(type, 0x77);
    EXPECT_TRUE(Node().queries.empty());
}

TEST_F(UvcUnitTest, RequestsTheUnitCannotServeNeverReachTheDriver) {
    Discovered();
    struct Case {
        const char* name;
        uint32_t selector;
        bool set;
        size_t length;
        Status expected;
    } cases[] = {
        {"a selector the library does not use", 2, false, 4, kNoSuchControl},
        {"a length other than the control's", 1, false, 64, kStatusBadLength},
        {"a set of the read-only control", 5, true, 12, kStatusInvalidFunction},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> data(c.length, 0xEE);
        const Status status = c.set ? unit_->Set(c.selector, data) : unit_->Get(c.selector, data);
        EXPECT_EQ(status, c.expected) << c.name;
        EXPECT_EQ(data, std::vector<uint8_t>(c.length, 0xEE)) << c.name;
    }
    EXPECT_TRUE(Node().queries.empty());
}

TEST_F(UvcUnitTest, AnotherPropertySetOpensNoUnitAndAsksTheDriverNothing) {
    GUID other = quillon::XU_PROPSET;
    other.Data1 ^= 1;
    EXPECT_FALSE(First().handle->OpenUnit(other));
    EXPECT_TRUE(Node().queries.empty());
    EXPECT_EQ(Node().openCount, 0);
}

TEST_F(UvcUnitTest, TheNodeStaysOpenUntilTheLastReferenceToTheUnitGoes) {
    std::shared_ptr<UnitTransport> unit = Open();
    ASSERT_TRUE(unit);
    // Once for the listing's capability question, once for the unit.
    EXPECT_THAT(Node().openFlags, ElementsAre(O_RDWR | O_CLOEXEC, O_RDWR | O_CLOEXEC));
    EXPECT_EQ(Node().openCount, 1);

    std::shared_ptr<UnitTransport> worker = unit;  // as a timed call's worker holds it
    unit.reset();
    EXPECT_EQ(Node().openCount, 1);
    worker.reset();
    EXPECT_EQ(Node().openCount, 0);
    EXPECT_EQ(sys_->BadCloses(), 0);
}

TEST_F(UvcUnitTest, OpeningWithoutPermissionFailsAndTellsTheUser) {
    ListedCamera camera = First();
    ASSERT_TRUE(camera.handle);
    Node().openError = EACCES;
    EXPECT_FALSE(camera.handle->OpenUnit(quillon::XU_PROPSET));
    EXPECT_THAT(backend_->Diagnostics(), HasSubstr("/video0: permission denied"));
}

TEST_F(UvcUnitTest, TheListingCarriesTheNameAndPath) {
    ListedCamera camera = First();
    EXPECT_EQ(camera.friendlyName, u"Cam");
    EXPECT_EQ(camera.devicePath, u"usb\\vid_1d6b&pid_0102&mi_00\\1-1\\video0");
    EXPECT_EQ(camera.devicePathStatus, kStatusOk);
}

}  // namespace

namespace {

// One program works a camera at a time: the unit locks its node.
TEST_F(UvcUnitTest, ANodeAnotherProgramHoldsIsNotOpenedAndTheUserIsTold) {
    ListedCamera camera = First();
    ASSERT_TRUE(camera.handle);
    Node().heldElsewhere = true;
    EXPECT_FALSE(camera.handle->OpenUnit(quillon::XU_PROPSET));
    EXPECT_EQ(backend_->Diagnostics(),
              sys_->Paths().dev + "/video0 (Cam): in use by another program");
    EXPECT_EQ(Node().openCount, 0) << "the refused descriptor stays open";
}

TEST_F(UvcUnitTest, UnitsOfOneProcessShareTheLockUntilTheLastGoes) {
    std::shared_ptr<UnitTransport> first = Open();
    ASSERT_TRUE(first);
    EXPECT_GE(Node().lockedBy, 0);
    // The library opens a kept camera again at each enumeration.
    std::shared_ptr<UnitTransport> second = Open();
    ASSERT_TRUE(second);
    EXPECT_EQ(Node().openCount, 1) << "the second unit should use the held descriptor";
    first.reset();
    EXPECT_GE(Node().lockedBy, 0) << "released while a unit still holds the camera";
    second.reset();
    EXPECT_EQ(Node().lockedBy, -1);
    EXPECT_EQ(Node().openCount, 0);
    EXPECT_EQ(backend_->Diagnostics(), "");
}

// A camera whose first register write never gets an answer: the query stays
// in the driver until it gives up (here after 3 s; the driver's limit is 5 s).
// The driver holds every other query of the camera behind it meanwhile.
class HangingChip final : public FakeChip {
  public:
    int Set(uint8_t, std::span<const uint8_t>) override {
        std::unique_lock<std::mutex> lock(lock_);
        ++calls_;
        if (calls_ > 1) return 0;
        entered_ = true;
        changed_.notify_all();
        return changed_.wait_for(lock, std::chrono::seconds(3), [&] { return released_; })
                   ? 0
                   : -ETIMEDOUT;
    }
    int Get(uint8_t, std::span<uint8_t> data) override {
        std::lock_guard<std::mutex> lock(lock_);
        ++calls_;
        std::fill(data.begin(), data.end(), 0);
        return 0;
    }
    void WaitUntilHung() {
        std::unique_lock<std::mutex> lock(lock_);
        changed_.wait(lock, [&] { return entered_; });
    }
    void Answer() {
        std::lock_guard<std::mutex> lock(lock_);
        released_ = true;
        changed_.notify_all();
    }
    int Calls() {
        std::lock_guard<std::mutex> lock(lock_);
        return calls_;
    }

  private:
    std::mutex lock_;
    std::condition_variable changed_;
    int calls_ = 0;
    bool entered_ = false;
    bool released_ = false;
};

// A caller that gave up on the hung query (the library's probes give up after
// a second and try again) must not have its next query queued behind it: the
// driver would send that one to the camera seconds later, after its caller's
// time limit. It fails at once instead, and reaches neither driver nor camera.
TEST(UvcUnit, AQueryBehindAHungOneFailsAtOnceWithoutReachingTheCamera) {
    auto sys = std::make_shared<FakeSystem>();
    auto chip = std::make_shared<HangingChip>();
    sys->AddUsbDevice("1-1", 0x1d6b, 0x0102, "Cam",
                      Camera(UnitDescriptor(kUnit, CameraGuid(), {kDeclared})));
    sys->AddVideoNode("video0", "1-1:1.0", 0, kCapture);
    sys->GiveUnit("video0", kUnit, {kDeclared}, chip);
    std::shared_ptr<Backend> backend = MakeUvcBackend(sys, sys->Paths(), CameraUnitProfile());
    std::shared_ptr<UnitTransport> unit = OpenFirst(*backend);
    ASSERT_TRUE(unit);
    const quillon::XuTarget target{unit.get()};

    int32_t hungStatus = 1;
    std::thread hung([&] { hungStatus = quillon::xu::WriteRegister(target, 0x1234, 0x56); });
    chip->WaitUntilHung();
    // A real wait: the query counts as hung only after half a second.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));

    const auto start = std::chrono::steady_clock::now();
    uint8_t value = 0;
    const int32_t status = quillon::xu::ReadRegister(target, 0x1234, &value);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(static_cast<uint32_t>(status), 0x8007006Eu);  // ETIMEDOUT
    EXPECT_LT(waited, std::chrono::seconds(1));
    chip->Answer();
    hung.join();
    EXPECT_EQ(hungStatus, 0);
    EXPECT_EQ(chip->Calls(), 1);
    EXPECT_EQ(sys->Node("video0").queries.size(),
              2u);  // discovery's info request and the hung write

    // Once the camera answers again, so do its queries.
    EXPECT_EQ(quillon::xu::ReadRegister(target, 0x1234, &value), 0);
    EXPECT_EQ(chip->Calls(), 3);
}

}  // namespace
