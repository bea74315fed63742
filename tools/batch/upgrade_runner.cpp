/*
 * Runs `upgrade` across three kinds of process: this parent, a short-lived --scan child that takes
 * the survey, and one --worker child per matching camera. RunUpgrade first checks the package and
 * the log file, then gets the survey and makes a CameraProgress for each camera whose match is not
 * "none". Pool starts workers up to the jobs limit and polls their pipes, turning each
 * newline-ended JSON line into progress or a CameraRecord. Afterwards the records are sorted into
 * survey order, records for unattempted and left-out cameras are added, and everything is printed,
 * logged and turned into the exit status.
 */
#include "tools/batch/upgrade_runner.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "tools/batch/batch_texts.h"
#include "tools/batch/camera_survey.h"
#include "tools/batch/child_process.h"
#include "tools/batch/package_source.h"
#include "tools/batch/progress_display.h"
#include "ui/signal_hold.h"

namespace quillon::batch {
namespace {

using Clock = std::chrono::steady_clock;
// The poll timeout bounds how long the loop waits before it checks for a held signal and redraws.
constexpr int kPollMs = 100;
// The library's reasons that a camera which may be one to upgrade was left
// out: one the batch could not look at. Other reasons (a webcam without the
// vendor unit, no video devices at all) leave nothing to upgrade behind.
constexpr const char* kLeftOutMarkers[] = {
    "in use by another program", "cannot be opened", "permission denied",
    "does not answer",           "lacks controls",   "cannot read"};

// Substring test on the library's reason: a reason containing "permission denied" gives true, so
// that entry is recorded as left out rather than skipped.
bool CouldBeOurs(const std::string& reason) {
    for (const char* marker : kLeftOutMarkers)
        if (reason.find(marker) != std::string::npos) return true;
    return false;
}

// Running workers sit in workers_ in the same order as the pollfd array PollOnce builds, so one
// index serves both.
struct Worker {
    size_t camera = 0;  // index into the cameras being upgraded
    Child child;
    std::string pending;  // output not yet ended by a newline
    // Set once a record line is accepted; without it Finish writes a worker-died record.
    bool haveRecord = false;
    Clock::time_point started;
};

std::vector<std::string> PackageArgs(const Options& options) {
    if (!options.package) return {};
    return {"--package", *options.package};
}

// The survey runs in a child because the library keeps the cameras it lists until its process
// ends. It counts only with exit 0 and a JSON object holding both keys.
bool Survey(const Options& options, nlohmann::json& survey) {
    std::vector<std::string> args{"--scan"};
    const std::vector<std::string> package = PackageArgs(options);
    args.insert(args.end(), package.begin(), package.end());
    const Child child = StartSelf(args, {});
    if (child.pid < 0) return false;
    std::string text;
    const int status = ReadAll(child, text);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
    // With exceptions off, bad text yields a discarded value, which fails is_object.
    survey = nlohmann::json::parse(text, nullptr, false);
    return survey.is_object() && survey.contains("cameras") && survey.contains("left_out");
}

// Records for the cameras no worker is started for.
void UnattemptedRecords(const nlohmann::json& survey, std::vector<CameraRecord>& records,
                        ui::Language language) {
    // Cameras matched to no entry get a skipped record; "why" falls back to the localised skipped
    // text.
    for (const nlohmann::json& c : survey["cameras"]) {
        if (c.value("match", "none") != "none") continue;
        CameraRecord r;
        r.device = c.value("device", "");
        r.name = c.value("name", "");
        r.versionBefore = c.value("version", "");
        r.result = result::kSkipped;
        r.message = c.value("why", TextFor(language, Text::kSkipped));
        records.push_back(r);
    }
    // Left-out reasons name no device, so device and name read "unknown".
    for (const nlohmann::json& line : survey["left_out"]) {
        const std::string reason = line.get<std::string>();
        CameraRecord r;
        r.device = kUnknown;
        r.name = kUnknown;
        r.result = CouldBeOurs(reason) ? result::kLeftOut : result::kSkipped;
        r.message = reason;
        records.push_back(r);
    }
}

// A worker killed by signal 9 gives the died text plus " (signal 9)"; one that exits without a
// record gives its exit code instead.
std::string DescribeDeath(int status, ui::Language language) {
    std::string text = TextFor(language, Text::kWorkerDied);
    if (WIFSIGNALED(status)) text += " (signal " + std::to_string(WTERMSIG(status)) + ")";
    if (WIFEXITED(status)) text += " (exit " + std::to_string(WEXITSTATUS(status)) + ")";
    return text;
}

class Pool {
  public:
    Pool(const Options& options, ui::Language language, std::vector<CameraProgress>& cameras,
         std::vector<CameraRecord>& records, ProgressDisplay& display)
        : options_(options),
          language_(language),
          cameras_(cameras),
          records_(records),
          display_(display) {}

    bool Run() {
        // A jobs value of 0 means no limit: every matching camera may run at once.
        const unsigned limit =
            options_.jobs == 0 ? static_cast<unsigned>(cameras_.size()) : options_.jobs;
        size_t next = 0;
        // Loops until every camera has either been started or marked not started and every worker
        // has been reaped.
        while (next < cameras_.size() || !workers_.empty()) {
            // A signal to end: the running burns finish, no new one starts.
            while (next < cameras_.size() && workers_.size() < limit && ui::HeldSignal() == 0) {
                // Stops at the first worker that cannot be spawned and reports false.
                if (!Start(next++)) return false;
            }
            if (ui::HeldSignal() != 0) {
                // Once a signal is held, each camera not yet started gets a not-started record,
                // and the loop only drains the running workers.
                for (; next < cameras_.size(); ++next) NotStarted(next);
            }
            if (!workers_.empty()) PollOnce();
            display_.Draw(cameras_);
        }
        display_.Draw(cameras_, true);
        return true;
    }

  private:
    bool Start(size_t index) {
        CameraProgress& camera = cameras_[index];
        std::vector<std::string> args{"--worker", camera.device};
        const std::vector<std::string> package = PackageArgs(options_);
        args.insert(args.end(), package.begin(), package.end());
        // The device goes to the worker both as the --worker argument and as QUILLON_DEVICE in its
        // environment.
        Worker worker{index, StartSelf(args, {"QUILLON_DEVICE=" + camera.device}), "", false,
                      Clock::now()};
        if (worker.child.pid < 0) return false;
        camera.state = CameraProgress::State::kRunning;
        display_.Started(camera);
        workers_.push_back(std::move(worker));
        return true;
    }

    void NotStarted(size_t index) {
        CameraProgress& camera = cameras_[index];
        camera.state = CameraProgress::State::kDone;
        camera.outcome = TextFor(language_, Text::kNotStarted);
        CameraRecord r;
        r.device = camera.device;
        r.name = camera.name;
        r.result = result::kNotStarted;
        r.message = camera.outcome;
        records_.push_back(r);
    }

    void PollOnce() {
        std::vector<pollfd> fds;
        for (const Worker& w : workers_) fds.push_back({w.child.out, POLLIN, 0});
        // On a timeout or a poll error (EINTR included) this returns, and Run redraws and polls
        // again.
        if (poll(fds.data(), fds.size(), kPollMs) <= 0) return;
        // Walks backwards so erasing workers_[i] does not shift the entries still to be visited.
        for (size_t i = fds.size(); i-- > 0;) {
            if (fds[i].revents == 0) continue;
            if (!ReadFrom(workers_[i])) {
                Finish(workers_[i]);
                workers_.erase(workers_.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
    }

    // False at the end of the worker's output.
    bool ReadFrom(Worker& worker) {
        // Each readiness gets one read of up to 4096 bytes; EINTR keeps the worker, while end of
        // file or an error ends it.
        char buffer[4096];
        const ssize_t n = read(worker.child.out, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) return true;
        if (n <= 0) return false;
        worker.pending.append(buffer, static_cast<size_t>(n));
        // Each complete line is handled and the tail kept: pending `{"progress":0.5}\n{"rec`
        // handles the first object and keeps `{"rec` until the rest arrives.
        for (size_t end; (end = worker.pending.find('\n')) != std::string::npos;) {
            Handle(worker, worker.pending.substr(0, end));
            worker.pending.erase(0, end + 1);
        }
        return true;
    }

    void Handle(Worker& worker, const std::string& line) {
        // Anything that is not a JSON object is ignored.
        const nlohmann::json json = nlohmann::json::parse(line, nullptr, false);
        if (!json.is_object()) return;
        CameraProgress& camera = cameras_[worker.camera];
        // A progress line only updates the fraction; the next Draw shows it.
        if (json.contains("progress") && json["progress"].is_number()) {
            camera.fraction = json["progress"].get<float>();
            return;
        }
        if (!json.contains("record")) return;
        try {
            // A record that RecordFromJson rejects with a json exception is dropped, leaving
            // haveRecord false, so Finish reports the worker as died.
            CameraRecord r = RecordFromJson(json["record"]);
            // The duration is measured in the parent from Start, not taken from the worker.
            r.seconds = std::chrono::duration<double>(Clock::now() - worker.started).count();
            if (r.name.empty()) r.name = camera.name;
            camera.outcome = r.message;
            // An upgraded camera shows a full bar even if its last progress line said less.
            if (r.result == result::kUpgraded) camera.fraction = 1;
            records_.push_back(r);
            worker.haveRecord = true;
        } catch (const nlohmann::json::exception&) {
        }
    }

    void Finish(Worker& worker) {
        // The pipe is closed before waiting, since end of output is what brought the worker here.
        close(worker.child.out);
        const int status = WaitFor(worker.child.pid);
        CameraProgress& camera = cameras_[worker.camera];
        // A worker that ended without a usable record (crash, signal, bad output) gets a
        // worker-died record built from its wait status.
        if (!worker.haveRecord) {
            CameraRecord r;
            r.device = camera.device;
            r.name = camera.name;
            r.result = result::kWorkerDied;
            r.message = DescribeDeath(status, language_);
            r.seconds = std::chrono::duration<double>(Clock::now() - worker.started).count();
            camera.outcome = r.message;
            records_.push_back(r);
        }
        camera.state = CameraProgress::State::kDone;
        display_.Finished(camera);
    }

    const Options& options_;
    ui::Language language_;
    std::vector<CameraProgress>& cameras_;
    std::vector<CameraRecord>& records_;
    ProgressDisplay& display_;
    std::vector<Worker> workers_;
};

std::string Pad(const std::string& text, size_t width) {
    // Columns count characters, not bytes: UTF-8 continuation bytes take no room.
    size_t shown = 0;
    // A byte counts unless it is a continuation byte: "Café" is 5 bytes but 4 shown, so padding it
    // to 6 adds 2 spaces.
    for (const char c : text) shown += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return text + std::string(width > shown ? width - shown : 0, ' ');
}

bool AppendLog(const std::string& path, const std::vector<CameraRecord>& records) {
    // Append mode; the result is false if opening or any write failed.
    std::ofstream log(path, std::ios::app);
    for (const CameraRecord& r : records) log << JsonText(RecordToJson(r)) << "\n";
    log.flush();
    return static_cast<bool>(log);
}

size_t Position(const std::vector<CameraProgress>& cameras, const std::string& device) {
    for (size_t i = 0; i < cameras.size(); ++i)
        if (cameras[i].device == device) return i;
    // A device not among the cameras gets cameras.size(), which sorts after every listed one.
    return cameras.size();
}

ProgressDisplay::Mode DisplayMode(const Options& options) {
    if (options.json) return ProgressDisplay::Mode::kQuiet;
    // With --json nothing is drawn; otherwise live on a terminal and plain lines when stdout is a
    // pipe or file.
    return isatty(STDOUT_FILENO) == 1 ? ProgressDisplay::Mode::kLive
                                      : ProgressDisplay::Mode::kPlain;
}

}  // namespace

// Builds a header row from the localised texts and one row per record, with seconds at one
// decimal, and joins columns with two spaces.
std::string FormatTable(const std::vector<CameraRecord>& records, ui::Language language) {
    const std::vector<Text> heads{Text::kTableDevice, Text::kTableName,   Text::kTableBefore,
                                  Text::kTableAfter,  Text::kTableResult, Text::kTableSeconds};
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> head;
    for (const Text t : heads) head.push_back(TextFor(language, t));
    rows.push_back(head);
    for (const CameraRecord& r : records) {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.1f", r.seconds);
        rows.push_back({r.device, r.name, r.versionBefore, r.versionAfter, r.message, seconds});
    }
    std::vector<size_t> widths(heads.size(), 0);
    for (const auto& row : rows)
        for (size_t i = 0; i < row.size(); ++i)
            widths[i] = std::max(widths[i], Pad(row[i], 0).size());
    std::string table;
    for (const auto& row : rows) {
        std::string line;
        for (size_t i = 0; i < row.size(); ++i) line += Pad(row[i], widths[i]) + "  ";
        while (!line.empty() && line.back() == ' ') line.pop_back();
        table += line + "\n";
    }
    return table;
}

int RunScan(const Options& options, ui::Language language) {
    FwPackage package;
    // A bad package exits without a message here; the parent's Survey only sees the non-zero exit.
    if (!LoadBatchPackage(options.package, package).empty()) return kExitBadPackage;
    // The survey is printed as one JSON line, without the flash-type exchanges.
    std::cout << JsonText(TakeSurvey(package, false, language)) << "\n";
    return 0;
}

int RunList(const Options& options, ui::Language language) {
    FwPackage package;
    if (const std::string why = LoadBatchPackage(options.package, package); !why.empty()) {
        std::cerr << "quillon-batch: " << TextFor(language, Text::kBadPackage) << ": " << why
                  << "\n";
        return kExitBadPackage;
    }
    // `list` also asks each camera's flash type.
    const nlohmann::json survey = TakeSurvey(package, true, language);
    if (options.json)
        std::cout << JsonText(survey, 2) << "\n";
    else
        std::cout << FormatSurvey(survey);
    return 0;
}

int RunUpgrade(const Options& options, ui::Language language) {
    {
        // Checked here, before any camera is touched.
        FwPackage package;
        if (const std::string why = LoadBatchPackage(options.package, package); !why.empty()) {
            std::cerr << "quillon-batch: " << TextFor(language, Text::kBadPackage) << ": " << why
                      << "\n";
            return kExitBadPackage;
        }
    }
    // Opening in append mode checks that the log is writable, creating it if missing, before any
    // camera is touched.
    if (options.log && !std::ofstream(*options.log, std::ios::app)) {
        std::cerr << "quillon-batch: " << TextFor(language, Text::kCannotWriteLog) << ": "
                  << *options.log << "\n";
        return kExitSystem;
    }
    nlohmann::json survey;
    if (!Survey(options, survey)) {
        std::cerr << "quillon-batch: the cameras could not be listed\n";
        return kExitSystem;
    }

    std::vector<CameraProgress> cameras;
    // Same filter as UnattemptedRecords, so each surveyed camera either gets a worker slot or a
    // skipped record.
    for (const nlohmann::json& c : survey["cameras"])
        if (c.value("match", "none") != "none") {
            CameraProgress camera;
            camera.device = c.value("device", "");
            camera.name = c.value("name", "");
            cameras.push_back(camera);
        }
    std::vector<CameraRecord> records;
    ProgressDisplay display(DisplayMode(options), language, stdout);
    bool started = true;
    {
        // The workers hold the signals while they burn; this process waits
        // for them and writes their records before it ends.
        const ui::SignalHold hold;
        // If Run returns false, the records gathered so far are still printed and logged before
        // the error exit.
        started = Pool(options, language, cameras, records, display).Run();
    }
    // In the order the library listed the cameras, whichever finished first.
    std::stable_sort(records.begin(), records.end(),
                     [&](const CameraRecord& a, const CameraRecord& b) {
                         // Position is recomputed for each comparison; stable_sort keeps records
                         // for the same device in arrival order.
                         return Position(cameras, a.device) < Position(cameras, b.device);
                     });
    // Added after the sort, so skipped and left-out records follow the upgrade records in survey
    // order.
    UnattemptedRecords(survey, records, language);

    if (options.json) {
        for (const CameraRecord& r : records) std::cout << JsonText(RecordToJson(r)) << "\n";
    } else {
        std::cout << FormatTable(records, language);
        // Empty records mean the survey listed no camera and left nothing out.
        if (records.empty()) std::cout << TextFor(language, Text::kNoMatchingCamera) << "\n";
    }
    std::cout.flush();
    if (options.log && !AppendLog(*options.log, records)) {
        std::cerr << "quillon-batch: " << TextFor(language, Text::kCannotWriteLog) << ": "
                  << *options.log << "\n";
        return kExitSystem;
    }
    // A start failure is reported only after the output and the log, so records of workers that
    // did run are not lost.
    if (!started) {
        std::cerr << "quillon-batch: a worker process could not be started\n";
        return kExitSystem;
    }
    return ExitStatus(records);
}

}  // namespace quillon::batch
