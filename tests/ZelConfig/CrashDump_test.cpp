#include <gtest/gtest.h>

#include <filesystem>

#include "ScratchFolder.h"
#include "ZelConfig/AppPaths.h"
#include "ZelConfig/CrashDump.h"

namespace {

TEST(CrashDump, IsNamedByTheLocalDate)
{
    SYSTEMTIME time = {};
    time.wYear = 2024;
    time.wMonth = 3;
    time.wDay = 5;
    EXPECT_EQ(crashDumpName(time), L"\\20240305.dump");
    time.wMonth = 12;
    time.wDay = 31;
    EXPECT_EQ(crashDumpName(time), L"\\20241231.dump");
}

class CrashDumpFile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RtlCaptureContext(&m_context);
        m_record.ExceptionCode = EXCEPTION_ACCESS_VIOLATION;
        m_pointers.ExceptionRecord = &m_record;
        m_pointers.ContextRecord = &m_context;
    }
    void TearDown() override { g_dumpDir.clear(); }

    ScratchFolder m_folder;
    CONTEXT m_context = {};
    EXCEPTION_RECORD m_record = {};
    EXCEPTION_POINTERS m_pointers = {};
};

// Writing a dump itself takes from ten seconds to a minute under wine, so it
// is not tried here; the filter's answer when there is no file is.
TEST_F(CrashDumpFile, AFolderThatIsGoneStillEndsTheProcessQuietly)
{
    g_dumpDir = m_folder.wide() + L"\\gone";
    EXPECT_EQ(writeCrashDump(&m_pointers), EXCEPTION_EXECUTE_HANDLER);
    EXPECT_FALSE(std::filesystem::exists(m_folder.path() / "gone"));
}

} // namespace
