/*
 * Counts the entries of /proc/self/fd whose names do not start with a dot, less the one the
 * listing itself opens.
 */
#include "support/open_descriptors.h"

#include <dirent.h>

namespace nvx_test {

int CountOpenDescriptors() {
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) return -1;
    int count = 0;
    while (dirent* e = readdir(dir)) {
        if (e->d_name[0] != '.') ++count;
    }
    closedir(dir);
    return count - 1;  // the directory's own descriptor
}

}  // namespace nvx_test
