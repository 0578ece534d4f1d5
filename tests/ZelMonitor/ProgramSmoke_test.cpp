/*
 * Runs the shared smoke test with the monitor's executable, caption, id and log.
 */
#include "ZelConfig/ProgramSmoke.h"

namespace {

TEST(ProgramSmoke, TheMonitorStartsAndEndsInOrderWithItsOwnLog)
{
    runProgramSmokeTest({L"Tolvek-ZEL-Monitor.exe", L"Монитор ЗЕЛ", "TolvekZELMonitor", "zel-monitor.log"});
}

} // namespace
