// nvx: probe devices, resolve names through the host cache, look up methods and
// watch a shared UDP port, with the nvx library.
#include <cstdio>
#include <string>
#include <vector>

#include "command.h"
#include "output.h"

namespace {

using nvx::tool::Invocation;

struct Subcommand {
    const char* name;
    const char* summary;
    int (*run)(const Invocation&);
};

const Subcommand kSubcommands[] = {
    {"probe", "probe devices: up with the time taken, or down", nvx::tool::RunProbe},
    {"resolve", "resolve names or addresses through the host cache", nvx::tool::RunResolve},
    {"method", "show what kind of socket a method name stands for", nvx::tool::RunMethod},
    {"listen", "print the datagrams sent to a shared UDP port", nvx::tool::RunListen},
#ifdef NVX_TOOL_SERVE
    {"serve", "probe devices once a period and serve the results to Prometheus",
     nvx::tool::RunServe},
#endif
    {"version", "show the versions of the tool and of the library", nvx::tool::RunVersion},
};

void Usage(FILE* out) {
    std::fputs(
        "usage: nvx COMMAND [OPTIONS] [ARGUMENTS]\n"
        "\n"
        "Commands:\n",
        out);
    // Names are padded to nine characters; a longer one would push its summary out of line.
    for (const Subcommand& c : kSubcommands) std::fprintf(out, "  %-9s %s\n", c.name, c.summary);
    std::fputs("\n'nvx COMMAND --help' tells more about each command.\n", out);
}

}  // namespace

int main(int argc, char** argv) {
    // This must come before argv[1] is read. Usage goes to stderr here because nothing was asked
    // for, and to stdout when help was.
    if (argc < 2) {
        Usage(stderr);
        return nvx::tool::kExitUsage;
    }
    const std::string name = argv[1];
    if (name == "--help" || name == "-h" || name == "help") {
        Usage(stdout);
        return nvx::tool::kExitOk;
    }
    // --version is turned into the plain command name, so it goes through the table like the
    // others and its messages begin with "nvx version".
    Invocation call{name == "--version" ? "version" : name, {}, argv, argc};
    // Starts after the program and command names: "nvx resolve a b" leaves {"a", "b"}.
    for (int i = 2; i < argc; ++i) call.args.emplace_back(argv[i]);
    for (const Subcommand& c : kSubcommands)
        if (call.command == c.name) return c.run(call);
    std::fprintf(stderr, "nvx: unknown command '%s' (see 'nvx --help')\n",
                 nvx::tool::Printable(name).c_str());
    return nvx::tool::kExitUsage;
}
