#include "support/host.h"

namespace nvx::test {

bool RunningUnderWine() {
    return false;
}

}  // namespace nvx::test
