#include "ProgramSmoke.h"

namespace {

TEST(ProgramSmoke, TheConfiguratorStartsAndEndsInOrder)
{
    runProgramSmokeTest({L"Tolvek-ZEL-Config.exe", L"Настройка ЗЕЛ", "TolvekZELConfig", "zel-config.log"});
}

} // namespace
