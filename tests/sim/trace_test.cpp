// The exchange trace: its line format, the file it is written to, and lines
// from several threads.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <thread>

#include "tests/sim/sim_test_support.h"

namespace quillon_test {
namespace {

using sim::kStatusOk;

// Checks the simulator's exchange trace, one line per exchange: camera index, kind (PROBE, SET or
// GET), selector or probed node, data in hex ("-" for a probe), and status. Each test builds a
// scenario, installs it, opens cameras and compares the trace with the exact lines expected. The
// trace is read from sim.Trace() and from the file that FileLines reads back. The file is named by
// the scenario or by QUILLON_SIMULATOR_TRACE, which wins, and a file that cannot be opened makes
// Install throw.
std::vector<std::string> FileLines(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(Trace, OneByteFlashReadAsWrittenToTheFile) {
    ScenarioBuilder b;
    b.TraceFile("trace.txt");
    b.AddCamera().FlashData(0x5834, {0x7F});
    auto sim = b.Install();
    OpenCamera cam = Open(0);
    EXPECT_EQ(cam.xu.ReadMemory(0, 0x5834, 1), (Bytes{0x7F}));
    // A one-byte ReadMemory costs a SET and then a GET, after the PROBE that Open made.
    const std::vector<std::string> expected{"0 PROBE 0 - 0",  // the discovery that opened it
                                            "0 SET 3 3458810000000000000000 0",
                                            "0 GET 3 0000007f00000000000000 0"};
    // Each line is on disk as soon as its exchange completes.
    EXPECT_EQ(FileLines(sim.Dir() / "trace.txt"), expected);
    // The in-memory trace holds the same lines as the file.
    EXPECT_EQ(sim.Trace(), expected);
}

TEST(Trace, FailuresProbesAndSeveralCameras) {
    ScenarioBuilder b;
    b.AddCamera().FailAt(2);
    b.AddCamera().Nodes(2).XuNode(1);
    auto sim = b.Install();
    OpenCamera first = Open(0), second = Open(1);
    Bytes data;
    EXPECT_EQ(first.xu.WriteRegister(0x8E01, 0xAB), kStatusOk);
    // This GET fails, and its trace line still carries the 12 bytes handed in, with the failing
    // status.
    EXPECT_EQ(first.xu.Get(4, 12, data), sim::kStatusDeviceFailure);
    EXPECT_EQ(second.xu.Get(1, 4, data), sim::kStatusDeviceFailure);
    // The second camera answers a probe of node 0 with a negative status and a probe of node 1
    // with 0; its discovery line shows node 1.
    EXPECT_LT(ProbeNode(sim.Camera(1), 0), 0);
    EXPECT_EQ(ProbeNode(sim.Camera(1), 1), 0);
    data = {1, 2, 3, 4};
    const platform::GUID otherSet{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    // A request for an unknown set still leaves a trace line, with the data sent and the failing
    // status.
    EXPECT_EQ(RawExchange(sim.Camera(0), Request(true, 1, 0, otherSet), data),
              sim::kStatusSetNotFound);
    EXPECT_EQ(sim.Trace(), (std::vector<std::string>{
                               "0 PROBE 0 - 0",
                               "1 PROBE 1 - 0",
                               "0 SET 1 018eab00 0",
                               "0 GET 4 000000000000000000000000 31",
                               "1 GET 1 00000000 31",
                               "1 PROBE 0 - -2147023726",
                               "1 PROBE 1 - 0",
                               "0 SET 1 01020304 -2147023726",
                           }));
}

TEST(Trace, EnvironmentNamesTheFile) {
    const std::filesystem::path dir = MakeTempDir();
    const std::filesystem::path file = dir / "env-trace.txt";
    ScenarioBuilder b;
    b.TraceFile("scenario-trace.txt");
    b.AddCamera();
    ::setenv("QUILLON_SIMULATOR_TRACE", file.c_str(), 1);
    {
        auto sim = b.Install();
        ::unsetenv("QUILLON_SIMULATOR_TRACE");
        OpenCamera cam = Open(0);
        EXPECT_EQ(cam.xu.Get(5, 12), Bytes(12, 0));
        // The scenario's own trace file is not created when the variable names another one.
        EXPECT_FALSE(std::filesystem::exists(sim.Dir() / "scenario-trace.txt"));
    }
    ::unsetenv("QUILLON_SIMULATOR_TRACE");
    // Read after the simulator's scope ends; the lines have been on disk since each exchange
    // completed.
    EXPECT_EQ(FileLines(file),
              (std::vector<std::string>{"0 PROBE 0 - 0", "0 GET 5 000000000000000000000000 0"}));
    std::filesystem::remove_all(dir);
}

TEST(Trace, UnwritableFileFailsTheLoad) {
    ScenarioBuilder b;
    b.TraceFile("no/such/dir/trace.txt");
    b.AddCamera();
    // An unwritable trace file is reported at Install, before any camera is opened.
    EXPECT_THROW(b.Install(), std::runtime_error);
}

// Exchanges from several threads: every line whole, each camera's lines in order.
TEST(Trace, ConcurrentExchangesGiveWholeLines) {
    ScenarioBuilder b;
    b.TraceFile("trace.txt");
    b.AddCamera();
    b.AddCamera();
    auto sim = b.Install();
    // Both cameras are opened on this thread, so their two probes come before either worker
    // writes.
    OpenCamera cams[2] = {Open(0), Open(1)};
    constexpr int kWrites = 200;
    auto work = [&](int camera) {
        for (int i = 0; i < kWrites; ++i) {
            // Each thread uses only its own camera's OpenCamera.
            if (cams[camera].xu.WriteRegister(0x3000, static_cast<uint8_t>(i)) != kStatusOk)
                ADD_FAILURE() << "write " << i;
        }
    };
    std::thread t0(work, 0), t1(work, 1);
    t0.join();
    t1.join();

    // With both threads joined, the file must hold exactly what the in-memory trace holds.
    EXPECT_EQ(FileLines(sim.Dir() / "trace.txt"), sim.Trace());
    auto lines = sim.Trace();
    // The discoveries that opened the two cameras come first.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 2),
              (std::vector<std::string>{"0 PROBE 0 - 0", "1 PROBE 0 - 0"}));
    lines.erase(lines.begin(), lines.begin() + 2);
    // One SET line per write: 2 cameras times 200 writes gives 400 lines.
    ASSERT_EQ(lines.size(), 2u * kWrites);
    // Each line must match whole, so a torn or interleaved line fails; the second group is the
    // byte written.
    const std::regex shape("([01]) SET 1 0030([0-9a-f]{2})00 0");
    int next[2] = {0, 0};
    for (const std::string& line : lines) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, shape)) << line;
        const int camera = std::stoi(m[1]);
        // A counter per camera checks that camera's lines in order; for example, camera 1's 200th
        // line must carry c7 (199). The mask mirrors the uint8_t cast of i.
        EXPECT_EQ(std::stoi(m[2], nullptr, 16), next[camera]++ & 0xFF) << line;
    }
    // The count is 200 while camera 0 has 201 trace lines, so the probe that opened it is not
    // counted as an exchange.
    EXPECT_EQ(sim.Camera(0).ExchangeCount(), static_cast<uint32_t>(kWrites));
}

}  // namespace
}  // namespace quillon_test
