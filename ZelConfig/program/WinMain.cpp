// The entry of both programs: the configurator, and the monitor when built
// against the monitor's library.
#include <windows.h>

#include "ZelConfig/ApplicationRun.h"

namespace {

// Compiled into each program, so that its build line names its own build.
constexpr char kBuildStamp[] = __DATE__ " " __TIME__;

} // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    return runApplication(kBuildStamp);
}
