// Reading scenarios: every field's default, a full scenario, and errors that
// name the field and the camera.
#include "sim/scenario.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/backend.h"
#include "sim/simulator.h"
#include "tests/testing/scenario_builder.h"

namespace {

using sim::CameraConfig;
using sim::ParseError;
using sim::Scenario;

// Records a failure and returns an empty Scenario, so the test carries on and reports its own
// checks too.
Scenario Parsed(const std::string& text) {
    auto result = sim::ParseScenario(text);
    if (auto* e = std::get_if<ParseError>(&result)) {
        ADD_FAILURE() << "unexpected error: " << e->message;
        return {};
    }
    return std::get<Scenario>(result);
}

std::string ErrorOf(const std::string& text) {
    auto result = sim::ParseScenario(text);
    // On success this returns a fixed marker text, so a test that expects an error shows what it
    // got.
    if (auto* e = std::get_if<ParseError>(&result)) return e->message;
    return "(parsed without error)";
}

void WriteFile(const std::filesystem::path& file, const std::string& text) {
    // Binary mode writes the text byte for byte, with no line-ending translation.
    std::ofstream(file, std::ios::binary) << text;
}

TEST(ScenarioParse, EveryFieldHasItsDefault) {
    // A camera given as an empty object gets every default. Note the real clock, a 0x20000-byte
    // flash and a 5000 ms hang.
    Scenario s = Parsed(R"({"cameras": [{}]})");
    EXPECT_EQ(s.clock, sim::ClockKind::kReal);
    EXPECT_EQ(s.latencyUs, 0u);
    EXPECT_FALSE(s.trace);
    ASSERT_EQ(s.cameras.size(), 1u);
    const CameraConfig& c = s.cameras[0];
    EXPECT_FALSE(c.name);
    EXPECT_FALSE(c.path);
    EXPECT_TRUE(c.bind);
    EXPECT_EQ(c.xuNode, 0);
    // With no nodes field, nodes is xu_node + 1, so the default xu_node 0 gives 1.
    EXPECT_EQ(c.nodes, 1u);
    EXPECT_TRUE(c.devSpecificNodes.empty());
    EXPECT_TRUE(c.registers.empty());
    EXPECT_TRUE(c.readOnly.empty());
    EXPECT_EQ(c.arch, 0);
    EXPECT_FALSE(c.commandRegisters);
    EXPECT_FALSE(c.rom);
    EXPECT_EQ(c.memoryType, 0);
    EXPECT_EQ(c.flash.file, "");
    EXPECT_EQ(c.flash.size, 0x20000u);
    EXPECT_TRUE(c.flash.ids.empty());
    EXPECT_EQ(c.flash.status, 0);
    EXPECT_EQ(c.flash.programCommand, 0x02);
    EXPECT_EQ(c.flash.writeEnableCommand, 0x06);
    EXPECT_EQ(c.flash.eraseMs, 200u);
    EXPECT_TRUE(c.faults.failAt.empty());
    EXPECT_EQ(c.faults.unplugAt, 0u);
    EXPECT_TRUE(c.faults.hangAt.empty());
    EXPECT_EQ(c.faults.hangMs, 5000u);
    EXPECT_FALSE(c.latencyUs);

    // A missing cameras field and an empty list both give no cameras.
    EXPECT_TRUE(Parsed("{}").cameras.empty());
    EXPECT_TRUE(Parsed(R"({"cameras": []})").cameras.empty());
}

TEST(ScenarioParse, NodeCountFollowsTheExtensionUnitNode) {
    // Without a nodes field, xu_node 3 gives 4 nodes and -1 gives none. An explicit nodes value is
    // kept, and xu_node may also be the string "-1".
    EXPECT_EQ(Parsed(R"({"cameras": [{"xu_node": 3}]})").cameras[0].nodes, 4u);
    EXPECT_EQ(Parsed(R"({"cameras": [{"xu_node": -1}]})").cameras[0].nodes, 0u);
    EXPECT_EQ(Parsed(R"({"cameras": [{"xu_node": "-1", "nodes": 3}]})").cameras[0].nodes, 3u);
}

TEST(ScenarioParse, FullScenario) {
    // Numbers are accepted as JSON numbers or strings, in hex with 0x or in decimal, so "4096" is
    // register 0x1000. Flash id keys take hex with or without 0x. Their values take hex byte
    // pairs, spaced or run together, in either case, and "" gives an empty list. The trace path
    // stays as written, because only LoadScenario resolves it against the directory.
    Scenario s = Parsed(R"({
      "clock": "virtual", "latency_us": "250", "trace": "trace.txt",
      "cameras": [
        {
          "name": "USB 2.0 Camera",
          "path": "usb#vid_1d6b&pid_0102&mi_00#6&1a2b3c4d&0&0000",
          "bind": false, "nodes": 4, "xu_node": 2, "dev_specific_nodes": [0, "0x3"],
          "registers": { "0x101F": "0x40", "0x80F0": "0x88", "0x05F0": 7, "4096": "12" },
          "read_only": { "0x1185": "0x70" },
          "arch": 1, "command_registers": true,
          "rom": { "address": "0xAFF8", "code": "QMCT0", "version": 1,
                   "byte6": "0x46", "byte7": 0, "reply_count": 12 },
          "memory_type": "0x2",
          "flash": {
            "file": "cam0.bin", "size": "0x40000",
            "ids": { "9F": "c2 20 13", "15": "", "0x90": "c212", "AB": "C2 12" },
            "status": "0x1c", "program_command": "0x12", "write_enable_command": 6,
            "erase_ms": 300
          },
          "faults": { "fail_at": [3, "0x10"], "unplug_at": 40, "hang_at": [7], "hang_ms": 900 },
          "latency_us": 0
        },
        { "name": "Second" }
      ]
    })");
    EXPECT_EQ(s.clock, sim::ClockKind::kVirtual);
    EXPECT_EQ(s.latencyUs, 250u);
    EXPECT_EQ(s.trace, "trace.txt");
    ASSERT_EQ(s.cameras.size(), 2u);
    const CameraConfig& c = s.cameras[0];
    EXPECT_EQ(c.name, "USB 2.0 Camera");
    EXPECT_EQ(c.path, "usb#vid_1d6b&pid_0102&mi_00#6&1a2b3c4d&0&0000");
    EXPECT_FALSE(c.bind);
    EXPECT_EQ(c.nodes, 4u);
    EXPECT_EQ(c.xuNode, 2);
    // "0x3" reads as 3, next to the plain number 0.
    EXPECT_EQ(c.devSpecificNodes, (std::vector<uint32_t>{0, 3}));
    EXPECT_EQ(c.registers, (std::map<uint16_t, uint8_t>{
                               {0x101F, 0x40}, {0x80F0, 0x88}, {0x05F0, 7}, {4096, 12}}));
    EXPECT_EQ(c.readOnly, (std::map<uint16_t, uint8_t>{{0x1185, 0x70}}));
    EXPECT_EQ(c.arch, 1);
    EXPECT_TRUE(c.commandRegisters);
    ASSERT_TRUE(c.rom);
    EXPECT_EQ(c.rom->address, 0xAFF8);
    EXPECT_EQ(c.rom->code, "QMCT0");
    EXPECT_EQ(c.rom->version, 1);
    EXPECT_EQ(c.rom->byte6, 0x46);
    EXPECT_EQ(c.rom->byte7, 0);
    EXPECT_EQ(c.rom->replyCount, 12);
    EXPECT_EQ(c.memoryType, 2);
    EXPECT_EQ(c.flash.file, "cam0.bin");
    EXPECT_EQ(c.flash.size, 0x40000u);
    using Ids = std::map<uint8_t, std::vector<uint8_t>>;
    EXPECT_EQ(
        c.flash.ids,
        (Ids{{0x9F, {0xC2, 0x20, 0x13}}, {0x15, {}}, {0x90, {0xC2, 0x12}}, {0xAB, {0xC2, 0x12}}}));
    EXPECT_EQ(c.flash.status, 0x1C);
    EXPECT_EQ(c.flash.programCommand, 0x12);
    // An explicit 6 ends up the same as the default write-enable command.
    EXPECT_EQ(c.flash.writeEnableCommand, 0x06);
    EXPECT_EQ(c.flash.eraseMs, 300u);
    // "0x10" reads as 16.
    EXPECT_EQ(c.faults.failAt, (std::vector<uint32_t>{3, 16}));
    EXPECT_EQ(c.faults.unplugAt, 40u);
    EXPECT_EQ(c.faults.hangAt, (std::vector<uint32_t>{7}));
    EXPECT_EQ(c.faults.hangMs, 900u);
    // latency_us 0 is kept as a present value, unlike the absent default checked earlier.
    EXPECT_EQ(c.latencyUs, 0u);
    EXPECT_EQ(s.cameras[1].name, "Second");
    EXPECT_FALSE(s.cameras[1].path);
}

// Each input is paired with the exact whole message it must produce.
struct BadInput {
    const char* text;
    const char* message;
};

class ScenarioErrors : public testing::TestWithParam<BadInput> {};

// Each message starts with the field's path (list indices in brackets, keys after dots), then a
// colon and the reason.
TEST_P(ScenarioErrors, NameTheFieldAndTheCamera) {
    EXPECT_EQ(ErrorOf(GetParam().text), GetParam().message);
}

// Some patterns in the table: a leading space, 1.5, a bare "0x", a value too large to hold, and
// "1e3" all count as not a number. Misspelled fields are named at their path. "0x10" and "16" are
// the same register, so the second key is reported as given twice. dev_specific_nodes must lie in
// 0 to nodes-1 and must not be the xu_node. A top-level error is prefixed with cameras.json.
INSTANTIATE_TEST_SUITE_P(
    Table, ScenarioErrors,
    testing::Values(
        BadInput{R"({"cameras": [{}, {"flash": {"size": "abc"}}]})",
                 R"(cameras[1].flash.size: expected a number, got "abc")"},
        BadInput{R"({"cameras": [{"flash": {"size": 0}}]})",
                 "cameras[0].flash.size: 0 is out of range (1 to 268435456)"},
        BadInput{R"({"cameras": [{"flash": {"size": 1.5}}]})",
                 "cameras[0].flash.size: expected a number, got 1.5"},
        BadInput{R"({"cameras": [{"flash": {"size": "0x"}}]})",
                 R"(cameras[0].flash.size: expected a number, got "0x")"},
        BadInput{R"({"cameras": [{"flash": {"size": " 12"}}]})",
                 R"(cameras[0].flash.size: expected a number, got " 12")"},
        BadInput{R"({"cameras": [{"flash": {"size": "99999999999999999999999"}}]})",
                 R"(cameras[0].flash.size: expected a number, got "99999999999999999999999")"},
        BadInput{R"({"cameras": [{"flash": {"status": "0x100"}}]})",
                 "cameras[0].flash.status: 256 is out of range (0 to 255)"},
        BadInput{R"({"cameras": [{"flash": {"ids": {"9G": "c2"}}}]})",
                 R"(cameras[0].flash.ids.9G: expected a hex command byte as key, got "9G")"},
        BadInput{R"({"cameras": [{"flash": {"ids": {"9F": "c2 2"}}}]})",
                 R"(cameras[0].flash.ids.9F: expected hex byte pairs, got "c2 2")"},
        BadInput{R"({"cameras": [{"flash": {"ids": {"9F": [194]}}}]})",
                 "cameras[0].flash.ids.9F: expected a hex byte string, got [194]"},
        BadInput{R"({"cameras": [{"flash": {"file": 3}}]})",
                 "cameras[0].flash.file: expected a string, got 3"},
        BadInput{R"({"cameras": [{"flash": {"sise": 3}}]})",
                 "cameras[0].flash.sise: unknown field"},
        BadInput{R"({"cameras": [{"nmae": "x"}]})", "cameras[0].nmae: unknown field"},
        BadInput{R"({"camera": []})", "camera: unknown field"},
        BadInput{R"({"clock": "fast"})", R"(clock: expected "real" or "virtual", got "fast")"},
        BadInput{R"({"latency_us": -1})", "latency_us: -1 is out of range (0 to 4294967295)"},
        BadInput{R"({"trace": false})", "trace: expected a string, got false"},
        BadInput{R"({"cameras": {}})", "cameras: expected a list, got {}"},
        BadInput{R"({"cameras": [{}, 5]})", "cameras[1]: expected an object, got 5"},
        BadInput{R"({"cameras": [{"name": 5}]})", "cameras[0].name: expected a string, got 5"},
        BadInput{R"({"cameras": [{"path": null}]})",
                 "cameras[0].path: expected a string, got null"},
        BadInput{R"({"cameras": [{"bind": "yes"}]})",
                 R"(cameras[0].bind: expected true or false, got "yes")"},
        BadInput{R"({"cameras": [{"xu_node": -2}]})",
                 "cameras[0].xu_node: -2 is out of range (-1 to 65535)"},
        BadInput{R"({"cameras": [{"xu_node": 3, "nodes": 3}]})",
                 "cameras[0].nodes: 3 nodes leave no room for xu_node 3"},
        BadInput{R"({"cameras": [{"nodes": 4, "dev_specific_nodes": [1, 4]}]})",
                 "cameras[0].dev_specific_nodes[1]: 4 is out of range (0 to 3)"},
        BadInput{R"({"cameras": [{"nodes": 4, "xu_node": 2, "dev_specific_nodes": [2]}]})",
                 "cameras[0].dev_specific_nodes[0]: is the xu_node"},
        BadInput{R"({"cameras": [{"registers": {"0x10000": 1}}]})",
                 "cameras[0].registers.0x10000: register address 0x10000 is out of range"},
        BadInput{R"({"cameras": [{"registers": {"zz": 1}}]})",
                 R"(cameras[0].registers.zz: expected a register address as key, got "zz")"},
        BadInput{R"({"cameras": [{"registers": {"0x10": 256}}]})",
                 "cameras[0].registers.0x10: 256 is out of range (0 to 255)"},
        BadInput{R"({"cameras": [{"registers": {"0x10": 1, "16": 2}}]})",
                 "cameras[0].registers.16: register given twice"},
        BadInput{R"({"cameras": [{"registers": []}]})",
                 "cameras[0].registers: expected an object, got []"},
        BadInput{R"({"cameras": [{"read_only": {"0x1185": "0x1G"}}]})",
                 R"(cameras[0].read_only.0x1185: expected a number, got "0x1G")"},
        BadInput{R"({"cameras": [{"arch": 2}]})", "cameras[0].arch: 2 is out of range (0 to 1)"},
        BadInput{R"({"cameras": [{"command_registers": 1}]})",
                 "cameras[0].command_registers: expected true or false, got 1"},
        BadInput{R"({"cameras": [{"rom": {"code": "QMCT01"}}]})",
                 R"(cameras[0].rom.code: at most 5 characters, got "QMCT01")"},
        BadInput{R"({"cameras": [{"rom": {"address": "0x10000"}}]})",
                 "cameras[0].rom.address: 65536 is out of range (0 to 65535)"},
        BadInput{R"({"cameras": [{"rom": {"reply_count": 256}}]})",
                 "cameras[0].rom.reply_count: 256 is out of range (0 to 255)"},
        BadInput{R"({"cameras": [{"memory_type": 300}]})",
                 "cameras[0].memory_type: 300 is out of range (0 to 255)"},
        BadInput{R"({"cameras": [{"faults": {"fail_at": [0]}}]})",
                 "cameras[0].faults.fail_at[0]: 0 is out of range (1 to 4294967295)"},
        BadInput{R"({"cameras": [{"faults": {"fail_at": 3}}]})",
                 "cameras[0].faults.fail_at: expected a list, got 3"},
        BadInput{R"({"cameras": [{"faults": {"hang_at": [2, "x"]}}]})",
                 R"(cameras[0].faults.hang_at[1]: expected a number, got "x")"},
        BadInput{R"({"cameras": [{"faults": {"unplug_at": -3}}]})",
                 "cameras[0].faults.unplug_at: -3 is out of range (0 to 4294967295)"},
        BadInput{R"({"cameras": [{"faults": {"hang_ms": true}}]})",
                 "cameras[0].faults.hang_ms: expected a number, got true"},
        BadInput{R"({"cameras": [{"latency_us": "1e3"}]})",
                 R"(cameras[0].latency_us: expected a number, got "1e3")"},
        BadInput{"[]", "cameras.json: expected an object at the top level, got []"}));

TEST(ScenarioParse, MalformedJsonGivesThePosition) {
    const std::string error = ErrorOf("{\n  \"cameras\": [\n    {,}\n  ]\n}");
    EXPECT_EQ(error.rfind("cameras.json: parse error at line 3, column 6", 0), 0u) << error;
    EXPECT_EQ(ErrorOf("").rfind("cameras.json: ", 0), 0u);
}

// Hostile text: nesting this deep used to exhaust the stack while the error
// text was built. Refused before anything is built from it.
TEST(ScenarioParse, DeepNestingIsRefusedWithAReason) {
    // 100000 open brackets far exceed the limit of 64 levels. Inside a camera's name, 70 more
    // levels on top of the three enclosing ones are refused the same way.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    EXPECT_EQ(ErrorOf(deep), "cameras.json: lists and objects nest deeper than 64 levels");
    const std::string inCamera =
        R"({"cameras": [{"name": )" + std::string(70, '[') + std::string(70, ']') + "}]}";
    EXPECT_EQ(ErrorOf(inCamera), "cameras.json: lists and objects nest deeper than 64 levels");
    // Brackets inside strings (escaped quotes too) are text, not nesting.
    const std::string inText = R"({"cameras": [{"name": "\")" + std::string(100, '[') + R"("}]})";
    EXPECT_EQ(ErrorOf(inText), "(parsed without error)");
}

TEST(ScenarioParse, CameraAloneNamesItsPlace) {
    // ParseCamera takes the place to name in messages, here cameras[4], as the prefix of every
    // error path.
    auto result = sim::ParseCamera(R"({"arch": 7})", "cameras[4]");
    ASSERT_TRUE(std::holds_alternative<ParseError>(result));
    EXPECT_EQ(std::get<ParseError>(result).message, "cameras[4].arch: 7 is out of range (0 to 1)");
}

class ScenarioLoad : public testing::Test {
  protected:
    void TearDown() override { std::filesystem::remove_all(dir_); }
    // Each test gets a fresh temporary directory, which TearDown removes.
    std::filesystem::path dir_ = quillon_test::MakeTempDir();
};

TEST_F(ScenarioLoad, MissingDirectoryOrFile) {
    std::string error;
    // A missing directory and a missing cameras.json give different messages.
    EXPECT_FALSE(sim::LoadScenario((dir_ / "nowhere").string(), error));
    EXPECT_NE(error.find("nowhere does not exist"), std::string::npos) << error;

    EXPECT_FALSE(sim::LoadScenario(dir_.string(), error));
    EXPECT_NE(error.find("cannot read " + (dir_ / "cameras.json").string()), std::string::npos)
        << error;
}

// A FIFO would block the loader for ever, /dev/zero would fill memory.
TEST_F(ScenarioLoad, OnlyARegularFileIsRead) {
    const std::filesystem::path file = dir_ / "cameras.json";
    struct Case {
        const char* what;
        std::function<void()> make;
    };
    // Each case removes what the previous one made before creating its own. All three must be
    // refused with the same message, and none of them is read.
    const Case cases[] = {
        {"fifo", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0644), 0); }},
        {"link to /dev/zero", [&] { std::filesystem::create_symlink("/dev/zero", file); }},
        {"directory", [&] { std::filesystem::create_directory(file); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(file);
        c.make();
        std::string error;
        EXPECT_FALSE(sim::LoadScenario(dir_.string(), error));
        EXPECT_EQ(error, file.string() + " is not a regular file");
    }
}

TEST_F(ScenarioLoad, ErrorsNameTheDirectory) {
    WriteFile(dir_ / "cameras.json", R"({"cameras": [{"arch": "x"}]})");
    std::string error;
    EXPECT_FALSE(sim::LoadScenario(dir_.string(), error));
    // Load errors put the directory in front of the parser's field path.
    EXPECT_EQ(error, dir_.string() + R"(: cameras[0].arch: expected a number, got "x")");
}

TEST_F(ScenarioLoad, RelativeFilesAreInTheDirectory) {
    // The trace and the flash file names are resolved against the scenario directory. An absolute
    // path is kept, and an empty flash file name stays empty.
    WriteFile(dir_ / "cameras.json",
              R"({"trace": "t.txt", "cameras": [{"flash": {"file": "a.bin"}},
                  {"flash": {"file": "/abs/b.bin"}}, {}]})");
    std::string error;
    auto s = sim::LoadScenario(dir_.string(), error);
    ASSERT_TRUE(s) << error;
    EXPECT_EQ(*s->trace, (dir_ / "t.txt").string());
    EXPECT_EQ(s->cameras[0].flash.file, (dir_ / "a.bin").string());
    EXPECT_EQ(s->cameras[1].flash.file, "/abs/b.bin");
    EXPECT_EQ(s->cameras[2].flash.file, "");
}

TEST_F(ScenarioLoad, BackendFactoryLoadsOrExplains) {
    WriteFile(dir_ / "cameras.json", R"({"clock": "virtual", "cameras": [{"name": "A"}]})");
    std::string error;
    auto backend = platform::MakeSimulatorBackend(dir_.string(), error);
    ASSERT_TRUE(backend) << error;
    // On the virtual clock, Sleep(60000) returns at once and advances NowMs from 0 to 60000.
    backend->GetClock().Sleep(60000);  // virtual: returns at once
    EXPECT_EQ(backend->GetClock().NowMs(), 60000u);

    EXPECT_FALSE(platform::MakeSimulatorBackend((dir_ / "missing").string(), error));
    EXPECT_NE(error.find("missing"), std::string::npos);
}

TEST_F(ScenarioLoad, FlashFileThatCannotBeCreatedFailsTheLoad) {
    // The second camera's flash file lies in a directory that does not exist. The load fails, and
    // the message starts with that camera's place and the flash field.
    WriteFile(dir_ / "cameras.json",
              R"({"cameras": [{}, {"flash": {"file": "no/such/dir/f.bin"}}]})");
    std::string error;
    EXPECT_FALSE(sim::Simulator::Load(dir_.string(), error));
    EXPECT_EQ(error.rfind("cameras[1].flash: ", 0), 0u) << error;
}

TEST_F(ScenarioLoad, FlashFileIsCreatedErasedAndWrittenThrough) {
    WriteFile(dir_ / "cameras.json",
              R"({"cameras": [{"flash": {"file": "f.bin", "size": "0x1000"}}]})");
    std::string error;
    auto simulator = sim::Simulator::Load(dir_.string(), error);
    ASSERT_TRUE(simulator) << error;
    // The flash file is created at the configured 0x1000 bytes.
    ASSERT_EQ(std::filesystem::file_size(dir_ / "f.bin"), 0x1000u);
    const uint8_t bytes[] = {0x12, 0x34};
    // 0x06 and 0x02 are the scenario's default write-enable and program commands.
    ASSERT_TRUE(simulator->Camera(0).Flash().ProgramFromChip(0x10, bytes, 0x06, 0x02));
    std::ifstream in(dir_ / "f.bin", std::ios::binary);
    std::string contents((std::istreambuf_iterator<char>(in)), {});
    // Byte 0x0F reads 0xFF, so the new file was erased. Bytes 0x10 and 0x11 hold the programmed
    // 0x12 and 0x34, so the write reached the disk.
    EXPECT_EQ(static_cast<uint8_t>(contents[0x0F]), 0xFF);
    EXPECT_EQ(static_cast<uint8_t>(contents[0x10]), 0x12);
    EXPECT_EQ(static_cast<uint8_t>(contents[0x11]), 0x34);
}

}  // namespace
