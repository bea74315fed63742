// A camera's capture filter over a fake device node: discovery of the unit,
// the exact queries the driver receives, statuses, and the node's lifetime.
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
#include "platform/devenum.h"
#include "platform/ks.h"
#include "platform/linux/uvc_backend.h"
#include "tests/linux/fake_uvc_system.h"
#include "tests/linux/uvc_blobs.h"
#include "transport/xu_controls.h"

namespace {

using namespace platform;
using namespace platform::uvc;
using namespace uvc_test;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Capability bits the fake node reports, so the listing treats video0 as a capture node that can
// stream.
constexpr uint32_t kCapture = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
// Unit id written into the descriptor; every RecordedQuery expected below names this unit.
constexpr uint8_t kUnit = 4;
// Selectors 1, 2, 3, 4 and 6: everything the library needs but the memory type.
constexpr uint8_t kDeclared = 0x2F;

// The moniker of the first camera, as the library's enumeration gets it.
ComPtr<IMoniker> FirstMoniker(Backend& backend) {
    // Gets the backend's device enumerator and returns the first video input moniker. A failed
    // EXPECT does not return, so the null check on monikers keeps a failed enumeration from being
    // dereferenced; the caller then gets a null moniker.
    ComPtr<ICreateDevEnum> devEnum;
    EXPECT_EQ(backend.CreateSystemDeviceEnum(devEnum.Put()), S_OK);
    ComPtr<IEnumMoniker> monikers;
    EXPECT_EQ(devEnum->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, monikers.Put(), 0),
              S_OK);
    ComPtr<IMoniker> moniker;
    uint32_t fetched = 0;
    if (monikers) {
        EXPECT_EQ(monikers->Next(1, moniker.Put(), &fetched), S_OK);
    }
    return moniker;
}

// Binds the first moniker to a filter, or returns a null filter when no moniker was found, so
// tests can stop on ASSERT_TRUE instead of crashing.
ComPtr<IBaseFilter> BindFirst(Backend& backend) {
    ComPtr<IMoniker> moniker = FirstMoniker(backend);
    ComPtr<IBaseFilter> filter;
    if (moniker) {
        EXPECT_EQ(moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, filter.PutVoid()), S_OK);
    }
    return filter;
}

// One camera on "1-1" with node video0 whose unit carries `guid` and declares `declared`.
struct OneCamera {
    // Adds the USB device whose descriptor carries unit kUnit with `guid` and the `declared`
    // bitmap, then node video0 on interface "1-1:1.0". The node is given a unit backed by `chip`
    // only for the camera GUID, so with any other GUID the driver has no unit to answer for.
    explicit OneCamera(uint8_t declared, const UsbGuid& guid = CameraGuid()) {
        sys->AddUsbDevice("1-1", 0x1d6b, 0x0102, "Cam",
                          Camera(UnitDescriptor(kUnit, guid, {declared})));
        sys->AddVideoNode("video0", "1-1:1.0", 0, kCapture);
        if (guid == CameraGuid()) sys->GiveUnit("video0", kUnit, {declared}, chip);
    }
    FakeNode& Node() { return sys->Node("video0"); }

    // Members are initialized before the constructor body runs, so the backend exists before the
    // camera is added; the tests find the camera through enumerations made after construction.
    std::shared_ptr<FakeSystem> sys = std::make_shared<FakeSystem>();
    // Backs the unit's controls; tests seed and inspect its registers and block directly.
    std::shared_ptr<RegisterChip> chip = std::make_shared<RegisterChip>();
    std::shared_ptr<Backend> backend = MakeUvcBackend(sys, sys->Paths(), CameraUnitProfile());
};

// Fixture holding one camera that declares kDeclared, plus helpers that bind through the
// enumeration path.
class UvcFilterTest : public ::testing::Test {
  protected:
    ComPtr<IMoniker> FirstMoniker() { return ::FirstMoniker(*camera_.backend); }
    ComPtr<IBaseFilter> Bind() { return BindFirst(*camera_.backend); }

    // A bound filter whose unit was found, with the discovery's queries forgotten.
    quillon::XuTarget Discovered() {
        // filter_ keeps the bound filter alive because the returned target holds only its raw
        // pointer. Clearing the recorded queries after discovery leaves each test asserting only
        // the queries it caused.
        filter_ = Bind();
        EXPECT_EQ(quillon::FindExtensionUnitNode(filter_.Get()), 0);
        Node().queries.clear();
        return {filter_.Get(), 0};
    }

    FakeNode& Node() { return camera_.Node(); }

    OneCamera camera_{kDeclared};
    // Declared after camera_ and therefore initialized after it; moving these above camera_ would
    // read it before construction.
    RegisterChip* chip_ = camera_.chip.get();
    std::shared_ptr<FakeSystem>& sys_ = camera_.sys;
    std::shared_ptr<Backend>& backend_ = camera_.backend;
    // Owns the filter that Discovered() hands out as a raw pointer.
    ComPtr<IBaseFilter> filter_;
};

// Binding sends no query: the only one recorded is discovery's GET_INFO on selector 1 with a
// one-byte buffer.
TEST_F(UvcFilterTest, DiscoveryFindsNodeZeroByAskingTheDriverForTheRegisterControlsInfo) {
    ComPtr<IBaseFilter> filter = Bind();
    ASSERT_TRUE(filter);
    EXPECT_EQ(quillon::FindExtensionUnitNode(filter.Get()), 0);
    EXPECT_THAT(Node().queries, ElementsAre(RecordedQuery{kUnit, 1, UVC_GET_INFO, 1, {0}}));
    EXPECT_EQ(backend_->Diagnostics(), "");
}

TEST_F(UvcFilterTest, DiscoveryRejectsAUnitTheDriverDoesNotAnswerFor) {
    ComPtr<IBaseFilter> filter = Bind();
    // Set after Bind, so the EPIPE fails discovery's GET_INFO, and FindExtensionUnitNode returns
    // -1.
    Node().queryErrors = {EPIPE};
    EXPECT_EQ(quillon::FindExtensionUnitNode(filter.Get()), -1);
    EXPECT_THAT(backend_->Diagnostics(), HasSubstr("does not answer"));
}

TEST(UvcFilter, DiscoveryRejectsAUnitWithoutTheBlockControlBeforeAskingTheDriver) {
    // 0x0F lacks bit 5 (selector 6), so the unit is refused from its descriptor alone and the
    // driver is never asked.
    OneCamera camera(0x0F);  // selectors 1 to 4 only
    ComPtr<IBaseFilter> filter = BindFirst(*camera.backend);
    ASSERT_TRUE(filter);
    EXPECT_EQ(quillon::FindExtensionUnitNode(filter.Get()), -1);
    EXPECT_TRUE(camera.Node().queries.empty());
    EXPECT_THAT(camera.backend->Diagnostics(), HasSubstr("lacks controls 6"));
}

TEST(UvcFilter, ACameraWithoutTheUnitHasNoNodeToFind) {
    // The descriptor names a unit with a foreign GUID and the node gets no unit, so the topology
    // reports zero nodes.
    OneCamera camera(kDeclared, OtherGuid(1));
    ComPtr<IBaseFilter> filter = BindFirst(*camera.backend);
    ASSERT_TRUE(filter);
    ComPtr<IKsTopologyInfo> topology;
    ASSERT_EQ(filter.As(IID_IKsTopologyInfo, topology), S_OK);
    // Starts at 99 so the check proves get_NumNodes wrote zero rather than left the value
    // untouched.
    uint32_t nodes = 99;
    EXPECT_EQ(topology->get_NumNodes(&nodes), S_OK);
    EXPECT_EQ(nodes, 0u);
    EXPECT_EQ(quillon::FindExtensionUnitNode(filter.Get()), -1);
    EXPECT_THAT(camera.backend->Diagnostics(), HasSubstr("no vendor extension unit"));
}

TEST_F(UvcFilterTest, ARegisterReadIsARequestAndAReplyOnTheRegisterControl) {
    const quillon::XuTarget target = Discovered();
    chip_->registers[0x80F0] = 0x88;
    uint8_t value = 0;
    EXPECT_EQ(quillon::xu::ReadRegister(target, 0x80F0, &value), 0);
    EXPECT_EQ(value, 0x88);
    // A read is two four-byte queries on selector 1: a SET_CUR carrying the address low byte first
    // (0xF0, 0x80), then a GET_CUR whose reply supplies the value.
    EXPECT_THAT(Node().queries,
                ElementsAre(RecordedQuery{kUnit, 1, UVC_SET_CUR, 4, {0xF0, 0x80, 0x00, 0xFF}},
                            RecordedQuery{kUnit, 1, UVC_GET_CUR, 4, {0, 0, 0, 0}}));
}

// Ten bytes are sent as one 64-byte SET_CUR on selector 6, zero-padded after the data; the chip
// stores all 64.
TEST_F(UvcFilterTest, ABlockWriteIsOneQueryOfSixtyFourBytes) {
    const quillon::XuTarget target = Discovered();
    const uint8_t data[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    EXPECT_EQ(quillon::xu::WriteBlock(target, data, sizeof data), 0);
    std::vector<uint8_t> expected(64, 0);
    std::copy(std::begin(data), std::end(data), expected.begin());
    EXPECT_THAT(Node().queries, ElementsAre(RecordedQuery{kUnit, 6, UVC_SET_CUR, 64, expected}));
    EXPECT_EQ(chip_->block, expected);
}

// The status is 0x80070000 with the errno in the low bits, for example ENOBUFS, 105 = 0x69, gives
// 0x80070069. The high bit makes it negative as int32_t.
TEST_F(UvcFilterTest, AnErrnoBecomesANegativeStatusThatCarriesIt) {
    const quillon::XuTarget target = Discovered();
    struct Case {
        int error;
        uint32_t status;
    } cases[] = {
        {ENOENT, 0x80070002}, {ENOBUFS, 0x80070069}, {EPIPE, 0x80070020},
        {ENODEV, 0x80070013}, {EACCES, 0x8007000D},
    };
    for (const Case& c : cases) {
        // One error per pass fails that write's only query, so no case stores the register.
        Node().queryErrors = {c.error};
        const int32_t status = quillon::xu::WriteRegister(target, 0x1234, 0x56);
        EXPECT_EQ(static_cast<uint32_t>(status), c.status) << c.error;
        EXPECT_LT(status, 0);
    }
    // count() is used because operator[] would insert the key it is checking for.
    EXPECT_EQ(chip_->registers.count(0x1234), 0u);
}

TEST_F(UvcFilterTest, AnInterruptedQueryIsAskedAgain) {
    const quillon::XuTarget target = Discovered();
    // Two EINTR failures and then success give three recorded queries, so the write is a single
    // query asked three times.
    Node().queryErrors = {EINTR, EINTR};
    EXPECT_EQ(quillon::xu::WriteRegister(target, 0x1234, 0x56), 0);
    EXPECT_EQ(Node().queries.size(), 3u);
    EXPECT_EQ(chip_->registers[0x1234], 0x56);
}

TEST_F(UvcFilterTest, AControlTheUnitDoesNotDeclareFailsWithoutAQuery) {
    const quillon::XuTarget target = Discovered();
    uint8_t type = 0x77;
    // The call fails before any query and leaves the output at its sentinel 0x77.
    EXPECT_EQ(quillon::xu::GetMemoryType(target, &type), kNoSuchControl);
    EXPECT_EQ(type, 0x77);
    EXPECT_TRUE(Node().queries.empty());
}

TEST_F(UvcFilterTest, RequestsTheUnitCannotServeNeverReachTheDriver) {
    Discovered();
    ComPtr<IKsControl> ks;
    ASSERT_EQ(filter_.As(IID_IKsControl, ks), S_OK);
    struct Case {
        const char* name;
        uint32_t selector;
        uint32_t flags;
        uint32_t node;
        bool otherSet;
        uint32_t length;
        HRESULT expected;
    } cases[] = {
        {"another property set", 1, quillon::kFlagsGet, 0, true, 4, kNoSuchControl},
        {"another node", 1, quillon::kFlagsGet, 1, false, 4, kNoSuchControl},
        {"a selector the library does not use", 2, quillon::kFlagsGet, 0, false, 4, kNoSuchControl},
        {"a length other than the control's", 1, quillon::kFlagsGet, 0, false, 64, E_INVALIDARG},
        {"a set of the read-only control", 5, quillon::kFlagsSet, 0, false, 12, E_INVALIDARG},
        {"a support query on the filter", 1, quillon::kFlagsSetSupport, 0, false, 4, E_INVALIDARG},
    };
    for (const Case& c : cases) {
        // Each case builds a fresh KSP_NODE; flipping one bit of Data1 yields a GUID different
        // from XU_PROPSET.
        KSP_NODE request{};
        request.Property.Set = quillon::XU_PROPSET;
        if (c.otherSet) request.Property.Set.Data1 ^= 1;
        request.Property.Id = c.selector;
        request.Property.Flags = c.flags;
        request.NodeId = c.node;
        uint8_t data[64] = {};
        // Starts at 7 so each rejection must visibly set the returned size to zero.
        uint32_t returned = 7;
        EXPECT_EQ(ks->KsProperty(&request.Property, sizeof request, data, c.length, &returned),
                  c.expected)
            << c.name;
        EXPECT_EQ(returned, 0u) << c.name;
    }
    // No case reached the driver.
    EXPECT_TRUE(Node().queries.empty());
}

TEST_F(UvcFilterTest, TheNodeStaysOpenUntilTheLastReferenceToTheFilterGoes) {
    ComPtr<IBaseFilter> filter = Bind();
    ASSERT_TRUE(filter);
    // Once for the listing's capability question, once for the filter.
    EXPECT_THAT(Node().openFlags, ElementsAre(O_RDWR | O_CLOEXEC, O_RDWR | O_CLOEXEC));
    EXPECT_EQ(Node().openCount, 1);

    ComPtr<IKsControl> ks;
    ASSERT_EQ(filter.As(IID_IKsControl, ks), S_OK);
    ComPtr<IKsTopologyInfo> topology;
    ASSERT_EQ(filter.As(IID_IKsTopologyInfo, topology), S_OK);
    ComPtr<IKsControl> nodeInstance;
    // The node instance takes its own reference to the open node.
    ASSERT_EQ(topology->CreateNodeInstance(0, IID_IKsControl, nodeInstance.PutVoid()), S_OK);

    // Dropping the filter and both of its interfaces leaves the node open while nodeInstance
    // lives; only its release closes it, and BadCloses confirms no stray close.
    filter.Reset();
    topology.Reset();
    ks.Reset();
    EXPECT_EQ(Node().openCount, 1);
    nodeInstance.Reset();
    EXPECT_EQ(Node().openCount, 0);
    EXPECT_EQ(sys_->BadCloses(), 0);
}

TEST_F(UvcFilterTest, BindingWithoutPermissionFailsWithTheErrnoAndTellsTheUser) {
    ComPtr<IMoniker> moniker = FirstMoniker();
    ASSERT_TRUE(moniker);
    // Set after the moniker was obtained, so the listing succeeds and only the bind's open fails.
    Node().openError = EACCES;
    ComPtr<IBaseFilter> filter;
    EXPECT_EQ(moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, filter.PutVoid()),
              StatusFromErrno(EACCES));
    EXPECT_FALSE(filter);
    EXPECT_THAT(backend_->Diagnostics(), HasSubstr("/video0: permission denied"));
}

TEST_F(UvcFilterTest, ThePropertyBagCarriesTheNameAndPath) {
    ComPtr<IMoniker> moniker = FirstMoniker();
    ASSERT_TRUE(moniker);
    ComPtr<IPropertyBag> bag;
    ASSERT_EQ(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.PutVoid()), S_OK);
    // Reused for each Read.
    VARIANT v;
    ASSERT_EQ(bag->Read(u"FriendlyName", &v, nullptr), S_OK);
    EXPECT_EQ(v.vt, VT_BSTR);
    EXPECT_EQ(v.bstrVal, u"Cam");
    ASSERT_EQ(bag->Read(u"DevicePath", &v, nullptr), S_OK);
    // Built from the USB vendor and product ids, the interface number, the port "1-1" and the node
    // name.
    EXPECT_EQ(v.bstrVal, u"usb\\vid_1d6b&pid_0102&mi_00\\1-1\\video0");
    // The bag offers no Description entry.
    EXPECT_NE(bag->Read(u"Description", &v, nullptr), S_OK);
}

}  // namespace

namespace {

// One program works a camera at a time: the filter locks its node.
TEST_F(UvcFilterTest, ANodeAnotherProgramHoldsIsNotBoundAndTheUserIsTold) {
    ComPtr<IMoniker> moniker = FirstMoniker();
    ASSERT_TRUE(moniker);
    // Simulates another process holding the node's lock, so the bind fails with the EBUSY status
    // and leaves the filter null.
    Node().heldElsewhere = true;
    ComPtr<IBaseFilter> filter;
    EXPECT_EQ(moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, filter.PutVoid()),
              StatusFromErrno(EBUSY));
    EXPECT_FALSE(filter);
    EXPECT_EQ(backend_->Diagnostics(),
              sys_->Paths().dev + "/video0 (Cam): in use by another program");
    // openCount 0 shows the refused descriptor was closed; the message is what is printed if it
    // was not.
    EXPECT_EQ(Node().openCount, 0) << "the refused descriptor stays open";
}

TEST_F(UvcFilterTest, FiltersOfOneProcessShareTheLockUntilTheLastGoes) {
    ComPtr<IBaseFilter> first = Bind();
    ASSERT_TRUE(first);
    // lockedBy is non-negative while a lock is held and -1 once it is released.
    EXPECT_GE(Node().lockedBy, 0);
    // The library binds a kept camera again at each enumeration.
    ComPtr<IBaseFilter> second = Bind();
    ASSERT_TRUE(second);
    // The second bind reuses the held descriptor instead of opening the node again.
    EXPECT_EQ(Node().openCount, 1) << "the second filter should use the held descriptor";
    first.Reset();
    EXPECT_GE(Node().lockedBy, 0) << "released while a filter still holds the camera";
    second.Reset();
    EXPECT_EQ(Node().lockedBy, -1);
    EXPECT_EQ(Node().openCount, 0);
    EXPECT_EQ(backend_->Diagnostics(), "");
}

// A camera whose first register write never gets an answer: the query stays
// in the driver until it gives up (here after 3 s; the driver's limit is 5 s).
// The driver holds every other query of the camera behind it meanwhile.
class HangingChip final : public FakeChip {
  public:
    // The first Set blocks for up to 3 s until Answer(), returning -ETIMEDOUT if none comes; later
    // Sets succeed at once. entered_ is raised before waiting, so WaitUntilHung() returns only
    // once the first Set is inside, and wait_for releases lock_ so Answer and Calls can take it.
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
    // Counts the call and replies with zeros.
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
    // Counts every Set and Get, including the hung one.
    int calls_ = 0;
    bool entered_ = false;
    bool released_ = false;
};

// A caller that gave up on the hung query (the library's probes give up after
// a second and try again) must not have its next query queued behind it: the
// driver would send that one to the camera seconds later, after its caller's
// time limit. It fails at once instead, and reaches neither driver nor camera.
TEST(UvcFilter, AQueryBehindAHungOneFailsAtOnceWithoutReachingTheCamera) {
    // Built by hand because OneCamera always backs the unit with a RegisterChip.
    auto sys = std::make_shared<FakeSystem>();
    auto chip = std::make_shared<HangingChip>();
    sys->AddUsbDevice("1-1", 0x1d6b, 0x0102, "Cam",
                      Camera(UnitDescriptor(kUnit, CameraGuid(), {kDeclared})));
    sys->AddVideoNode("video0", "1-1:1.0", 0, kCapture);
    sys->GiveUnit("video0", kUnit, {kDeclared}, chip);
    std::shared_ptr<Backend> backend = MakeUvcBackend(sys, sys->Paths(), CameraUnitProfile());
    ComPtr<IBaseFilter> filter = BindFirst(*backend);
    ASSERT_TRUE(filter);
    ASSERT_EQ(quillon::FindExtensionUnitNode(filter.Get()), 0);
    const quillon::XuTarget target{filter.Get(), 0};

    // Starts at 1, neither success nor a failure status, so the check proves the thread wrote it.
    int32_t hungStatus = 1;
    // Captures by reference; it is joined before the locals it uses go out of scope.
    std::thread hung([&] { hungStatus = quillon::xu::WriteRegister(target, 0x1234, 0x56); });
    chip->WaitUntilHung();
    // A real wait: the query counts as hung only after half a second.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));

    const auto start = std::chrono::steady_clock::now();
    uint8_t value = 0;
    const int32_t status = quillon::xu::ReadRegister(target, 0x1234, &value);
    const auto waited = std::chrono::steady_clock::now() - start;
    // ETIMEDOUT, 110 = 0x6E, in the same errno-carrying form as above.
    EXPECT_EQ(static_cast<uint32_t>(status), 0x8007006Eu);  // ETIMEDOUT
    EXPECT_LT(waited, std::chrono::seconds(1));
    chip->Answer();
    hung.join();
    EXPECT_EQ(hungStatus, 0);
    // Still one call: the timed-out read never reached the chip.
    EXPECT_EQ(chip->Calls(), 1);
    // Two queries: the read never reached the driver either.
    EXPECT_EQ(sys->Node("video0").queries.size(),
              2u);  // discovery's info request and the hung write

    // Once the camera answers again, so do its queries.
    EXPECT_EQ(quillon::xu::ReadRegister(target, 0x1234, &value), 0);
    // The write's one call plus this read's SET_CUR and GET_CUR make 3.
    EXPECT_EQ(chip->Calls(), 3);
}

}  // namespace
