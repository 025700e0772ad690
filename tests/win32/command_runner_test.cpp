// The real command runner: arp and route from the system directory only.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "frame/platform.h"
#include "frame/win32/winsys.h"

namespace nvx::testing {
namespace {

namespace fs = std::filesystem;

// The folder of this test program, where the build puts the planted program too.
fs::path ProgramDir() {
    char self[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, self, sizeof(self));
    return fs::path(std::string(self, n)).parent_path();
}

// A scratch directory holding a planted arp.exe and route.exe, made the current
// directory and the head of PATH for the test.
class PlantedProgramTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char here[MAX_PATH];
        ASSERT_NE(GetCurrentDirectoryA(sizeof(here), here), 0u);
        old_dir_ = here;
        char path[32767];
        const DWORD n = GetEnvironmentVariableA("PATH", path, sizeof(path));
        old_path_ = std::string(path, n);

        dir_ = fs::temp_directory_path() / ("nvx_planted_" + std::to_string(GetCurrentProcessId()));
        fs::remove_all(dir_);
        ASSERT_TRUE(fs::create_directories(dir_));
        const fs::path source = ProgramDir() / "planted_program.exe";
        ASSERT_TRUE(fs::exists(source)) << source;
        fs::copy_file(source, dir_ / "arp.exe");
        fs::copy_file(source, dir_ / "route.exe");
        fs::copy_file(source, dir_ / "cmd.exe");
        ASSERT_TRUE(SetCurrentDirectoryA(dir_.string().c_str()));
        const std::string planted_path = dir_.string() + ";" + old_path_;
        ASSERT_TRUE(SetEnvironmentVariableA("PATH", planted_path.c_str()));
        os::seams::SetCommandRunner(nullptr);
    }

    void TearDown() override {
        SetEnvironmentVariableA("PATH", old_path_.c_str());
        SetCurrentDirectoryA(old_dir_.c_str());
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    bool PlantedRan() const { return fs::exists(dir_ / "planted_ran"); }

    fs::path dir_;
    std::string old_dir_;
    std::string old_path_;
};

TEST_F(PlantedProgramTest, PlantedProgramWouldBeSeen) {
    // The plant works when it is run: the tests below would see it run.
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    char line[] = "arp -a";
    ASSERT_TRUE(CreateProcessA(nullptr, line, nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr,
                               nullptr, &startup, &process));
    EXPECT_EQ(WaitForSingleObject(process.hProcess, 10000), WAIT_OBJECT_0);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    EXPECT_TRUE(PlantedRan());
}

TEST_F(PlantedProgramTest, ArpComesFromTheSystemDirectory) {
    // Only the read-only listing: the host's table is never changed by a test.
    EXPECT_EQ(os::RunCommand("arp -a"), 0);
    EXPECT_FALSE(PlantedRan());
}

TEST_F(PlantedProgramTest, RouteComesFromTheSystemDirectory) {
    char system_dir[MAX_PATH];
    ASSERT_NE(GetSystemDirectoryA(system_dir, sizeof(system_dir)), 0u);
    const bool present = fs::exists(fs::path(system_dir) / "route.exe");
    // Wine ships no route.exe: then nothing can start, and nothing else is run.
    EXPECT_EQ(os::RunCommand("route print"), present ? 0 : -1);
    EXPECT_FALSE(PlantedRan());
}

struct Refused {
    const char* label;
    const char* line;
};

class RefusedLineTest : public PlantedProgramTest, public ::testing::WithParamInterface<Refused> {};

TEST_P(RefusedLineTest, StartsNothing) {
    EXPECT_EQ(os::RunCommand(GetParam().line), -1);
    EXPECT_FALSE(PlantedRan());
}

INSTANTIATE_TEST_SUITE_P(
    Lines, RefusedLineTest,
    ::testing::Values(Refused{"other_program", "cmd /c echo"},
                      Refused{"program_with_extension", "arp.exe -a"},
                      Refused{"relative_path", ".\\arp -a"},
                      Refused{"absolute_path", "C:\\Windows\\System32\\cmd.exe /c echo"},
                      Refused{"longer_name", "arpx -a"}, Refused{"leading_blank", " arp -a"},
                      Refused{"quoted", "\"arp\" -a"}, Refused{"empty", ""}),
    [](const ::testing::TestParamInfo<Refused>& p) { return p.param.label; });

TEST(CommandRunnerTest, NullLineStartsNothing) {
    os::seams::SetCommandRunner(nullptr);
    EXPECT_EQ(os::RunCommand(nullptr), -1);
}

}  // namespace
}  // namespace nvx::testing
