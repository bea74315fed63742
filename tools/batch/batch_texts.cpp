/*
 * Maps each Text to the string shown in English or Chinese. TextFor first asks SharedStringId
 * whether the text is one of those the dialog's resource table holds; if it is, the string comes
 * from ui::ResourceSet for that language. Otherwise Own supplies a pair of literals kept in this
 * file, and the language picks one of the two. A Text that neither switch lists comes out as an
 * empty string.
 */
#include "tools/batch/batch_texts.h"

#include "ui/resources.h"

namespace quillon::batch {
namespace {

// One text in both languages, as static literals; TextFor copies the one it picks into a
// std::string.
struct Pair {
    const char* english;
    const char* chinese;
};

// The exit statuses listed here must stay in step with the kExit constants in camera_record.h.
constexpr char kUsageEnglish[] = R"(Usage:
  quillon-batch list [--json] [--package FILE]
  quillon-batch upgrade [--package FILE] [--jobs N] [--json] [--log FILE]
  quillon-batch --help | -V | --version

list     every video-capture camera: node, USB vendor and product, port, name,
         chip ID and class, flash type, firmware identifier, version, the
         package entry that fits it or why none does; cameras the library
         left out, with the reason.
upgrade  upgrades every camera a package entry fits, one process a camera,
         at most N at a time (default: all).
         --package FILE  a package file instead of the one quillon-batch carries
         --json          one JSON record a camera on standard output
         --log FILE      appends the same records to FILE, one a line

Exit status: 0 every matching camera upgraded; 1 some matching camera was not
upgraded; 2 bad command line; 3 no matching camera; 4 bad package; 5 every
matching camera listed was upgraded but the library left cameras out (in use,
cannot be opened); 6 the log cannot be written or a worker cannot be started.
)";

// Must say the same as kUsageEnglish; the two are kept in step by hand.
constexpr char kUsageChinese[] = R"(用法:
  quillon-batch list [--json] [--package 文件]
  quillon-batch upgrade [--package 文件] [--jobs N] [--json] [--log 文件]
  quillon-batch --help | -V | --version

list     列出所有视频采集设备：节点、USB 厂商与产品、端口、名称、芯片 ID 与类别、
         闪存类型、固件标识、版本、匹配的固件包条目或不匹配的原因；以及被跳过的设备和原因。
upgrade  升级所有与固件包匹配的摄像头，每个摄像头一个进程，最多同时 N 个（默认：全部）。
         --package 文件  使用该固件包文件，而不是内置的固件包
         --json          每个摄像头在标准输出上输出一条 JSON 记录
         --log 文件      把同样的记录追加到文件，每行一条

退出状态：0 所有匹配的摄像头均已升级；1 有匹配的摄像头未能升级；2 命令行错误；
3 没有匹配的摄像头；4 固件包损坏；5 列出的匹配摄像头均已升级，但有摄像头被跳过（被占用、无法打开）；
6 无法写入日志或无法启动子进程。
)";

// The texts the shared table does not hold. The shared ones fall through to the default here, but
// TextFor never asks Own for them, because SharedStringId answers first.
Pair Own(Text text) {
    switch (text) {
        case Text::kUsage:
            return {kUsageEnglish, kUsageChinese};
        case Text::kGone:
            return {"Camera no longer found", "找不到该摄像头"};
        case Text::kUnplugged:
            return {"The camera was unplugged during the upgrade", "升级过程中摄像头被拔出"};
        case Text::kLeftOut:
            return {"Left out", "已跳过"};
        case Text::kNotStarted:
            return {"Not started", "未开始"};
        case Text::kWorkerDied:
            return {"The upgrade process ended abnormally", "升级进程异常结束"};
        case Text::kSkipped:
            return {"No package entry fits", "没有匹配的固件"};
        case Text::kNoMatchingCamera:
            return {"No matching camera", "没有匹配的摄像头"};
        case Text::kBadPackage:
            return {"Bad firmware package", "固件包损坏"};
        case Text::kCannotWriteLog:
            return {"Cannot write the log", "无法写入日志"};
        case Text::kTableDevice:
            return {"Device", "设备"};
        case Text::kTableName:
            return {"Name", "名称"};
        case Text::kTableBefore:
            return {"Before", "升级前"};
        case Text::kTableAfter:
            return {"After", "升级后"};
        case Text::kTableResult:
            return {"Result", "结果"};
        case Text::kTableSeconds:
            return {"Seconds", "秒"};
        case Text::kStarted:
            return {"upgrading", "升级中"};
        case Text::kUnknown:
            return {"unknown", "未知"};
        // A Text missing from both switches ends up here and shows as an empty string.
        default:
            return {"", ""};
    }
}

// The texts the dialog shows too.
int SharedStringId(Text text) {
    switch (text) {
        case Text::kUpgraded:
            return ui::IDS_UPDATE_OK;
        case Text::kStreaming:
            return ui::IDS_STREAMING;
        case Text::kFailed:
            return ui::IDS_UPDATE_FAILED;
        case Text::kNoMatch:
            return ui::IDS_NO_MATCH;
        case Text::kBlankSeveral:
            return ui::IDS_BLANK_SEVERAL_IMAGES;
        case Text::kNoDevice:
            return ui::IDS_NO_DEVICE;
        case Text::kFinishing:
            return ui::IDS_UPGRADE_FINISHING;
        default:
            return 0;
    }
}

}  // namespace

std::string TextFor(ui::Language language, Text text) {
    if (const int id = SharedStringId(text); id != 0)
        return ui::ResourceSet::ForLanguage(language).String(id);
    const Pair pair = Own(text);
    // Every language other than kChinese gets the English text.
    return language == ui::Language::kChinese ? pair.chinese : pair.english;
}

}  // namespace quillon::batch
