#include "address_list.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>

#include "output.h"

namespace nvx::tool {
namespace {

std::string Trimmed(const std::string& line) {
    const size_t cut = line.find('#');
    std::string text = line.substr(0, cut);
    const char* blanks = " \t\r\n\f\v";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return "";
    const size_t last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

void ReadLines(std::istream& in, const std::string& name, std::vector<ListedAddress>* out) {
    std::string line;
    for (size_t number = 1; std::getline(in, line); ++number) {
        std::string text = Trimmed(line);
        if (!text.empty()) out->push_back({text, name + ":" + std::to_string(number)});
    }
}

}  // namespace

bool ReadAddressFile(const std::string& path, std::vector<ListedAddress>* out, std::string* error) {
    if (path == "-") {
        ReadLines(std::cin, "stdin", out);
        return true;
    }
    std::ifstream in(path);
    if (!in) {
        *error = "cannot read the address file '" + Printable(path) + "': " + std::strerror(errno);
        return false;
    }
    ReadLines(in, Printable(path), out);
    if (in.bad()) {
        *error = "reading the address file '" + Printable(path) + "' failed";
        return false;
    }
    return true;
}

}  // namespace nvx::tool
