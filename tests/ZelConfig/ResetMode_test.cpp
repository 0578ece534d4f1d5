// The reset the progress page runs, read from its URL.
#include "ZelConfig/ResetMode.h"

#include <gtest/gtest.h>

TEST(ResetMode, ReadsTheOpWordOfTheQuery)
{
    struct Case {
        const wchar_t* url;
        const wchar_t* word;
        ResetMode mode;
    };
    // The word is the run of letters, digits and underscores after op= in the query, and it may
    // not begin with a digit. Only an exact, case-sensitive rfact, rconn or reset selects a mode:
    // rfact2, Rconn and _r9x give none.
    const Case cases[] = {
        {L"file:///C:/Zel/UI/modal.html?op=rfact", L"rfact", kResetFactory},
        {L"C:\\Zel\\UI\\modal.html?op=rconn", L"rconn", kResetConnection},
        {L"C:\\Zel\\UI\\modal.html?op=reset", L"reset", kResetRestart},
        {L"modal.html?x=1&op=rfact&y=2", L"rfact", kResetFactory},
        {L"modal.html?op=rfact2", L"rfact2", kResetNone},
        {L"modal.html?op=_r9x-1", L"_r9x", kResetNone},
        {L"modal.html?op=Rconn", L"Rconn", kResetNone},
        {L"modal.html?op=9rfact", L"", kResetNone},
        {L"modal.html?op=", L"", kResetNone},
        {L"modal.html?mode=rfact", L"", kResetNone},
        {L"modal.html", L"", kResetNone},
        // "op=" before the query does not count.
        {L"C:\\op=rfact\\UI\\modal.html?x=1", L"", kResetNone},
        {L"", L"", kResetNone},
    };
    // The word and the mode are checked together for each URL.
    for (const Case& c : cases) {
        EXPECT_EQ(resetOperationWord(c.url), c.word) << c.url;
        EXPECT_EQ(resetModeFromUrl(c.url), c.mode) << c.url;
    }
}
