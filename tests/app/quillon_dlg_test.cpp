// The main dialog on the recording host with a fake camera library: its
// initialisation, the message routine, matching, the upgrade and version
// commands, and its window handlers.
#include "app/quillon_dlg.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <thread>

#include "app_test_support.h"

namespace quillon_test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Tests drive CQuillonDlg against a headless host that records each request as a text line, and a
// fake camera library, Fake(), whose cameras, burns and failure flags a test sets before the
// dialog starts. Most assertions filter the recorded lines by prefix with RequestsStartingWith and
// compare them to exact sequences, so an extra or missing request of a filtered kind fails the
// test. Dialog state such as EntryIndex, Ended, UpgradeRunning and Package is read directly.
// Parameterised suites name each case; that name is both the test-name suffix and what PrintTo
// prints. The burn results are read right after ClickAndWait returns.
constexpr char kNoDevice[] = "msgbox [Quillon] No video device! (0x40)";
// Shown whenever the library and every camera could be read but no camera was paired with a
// package entry.
constexpr char kNoMatch[] = "msgbox [Quillon] Firmware and device do not match! (0x40)";

// --- start and the message routine ---

struct StartFailure {
    // Used as the test-name suffix and as the PrintTo output.
    const char* name;
    // Changes the fixture or the fake before the dialog is constructed, so the dialog only ever
    // sees the broken state.
    void (*arrange)(DialogTest&);
    // The whole msgbox line expected, including the flags suffix exactly as the host records it.
    const char* message;
};

// Lets gtest name a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const StartFailure& c, std::ostream* os) {
    *os << c.name;
}

// The arrange lambdas are free functions that receive a DialogTest&; these public wrappers let
// them reach RemovePackage and SetPackage through a cast.
class StartFailureTest : public DialogTest, public ::testing::WithParamInterface<StartFailure> {
  public:
    void RemovePackageForTest() { RemovePackage(); }
    void SetPackageForTest(const std::vector<TestEntry>& e) { SetPackage(e); }
};

// A start failure must produce exactly one message box and then end dialog 102 with -1. Including
// "show", "modal" and "cam CamSel" in the filter means any show, modal loop or camera selection
// would break the ElementsAre match.
TEST_P(StartFailureTest, ShowsItsMessageThenEndsTheDialogUnshown) {
    GetParam().arrange(*this);
    // Constructed only after arrange has run, because arrange may remove or replace the package
    // whose module is passed here.
    quillon::CQuillonDlg dialog(Host(), package_->Module());
    EXPECT_EQ(dialog.DoModal(), -1);

    const auto lines =
        Host().RequestsStartingWith({"msgbox", "end", "show", "modal", "cam CamSel"});
    EXPECT_THAT(lines, ElementsAre(GetParam().message, "end 102 -1"));
    EXPECT_EQ(dialog.EntryIndex(), -1);
    // No burn may start from a dialog that never became visible.
    EXPECT_TRUE(Fake().burnCalls.empty());
}

// kNoDevice is expected when the library fails to start, enumeration fails, or the chip or
// firmware id of a camera cannot be read. kNoMatch is expected when reading succeeds but pairs
// nothing: an empty camera list or a package with no entries. The static_casts are valid because
// every case in this suite runs on a StartFailureTest fixture.
INSTANTIATE_TEST_SUITE_P(
    Messages, StartFailureTest,
    ::testing::Values(
        StartFailure{
            "NoPackageResource",
            [](DialogTest& t) { static_cast<StartFailureTest&>(t).RemovePackageForTest(); },
            "msgbox [Quillon] Failed to load fw resorce (0x40)"},
        StartFailure{"LibraryDoesNotStart", [](DialogTest&) { Fake().initFails = true; },
                     kNoDevice},
        StartFailure{"EnumerationFails", [](DialogTest&) { Fake().enumFails = true; }, kNoDevice},
        StartFailure{"ChipIdUnreadable", [](DialogTest&) { Fake().cameras[0].chipIdFails = true; },
                     kNoDevice},
        StartFailure{"FirmwareIdUnreadable",
                     [](DialogTest&) { Fake().cameras[0].firmwareIdFails = true; }, kNoDevice},
        StartFailure{"NoCameraInTheList", [](DialogTest&) { Fake().cameras.clear(); }, kNoMatch},
        StartFailure{"PackageWithoutEntries",
                     [](DialogTest& t) { static_cast<StartFailureTest&>(t).SetPackageForTest({}); },
                     kNoMatch}),
    [](const auto& info) { return std::string(info.param.name); });

// With IDS_NO_MATCH removed the box text is empty, so the caption and the flags suffix are
// separated by two spaces rather than a message.
TEST_F(DialogTest, AMessageWhoseStringIsMissingShowsAnEmptyBox) {
    ui::ResourceSet resources = ui::ResourceSet::ForLanguage(ui::Language::kEnglish);
    resources.RemoveString(ui::IDS_NO_MATCH);
    // Replaces the fixture's host with one built from the altered resources; from here the test
    // uses host_ rather than Host().
    UseHost(std::make_unique<HeadlessHost>(resources));
    // An empty camera list takes the no-match path, the one that needs the removed string.
    Fake().cameras.clear();
    quillon::CQuillonDlg dialog(*host_, package_->Module());
    EXPECT_EQ(dialog.DoModal(), -1);
    EXPECT_THAT(host_->RequestsStartingWith({"msgbox", "end"}),
                ElementsAre("msgbox [Quillon]  (0x40)", "end 102 -1"));
}

// The exact order is checked: the system-menu separator and item, both icons, library start,
// enumeration for at most 10 devices, then the chip id and 4-byte firmware id of camera 0, its
// selection, and only then the window is shown.
TEST_F(DialogTest, InitialisationAddsTheAboutItemSetsTheIconsThenLoadsAndMatches) {
    Open();
    EXPECT_THAT(host_->Requests(),
                ElementsAre("create 102", "menu-separator 102", "menu 102 16 About Quillon(&A)...",
                            "icon 102 128 big", "icon 102 128 small", "cam CamInitialize(null)",
                            "cam CamEnumDevices(10)", "cam CamGetChipId(0)",
                            "cam CamGetFirmwareId(0,4)", "cam CamSelectDevice(0)", "show 102 1"));
    // The fake reports whether the info array it received had been cleared before enumeration.
    EXPECT_TRUE(Fake().enumInfosZeroed);
    // The default package's entry 0 matches the default camera 0.
    EXPECT_EQ(dialog_->EntryIndex(), 0);
}

// An empty IDS_ABOUTBOX string suppresses both the separator and the item, not just the item text.
TEST_F(DialogTest, WithoutStringAboutTheSystemMenuGetsNoItem) {
    ui::ResourceSet resources = ui::ResourceSet::ForLanguage(ui::Language::kChinese);
    resources.SetString(ui::IDS_ABOUTBOX, "");
    UseHost(std::make_unique<HeadlessHost>(resources));
    Open();
    EXPECT_THAT(host_->RequestsStartingWith({"menu"}), IsEmpty());
}

// Same command id 16 as in English; only the item text comes from the Chinese resources.
TEST_F(DialogTest, ChineseAboutItem) {
    Open(ui::Language::kChinese);
    EXPECT_THAT(host_->RequestsStartingWith({"menu"}),
                ElementsAre("menu-separator 102", "menu 102 16 关于 Quillon(&A)..."));
}

// --- matching ---

struct MatchCase {
    const char* name;
    std::vector<TestEntry> entries;
    std::vector<FakeCamera> cameras;
    int selectedCamera;  // -1: no match
    // Index into the package entries that the dialog should record; -1 when selectedCamera is -1.
    int entryIndex;
};

void PrintTo(const MatchCase& c, std::ostream* os) {
    *os << c.name;
}

class MatchTest : public DialogTest, public ::testing::WithParamInterface<MatchCase> {};

TEST_P(MatchTest, SelectsTheFirstCameraWithAnEntryAndItsFirstEntry) {
    // Package and cameras are set before Open so the matching run during initialisation sees them.
    SetPackage(GetParam().entries);
    Fake().cameras = GetParam().cameras;
    Open();
    // For a no-match case the only filtered line must be the message: no camera may be selected at
    // all.
    if (GetParam().selectedCamera < 0) {
        EXPECT_THAT(host_->RequestsStartingWith({"msgbox", "cam CamSelectDevice"}),
                    ElementsAre(kNoMatch));
        EXPECT_EQ(dialog_->EntryIndex(), -1);
        return;
    }
    // Exactly one selection, of the expected camera, and no message box.
    EXPECT_THAT(
        host_->RequestsStartingWith({"msgbox", "cam CamSelectDevice"}),
        ElementsAre("cam CamSelectDevice(" + std::to_string(GetParam().selectedCamera) + ")"));
    EXPECT_EQ(dialog_->EntryIndex(), GetParam().entryIndex);
    // A blank camera is taken only once no camera holds a firmware of the package.
    const auto& chosen = GetParam().cameras[static_cast<size_t>(GetParam().selectedCamera)];
    if (chosen.firmwareId == kErasedId) {
        // A call for the last camera's index shows the scan reached the end of the list before the
        // blank camera was accepted.
        EXPECT_THAT(Fake().calls,
                    ::testing::Contains("CamGetFirmwareId(" +
                                        std::to_string(GetParam().cameras.size() - 1) + ",4)"));
        return;
    }
    // The cameras after the chosen one are not looked at.
    EXPECT_THAT(Fake().calls,
                ::testing::Not(::testing::Contains(
                    "CamGetChipId(" + std::to_string(GetParam().selectedCamera + 1) + ")")));
}

// Every entry in the cases below shares this image, so entries differ only in chip key and
// identifier.
const std::vector<uint8_t> kImage{1, 2, 3};

// Each entry is {chip key, 4-byte identifier, image}; each camera is CameraWith(chip key, firmware
// id). Cameras are scanned in order and, for a camera, entries in order: for example, in
// TwoMatchingEntriesTakeTheFirst the 0x90 entry is skipped for key, and entry 1 wins over the
// equal entry 2. Key and all four identifier bytes must be equal, unless the camera's id is
// kErasedId, in which case the chip key alone pairs it. A camera with a matching firmware beats an
// earlier blank one. An id differing from kErasedId in one byte is matched as an ordinary firmware
// id.
INSTANTIATE_TEST_SUITE_P(
    Cases, MatchTest,
    ::testing::Values(
        MatchCase{"SameKeyOtherIdentifierThenAMatchingCamera",
                  {{0x88, kIdA, kImage}},
                  {CameraWith(0x88, kIdB), CameraWith(0x88, kIdA)},
                  1,
                  0},
        MatchCase{"TwoMatchingCamerasTakeTheFirst",
                  {{0x88, kIdA, kImage}},
                  {CameraWith(0x88, kIdA), CameraWith(0x88, kIdA)},
                  0,
                  0},
        MatchCase{
            "SameIdentifierOtherKey", {{0x88, kIdA, kImage}}, {CameraWith(0x89, kIdA)}, -1, -1},
        MatchCase{"IdentifierDiffersInItsLastByte",
                  {{0x88, kIdA, kImage}},
                  {CameraWith(0x88, {0x51, 0x44, 0x4D, 0x30})},
                  -1,
                  -1},
        MatchCase{"SecondEntryMatches",
                  {{0x88, kIdB, kImage}, {0x88, kIdA, kImage}},
                  {CameraWith(0x88, kIdA)},
                  0,
                  1},
        MatchCase{"TwoMatchingEntriesTakeTheFirst",
                  {{0x90, kIdA, kImage}, {0x88, kIdA, kImage}, {0x88, kIdA, kImage}},
                  {CameraWith(0x88, kIdA)},
                  0,
                  1},
        // A camera whose flash holds no firmware: its chip key alone decides.
        MatchCase{"BlankCameraTakesTheOneEntryForItsChip",
                  {{0x90, kIdA, kImage}, {0x88, kIdB, kImage}},
                  {CameraWith(0x88, kErasedId)},
                  0,
                  1},
        MatchCase{"CameraWithFirmwareOutranksAnEarlierBlankCamera",
                  {{0x88, kIdA, kImage}},
                  {CameraWith(0x88, kErasedId), CameraWith(0x88, kIdA)},
                  1,
                  0},
        MatchCase{
            "FirstBlankCameraWhoseChipHasAnEntry",
            {{0x88, kIdA, kImage}},
            {CameraWith(0x89, kErasedId), CameraWith(0x88, kErasedId), CameraWith(0x88, kErasedId)},
            1,
            0},
        MatchCase{"BlankCameraWhoseChipHasNoEntry",
                  {{0x88, kIdA, kImage}},
                  {CameraWith(0x89, kErasedId)},
                  -1,
                  -1},
        MatchCase{"OneErasedByteIsAnotherFirmware",
                  {{0x88, kIdA, kImage}},
                  {CameraWith(0x88, {0xFF, 0xFF, 0xFF, 0x31})},
                  -1,
                  -1}),
    [](const auto& info) { return std::string(info.param.name); });

struct SeveralImagesCase {
    // Selects the resource set, and so the text of the refusal.
    ui::Language language;
    // The refusal text expected between the caption and the flags suffix.
    const char* message;
};

class BlankCameraSeveralImagesTest : public DialogTest,
                                     public ::testing::WithParamInterface<SeveralImagesCase> {};

// Camera 0 (0x90, kIdB) matches no entry, since the only 0x90 entry carries kIdA. The blank camera
// 1 has chip 0x88, which entries 0 and 2 both carry. The dialog therefore refuses with one
// message, selects no camera, burns nothing and ends.
TEST_P(BlankCameraSeveralImagesTest, IsRefusedSayingWhyAndNothingIsBurnt) {
    // Two images for the blank camera's chip: nothing tells which one it had.
    SetPackage({{0x88, kIdA, kImage}, {0x90, kIdA, kImage}, {0x88, kIdB, kImage}});
    Fake().cameras = {CameraWith(0x90, kIdB), CameraWith(0x88, kErasedId)};
    Open(GetParam().language);
    EXPECT_THAT(host_->RequestsStartingWith({"msgbox", "cam CamSelectDevice", "cam CamBurn"}),
                ElementsAre(std::string("msgbox [Quillon] ") + GetParam().message + " (0x40)"));
    EXPECT_EQ(dialog_->EntryIndex(), -1);
    EXPECT_TRUE(dialog_->Ended());
}

INSTANTIATE_TEST_SUITE_P(
    Languages, BlankCameraSeveralImagesTest,
    ::testing::Values(
        SeveralImagesCase{ui::Language::kEnglish,
                          "The camera holds no firmware and the package has several for its "
                          "chip; nothing was written."},
        SeveralImagesCase{ui::Language::kChinese,
                          "摄像头中没有固件，固件包中有多个适用于该芯片的固件，未写入任何内容！"}));

// The blank 0x88 camera pairs with entry 1, the only 0x88 entry, and the burn must use that
// entry's 300 bytes rather than the 200 of entry 0.
TEST_F(DialogTest, BlankCameraIsUpgradedWithTheEntryForItsChip) {
    SetPackage({{0x90, kIdA, Image(200, 3)}, {0x88, kIdB, Image(300, 5)}});
    Fake().cameras = {CameraWith(0x88, kErasedId)};
    Open();
    host_->ClearRequests();
    ClickAndWait(ui::IDC_UPDATE);
    ASSERT_EQ(Fake().burnCalls.size(), 1u);
    EXPECT_EQ(Fake().burnCalls[0].length, 300);
    // Pointer equality: the burn receives the bytes held in the dialog's package, not another
    // buffer.
    EXPECT_EQ(Fake().burnCalls[0].image, dialog_->Package().entries[1].image);
    EXPECT_EQ(Fake().selected, 0);
}

// An upgrade click enumerates and matches again, so swapping the cameras after Open makes that
// second matching fail. The dialog then shows kNoMatch, hides window 102 (show 102 0), burns
// nothing and ends.
TEST_F(DialogTest, ACommandAfterTheMatchedCameraIsGoneEndsTheDialog) {
    // The camera that matched is unplugged; one that matches nothing stays.
    Open();
    Fake().cameras = {CameraWith(0x88, kIdB)};
    host_->ClearRequests();
    ClickAndWait(ui::IDC_UPDATE);
    EXPECT_THAT(host_->RequestsStartingWith({"msgbox", "show", "cam CamBurn"}),
                ElementsAre(kNoMatch, "show 102 0"));
    EXPECT_TRUE(dialog_->Ended());
}

// --- the upgrade command ---

TEST_F(DialogTest, UpgradeSucceedsEnglish) {
    Open();
    host_->ClearRequests();
    ClickAndWait(ui::IDC_UPDATE);
    // The click repeats the matching steps, disables the upgrade button and reads the flash type.
    // It then sets the bar's range to 0..10000 at 0, writes the status text and burns with length
    // 300. After moving the bar through 5000 to 10000 it shows success, finishes the upgrade and
    // re-enables the button.
    EXPECT_THAT(host_->Requests(),
                ElementsAre("click 1000", "cam CamEnumDevices(10)", "cam CamGetChipId(0)",
                            "cam CamGetFirmwareId(0,4)", "cam CamSelectDevice(0)", "enable 1000 0",
                            "cam CamGetFlashType(1)", "range 1003 0 10000", "pos 1003 0",
                            "text 1002 Updating......", "cam CamBurnFirmware(300,5,1)",
                            "pos 1003 5000", "pos 1003 10000", "text 1002 Update successed",
                            "cam CamFinishUpgrade", "enable 1000 1"));
    // The image handed over is the entry's, in the dialog's copy of the package.
    ASSERT_EQ(Fake().burnCalls.size(), 1u);
    const FakeBurnCall& burn = Fake().burnCalls[0];
    const quillon::FwPackageEntry& entry = dialog_->Package().entries[0];
    EXPECT_EQ(burn.image, entry.image);
    EXPECT_EQ(std::vector<uint8_t>(burn.image, burn.image + burn.length), Image(300, 1));
    // The dialog passes itself as the context, together with a callback, for the progress reports.
    EXPECT_EQ(burn.context, dialog_.get());
    EXPECT_TRUE(burn.hasCallback);
    // The host's control state, not just the request log, holds the final status text.
    EXPECT_EQ(host_->ControlText(MainWindow(), ui::IDC_STATUS), "Update successed");
}

TEST_F(DialogTest, UpgradeSucceedsChineseWithBothButtons) {
    Open(ui::Language::kChinese);
    host_->ClearRequests();
    ClickAndWait(ui::IDC_UPDATE);
    // In the Chinese layout both 1000 and 1001 are disabled before the burn and re-enabled after
    // the finish call, while the English sequence above only touches 1000.
    EXPECT_THAT(host_->RequestsStartingWith({"enable", "text", "cam CamFinish"}),
                ElementsAre("enable 1000 0", "enable 1001 0", "text 1002 更新中......",
                            "text 1002 升级成功", "cam CamFinishUpgrade", "enable 1000 1",
                            "enable 1001 1"));
}

TEST_F(DialogTest, TheBurnRunsOnItsOwnThreadAndTheControlsChangeOnTheUserInterfaceThread) {
    Open();
    ClickAndWait(ui::IDC_UPDATE);
    ASSERT_EQ(Fake().burnCalls.size(), 1u);
    // The fake records the thread it was called on; it must differ from the test thread that runs
    // the user interface.
    EXPECT_NE(Fake().burnCalls[0].thread, std::this_thread::get_id());
    // The host fails the test if a control request reaches it on another thread.
}

struct FailureCase {
    const char* name;
    ui::Language language;
    // The code the fake's CamGetLastError returns after the scripted burn fails.
    int32_t error;
    // The status text expected for that code in the chosen language.
    std::string text;
};

void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

class UpgradeFailureTest : public DialogTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(UpgradeFailureTest, ShowsTheReasonAndEnablesTheButtonsAgain) {
    const FailureCase& c = GetParam();
    // The scripted burn reports a single progress of 0.25 before failing with c.error; 0.25 ×
    // 10000 gives the pos 2500 expected below.
    Fake().cameras[0].burns.push_back({1, c.error, {0.25f}, nullptr});
    Open(c.language);
    host_->ClearRequests();
    ClickAndWait(ui::IDC_UPDATE);

    // No CamFinishUpgrade after a failure: the filter includes "cam CamFinish", so such a call
    // would break the match.
    std::vector<std::string> expected{"pos 1003 2500", "cam CamGetLastError", "text 1002 " + c.text,
                                      "enable 1000 1"};
    if (c.language == ui::Language::kChinese) expected.push_back("enable 1001 1");
    EXPECT_THAT(host_->RequestsStartingWith({"pos 1003 2", "cam CamGetLast", "text 1002 " + c.text,
                                             "enable 1000 1", "enable 1001 1", "cam CamFinish"}),
                ElementsAreArray(expected));
    // The bar stays where the burn left it.
    EXPECT_EQ(host_->ProgressPos(MainWindow(), ui::IDC_PROGRESS), 2500);
    EXPECT_FALSE(dialog_->Ended());
}

// Code 18 selects the streaming text; every other listed code, including 0, gets the generic
// failure text.
INSTANTIATE_TEST_SUITE_P(
    Codes, UpgradeFailureTest,
    ::testing::Values(
        FailureCase{"Verify", ui::Language::kEnglish, 13, "Upgrade unsuccessful"},
        FailureCase{"NoCode", ui::Language::kEnglish, 0, "Upgrade unsuccessful"},
        // An image longer than the camera's flash, refused before anything was written.
        FailureCase{"ImageTooLarge", ui::Language::kEnglish, 19, "Upgrade unsuccessful"},
        FailureCase{"Streaming", ui::Language::kEnglish, 18, "In open flow, cannot be upgraded"},
        FailureCase{"VerifyChinese", ui::Language::kChinese, 13, "升级失败！"},
        FailureCase{"StreamingChinese", ui::Language::kChinese, 18, "开图中，不能升级！"}),
    [](const auto& info) { return std::string(info.param.name); });

// A refused burn leaves the dialog usable: the second click burns again, succeeds, and the finish
// call is the last library call.
TEST_F(DialogTest, RefusedWhileStreamingThenSucceedsOnceTheVideoIsClosed) {
    Fake().cameras[0].burns.push_back({1, 18, {}, nullptr});
    Open();
    ClickAndWait(ui::IDC_UPDATE);
    EXPECT_EQ(host_->ControlText(MainWindow(), ui::IDC_STATUS), "In open flow, cannot be upgraded");
    ClickAndWait(ui::IDC_UPDATE);
    EXPECT_EQ(host_->ControlText(MainWindow(), ui::IDC_STATUS), "Update successed");
    EXPECT_EQ(Fake().burnCalls.size(), 2u);
    EXPECT_EQ(Fake().calls.back(), "CamFinishUpgrade");
}

struct FlashTypeCase {
    const char* name;
    // The value the fake's CamGetFlashType reports.
    int32_t reported;
    // Makes that call fail, leaving `reported` unused.
    bool fails;
    // The flash type the burn must receive.
    int32_t burned;
};

void PrintTo(const FlashTypeCase& c, std::ostream* os) {
    *os << c.name;
}

class FlashTypeTest : public DialogTest, public ::testing::WithParamInterface<FlashTypeCase> {};

// 0 or a failed read is burned as 1; any other reported value is passed through. Full verification
// is requested in every case.
TEST_P(FlashTypeTest, ZeroOrUnknownIsBurnedAsOne) {
    Fake().cameras[0].flashType = GetParam().reported;
    Fake().cameras[0].flashTypeFails = GetParam().fails;
    Open();
    ClickAndWait(ui::IDC_UPDATE);
    ASSERT_EQ(Fake().burnCalls.size(), 1u);
    EXPECT_EQ(Fake().burnCalls[0].flashType, GetParam().burned);
    EXPECT_EQ(Fake().burnCalls[0].fullVerify, 1);
}

INSTANTIATE_TEST_SUITE_P(Types, FlashTypeTest,
                         ::testing::Values(FlashTypeCase{"Zero", 0, false, 1},
                                           FlashTypeCase{"NotReported", 9, true, 1},
                                           FlashTypeCase{"Known", 7, false, 7}),
                         [](const auto& info) { return std::string(info.param.name); });

// ProgressPosition multiplies the fraction by 10000 in float, truncates toward zero and clamps to
// 0..10000, with NaN giving 0. For example, 0.7f is a little below 0.7 in double, but its float
// product rounds to 7000 exactly, so 7000 results.
TEST(ProgressPositionTest, ScalesInSinglePrecisionAndTruncates) {
    struct Case {
        float fraction;
        int position;
    } cases[] = {
        {0.0f, 0},
        {0.5f, 5000},
        {1.0f, 10000},
        {0.33333334f, 3333},  // 3333.3334: the fraction is cut off
        {0.99995f, 9999},     // 9999.5 would round up
        {0.00015f, 1},        // 1.5
        {0.7f, 7000},         // 6999.9999 in double precision, 7000 in single
        {1.5f, 10000},        // never past the bar's end
        {-0.25f, 0},
        {std::numeric_limits<float>::quiet_NaN(), 0},
        {std::numeric_limits<float>::infinity(), 10000},
    };
    // The streamed fraction makes a failing case identifiable in the output.
    for (const Case& c : cases)
        EXPECT_EQ(quillon::ProgressPosition(c.fraction), c.position) << "fraction " << c.fraction;
}

// The first pos 0 comes from the reset before the burn; then each reported fraction gives one
// position, so 0.0f adds the second 0.
TEST_F(DialogTest, ProgressFromTheBurnMovesTheBar) {
    Fake().cameras[0].burns.push_back({0, 0, {0.0f, 0.33333334f, 0.5f, 0.99995f, 1.0f}, nullptr});
    Open();
    host_->ClearRequests();
    ClickAndWait(ui::IDC_UPDATE);
    EXPECT_THAT(host_->RequestsStartingWith({"pos"}),
                ElementsAre("pos 1003 0", "pos 1003 0", "pos 1003 3333", "pos 1003 5000",
                            "pos 1003 9999", "pos 1003 10000"));
}

// The burn's fourth field is a hook the fake runs during the burn; here it posts two clicks and a
// close to the user-interface thread. The host records each click as ignored, and the window stays
// open until the burn has finished.
TEST_F(DialogTest, WhileTheUpgradeRunsButtonsIgnoreClicksAndTheWindowStaysOpen) {
    Open(ui::Language::kChinese);
    // References taken up front so the hook's lambdas use them rather than the fixture's members.
    HeadlessHost& host = *host_;
    quillon::CQuillonDlg& dialog = *dialog_;
    const ui::WindowId window = MainWindow();
    bool stillOpen = false;
    Fake().cameras[0].burns.push_back({0, 0, {0.5f}, [&] {
                                           host.SendToUiThread([&] {
                                               host.Click(window, ui::IDC_UPDATE);
                                               host.Click(window, ui::IDC_VERSION);
                                               host.Close(window);
                                               stillOpen = !dialog.Ended();
                                           });
                                       }});
    ClickAndWait(ui::IDC_UPDATE);
    EXPECT_TRUE(stillOpen);
    EXPECT_THAT(host.RequestsStartingWith({"click"}),
                ElementsAre("click 1000", "click 1000 ignored", "click 1001 ignored"));
    EXPECT_EQ(Fake().burnCalls.size(), 1u);

    // Once it has finished the window closes.
    host.Close(window);
    EXPECT_TRUE(dialog.Ended());
}

// If the burn thread cannot start, no control is touched and no burn happens. UpgradeRunning stays
// false, so closing still works.
TEST_F(DialogTest, WhenNoThreadCanStartNothingHappens) {
    Open();
    host_->SetThreadStartFails(true);
    host_->ClearRequests();
    ClickAndWait(ui::IDC_UPDATE);
    EXPECT_THAT(host_->RequestsStartingWith({"enable", "text", "pos", "range", "cam CamBurn"}),
                IsEmpty());
    EXPECT_FALSE(dialog_->UpgradeRunning());
    host_->Close(MainWindow());
    EXPECT_TRUE(dialog_->Ended());
}

// --- the version command ---

struct VersionCase {
    const char* name;
    // What the fake writes into the dialog's buffer.
    std::string version;
    bool fails;
    // The text expected in the box.
    std::string shown;
};

void PrintTo(const VersionCase& c, std::ostream* os) {
    *os << c.name;
}

class VersionTest : public DialogTest, public ::testing::WithParamInterface<VersionCase> {};

// The version is read into a 64-byte buffer and shown unchanged in a box captioned with the
// program name. Its flags suffix 0x30 differs from the 0x40 of the error boxes. Showing it does
// not end the dialog.
TEST_P(VersionTest, ShowsTheRawVersionCaptionedWithTheProgramName) {
    Fake().cameras[0].version = GetParam().version;
    Fake().cameras[0].versionFails = GetParam().fails;
    // Set on the host before Open, so the caption comes from the host's name, not a fixed
    // "Quillon".
    Host(ui::Language::kChinese).SetAppName("quillon-factory");
    Open(ui::Language::kChinese);
    host_->ClearRequests();
    ClickAndWait(ui::IDC_VERSION);
    EXPECT_THAT(host_->RequestsStartingWith({"msgbox", "end", "cam CamGetFirmwareVersion"}),
                ElementsAre("cam CamGetFirmwareVersion(64,1)",
                            "msgbox [quillon-factory] " + GetParam().shown + " (0x30)"));
    EXPECT_FALSE(dialog_->Ended());
}

// An unreadable version shows an empty box; 70 characters are cut to the 64 that fit the buffer;
// an invalid byte becomes '?'. The literal is split after \xff because a hex escape would
// otherwise swallow the following '1'.
INSTANTIATE_TEST_SUITE_P(
    Versions, VersionTest,
    ::testing::Values(VersionCase{"Readable", "2411ADEMO------QUILLON---2411281030", false,
                                  "2411ADEMO------QUILLON---2411281030"},
                      VersionCase{"Unreadable", "ignored", true, ""},
                      // A text that fills the buffer has no terminator: it ends with the buffer.
                      VersionCase{"FillsTheBuffer", std::string(70, 'v'), false,
                                  std::string(64, 'v')},
                      // Bytes that are no text in the process's encoding are replaced.
                      VersionCase{"NotUtf8",
                                  "V\xff"
                                  "1",
                                  false, "V?1"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- window handlers ---

TEST_F(DialogTest, EnterAndEscapeDoNothing) {
    Open();
    host_->ClearRequests();
    // Only the key requests may be recorded: no click and no end follow.
    host_->KeyDown(MainWindow(), ui::VK_RETURN);
    host_->KeyDown(MainWindow(), ui::VK_ESCAPE);
    host_->PumpUntilIdle();
    // Without the filter Enter would press UPDATE and Escape would cancel.
    EXPECT_THAT(host_->Requests(), ElementsAre("key 13", "key 27"));
    EXPECT_FALSE(dialog_->Ended());
}

TEST_F(DialogTest, TheAboutItemOpensTheAboutBoxModally) {
    Open();
    // Queues a Return for the modal About box, which ends it with 1.
    host_->Script(
        [](HeadlessHost& host, ui::WindowId window) { host.KeyDown(window, ui::VK_RETURN); });
    host_->ClearRequests();
    host_->SysCommand(MainWindow(), ui::IDM_ABOUTBOX | 0x3);  // low bits are the system's
    // The recorded 0x13 shows IDM_ABOUTBOX is 0x10, the same id as the menu item; the box still
    // opens, so the dialog's test ignores the added low bits.
    EXPECT_THAT(host_->Requests(), ElementsAre("syscommand 0x13", "create 100", "show 100 1",
                                               "modal 100", "key 13", "end 100 1", "destroy 100"));
}

TEST_F(DialogTest, OtherSystemCommandsGoToTheFramework) {
    Open();
    // SC_CLOSE reaches the framework, which ends the dialog, and no About box window exists.
    host_->SysCommand(MainWindow(), ui::SC_CLOSE);
    EXPECT_TRUE(dialog_->Ended());
    EXPECT_EQ(host_->WindowOf(ui::IDD_ABOUTBOX), ui::kNoWindow);
}

// The status control gets black text on an opaque green background. The green brush is the same
// pointer on every call, not one per call.
TEST_F(DialogTest, StatusTextIsBlackOnGreenWithOneBrush) {
    Open();
    ui::DeviceContext first, second, other;
    const ui::Brush* brush = host_->CtlColor(MainWindow(), first, ui::IDC_STATUS);
    ASSERT_NE(brush, nullptr);
    EXPECT_EQ(brush->Colour(), (ui::Rgb{0, 255, 0}));
    EXPECT_EQ(first.textColour, (ui::Rgb{0, 0, 0}));
    EXPECT_EQ(first.backgroundColour, (ui::Rgb{0, 255, 0}));
    EXPECT_EQ(first.backgroundMode, ui::BkMode::kOpaque);
    EXPECT_EQ(host_->CtlColor(MainWindow(), second, ui::IDC_STATUS), brush);

    // Other controls get no brush, and their device context fields stay unset.
    EXPECT_EQ(host_->CtlColor(MainWindow(), other, ui::IDC_UPDATE), nullptr);
    EXPECT_FALSE(other.textColour || other.backgroundColour || other.backgroundMode);
}

// Paint context that reports a chosen iconic state and client size, a fixed 32×32 icon, and
// records each erase and draw.
class RecordingPaint : public ui::PaintContext {
  public:
    RecordingPaint(bool iconic, ui::Size client) : iconic_(iconic), client_(client) {}
    bool IsIconic() const override { return iconic_; }
    ui::Size ClientSize() const override { return client_; }
    ui::Size IconSize() const override { return {32, 32}; }
    void EraseIconBackground() override { calls.push_back("erase"); }
    void DrawIcon(int x, int y, int iconId) override {
        calls.push_back("icon " + std::to_string(iconId) + " at " + std::to_string(x) + "," +
                        std::to_string(y));
    }
    std::vector<std::string> calls;

  private:
    bool iconic_;
    ui::Size client_;
};

// When iconic, the icon goes at ((client − 32 + 1) / 2) on each axis with integer division. For
// example, 161 gives 130 / 2 = 65, and 0 gives −31 / 2 = −15, truncated toward zero. When not
// iconic nothing is drawn, and the drag icon is IDR_MAINFRAME.
TEST_F(DialogTest, MinimisedPaintCentresTheIcon) {
    struct Case {
        bool iconic;
        ui::Size client;
        std::vector<std::string> calls;
    } cases[] = {
        {true, {160, 100}, {"erase", "icon 128 at 64,34"}},
        {true, {161, 101}, {"erase", "icon 128 at 65,35"}},
        // Smaller than the icon: the halves truncate toward zero.
        {true, {10, 0}, {"erase", "icon 128 at -10,-15"}},
        {false, {160, 100}, {}},
    };
    Open();
    for (const Case& c : cases) {
        RecordingPaint paint(c.iconic, c.client);
        dialog_->DispatchPaint(paint);
        EXPECT_EQ(paint.calls, c.calls);
    }
    EXPECT_EQ(dialog_->DispatchQueryDragIcon(), ui::IDR_MAINFRAME);
}

}  // namespace
}  // namespace quillon_test
