/*
 * Builds the dialog templates and string tables in English or Chinese and keeps them in a
 * ResourceSet keyed by id. ForLanguage picks the main dialog and strings for the language and
 * builds the About box for either; hosts then read them through Dialog and String. SetString,
 * RemoveString and SetDialog replace or drop single entries afterwards, and looking up an id that
 * is not there gives null or an empty string rather than failing.
 */
#include "ui/resources.h"

#include <utility>

namespace ui {
namespace {

// The visible style makes Create show the main dialog without a separate show call; the About box
// lacks it.
constexpr uint32_t kMainDialogStyle =
    kStylePopup | kStyleVisible | kStyleCaption | kStyleSysMenu | kStyleAppWindow;
constexpr uint32_t kAboutStyle = kStyleModalFrame | kStyleCaption | kStyleSysMenu;
constexpr uint32_t kCommandButton = kStyleDefaultButton | kStyleTabStop;
constexpr uint32_t kStatusText = kStyleCenter | kStyleCenterVertical;

// The English layout has no IDC_VERSION button, so GetDlgItem(IDC_VERSION) is null when the
// English set is in use.
DialogTemplate MainDialogEnglish() {
    return {IDD_QUILLON_DIALOG,
            280,
            139,
            "Quillon v1.04",
            kMainDialogStyle,
            "MS Shell Dlg",
            9,
            {
                {IDC_UPDATE, ControlType::kPushButton, "UPDATE", 105, 100, 68, 32, kCommandButton},
                {IDC_STATUS, ControlType::kStaticText, "Upgrade FW", 78, 35, 123, 16, kStatusText},
                {IDC_PROGRESS, ControlType::kProgressBar, "", 7, 71, 266, 14, kStyleBorder},
            }};
}

// The Chinese layout adds the IDC_VERSION button beside UPDATE and places the buttons and status
// text differently; the progress bar stays where the English layout puts it.
DialogTemplate MainDialogChinese() {
    return {
        IDD_QUILLON_DIALOG,
        280,
        139,
        "Quillon v1.04",
        kMainDialogStyle,
        "MS Shell Dlg",
        9,
        {
            {IDC_UPDATE, ControlType::kPushButton, "升级", 208, 107, 65, 25, kCommandButton},
            {IDC_VERSION, ControlType::kPushButton, "获得版本号", 117, 107, 65, 25, kCommandButton},
            {IDC_STATUS, ControlType::kStaticText, "可以升级固件", 68, 32, 143, 16, kStatusText},
            {IDC_PROGRESS, ControlType::kProgressBar, "", 7, 71, 266, 14, kStyleBorder},
        }};
}

DialogTemplate AboutBox(Language language) {
    const bool zh = language == Language::kChinese;
    return {
        IDD_ABOUTBOX,
        170,
        62,
        zh ? "关于 Quillon" : "About Quillon",
        kAboutStyle,
        "MS Shell Dlg",
        9,
        {
            {IDC_STATIC, ControlType::kStaticIcon, "", 14, 14, 20, 20, kStyleNone, IDR_MAINFRAME},
            {IDC_STATIC, ControlType::kStaticText, zh ? "版本 1.01" : "Version 1.01", 42, 14, 114,
             8, kStyleNone},
            {IDC_STATIC, ControlType::kStaticText,
             zh ? "版权所有 (C) 2026" : std::string(kCopyrightText), 42, 26, 114, 8, kStyleNone},
            {IDOK, ControlType::kPushButton, zh ? "确定" : "OK", 113, 41, 50, 14,
             kStyleDefaultButton | kStyleGroup},
        }};
}

// Stored as IDS_USAGE; the raw string keeps its line breaks and column alignment exactly as they
// are printed.
constexpr char kUsageEnglish[] = R"(Usage: quillon [-h] [--help] [-V | --version]

Upgrades the firmware of the attached camera that the firmware package quillon
carries has an image for.

  (no option)    the dialog: a window, or on the console type a button's
                 number, a for About, q to close
  -h, /h         upgrades at once, without the dialog; exit status 1 after a
                 successful upgrade, 0 otherwise
  --help         shows this text
  -V, --version  shows the version
Every other word is ignored.

Environment:
  QUILLON_SIMULATOR=DIR  simulated cameras, described by DIR/cameras.json
  QUILLON_DEVICE=PATH    only this camera (its device path or /dev/videoN)
  QUILLON_UI=console|qt  the front end (default: the window when there is a
                         display)
  LANG=zh_CN.UTF-8       Chinese texts
)";

constexpr char kUsageChinese[] = R"(用法: quillon [-h] [--help] [-V | --version]

为连接的摄像头升级固件：quillon 内置的固件包中须有与该摄像头匹配的固件。

  （无参数）     打开对话框：窗口；在终端中输入按钮的编号，a 显示“关于”，q 关闭
  -h, /h         不显示对话框，立即升级；升级成功时退出状态为 1，否则为 0
  --help         显示本说明
  -V, --version  显示版本号
其他参数均被忽略。

环境变量:
  QUILLON_SIMULATOR=目录  使用 目录/cameras.json 描述的模拟摄像头
  QUILLON_DEVICE=路径     只使用该摄像头（设备路径或 /dev/videoN）
  QUILLON_UI=console|qt   界面（默认：有显示器时使用窗口）
  LANG=zh_CN.UTF-8        中文界面
)";

// Each entry is keyed by its IDS id; any id left out here reads back as an empty string through
// String.
std::map<int, std::string> StringsEnglish() {
    return {
        {IDS_ABOUTBOX, "About Quillon(&A)..."},
        {IDS_UPDATING, "Updating......"},
        {IDS_NO_DEVICE, "No video device!"},
        {IDS_LOAD_FW_FAILED, "Failed to load fw resorce"},
        {IDS_ALLOC_FAILED, "Failed to allocate memory"},
        {IDS_UPDATE_OK, "Update successed"},
        {IDS_UPDATE_FAILED, "Upgrade unsuccessful"},
        {IDS_NO_MATCH, "Firmware and device do not match!"},
        {IDS_STREAMING, "In open flow, cannot be upgraded"},
        {IDS_REASONS, "Why:"},
        {IDS_UPGRADE_FINISHING,
         "The upgrade is finishing and must not be interrupted; quillon ends when it is done."},
        {IDS_BLANK_SEVERAL_IMAGES,
         "The camera holds no firmware and the package has several for its chip; nothing was "
         "written."},
        {IDS_USAGE, kUsageEnglish},
    };
}

std::map<int, std::string> StringsChinese() {
    return {
        {IDS_ABOUTBOX, "关于 Quillon(&A)..."},
        {IDS_UPDATING, "更新中......"},
        {IDS_NO_DEVICE, "没有找到摄像头设备！"},
        {IDS_LOAD_FW_FAILED, "加载固件资源失败！"},
        {IDS_ALLOC_FAILED, "分配内存失败！"},
        {IDS_UPDATE_OK, "升级成功"},
        {IDS_UPDATE_FAILED, "升级失败！"},
        {IDS_NO_MATCH, "固件和设备不匹配!"},
        {IDS_STREAMING, "开图中，不能升级！"},
        {IDS_REASONS, "原因："},
        {IDS_UPGRADE_FINISHING, "升级正在完成，不能中断；完成后 quillon 将退出。"},
        {IDS_BLANK_SEVERAL_IMAGES,
         "摄像头中没有固件，固件包中有多个适用于该芯片的固件，未写入任何内容！"},
        {IDS_USAGE, kUsageChinese},
    };
}

}  // namespace

// Linear search returning the first match, so with duplicate ids such as IDC_STATIC later controls
// can never be found this way; null when no control has the id.
const ControlTemplate* DialogTemplate::Control(int controlId) const {
    for (const ControlTemplate& c : controls)
        if (c.id == controlId) return &c;
    return nullptr;
}

// The language picks the main dialog and the string table, while AboutBox takes the language
// itself; both templates go through SetDialog, keyed by their own ids.
ResourceSet ResourceSet::ForLanguage(Language language) {
    ResourceSet set;
    set.language_ = language;
    const bool zh = language == Language::kChinese;
    set.SetDialog(zh ? MainDialogChinese() : MainDialogEnglish());
    set.SetDialog(AboutBox(language));
    set.strings_ = zh ? StringsChinese() : StringsEnglish();
    return set;
}

const DialogTemplate* ResourceSet::Dialog(int id) const {
    const auto it = dialogs_.find(id);
    return it == dialogs_.end() ? nullptr : &it->second;
}

// Returns a copy; an unknown id or one taken out by RemoveString gives an empty string.
std::string ResourceSet::String(int id) const {
    const auto it = strings_.find(id);
    return it == strings_.end() ? std::string() : it->second;
}

void ResourceSet::SetString(int id, std::string text) {
    strings_[id] = std::move(text);
}

void ResourceSet::RemoveString(int id) {
    strings_.erase(id);
}

// A template whose id is already present replaces the old one, so a set built by ForLanguage can
// have single dialogs swapped afterwards.
void ResourceSet::SetDialog(DialogTemplate dialog) {
    const int id = dialog.id;
    dialogs_.insert_or_assign(id, std::move(dialog));
}

}  // namespace ui
