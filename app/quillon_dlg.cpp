#include "app/quillon_dlg.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "app/about_dlg.h"
#include "app/matching.h"
#include "camlib/camlib.h"
#include "platform/text.h"
#include "ui/resources.h"
#include "ui/signal_hold.h"

namespace quillon {
namespace {

constexpr ui::Rgb kBlack{0, 0, 0};
constexpr ui::Rgb kGreen{0, 255, 0};
constexpr char kMessageCaption[] = "Quillon";
constexpr size_t kVersionBufferSize = 64;

}  // namespace

std::string LibraryReasons() {
    std::vector<char> buffer(kReasonsBufferSize);
    (void)CamGetDiagnostics(buffer.data(), static_cast<int32_t>(buffer.size()));
    buffer.back() = '\0';
    return buffer.data();
}

int ProgressPosition(float fraction) {
    const float scaled = fraction * static_cast<float>(kProgressRange);
    // A fraction outside 0..1 (or not a number) would make the conversion
    // undefined; the bar clamps to its range anyway.
    if (!(scaled > 0.0f)) return 0;
    if (scaled >= static_cast<float>(kProgressRange)) return kProgressRange;
    return static_cast<int>(scaled);
}

CQuillonDlg::CQuillonDlg(ui::Host& host, platform::HMODULE packageModule)
    : ui::Dialog(host, ui::IDD_QUILLON_DIALOG),
      m_hIcon(ui::IDR_MAINFRAME),
      m_packageModule(packageModule),
      m_statusBrush(std::make_unique<ui::Brush>(kGreen)) {}

CQuillonDlg::~CQuillonDlg() {
    DestroyWindow();
}

// --- start ---

bool CQuillonDlg::OnInitDialog() {
    ui::Dialog::OnInitDialog();

    if (HasSystemMenu()) {
        const std::string about = LoadString(ui::IDS_ABOUTBOX);
        if (!about.empty()) {
            AppendSystemMenuSeparator();
            AppendSystemMenuItem(ui::IDM_ABOUTBOX, about);
        }
    }
    SetIcon(m_hIcon, true);
    SetIcon(m_hIcon, false);

    if (const int message = LoadPackageResource(m_package, m_packageModule); message != 0) {
        ShowMessageAndEnd(message);
        return false;
    }
    if (CamInitialize(nullptr) != 0) {
        ShowMessageAndEnd(ui::IDS_NO_DEVICE);
        return false;
    }
    return MatchDevice();
}

bool CQuillonDlg::MatchDevice() {
    std::array<DeviceInfo, kMaxDeviceInfos> infos{};
    int32_t count = 0;
    // Without a list there is no camera to look at.
    if (CamEnumDevices(infos.data(), &count, kMaxDeviceInfos) != 0) {
        ShowMessageAndEnd(ui::IDS_NO_DEVICE);
        return false;
    }
    // A camera without firmware is served only when no camera holds a
    // firmware of the package: the first such camera whose chip has entries.
    std::optional<BlankCamera> blank;
    for (int32_t i = 0; i < count; ++i) {
        int32_t chipClass = -1;
        uint8_t chipId = 0;
        if (CamGetChipId(i, &chipClass, &chipId) != 0) {
            ShowMessageAndEnd(ui::IDS_NO_DEVICE);
            return false;
        }
        uint8_t firmwareId[4] = {};
        if (CamGetFirmwareId(i, firmwareId, sizeof firmwareId) != 0) {
            ShowMessageAndEnd(ui::IDS_NO_DEVICE);
            return false;
        }
        const CameraMatch match = MatchCamera(m_package.entries, chipId, firmwareId);
        if (match.kind == CameraMatch::Kind::kExact) {
            (void)CamSelectDevice(i);
            m_entryIndex = match.entryIndex;
            return true;
        }
        if (!blank && match.kind != CameraMatch::Kind::kNone) blank = BlankCamera{i, chipId};
    }
    if (blank) return MatchBlankCamera(*blank);
    ShowMessageAndEnd(ui::IDS_NO_MATCH);
    return false;
}

bool CQuillonDlg::MatchBlankCamera(const BlankCamera& camera) {
    // Without a firmware identifier only the chip key tells the images apart:
    // with several for this chip, any choice could brick the camera anew.
    const std::vector<size_t> candidates = EntriesForChip(m_package.entries, camera.chipId);
    if (candidates.size() != 1) {
        ShowMessageAndEnd(ui::IDS_BLANK_SEVERAL_IMAGES);
        return false;
    }
    (void)CamSelectDevice(camera.index);
    m_entryIndex = static_cast<int>(candidates.front());
    return true;
}

void CQuillonDlg::ShowMessageAndEnd(int stringId) {
    // When no camera (or no fitting one) was found, the library's reasons
    // (a camera another program holds, a node the user may not open, a broken
    // scenario) tell the user what to do about it.
    std::string reasons;
    if (stringId == ui::IDS_NO_DEVICE || stringId == ui::IDS_NO_MATCH) reasons = LibraryReasons();
    MessageBoxWithDetails(LoadString(stringId), reasons, kMessageCaption,
                          ui::MB_OK | ui::MB_ICONINFORMATION);
    EndDialog(-1);
}

// --- commands ---

void CQuillonDlg::OnCommand(int controlId) {
    switch (controlId) {
        case ui::IDC_UPDATE:
            OnUpgradeCommand();
            break;
        case ui::IDC_VERSION:
            OnVersionCommand();
            break;
        default:
            ui::Dialog::OnCommand(controlId);
    }
}

void CQuillonDlg::OnUpgradeCommand() {
    if (!MatchDevice()) return;
    // Set before the thread exists, so that no close slips in before it starts.
    m_upgradeRunning = true;
    if (!ui::BeginThread(GetHost(), &CQuillonDlg::UpgradeThread, this)) m_upgradeRunning = false;
}

void CQuillonDlg::UpgradeThread(void* dialog) {
    static_cast<CQuillonDlg*>(dialog)->Upgrade();
}

void CQuillonDlg::OnVersionCommand() {
    if (!MatchDevice()) return;
    char buffer[kVersionBufferSize];
    std::memset(buffer, 0, sizeof buffer);
    (void)CamGetFirmwareVersion(buffer, static_cast<int32_t>(sizeof buffer), 1);
    // The library writes text in the process's narrow encoding, not always
    // terminated when it fills the buffer.
    const std::string narrow(buffer, strnlen(buffer, sizeof buffer));
    const std::u16string wide = platform::WideFromNarrow(narrow);
    MessageBox(platform::NarrowFromWide(wide), GetHost().AppName(),
               ui::MB_OK | ui::MB_ICONEXCLAMATION);
}

int CQuillonDlg::Upgrade() {
    m_upgradeRunning = true;
    int result = 0;
    {
        // A signal to end the program waits from the upgrade's first step to
        // its finishing step and the result on screen: a camera left erased
        // or half programmed does not start.
        const ui::SignalHold hold;
        result = BurnMatchedEntry();
    }
    // The last touch of the dialog: from here on it may close.
    m_upgradeRunning = false;
    return result;
}

int CQuillonDlg::BurnMatchedEntry() {
    EnableCommandButtons(false);

    int32_t flashType = 0;
    (void)CamGetFlashType(&flashType, 1);
    if (flashType == 0) flashType = 1;

    if (ui::Control* bar = GetDlgItem(ui::IDC_PROGRESS)) {
        bar->SetRange(0, kProgressRange);
        bar->SetPos(0);
    }
    SetDlgItemText(ui::IDC_STATUS, LoadString(ui::IDS_UPDATING));

    const auto& entries = m_package.entries;
    const bool haveEntry = m_entryIndex >= 0 && static_cast<size_t>(m_entryIndex) < entries.size();
    const FwPackageEntry* entry = haveEntry ? &entries[static_cast<size_t>(m_entryIndex)] : nullptr;
    // The library takes a signed length; an image it cannot be told about
    // is a failed burn, not a truncated one.
    const bool burnable =
        entry != nullptr &&
        entry->length <= static_cast<uint32_t>(std::numeric_limits<int32_t>::max());
    const bool burned =
        burnable && CamBurnFirmware(entry->image, static_cast<int32_t>(entry->length),
                                    &CQuillonDlg::UpgradeProgress, this, flashType, 1) == 0;
    if (!burned) {
        int32_t error = 0;
        if (burnable) (void)CamGetLastError(&error);
        SetDlgItemText(ui::IDC_STATUS, LoadString(error == ERR_STREAMING ? ui::IDS_STREAMING
                                                                         : ui::IDS_UPDATE_FAILED));
        EnableCommandButtons(true);
        return 0;
    }
    SetDlgItemText(ui::IDC_STATUS, LoadString(ui::IDS_UPDATE_OK));
    (void)CamFinishUpgrade();
    EnableCommandButtons(true);
    return 1;
}

void CQuillonDlg::UpgradeProgress(void* dialog, float fraction) {
    auto* self = static_cast<CQuillonDlg*>(dialog);
    if (ui::Control* bar = self->GetDlgItem(ui::IDC_PROGRESS))
        bar->SetPos(ProgressPosition(fraction));
}

void CQuillonDlg::EnableCommandButtons(bool enable) {
    // The English dialog has no version button.
    for (const int id : {ui::IDC_UPDATE, ui::IDC_VERSION})
        if (ui::Control* button = GetDlgItem(id)) button->EnableWindow(enable);
}

// --- window handlers ---

bool CQuillonDlg::PreTranslateMessage(const ui::Message& message) {
    // Enter would press the default button and Escape would close the
    // dialog; neither is wanted here.
    if (message.type == ui::Message::Type::kKeyDown &&
        (message.key == ui::VK_RETURN || message.key == ui::VK_ESCAPE))
        return true;
    return ui::Dialog::PreTranslateMessage(message);
}

void CQuillonDlg::OnSysCommand(uint32_t command) {
    if ((command & 0xFFF0) == ui::IDM_ABOUTBOX) {
        CAboutDlg about(GetHost());
        about.DoModal();
        return;
    }
    ui::Dialog::OnSysCommand(command);
}

void CQuillonDlg::OnClose() {
    // The upgrade thread works on this dialog and the camera: the window
    // stays until it has finished.
    if (m_upgradeRunning) return;
    ui::Dialog::OnClose();
}

const ui::Brush* CQuillonDlg::OnCtlColor(ui::DeviceContext& dc, int controlId) {
    const ui::Brush* brush = ui::Dialog::OnCtlColor(dc, controlId);
    if (controlId != ui::IDC_STATUS) return brush;
    dc.SetTextColor(kBlack);
    dc.SetBkMode(ui::BkMode::kOpaque);
    dc.SetBkColor(kGreen);
    return m_statusBrush.get();
}

void CQuillonDlg::OnPaint(ui::PaintContext& paint) {
    if (!paint.IsIconic()) {
        ui::Dialog::OnPaint(paint);
        return;
    }
    paint.EraseIconBackground();
    const ui::Size icon = paint.IconSize();
    const ui::Size client = paint.ClientSize();
    const int x = (client.width - icon.width + 1) / 2;
    const int y = (client.height - icon.height + 1) / 2;
    paint.DrawIcon(x, y, m_hIcon);
}

int CQuillonDlg::OnQueryDragIcon() {
    return m_hIcon;
}

}  // namespace quillon
