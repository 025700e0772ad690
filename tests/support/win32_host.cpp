#include "support/host.h"

#include <windows.h>

namespace nvx::test {

bool RunningUnderWine() {
    // Wine's ntdll exports its version query; Windows' never does.
    const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

bool LoopbackAnswersEcho() {
    return true;
}

}  // namespace nvx::test
