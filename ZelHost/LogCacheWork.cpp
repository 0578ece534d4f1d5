/*
 * Does one batch of cache-file work: every save first, in order, then the read, if any, collecting
 * each outcome.
 */
#include "ZelHost/LogCacheWork.h"

#include <algorithm>

#include "qv4/core/SharedFile.h"

bool LogCacheOutcome::succeeded() const
{
    // An absent file counts as success.
    return read != LogCacheRead::kUnreadable && std::all_of(written.begin(), written.end(), [](bool w) { return w; });
}

LogCacheOutcome doLogCacheWork(const LogCacheWork& work)
{
    // Zero wait: a held file fails at once.
    const int waitMs = work.waitForHeldFiles ? qv4::kSharedFileWaitMs : 0;
    LogCacheOutcome outcome;
    for (const LogCacheWork::Save& save : work.saves)
        outcome.written.push_back(writeLogCacheFile(save.path, save.title, save.records, waitMs));
    if (!work.loadPath.empty())
        outcome.read = readLogCacheFile(work.loadPath, outcome.records, waitMs);
    return outcome;
}
