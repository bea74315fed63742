// Running the built tools from tests: their exit code and what they printed,
// and a scratch directory for their files.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "tests/testing/program_run.h"

namespace quillon_test {

struct ToolResult {
    int exitCode = -1;  // -1 when the tool did not exit normally
    std::string out;
    std::string err;
};

// A fresh directory, removed with everything in it at the end of the test.
class ScratchDir {
  public:
    ScratchDir() {
        std::string pattern = ::testing::TempDir() + "quillon-tools-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "cannot make a scratch directory";
        path_ = pattern;
    }
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

  private:
    std::filesystem::path path_;
};

// Runs `exe` with `args`, its output and errors captured in files of `dir`.
inline ToolResult RunTool(const std::string& exe, const std::vector<std::string>& args,
                          const ScratchDir& dir) {
    Launch launch{.exe = exe, .args = args};
    launch.outFile = dir / ".stdout";
    launch.errFile = dir / ".stderr";
    const Outcome run = RunProgram(launch);  // a program that cannot start fails the test
    return {run.exitCode, run.out, run.err};
}

}  // namespace quillon_test
