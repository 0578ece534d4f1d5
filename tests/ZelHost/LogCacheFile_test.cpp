/*
 * Tests how a device's log is cached in a text file: the file name built from the serial, the
 * one-line form of a record and its parser, reading a file and writing one. Records built by
 * logRecord become lines through logCacheLine, and parseLogCacheLine must give the same record
 * back or refuse the line. readLogCacheFile keeps only the lines that parse, in file order.
 * writeLogCacheFile writes the title and each line with CR LF, and a failed write must keep the
 * old file and leave no other file in the folder.
 */
#include "ZelHost/LogCacheFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "ConnectionTestSupport.h"
#include "LogRecordBytes.h"
#include "TestClock.h"

namespace {

// Binary mode keeps the line ends exactly as given, and trunc drops whatever the file held before.
void writeText(const std::filesystem::path& file, const std::string& text)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
}

} // namespace

TEST(LogCacheFile, FileNameCarriesTheSerialInHex)
{
    // The serial is written as eight upper-case hex digits, zero-padded, between "ZL" and ".log".
    EXPECT_EQ(logCacheFileName(0xABCD), L"ZL0000ABCD.log");
    EXPECT_EQ(logCacheFileName(0xFEDCBA98), L"ZLFEDCBA98.log");
}

TEST(LogCacheFile, RecordLineFormat)
{
    DeviceLogRecord r = logRecord(4000, 25, 49, 0, {2, 0, 0, 0, 0, 0, 0, 0});
    // The fields are: the key in hex (0x190, sixteen times sequence 25), absolute time, time word,
    // event code in brackets, flags as two hex digits, sequence, then the eight parameter bytes as
    // two 32-bit hex words.
    EXPECT_EQ(logCacheLine(r), "|00000190|0|4000|[49]|00|25|(00000002;00000000)|");

    r = logRecord(0xFFFFFFFF, 65535, 255, 0xA1, {0x01, 0x02, 0x03, 0xF4, 0xAB, 0xCD, 0xEF, 0x10});
    r.m_absTime = -1234567890123;
    r.m_key = -16;
    // A key of -16 is printed as its 32-bit two's complement FFFFFFF0. Each parameter word takes
    // its bytes little-endian, so 01 02 03 F4 gives F4030201.
    EXPECT_EQ(logCacheLine(r), "|FFFFFFF0|-1234567890123|4294967295|[255]|A1|65535|(F4030201;10EFCDAB)|");
}

TEST(LogCacheFile, ParsedLineGivesBackTheRecord)
{
    DeviceLogRecord r = logRecord(0x89ABCDEF, 40000, 51, 0x5A, {1, 2, 3, 4, 5, 6, 7, 8});
    r.m_absTime = 1709647629;
    r.m_key = 0x7FFFFFFF;
    DeviceLogRecord back;
    ASSERT_TRUE(parseLogCacheLine(logCacheLine(r), back));
    EXPECT_EQ(back.m_bytes, r.m_bytes);
    EXPECT_EQ(back.m_absTime, r.m_absTime);
    EXPECT_EQ(back.m_key, r.m_key);

    // Line ends, a signed time and lower-case hexadecimal are taken.
    ASSERT_TRUE(parseLogCacheLine("|1a0|+7|1|[2]|0f|3|(a;B)|\r", back));
    EXPECT_EQ(back.m_key, 0x1A0);
    EXPECT_EQ(back.m_absTime, 7);
    EXPECT_EQ(back.flags(), 0x0F);
    // Hex fields need no zero padding: "a" and "1a0" are read as full values.
    EXPECT_EQ(back.param32(0), 0xAu);
    EXPECT_EQ(back.param32(4), 0xBu);
}

TEST(LogCacheFile, DamagedLinesAreRefused)
{
    // The title line is not a record. Every other line breaks one rule: a field too large or
    // negative, a non-hex digit, an empty or doubled field, a missing or extra part, a leading
    // space, or two CRs at the end.
    const char* const lines[] = {
        "",
        "# ЗЕЛ Р50 ID=17",
        "|00000190|0|4000|[256]|00|25|(00000002;00000000)|",  // event code beyond a byte
        "|00000190|0|4000|[49]|100|25|(00000002;00000000)|",  // flags beyond a byte
        "|00000190|0|4000|[49]|00|65536|(00000002;00000000)|", // sequence beyond 16 bits
        "|00000190|0|4294967296|[49]|00|25|(00000002;00000000)|",
        "|100000000|0|4000|[49]|00|25|(00000002;00000000)|",
        "|00000190|9223372036854775808|4000|[49]|00|25|(00000002;00000000)|",
        "|00000190|0|4000|[49]|00|25|(100000000;00000000)|",
        "|00000190|0|4000|[49]|00|25|(00000002;00000000)",  // cut short
        "|00000190|0|4000|[49]|00|25|(00000002;00000000)|x", // more after the end
        "|00000190|0|4000|[49]|00|25|(00000002)|",
        "|0000019G|0|4000|[49]|00|25|(00000002;00000000)|",
        "||0|4000|[49]|00|25|(00000002;00000000)|",
        "|00000190|0|-4000|[49]|00|25|(00000002;00000000)|",
        "|00000190|0|4000|[-49]|00|25|(00000002;00000000)|",
        "|00000190|0|4000|[49]|00|25|(00000002;;00000000)|",
        " |00000190|0|4000|[49]|00|25|(00000002;00000000)|",
        "|00000190|0|4000|[49]|00|25|(00000002;00000000)|\r\r",
    };
    for (const char* line : lines) {
        DeviceLogRecord r;
        EXPECT_FALSE(parseLogCacheLine(line, r)) << line;
    }
}

TEST(LogCacheFile, ReadTakesRecordLinesInFileOrderAndSkipsTheRest)
{
    TempFolder folder;
    const std::filesystem::path file = folder.path() / "ZL00000001.log";
    // The lines mix CR LF, bare LF and no final line end. The three valid lines come back in file
    // order (sequences 2, 1, 3), not sorted.
    writeText(file, "# ЗЕЛ Р50 ID=17\r\n"
                    "|00000020|0|2|[49]|00|2|(00000000;00000000)|\r\n"
                    "|00000190|0|4000|[256]|00|25|(00000002;00000000)|\r\n"
                    "garbage\n"
                    "|00000010|5|1|[48]|00|1|(00000000;00000000)|\n"
                    "|00000030|0|3|[49]|00|3|(00000000;00000000)|");
    std::deque<DeviceLogRecord> records;
    ASSERT_EQ(readLogCacheFile(file.wstring(), records), LogCacheRead::kRead);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].sequence(), 2);
    EXPECT_EQ(records[1].sequence(), 1);
    EXPECT_EQ(records[1].m_absTime, 5);
    EXPECT_EQ(records[2].sequence(), 3);

    // A missing file or folder gives kAbsent and leaves records as they were, still holding three.
    EXPECT_EQ(readLogCacheFile((folder.path() / "missing.log").wstring(), records), LogCacheRead::kAbsent);
    EXPECT_EQ(readLogCacheFile((folder.path() / "gone" / "missing.log").wstring(), records), LogCacheRead::kAbsent);
    EXPECT_EQ(records.size(), 3u);
}

TEST(LogCacheFile, WriteGivesTitleAndRecordLinesWithCrLf)
{
    TempFolder folder;
    const std::filesystem::path file = folder.path() / "ZL00000001.log";
    std::deque<DeviceLogRecord> records{logRecord(4000, 25, 49, 0, {2}), logRecord(4100, 26, 48, 0, {2})};
    ASSERT_TRUE(writeLogCacheFile(file.wstring(), L"# ЗЕЛ Р50 ID=17", records));
    // The wide title is written one byte per character. A record given one parameter byte has its
    // other bytes written as zero.
    EXPECT_EQ(readFileBytes(file), "# \xC7\xC5\xCB \xD0" "50 ID=17\r\n"
                                   "|00000190|0|4000|[49]|00|25|(00000002;00000000)|\r\n"
                                   "|000001A0|0|4100|[48]|00|26|(00000002;00000000)|\r\n");
    // Only the cache file is left in the folder.
    int files = 0;
    // Counting every entry catches any temporary file that the write left behind.
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
        (void)entry;
        ++files;
    }
    EXPECT_EQ(files, 1);
}

TEST(LogCacheFile, FailedWriteLeavesTheOldFile)
{
    TempFolder folder;
    const std::filesystem::path file = folder.path() / "ZL00000001.log";
    writeText(file, "old\r\n");
    const std::deque<DeviceLogRecord> records{logRecord(4000, 25, 49)};
    {
        // A reader holds the file open, as the other program may, for longer
        // than a write waits for it: it cannot be replaced.
        TestClock clock;
        clock.setStepPerReadUs(50000);
        std::ifstream reader(file);
        ASSERT_TRUE(reader.is_open());
        // While the reader holds the file open, the write reports failure and the old bytes
        // remain.
        EXPECT_FALSE(writeLogCacheFile(file.wstring(), L"# t", records));
        EXPECT_EQ(readFileBytes(file), "old\r\n");
    }
    EXPECT_FALSE(writeLogCacheFile((folder.path() / "no-folder" / "ZL00000001.log").wstring(), L"# t", records));
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
        (void)entry;
        ++files;
    }
    EXPECT_EQ(files, 1); // no temporary file left behind
    // Once the reader has closed, the same write succeeds and replaces the old text entirely.
    EXPECT_TRUE(writeLogCacheFile(file.wstring(), L"# t", records));
    EXPECT_EQ(readFileBytes(file), "# t\r\n|00000190|0|4000|[49]|00|25|(00000000;00000000)|\r\n");
}
