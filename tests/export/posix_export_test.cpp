// The shared library exports exactly the functions the public header declares.
#include <stdio.h>

#include <cctype>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace {

using Names = std::set<std::string>;

// A file that cannot be opened gives an empty text and no error here; the export test catches that
// by requiring a non-empty set of declarations.
std::string ReadFile(const char* path) {
    std::ifstream in(path);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

// Drops comments and preprocessor lines (the export macro's own definitions).
std::string Declarations(const std::string& header) {
    std::string code;
    for (size_t i = 0; i < header.size();) {
        // A block comment becomes one blank so that the words around it do not run together. A
        // line comment is skipped only up to its newline, which keeps the line structure that the
        // second pass relies on.
        if (header.compare(i, 2, "/*") == 0) {
            size_t end = header.find("*/", i + 2);
            // A comment that is never closed swallows the rest of the text instead of making the
            // loop run on.
            i = end == std::string::npos ? header.size() : end + 2;
            code += ' ';
        } else if (header.compare(i, 2, "//") == 0) {
            i = header.find('\n', i);
            if (i == std::string::npos) i = header.size();
        } else {
            code += header[i++];
        }
    }
    std::istringstream lines(code);
    std::string line, out;
    bool continued = false;
    while (std::getline(lines, line)) {
        const size_t first = line.find_first_not_of(" \t");
        // A directive that ends in a backslash goes on in the next line, so the lines of a
        // multi-line #define are dropped together even though only the first starts with '#'.
        const bool directive = continued || (first != std::string::npos && line[first] == '#');
        continued = directive && !line.empty() && line.back() == '\\';
        if (!directive) out += line + "\n";
    }
    return out;
}

bool IsIdentChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// Each declaration names its function by the identifier just before its first
// parenthesis.
Names DeclaredFunctions(const std::string& header) {
    // For "NVX_API int NVX_startup(void);" the search finds the macro, then the parenthesis, and
    // walks back from there over blanks and identifier characters to get "NVX_startup".
    const std::string text = Declarations(header);
    const std::string macro = "NVX_API";
    Names names;
    for (size_t at = text.find(macro); at != std::string::npos; at = text.find(macro, at + 1)) {
        // Takes the macro only as a whole word, not as part of a longer identifier. Reading one
        // past the last character is allowed here, since std::string gives '\0' at its size.
        if ((at > 0 && IsIdentChar(text[at - 1])) || IsIdentChar(text[at + macro.size()])) continue;
        size_t paren = text.find('(', at);
        if (paren == std::string::npos) break;
        size_t end = paren;
        while (end > at && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
        size_t begin = end;
        while (begin > at && IsIdentChar(text[begin - 1])) --begin;
        if (begin < end) names.insert(text.substr(begin, end - begin));
    }
    return names;
}

// Runs nm on the dynamic symbol table and keeps the third field of each line of address, type and
// name. If the command cannot be started the set stays empty, which the caller treats as a
// failure.
Names ExportedSymbols(const char* library) {
    Names names;
    const std::string command = std::string("nm -D --defined-only '") + library + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return names;
    char line[512];
    while (fgets(line, sizeof line, pipe)) {
        std::istringstream fields(line);
        std::string address, type, name;
        // Cuts off a symbol version: "name@@VER" becomes "name". Without an '@' find returns npos
        // and substr keeps the whole name.
        if (fields >> address >> type >> name) names.insert(name.substr(0, name.find('@')));
    }
    // pclose returns the exit status of the command, so a failing nm shows up here and not only as
    // missing names.
    EXPECT_EQ(pclose(pipe), 0) << command;
    return names;
}

// Returns the names themselves and not a flag, so that a failed comparison with "" prints which
// functions differ.
std::string Missing(const Names& want, const Names& have) {
    std::string out;
    for (const auto& n : want)
        if (!have.count(n)) out += " " + n;
    return out;
}

// Checks the parser on its own first. The two names at the end would turn up if the definitions of
// the export macro were not dropped, as they too stand before a parenthesis.
TEST(Exports, HeaderParsingFindsTheKnownDeclarations) {
    Names declared = DeclaredFunctions(ReadFile(NVX_PUBLIC_HEADER));
    for (const char* name :
         {"NVX_startup", "_NVX_gethostbyname", "NVX_select", "NVX_FD_ISSET", "NVX_Version"})
        EXPECT_TRUE(declared.count(name)) << name;
    EXPECT_FALSE(declared.count("__declspec"));
    EXPECT_FALSE(declared.count("__attribute__"));
}

// Compares in both directions, since a check in one direction would miss either a forgotten export
// or a leaked internal symbol.
TEST(Exports, SharedLibraryExportsExactlyTheDeclaredFunctions) {
    Names declared = DeclaredFunctions(ReadFile(NVX_PUBLIC_HEADER));
    Names exported = ExportedSymbols(NVX_SHARED_LIBRARY);
    ASSERT_FALSE(declared.empty());
    ASSERT_FALSE(exported.empty()) << "could not list " << NVX_SHARED_LIBRARY;
    EXPECT_EQ(Missing(declared, exported), "") << "declared but not exported";
    EXPECT_EQ(Missing(exported, declared), "") << "exported but not declared";
}

}  // namespace
