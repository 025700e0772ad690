/*
 * Creates a new temporary folder, writes the given values there if any, and sets NVX_REGISTRY_FILE
 * to the path; the destructor unsets the variable and removes both. The variable belongs to the
 * whole process, so objects must not overlap in lifetime.
 */
#include "scoped_registry.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>

namespace nvx_test {

ScopedRegistry::ScopedRegistry(const std::string& ini_values) {
    char tmpl[] = "/tmp/nvx-addressing-XXXXXX";
    if (mkdtemp(tmpl)) dir_ = tmpl;
    path_ = dir_ + "/registry.ini";
    if (!ini_values.empty()) {
        if (FILE* f = std::fopen(path_.c_str(), "w")) {
            std::fprintf(f, "[Software\\Kestrova\\Lumenfleet]\n%s\n", ini_values.c_str());
            std::fclose(f);
        }
    }
    setenv("NVX_REGISTRY_FILE", path_.c_str(), 1);
}

ScopedRegistry::~ScopedRegistry() {
    unsetenv("NVX_REGISTRY_FILE");
    std::remove(path_.c_str());
    // Write-back may leave nothing else; the folder goes only when empty.
    rmdir(dir_.c_str());
}

}  // namespace nvx_test
