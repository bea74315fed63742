/*
 * Converts a CameraRecord to and from JSON and reduces a run's records to the process exit status.
 * RecordToJson and RecordFromJson use the same key names, so a record one process writes can be
 * read back by another. JsonText renders any JSON value with invalid UTF-8 replaced rather than
 * thrown on.
 */
#include "tools/batch/camera_record.h"

#include <algorithm>
#include <cstring>

namespace quillon::batch {

std::string JsonText(const nlohmann::json& json, int indent) {
    return json.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
}

nlohmann::json RecordToJson(const CameraRecord& record) {
    return {{"device", record.device},
            {"name", record.name},
            {"version_before", record.versionBefore},
            {"version_after", record.versionAfter},
            {"result", record.result},
            {"error", record.error},
            {"message", record.message},
            {"seconds", record.seconds}};
}

CameraRecord RecordFromJson(const nlohmann::json& json) {
    CameraRecord r;
    r.device = json.at("device").get<std::string>();
    r.name = json.at("name").get<std::string>();
    r.versionBefore = json.at("version_before").get<std::string>();
    r.versionAfter = json.at("version_after").get<std::string>();
    r.result = json.at("result").get<std::string>();
    r.error = json.at("error").get<int>();
    r.message = json.at("message").get<std::string>();
    // Only "seconds" is optional and defaults to 0; each other missing field throws.
    r.seconds = json.value("seconds", 0.0);
    return r;
}

bool WasAttempted(const CameraRecord& record) {
    // Skipped and left-out cameras were never set out to be upgraded.
    return record.result != result::kSkipped && record.result != result::kLeftOut;
}

// The order of checks sets the priority. Any attempted camera that was not upgraded gives 1, even
// when some camera was left out. Otherwise a left-out camera gives 5, and then the absence of any
// upgrade gives 3, which is also what an empty span gives. For example, {upgraded, left-out} gives
// 5 and {skipped} gives 3.
int ExitStatus(std::span<const CameraRecord> records) {
    auto any = [&](auto pred) { return std::any_of(records.begin(), records.end(), pred); };
    const bool failed =
        any([](const CameraRecord& r) { return WasAttempted(r) && r.result != result::kUpgraded; });
    if (failed) return kExitSomeFailed;
    if (any([](const CameraRecord& r) { return r.result == result::kLeftOut; }))
        return kExitLeftOut;
    if (!any([](const CameraRecord& r) { return r.result == result::kUpgraded; }))
        return kExitNoMatchingCamera;
    return kExitUpgraded;
}

}  // namespace quillon::batch
