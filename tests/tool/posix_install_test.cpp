// The installed package: cmake --install into a scratch prefix, then programs built
// against it with find_package(nvx) and with pkg-config, as a user builds them.
#include <unistd.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "nvx.h"
#include "support/files.h"
#include "support/posix_program.h"

namespace nvx::test {
namespace {

constexpr int kBuildTimeoutMs = 120000;

// A program that uses the installed header and library, and says what it saw.
constexpr const char* kConsumer = R"c(#include <stdio.h>
#include <nvx.h>

int main(void) {
    NVX_VersionRecord version = {sizeof version, 0, 0, 0, 0};
    int family, type, protocol, port;
    if (NVX_startup() != 0) return 3;
    if (NVX_GetSocketInfoByMethod("snmpudp", 0, &family, &type, &protocol, &port) != 0) return 4;
    NVX_Version(&version);
    printf("snmpudp %d %d %d %d\n", family, type, protocol, port);
    printf("version %u.%u.%u\n", version.major, version.minor, version.release);
    return NVX_cleanup() == 0 ? 0 : 5;
}
)c";

std::vector<std::string> Words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

std::string Describe(const ProgramResult& r) {
    return "exit " + std::to_string(r.exit_code) + (r.timed_out ? " (timed out)" : "") +
           "\nstdout:\n" + r.out + "\nstderr:\n" + r.err;
}

class InstalledPackage : public ::testing::Test {
  protected:
    void SetUp() override {
        if (access(NVX_BUILD_DIR, W_OK) != 0)
            GTEST_SKIP() << "cmake --install writes its manifest into the build tree, which "
                            "this user may not write";
        prefix_ = dir_.File("prefix");
        const ProgramResult r = RunProgram(
            Command({NVX_CMAKE_COMMAND, "--install", NVX_BUILD_DIR, "--prefix", prefix_}),
            kBuildTimeoutMs);
        ASSERT_EQ(r.exit_code, 0) << Describe(r);
    }

    // A CMake project with the consumer, configured against the prefix; its configure
    // result. version_wanted goes into find_package.
    ProgramResult ConfigureConsumer(const std::string& version_wanted) {
        const std::string src = dir_.File("consumer");
        std::filesystem::create_directories(src);
        WriteTextFile(src + "/main.c", kConsumer);
        WriteTextFile(src + "/CMakeLists.txt",
                      "cmake_minimum_required(VERSION 3.20)\n"
                      "project(consumer C)\n"
                      "find_package(nvx " +
                          version_wanted +
                          " REQUIRED)\n"
                          "add_executable(consumer main.c)\n"
                          "target_link_libraries(consumer PRIVATE nvx::nvx)\n");
        consumer_build_ = dir_.File("consumer-build-" + version_wanted);
        return RunProgram(
            Command({NVX_CMAKE_COMMAND, "-S", src, "-B", consumer_build_, "-G", NVX_CMAKE_GENERATOR,
                     "-DCMAKE_PREFIX_PATH=" + prefix_, "-DCMAKE_C_COMPILER=" NVX_C_COMPILER,
                     "-DCMAKE_C_FLAGS=" NVX_SANITIZE_FLAGS,
                     "-DCMAKE_EXE_LINKER_FLAGS=" NVX_SANITIZE_FLAGS}),
            kBuildTimeoutMs);
    }

    // Flags from the installed nvx.pc.
    std::vector<std::string> PkgConfig(const std::string& what) {
        ProgramSpec spec = Command({"/usr/bin/pkg-config", what, "nvx"});
        spec.env = {"PKG_CONFIG_PATH=" + prefix_ + "/lib/pkgconfig",
                    "PKG_CONFIG_LIBDIR=/nonexistent"};
        const ProgramResult r = RunProgram(spec, 30000);
        EXPECT_EQ(r.exit_code, 0) << Describe(r);
        return Words(r.out);
    }

    // Runs the compiler line cc with the sanitizer flags and what nvx.pc gives added.
    ProgramResult CompileWithPkgConfig(std::vector<std::string> cc) {
        for (const std::string& w : Words(NVX_SANITIZE_FLAGS)) cc.push_back(w);
        for (const std::string& w : PkgConfig("--cflags")) cc.push_back(w);
        for (const std::string& w : PkgConfig("--libs")) cc.push_back(w);
        return RunProgram(Command(cc), kBuildTimeoutMs);
    }

    // Runs a program linked against the shared library in the prefix.
    ProgramResult RunWithInstalledLibrary(const std::string& exe) {
        ProgramSpec run = Command({exe});
        run.env = {"LD_LIBRARY_PATH=" + prefix_ + "/lib"};
        return RunProgram(run, 30000);
    }

    TempDir dir_;
    std::string prefix_;
    std::string consumer_build_;
};

TEST_F(InstalledPackage, FindPackageLinksAProgramThatRuns) {
    const ProgramResult configured = ConfigureConsumer("3");
    ASSERT_EQ(configured.exit_code, 0) << Describe(configured);
    const ProgramResult built =
        RunProgram(Command({NVX_CMAKE_COMMAND, "--build", consumer_build_}), kBuildTimeoutMs);
    ASSERT_EQ(built.exit_code, 0) << Describe(built);
    const ProgramResult ran = RunProgram(Command({consumer_build_ + "/consumer"}), 30000);
    ASSERT_EQ(ran.exit_code, 0) << Describe(ran);
    EXPECT_EQ(Lines(ran.out)[0], "snmpudp 2 2 0 161");
}

// The examples shipped with the development files build on their own against the
// installed package, and run.
TEST_F(InstalledPackage, TheShippedExamplesBuildAgainstItAndRun) {
    const std::string src = prefix_ + "/share/doc/libnvx-dev/examples";
    ASSERT_TRUE(std::filesystem::exists(src + "/CMakeLists.txt")) << src;
    const std::string build = dir_.File("examples-build");
    const ProgramResult configured =
        RunProgram(Command({NVX_CMAKE_COMMAND, "-S", src, "-B", build, "-G", NVX_CMAKE_GENERATOR,
                            "-DCMAKE_PREFIX_PATH=" + prefix_, "-DCMAKE_C_COMPILER=" NVX_C_COMPILER,
                            "-DCMAKE_C_FLAGS=" NVX_SANITIZE_FLAGS,
                            "-DCMAKE_EXE_LINKER_FLAGS=" NVX_SANITIZE_FLAGS}),
                   kBuildTimeoutMs);
    ASSERT_EQ(configured.exit_code, 0) << Describe(configured);
    const ProgramResult built =
        RunProgram(Command({NVX_CMAKE_COMMAND, "--build", build}), kBuildTimeoutMs);
    ASSERT_EQ(built.exit_code, 0) << Describe(built);
    for (const char* example : {"probe_list", "shared_port_receive", "raw_print"})
        EXPECT_TRUE(std::filesystem::exists(build + "/" + example)) << example;
    const ProgramResult ran = RunProgram(Command({build + "/resolve_names", "127.0.0.1"}), 30000);
    ASSERT_EQ(ran.exit_code, 0) << Describe(ran);
    EXPECT_TRUE(std::regex_match(ran.out, std::regex("127\\.0\\.0\\.1 -> \\S+ 127\\.0\\.0\\.1\n")))
        << ran.out;
}

TEST_F(InstalledPackage, FindPackageRefusesAnotherMajorVersion) {
    const ProgramResult configured = ConfigureConsumer("4");
    EXPECT_NE(configured.exit_code, 0) << Describe(configured);
    // Refused by the version file, not for want of a package.
    EXPECT_NE(configured.err.find("nvxConfig.cmake, version: "), std::string::npos)
        << Describe(configured);
}

TEST_F(InstalledPackage, PkgConfigGivesWhatACompilerNeeds) {
    if (!std::filesystem::exists("/usr/bin/pkg-config"))
        GTEST_SKIP() << "pkg-config is not installed";
    NVX_VersionRecord v{sizeof v, 0, 0, 0, 0};
    ASSERT_EQ(NVX_Version(&v), 1);
    const std::vector<std::string> version = PkgConfig("--modversion");
    ASSERT_EQ(version.size(), 1u);
    EXPECT_EQ(version[0], std::to_string(v.major) + "." + std::to_string(v.minor) + "." +
                              std::to_string(v.release));

    const std::string src = dir_.File("pc.c");
    const std::string exe = dir_.File("pc");
    WriteTextFile(src, kConsumer);
    std::vector<std::string> cc = {NVX_C_COMPILER, "-o", exe, src};
    const ProgramResult compiled = CompileWithPkgConfig(cc);
    ASSERT_EQ(compiled.exit_code, 0) << Describe(compiled);

    const ProgramResult ran = RunWithInstalledLibrary(exe);
    ASSERT_EQ(ran.exit_code, 0) << Describe(ran);
    EXPECT_EQ(Lines(ran.out)[0], "snmpudp 2 2 0 161");
}

// The first C example of the README, as a reader copies it.
std::string ReadmeExample() {
    const std::string readme = ReadTextFile(NVX_SOURCE_DIR "/README.md");
    const std::string fence = "```c\n";
    const size_t start = readme.find(fence);
    if (start == std::string::npos) return "";
    const size_t end = readme.find("```", start + fence.size());
    if (end == std::string::npos) return "";
    return readme.substr(start + fence.size(), end - start - fence.size());
}

TEST_F(InstalledPackage, ReadmeExampleCompilesAsWrittenAndRuns) {
    if (!std::filesystem::exists("/usr/bin/pkg-config"))
        GTEST_SKIP() << "pkg-config is not installed";
    const std::string example = ReadmeExample();
    ASSERT_NE(example.find("int main"), std::string::npos) << "no C example in README.md";
    const std::string src = dir_.File("hello_nvx.c");
    const std::string exe = dir_.File("hello_nvx");
    WriteTextFile(src, example);
    std::vector<std::string> cc = {NVX_C_COMPILER, "-std=c99", "-Wall", "-Wextra", "-pedantic",
                                   "-Werror",      "-o",       exe,     src};
    const ProgramResult compiled = CompileWithPkgConfig(cc);
    ASSERT_EQ(compiled.exit_code, 0) << Describe(compiled);

    const ProgramResult ran = RunWithInstalledLibrary(exe);
    ASSERT_EQ(ran.exit_code, 0) << Describe(ran);
    EXPECT_EQ(ran.err, "");
    EXPECT_NE(ran.out.find("printtcp, device port 2: family 2, type 1, port 9101"),
              std::string::npos)
        << ran.out;
    EXPECT_NE(ran.out.find("localhost is 127.0.0.1"), std::string::npos) << ran.out;
    EXPECT_NE(ran.out.find(geteuid() == 0 ? "127.0.0.1 answered in " : "127.0.0.1 "),
              std::string::npos)
        << ran.out;
}

TEST_F(InstalledPackage, InstalledToolRunsWithTheInstalledLibrary) {
    const std::string tool = prefix_ + "/bin/nvx";
    if (!std::filesystem::exists(tool))
        GTEST_SKIP() << "the tool is not built (NVX_BUILD_TOOL is off)";
    ProgramSpec spec = Command({tool, "method", "printtcp", "3"});
    spec.env = {"LD_LIBRARY_PATH"};  // only what the program itself says
    const ProgramResult r = RunProgram(spec, 30000);
    ASSERT_EQ(r.exit_code, 0) << Describe(r);
    EXPECT_NE(r.out.find("9102"), std::string::npos) << r.out;
}

// What a man reader and a bash user look for, where they look for it.
TEST_F(InstalledPackage, InstallsTheManualPagesAndTheCompletion) {
    const bool tool = std::filesystem::exists(prefix_ + "/bin/nvx");
    EXPECT_TRUE(std::filesystem::exists(prefix_ + "/share/man/man3/nvx.3.gz"));
    EXPECT_EQ(std::filesystem::exists(prefix_ + "/share/man/man1/nvx.1.gz"), tool);
    EXPECT_EQ(std::filesystem::exists(prefix_ + "/share/bash-completion/completions/nvx"), tool);
}

}  // namespace
}  // namespace nvx::test
