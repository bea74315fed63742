// The virtual host controller's sysfs files as quillon-usbcam uses them, and
// the tool's plain refusal where it cannot work.
#include "sim/usb/vhci.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/testing/scenario_builder.h"

namespace {

using sim::usb::FreeHighSpeedPorts;
using sim::usb::Vhci;

// The status file of a 6.1 kernel: ports 0 and 3 in use.
constexpr const char* kStatus =
    "hub port sta spd dev      sockfd local_busid\n"
    "hs  0000 006 003 00010002 000006 1-1\n"
    "hs  0001 004 000 00000000 000000 0-0\n"
    "hs  0002 004 000 00000000 000000 0-0\n"
    "hs  0003 006 003 00010003 000007 1-2\n"
    "hs  0004 004 000 00000000 000000 0-0\n"
    "ss  0015 004 000 00000000 000000 0-0\n"
    "ss  0016 004 000 00000000 000000 0-0\n";

// Returns the whole file as one string.
std::string ReadText(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(Vhci, FreePortsAreTheHighSpeedOnesWithoutADevice) {
    // Of the "hs" rows, only ports 1, 2 and 4 show status 004 with device 00000000. Ports 0 and 3
    // hold devices, and the free "ss" ports 15 and 16 are not high-speed. A header line alone, or
    // empty text, gives no ports.
    EXPECT_EQ(FreeHighSpeedPorts(kStatus), (std::vector<unsigned>{1, 2, 4}));
    EXPECT_TRUE(FreeHighSpeedPorts("hub port sta spd dev      sockfd local_busid\n").empty());
    EXPECT_TRUE(FreeHighSpeedPorts("").empty());
}

// Against a directory standing in for the controller: what the kernel would
// be told, in the form it parses.
TEST(Vhci, AttachAndDetachWriteWhatTheControllerParses) {
    // The empty files stand where the controller's status, attach and detach files would be; Vhci
    // is pointed at this directory.
    const auto dir = quillon_test::MakeTempDir();
    std::ofstream(dir / "status") << kStatus;
    std::ofstream(dir / "attach");
    std::ofstream(dir / "detach");
    const Vhci vhci(dir.string());
    EXPECT_TRUE(vhci.Loaded());
    std::string error;
    const auto port = vhci.Attach(7, 0x10002, error);
    ASSERT_TRUE(port) << error;
    EXPECT_EQ(*port, 1u);
    // Port 1 is the first free high-speed port. The line written is the port, the socket 7, the
    // devid 0x10002 in decimal (65538) and 3.
    EXPECT_EQ(ReadText(dir / "attach"), "1 7 65538 3");
    EXPECT_TRUE(vhci.Detach(4, error)) << error;
    // Detach writes only the port number it was given.
    EXPECT_EQ(ReadText(dir / "detach"), "4");
    std::filesystem::remove_all(dir);
}

TEST(Vhci, NoFreePortIsSaid) {
    const auto dir = quillon_test::MakeTempDir();
    // The only row is port 0, which is in use, so Attach has no port to take and must explain why
    // in `error`.
    std::ofstream(dir / "status") << "hs  0000 006 003 00010002 000006 1-1\n";
    std::ofstream(dir / "attach");
    std::string error;
    EXPECT_FALSE(Vhci(dir.string()).Attach(7, 1, error));
    EXPECT_NE(error.find("no free high-speed port"), std::string::npos) << error;
    // A directory that does not exist counts as the module not being loaded.
    EXPECT_FALSE(Vhci((dir / "missing").string()).Loaded());
    std::filesystem::remove_all(dir);
}

// `status` stays -1 when the tool could not be started or did not exit normally.
struct ToolRun {
    int status = -1;
    std::string err;
};

// The shell redirection "2>&1 >/dev/null" sends the tool's stderr into the pipe and throws away
// its stdout, so `err` collects only the error messages.
ToolRun RunTool(const std::string& arguments) {
    const std::string command =
        std::string(QUILLON_BINARY_DIR) + "/tools/quillon-usbcam " + arguments + " 2>&1 >/dev/null";
    ToolRun run;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return run;
    std::array<char, 256> buffer;
    size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), p)) > 0)
        run.err.append(buffer.data(), n);
    // pclose gives the wait status. Only a normal exit yields an exit code; a death by signal
    // leaves -1.
    const int status = ::pclose(p);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

TEST(QuillonUsbcam, SaysPlainlyWhatIsMissing) {
    const bool root = ::geteuid() == 0;
    const bool loaded = Vhci().Loaded();
    // As root with the module loaded, the tool would really attach the scenario's camera. The test
    // therefore runs only when at least one of the two is missing.
    if (root && loaded) GTEST_SKIP() << "root with vhci_hcd loaded: the tool would attach cameras";
    quillon_test::ScenarioBuilder b;
    b.AddCamera();
    const auto dir = quillon_test::MakeTempDir();
    b.WriteTo(dir);
    const ToolRun run = RunTool(dir.string());
    // Exit status 1 in either case. Each message must appear exactly when its condition is
    // missing: the root message only for a non-root user, the module message only when vhci_hcd is
    // not loaded.
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.find("quillon-usbcam needs root") != std::string::npos, !root) << run.err;
    EXPECT_EQ(
        run.err.find("the vhci_hcd module is not loaded: modprobe vhci-hcd") != std::string::npos,
        !loaded)
        << run.err;
    std::filesystem::remove_all(dir);
}

TEST(QuillonUsbcam, RefusesABadCommandLine) {
    // Each of these argument lists must be refused with exit status 2 and a message that names the
    // tool.
    for (const char* arguments : {"", "--only x /tmp", "a b"}) {
        const ToolRun run = RunTool(arguments);
        EXPECT_EQ(run.status, 2) << arguments;
        EXPECT_NE(run.err.find("quillon-usbcam"), std::string::npos) << arguments;
    }
}

}  // namespace
