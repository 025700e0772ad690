#include "address_list.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string_view>

#include "output.h"

namespace nvx::tool {
namespace {

std::string_view Trimmed(std::string_view line) {
    line = line.substr(0, line.find('#'));
    const char* blanks = " \t\r\n\f\v";
    const size_t first = line.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    const size_t last = line.find_last_not_of(blanks);
    return line.substr(first, last - first + 1);
}

// Reads a file line by line in bounded memory: a line never grows past kLongestLine,
// so that an endless stream (/dev/zero) ends in an error, not in all the memory.
class LineReader {
  public:
    LineReader(std::string name, std::vector<ListedAddress>* out)
        : name_(std::move(name)), out_(out) {}

    // False with *error naming the line when a line is too long or holds a control
    // character (a tab, and a carriage return before the line feed, are allowed).
    bool Read(std::istream& in, std::string* error) {
        char buf[65536];
        while (in) {
            in.read(buf, sizeof buf);
            const auto got = static_cast<size_t>(in.gcount());
            if (!TakeAll(std::string_view(buf, got), error)) return false;
        }
        return line_.empty() || EndLine(error);
    }

  private:
    static constexpr size_t kLongestLine = 4096;

    // A line's bytes are taken a run at a time rather than one call per byte, so that
    // a long list is read at the speed of its checks.
    bool TakeAll(std::string_view data, std::string* error) {
        while (!data.empty()) {
            const size_t end = data.find('\n');
            if (!TakeRun(data.substr(0, end), error)) return false;
            if (end == std::string_view::npos) return true;
            if (!EndLine(error)) return false;
            data.remove_prefix(end + 1);
        }
        return true;
    }

    // The bytes of a line before its end, checked as each byte would be in turn.
    bool TakeRun(std::string_view run, std::string* error) {
        for (size_t i = 0; i < run.size(); ++i) {
            const auto byte = static_cast<uint8_t>(run[i]);
            // Single-byte controls fail at once; C1 controls when the line is whole.
            if ((byte < 0x20 && byte != '\t' && byte != '\r') || byte == 0x7F) {
                return Fail("the line holds the control character " + Printable(run.substr(i, 1)),
                            error);
            }
            if (line_.size() + i == kLongestLine) {
                return Fail("the line is longer than " + std::to_string(kLongestLine) + " bytes",
                            error);
            }
        }
        line_.append(run);
        return true;
    }

    bool EndLine(std::string* error) {
        std::string_view text(line_);
        if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
        // Tabs separate words as blanks do; every other control refuses the line.
        size_t control = FirstControl(text);
        while (control != std::string_view::npos && text[control] == '\t') {
            const size_t next = FirstControl(text.substr(control + 1));
            control = next == std::string_view::npos ? next : control + 1 + next;
        }
        if (control != std::string_view::npos) {
            return Fail("the line holds the control character " +
                            Printable(text.substr(control, text[control] == '\xc2' ? 2 : 1)),
                        error);
        }
        const std::string_view trimmed = Trimmed(line_);
        if (!trimmed.empty()) {
            ListedAddress listed{{}, Where(), {}};
            std::string why;
            if (!SplitTargetLine(trimmed, &listed.text, &listed.labels, &why))
                return Fail(why, error);
            out_->push_back(std::move(listed));
        }
        line_.clear();
        ++number_;
        return true;
    }

    std::string Where() const { return name_ + ":" + std::to_string(number_); }

    bool Fail(const std::string& why, std::string* error) const {
        *error = Where() + ": " + why;
        return false;
    }

    std::string name_;
    std::vector<ListedAddress>* out_;
    std::string line_;
    size_t number_ = 1;
};

}  // namespace

bool ReadAddressFile(const std::string& path, std::vector<ListedAddress>* out, std::string* error) {
    if (path == "-") return LineReader("stdin", out).Read(std::cin, error);
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot read the address file '" + Printable(path) + "': " + std::strerror(errno);
        return false;
    }
    if (!LineReader(Printable(path), out).Read(in, error)) return false;
    if (in.bad()) {
        *error = "reading the address file '" + Printable(path) + "' failed";
        return false;
    }
    return true;
}

}  // namespace nvx::tool
