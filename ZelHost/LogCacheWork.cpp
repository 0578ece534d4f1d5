#include "ZelHost/LogCacheWork.h"

#include "ZelHost/LogCacheFile.h"

LogCacheOutcome doLogCacheWork(const LogCacheWork& work)
{
    LogCacheOutcome outcome;
    for (const LogCacheWork::Save& save : work.saves)
        outcome.written.push_back(writeLogCacheFile(save.path, save.title, save.records));
    if (!work.loadPath.empty())
        outcome.read = readLogCacheFile(work.loadPath, outcome.records);
    return outcome;
}
