// A registry file of a test's own, named by NVX_REGISTRY_FILE for as long as the
// object lives. Linux tests only (run in a child process: it changes the
// environment).
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace nvx::test {

// Without content the file is absent, which leaves both switches on.
class TempRegistry {
  public:
    explicit TempRegistry(const char* content) {
        char dir[] = "/tmp/nvx-sendmac-XXXXXX";
        if (!mkdtemp(dir)) return;
        dir_ = dir;
        path_ = dir_ + "/registry.ini";
        if (content) {
            FILE* f = std::fopen(path_.c_str(), "w");
            if (!f) return;
            std::fputs(content, f);
            std::fclose(f);
        }
        setenv("NVX_REGISTRY_FILE", path_.c_str(), 1);
    }
    ~TempRegistry() {
        unsetenv("NVX_REGISTRY_FILE");
        if (!path_.empty()) unlink(path_.c_str());
        if (!dir_.empty()) rmdir(dir_.c_str());
    }

  private:
    std::string dir_, path_;
};

}  // namespace nvx::test
