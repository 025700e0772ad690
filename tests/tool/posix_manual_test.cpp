// The manual pages and the bash completion stay true to the program and the header:
// nvx(1) names exactly the options each command's --help prints, nvx(3) every function
// nvx.h declares, both render without a warning, and completion offers what --help
// lists.
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "posix_tool.h"
#include "support/files.h"

namespace nvx::test {
namespace {

using Words = std::set<std::string>;

std::string Join(const Words& words) {
    std::string text;
    for (const std::string& w : words) text += (text.empty() ? "" : " ") + w;
    return text;
}

// The commands listed by "nvx --help": the first word of each line under "Commands:".
std::vector<std::string> ToolCommands() {
    const ProgramResult r = RunTool({"--help"});
    EXPECT_EQ(r.exit_code, 0);
    std::vector<std::string> commands;
    bool in_list = false;
    for (const std::string& line : Lines(r.out)) {
        if (line == "Commands:") {
            in_list = true;
        } else if (in_list && line.rfind("  ", 0) == 0) {
            commands.push_back(line.substr(2, line.find(' ', 2) - 2));
        } else if (in_list) {
            break;
        }
    }
    return commands;
}

// The options "nvx COMMAND --help" prints: the leading words of each line under
// "Options:" that begin with '-' ("-f, --file FILE  ..." gives -f and --file).
Words HelpOptions(const std::string& command) {
    const ProgramResult r = RunTool({command, "--help"});
    EXPECT_EQ(r.exit_code, 0) << command;
    Words options;
    bool in_list = false;
    for (const std::string& line : Lines(r.out)) {
        if (line == "Options:") {
            in_list = true;
            continue;
        }
        if (!in_list) continue;
        static const std::regex kLeading(R"(^\s*((-[A-Za-z0-9-]+,?\s+)+))");
        std::smatch m;
        if (!std::regex_search(line, m, kLeading)) continue;
        static const std::regex kOption(R"(-[A-Za-z0-9-]+)");
        const std::string head = m[1];
        for (auto it = std::sregex_iterator(head.begin(), head.end(), kOption);
             it != std::sregex_iterator(); ++it)
            options.insert(it->str());
    }
    return options;
}

// A page's source with the build's @NAME@ fillings and font changes removed, and
// "\-" made a plain hyphen.
std::string PlainSource(const std::string& path) {
    std::string text = ReadTextFile(path);
    text = std::regex_replace(text, std::regex(R"(@[A-Z_]+@)"), "");
    text = std::regex_replace(text, std::regex(R"(\\f[BIRP])"), "");
    return std::regex_replace(text, std::regex(R"(\\-)"), "-");
}

// The part of a page from the line ".SS title" (or ".SH title") to the next
// subsection or section.
std::string ManualSection(const std::string& page, const std::string& title,
                          const char* macro = ".SS ") {
    const std::string start = "\n" + std::string(macro) + title + "\n";
    const size_t from = page.find(start);
    if (from == std::string::npos) return "";
    size_t to = page.size();
    for (const char* next : {"\n.SS ", "\n.SH "}) to = std::min(to, page.find(next, from + 1));
    return page.substr(from, to - from);
}

// Option words in a text: "-x", "-4" or "--name" standing alone (not "get-next",
// "AA-BB", "-1.5").
Words OptionWords(const std::string& text) {
    static const std::regex kOption(
        R"((^|[^A-Za-z0-9-])(--?[A-Za-z][A-Za-z0-9-]*|-[0-9](?![0-9A-Za-z.])))");
    Words words;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), kOption);
         it != std::sregex_iterator(); ++it)
        words.insert((*it)[2].str());
    return words;
}

const std::string kToolPage = NVX_SOURCE_DIR "/man/nvx.1";
const std::string kLibraryPage = NVX_SOURCE_DIR "/man/nvx.3";

TEST(ToolManual, NamesExactlyTheOptionsOfEachCommandsHelp) {
    NVX_REQUIRE_TOOL();
    const std::string page = PlainSource(kToolPage);
    const std::vector<std::string> commands = ToolCommands();
    ASSERT_FALSE(commands.empty()) << "nvx --help lists no command";
    for (const std::string& command : commands) {
        const std::string section = ManualSection(page, command);
        EXPECT_FALSE(section.empty()) << "nvx(1) has no subsection for " << command;
        const Words help = HelpOptions(command);
        EXPECT_FALSE(help.empty()) << command;
        const Words manual = OptionWords(section);
        EXPECT_EQ(Join(manual), Join(help))
            << "nvx(1) on " << command << " names other options than 'nvx " << command
            << " --help'";
    }
}

TEST(ToolManual, DescribesNoCommandTheToolLacks) {
    NVX_REQUIRE_TOOL();
    const std::string page = PlainSource(kToolPage);
    const std::vector<std::string> commands = ToolCommands();
    const Words known(commands.begin(), commands.end());
    static const std::regex kSubsection(R"(\n\.SS ([^\n]+))");
    Words described;
    for (auto it = std::sregex_iterator(page.begin(), page.end(), kSubsection);
         it != std::sregex_iterator(); ++it)
        described.insert((*it)[1].str());
    EXPECT_EQ(Join(described), Join(known));
}

// Every function nvx.h declares, and every NVX_ name nvx(3) uses (but the environment
// variables) is one the header has.
// Every function nvx.h declares.
Words HeaderFunctions() {
    const std::string header = ReadTextFile(NVX_SOURCE_DIR "/include/nvx.h");
    static const std::regex kDeclared(R"(NVX_API[^;(]*[^A-Za-z0-9_](_?NVXS?_[A-Za-z0-9_]+)\s*\()");
    Words functions;
    for (auto it = std::sregex_iterator(header.begin(), header.end(), kDeclared);
         it != std::sregex_iterator(); ++it)
        functions.insert((*it)[1].str());
    return functions;
}

TEST(LibraryManual, NamesEveryFunctionOfTheHeaderAndNothingElse) {
    const std::string header = ReadTextFile(NVX_SOURCE_DIR "/include/nvx.h");
    ASSERT_FALSE(header.empty());
    const std::string page = PlainSource(kLibraryPage);
    const Words functions = HeaderFunctions();
    ASSERT_GT(functions.size(), 50u) << "the header's declarations were not found";

    static const std::regex kName(R"((^|[^A-Za-z0-9_])(_?NVXS?_[A-Za-z0-9_]+))");
    Words named;
    for (auto it = std::sregex_iterator(page.begin(), page.end(), kName);
         it != std::sregex_iterator(); ++it)
        named.insert((*it)[2].str());
    for (const std::string& f : functions)
        EXPECT_TRUE(named.count(f)) << "nvx(3) does not name " << f;

    const std::string interface = header + ReadTextFile(NVX_CODES_HEADER);
    // The environment variables it describes are no part of the header.
    const std::string environment = ManualSection(page, "ENVIRONMENT", ".SH ");
    for (const std::string& n : named) {
        if (environment.find("\n.B " + n + "\n") != std::string::npos) continue;
        const std::regex word("(^|[^A-Za-z0-9_])" + n + "([^A-Za-z0-9_]|$)");
        EXPECT_TRUE(std::regex_search(interface, word))
            << "nvx(3) names " << n << ", which the header lacks";
    }
}

class ManualRendering : public ::testing::TestWithParam<const char*> {};

// The pages as installed (version filled in) render without a single warning.
TEST_P(ManualRendering, GroffAndManWarnAboutNothing) {
    if (std::string(GetParam()) == "nvx.1") NVX_REQUIRE_TOOL();  // built with the tool
    const std::string page = std::string(NVX_BUILD_DIR "/man/") + GetParam();
    ASSERT_TRUE(std::filesystem::exists(page)) << page;
    if (!std::filesystem::exists("/usr/bin/groff")) GTEST_SKIP() << "groff is not installed";
    const ProgramResult groff =
        RunProgram(Command({"/usr/bin/groff", "-ww", "-man", "-Tutf8", "-z", page}), 30000);
    EXPECT_EQ(groff.exit_code, 0);
    EXPECT_EQ(groff.err, "");
    if (!std::filesystem::exists("/usr/bin/man")) GTEST_SKIP() << "man is not installed";
    ProgramSpec man = Command({"/usr/bin/man", "--warnings=w", "-l", page});
    man.env = {"MANPAGER=cat", "PAGER=cat", "MANWIDTH=80"};
    const ProgramResult shown = RunProgram(man, 30000);
    EXPECT_EQ(shown.exit_code, 0);
    EXPECT_EQ(shown.err, "");
    EXPECT_NE(shown.out.find("NAME"), std::string::npos) << shown.out;
}

INSTANTIATE_TEST_SUITE_P(Pages, ManualRendering, ::testing::Values("nvx.1", "nvx.3"));

// The function pages as the build makes them from nvx.h (man/function_pages.py).
const std::string kFunctionPages = NVX_BUILD_DIR "/man/pages";
const std::string kPlainPages = NVX_BUILD_DIR "/man/plain";

ProgramResult Man(const std::vector<std::string>& args) {
    // No hyphenation, so that a name at a line's end stays whole.
    std::vector<std::string> argv = {"/usr/bin/man", "--warnings=w", "--nh"};
    argv.insert(argv.end(), args.begin(), args.end());
    ProgramSpec man = Command(argv);
    man.env = {"MANPAGER=cat", "PAGER=cat", "MANWIDTH=80", "LANG=C.UTF-8"};
    return RunProgram(man, 30000);
}

// "man 3 NAME" finds a page for every function the header declares, one whose NAME
// section names it, and the header comments each function (or the run of
// declarations it stands before), so that no page says nothing of one.
TEST(FunctionPages, ManFindsAPageNamingEachFunctionOfTheHeader) {
    if (!std::filesystem::exists("/usr/bin/man")) GTEST_SKIP() << "man is not installed";
    const Words functions = HeaderFunctions();
    ASSERT_GT(functions.size(), 50u);
    for (const std::string& f : functions) {
        const std::string page = kFunctionPages + "/man3/" + f + ".3.gz";
        ASSERT_TRUE(std::filesystem::exists(page)) << "no page for " << f;
    }
    for (const char* f : {"NVX_ping", "NVX_strerror", "NVX_cleanup", "NVXS_fprintf"}) {
        const ProgramResult shown = Man({"-M", kFunctionPages, "3", f});
        EXPECT_EQ(shown.exit_code, 0) << f << ": " << shown.err;
        EXPECT_EQ(shown.err, "") << f;
        // The words between NAME and SYNOPSIS list the page's functions.
        const size_t names = shown.out.find("NAME\n");
        const size_t synopsis = shown.out.find("SYNOPSIS");
        ASSERT_TRUE(names != std::string::npos && synopsis > names) << shown.out;
        const std::string listed = shown.out.substr(names, synopsis - names);
        EXPECT_TRUE(std::regex_search(listed, std::regex("[ ,]" + std::string(f) + "[ ,]")))
            << f << " is not in the NAME of its page:\n"
            << listed;
    }
    const ProgramResult check =
        RunProgram(Command({"/usr/bin/python3", NVX_SOURCE_DIR "/man/function_pages.py", "--header",
                            NVX_SOURCE_DIR "/include/nvx.h", "--check"}),
                   30000);
    EXPECT_EQ(check.exit_code, 0) << check.out;
}

// Each family page renders without a single warning, and describes each of its
// functions in its own words.
TEST(FunctionPages, EachFamilyPageRendersWithoutAWarning) {
    if (!std::filesystem::exists("/usr/bin/groff")) GTEST_SKIP() << "groff is not installed";
    size_t pages = 0;
    for (const auto& entry : std::filesystem::directory_iterator(kPlainPages)) {
        const std::string page = entry.path().string();
        ++pages;
        const ProgramResult groff =
            RunProgram(Command({"/usr/bin/groff", "-ww", "-man", "-Tutf8", "-z", page}), 30000);
        EXPECT_EQ(groff.exit_code, 0) << page;
        EXPECT_EQ(groff.err, "") << page;
        if (!std::filesystem::exists("/usr/bin/man")) continue;
        const ProgramResult shown = Man({"-l", page});
        EXPECT_EQ(shown.exit_code, 0) << page;
        EXPECT_EQ(shown.err, "") << page;
        EXPECT_EQ(shown.out.find("without a comment"), std::string::npos) << page;
    }
    EXPECT_GT(pages, 5u);
}

// What bash completion offers after "nvx WORDS... CURRENT".
Words Completions(const std::vector<std::string>& words) {
    std::string script = "source '" NVX_SOURCE_DIR "/tools/nvx/nvx.bash-completion'\n";
    script += "COMP_WORDS=('" + std::string(ToolPath()) + "'";
    for (const std::string& w : words) script += " '" + w + "'";
    script += ")\nCOMP_CWORD=" + std::to_string(words.size()) +
              "\n_nvx\nprintf '%s\\n' \"${COMPREPLY[@]}\"\n";
    const ProgramResult r = RunProgram(Command({"/bin/bash", "--norc", "-c", script}), 30000);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    Words offered;
    for (const std::string& line : Lines(r.out))
        if (!line.empty()) offered.insert(line);
    return offered;
}

TEST(BashCompletion, OffersTheCommandsAndEachCommandsOptions) {
    NVX_REQUIRE_TOOL();
    const std::vector<std::string> commands = ToolCommands();
    Words expected(commands.begin(), commands.end());
    expected.insert({"--help", "--version"});
    EXPECT_EQ(Join(Completions({""})), Join(expected));
    for (const std::string& command : commands)
        EXPECT_EQ(Join(Completions({command, "-"})), Join(HelpOptions(command))) << command;
    EXPECT_EQ(Join(Completions({"probe", "--com"})), "--community --community-file");
}

TEST(BashCompletion, OffersMethodNamesToTheMethodCommand) {
    NVX_REQUIRE_TOOL();
    EXPECT_EQ(Join(Completions({"method", "printt"})), "printtcp");
}

}  // namespace
}  // namespace nvx::test
