/*
 * Tests Logger with a FakeClock for fixed timestamps, in a temporary folder. A closed or failed
 * logger hands out the shared NullStream, which drops everything. An open logger writes
 * Windows-1251 text with CRLF line ends, and the file stays readable and appendable by other
 * handles while it is open. startLine and startDatedLine add time or date prefixes, and stream()
 * adds none.
 */
#include "qv4/core/Logger.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <windows.h>

#include "qv4/core/FakeClock.h"
#include "qv4/core/NullStream.h"
#include "qv4/core/TempFolder.h"

namespace {

// Reads the whole file through a second handle that lets the log go on writing.
std::string fileBytes(const std::wstring& path)
{
    // FILE_SHARE_WRITE is needed because the logger under test still has the file open for
    // writing.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return "<cannot open>";
    std::string bytes;
    char chunk[4096];
    DWORD read = 0;
    while (ReadFile(file, chunk, sizeof chunk, &read, nullptr) && read > 0)
        bytes.append(chunk, read);
    CloseHandle(file);
    return bytes;
}

// The FakeClock is created first, so the logger's time prefixes and dated file names come from its
// fixed local time.
class LoggerTest : public testing::Test {
protected:
    FakeClock clock;
    TempFolder folder;
    std::wstring path = folder.file(L"zel-config.log");
};

TEST_F(LoggerTest, ClosedLoggerSwallowsLinesWithoutError)
{
    qv4::Logger logger;
    EXPECT_EQ(&logger.startLine(), &qv4::NullStream::instance());
    logger.startLine() << L"lost" << 42 << std::endl;
    logger.stream() << L"lost too" << std::endl;
    // No file was created for the lost lines.
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

TEST_F(LoggerTest, LinesCarryTheirPrefixesAndEndWithCrLf)
{
    clock.local = {2024, 3, 5, 9, 5, 7, 42};
    qv4::Logger logger;
    ASSERT_TRUE(logger.open(path));
    logger.startDatedLine() << L"TolvekZELConfig started" << std::endl;
    logger.stream() << L"Application built on " << "Oct 30 2023 12:47:45" << std::endl;
    logger.startLine() << L"(endpoint:" << 12 << L") begin" << std::endl;

    // The dated prefix is "YYYY-MM-DD ", and the time prefix is "HH:MM:SS.mmm ", here 42 ms
    // printed as 042.
    EXPECT_EQ(fileBytes(path), "2024-03-05 TolvekZELConfig started\r\n"
                               "Application built on Oct 30 2023 12:47:45\r\n"
                               "09:05:07.042 (endpoint:12) begin\r\n");
}

TEST_F(LoggerTest, TimePrefixIsZeroPadded)
{
    clock.local = {2024, 12, 31, 23, 0, 9, 5};
    // Five milliseconds print as three digits, "005".
    EXPECT_STREQ(qv4::Logger::timePrefix().cStr(), "23:00:09.005 ");
}

TEST_F(LoggerTest, WritesWindows1251WithQuestionMarksAndLosesNoLine)
{
    qv4::Logger logger;
    ASSERT_TRUE(logger.open(path));
    logger.stream() << L"Запись №5 ±1°" << std::endl;
    logger.stream() << L"a\u2713b\U0001F512c\u0100" << std::endl;
    logger.stream() << "\xC0\xFF narrow" << std::endl;
    logger.stream() << L"still here" << std::endl;

    // Characters without a Windows-1251 byte become '?'. The surrogate pair for U+1F512 yields one
    // '?', not two. Narrow text passes through unchanged.
    EXPECT_EQ(fileBytes(path), "\xC7\xE0\xEF\xE8\xF1\xFC \xB9\x35 \xB1\x31\xB0\r\n"
                               "a?b?c?\r\n"
                               "\xC0\xFF narrow\r\n"
                               "still here\r\n");
    EXPECT_TRUE(logger.stream().good());
}

TEST_F(LoggerTest, ReopeningAppendsAndTruncateEmpties)
{
    {
        qv4::Logger logger;
        ASSERT_TRUE(logger.open(path));
        logger.stream() << L"one" << std::endl;
    }
    {
        qv4::Logger logger;
        // Reopening without truncation appends after "one".
        ASSERT_TRUE(logger.open(path, false));
        logger.stream() << L"two" << std::endl;
    }
    EXPECT_EQ(fileBytes(path), "one\r\ntwo\r\n");

    qv4::Logger logger;
    ASSERT_TRUE(logger.open(path, true));
    logger.stream() << L"three" << std::endl;
    EXPECT_EQ(fileBytes(path), "three\r\n");
}

TEST_F(LoggerTest, OthersReadAndAppendWhileTheLogIsOpen)
{
    qv4::Logger first;
    qv4::Logger second;
    ASSERT_TRUE(first.open(path));
    first.stream() << L"first 1" << std::endl;
    EXPECT_EQ(fileBytes(path), "first 1\r\n");

    ASSERT_TRUE(second.open(path));
    second.stream() << L"second 1" << std::endl;
    first.stream() << L"Devices: [5,200,]\n";
    // Both loggers append at the current end of the file, and each line reaches the file as soon
    // as it ends.
    EXPECT_EQ(fileBytes(path), "first 1\r\nsecond 1\r\nDevices: [5,200,]\r\n")
        << "a line ended by a plain newline is in the file at once";
}

TEST_F(LoggerTest, OpeningAnotherFileClosesTheFirst)
{
    const std::wstring other = folder.file(L"other.log");
    qv4::Logger logger;
    ASSERT_TRUE(logger.open(path));
    logger.stream() << L"a";
    ASSERT_TRUE(logger.open(other));
    logger.stream() << L"b" << std::endl;
    // The unterminated "a" still reached the first file when the logger switched to the other one.
    EXPECT_EQ(fileBytes(path), "a");
    EXPECT_EQ(fileBytes(other), "b\r\n");

    EXPECT_FALSE(logger.open(folder.file(L"missing\\x.log")));
    // A failed open leaves the logger closed, handing out the NullStream.
    EXPECT_EQ(&logger.stream(), &qv4::NullStream::instance());
}

TEST_F(LoggerTest, DatedFileIsNamedByTheLocalTimeInTheTrimmedFolder)
{
    clock.local = {2024, 3, 5, 14, 30, 59, 999};
    qv4::Logger logger;
    // Whitespace around the folder path is trimmed, and the file is named YYYY-MM-DD_HHMM.log from
    // the local time, seconds left out.
    ASSERT_TRUE(logger.openDated(L" \t" + folder.path().wstring() + L"\\ "));
    logger.stream() << L"x" << std::endl;
    EXPECT_EQ(fileBytes(folder.file(L"2024-03-05_1430.log")), "x\r\n");
}

}  // namespace
