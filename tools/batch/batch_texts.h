// The texts quillon-batch shows, in English and Chinese. Texts the dialog
// also shows (streaming, no match, ...) come from the ui string table, so that
// a line operator reads the same words as in quillon.
#pragma once

#include <string>

#include "ui/language.h"

namespace quillon::batch {

enum class Text {
    kUsage,
    kUpgraded,
    kStreaming,
    kFailed,
    kNoMatch,
    kBlankSeveral,
    kGone,
    kUnplugged,
    kNoDevice,
    kLeftOut,
    kNotStarted,
    kWorkerDied,
    kSkipped,
    kNoMatchingCamera,
    kBadPackage,
    kCannotWriteLog,
    kTableDevice,
    kTableName,
    kTableBefore,
    kTableAfter,
    kTableResult,
    kTableSeconds,
    kStarted,
    kFinishing,
    kUnknown,
};

[[nodiscard]] std::string TextFor(ui::Language language, Text text);

}  // namespace quillon::batch
