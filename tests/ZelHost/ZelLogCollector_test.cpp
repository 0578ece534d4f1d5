#include "ZelHost/ZelLogCollector.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "ConnectionTestSupport.h"
#include "LogRecordBytes.h"
#include "TestClock.h"
#include "ZelHost/LogCacheFile.h"

namespace {

constexpr ModelCode kP50{'i', 'E'};

class LogCollectorTest : public ::testing::Test
{
protected:
    // The request after ms more milliseconds.
    std::string after(ZelLogCollector& c, std::uint64_t ms)
    {
        m_clock.advanceMs(ms);
        return c.nextRequest();
    }

    static bool add(ZelLogCollector& c, std::uint32_t timeWord, std::uint16_t sequence, std::uint8_t code = 49,
                    std::uint8_t flags = 0)
    {
        return c.addRecord(logRecordBytes(timeWord, sequence, code, flags).data());
    }

    // One page of a download: asked after the loading period, it holds the
    // record with this sequence number (time word 100 x sequence), or is
    // refused when sequence is negative.
    void givePage(ZelLogCollector& c, int page, int sequence)
    {
        ASSERT_EQ(after(c, ZelLogCollector::kLoadPagePeriodMs), "?LOG@17#" + std::to_string(page));
        if (sequence < 0) {
            c.onPageResult(false);
            return;
        }
        const auto seq = static_cast<std::uint16_t>(sequence);
        c.onPageResult(add(c, 100u * seq, seq));
    }

    std::wstring cacheFile(std::uint32_t serial) const { return (m_folder.path() / logCacheFileName(serial)).wstring(); }

    // What the block parser does with a device header.
    void giveHeader(ZelLogCollector& c, std::uint32_t serial) const
    {
        if (serial == c.serial())
            return;
        c.setSerial(serial);
        c.setModelCode(kP50);
        if (serial != 0 && serial != ZelLogCollector::kNoSerial && !c.hasLoaded())
            c.load(cacheFile(serial));
    }

    static std::vector<std::uint16_t> sequences(const ZelLogCollector& c)
    {
        std::vector<std::uint16_t> out;
        for (const DeviceLogRecord& r : c.records(0, 1000))
            out.push_back(r.sequence());
        return out;
    }

    TestClock m_clock;
    TempFolder m_folder;
};

using Seqs = std::vector<std::uint16_t>;

} // namespace

TEST_F(LogCollectorTest, AsksForNoPagesBeforeFetch)
{
    ZelLogCollector c(17);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(after(c, 1000), "");
    EXPECT_EQ(c.state(), ZelLogCollector::kIdle);
}

TEST_F(LogCollectorTest, LoadsPageByPageThenPolls)
{
    ZelLogCollector c(17);
    c.startFetch();
    EXPECT_EQ(after(c, 329), "");
    EXPECT_EQ(after(c, 1), "?LOG@17#1");
    EXPECT_TRUE(add(c, 100, 9));
    c.onPageResult(true);
    EXPECT_EQ(after(c, 329), "");
    EXPECT_EQ(after(c, 1), "?LOG@17#2");
    c.startFetch(); // already loading: goes on where it is
    EXPECT_EQ(after(c, 330), "?LOG@17#3");
    // A page without a new record ends loading.
    c.onPageResult(false);
    EXPECT_EQ(c.state(), ZelLogCollector::kPolling);
    EXPECT_EQ(after(c, 7299), "");
    EXPECT_EQ(after(c, 1), "?LOG@17#1");
    c.onPageResult(true);
    EXPECT_EQ(after(c, 7300), "?LOG@17#2");
    c.onPageResult(true);
    EXPECT_EQ(after(c, 7300), "?LOG@17#3");
    // Nothing new: back to page 1, one period from now.
    c.onPageResult(false);
    EXPECT_EQ(after(c, 7299), "");
    EXPECT_EQ(after(c, 1), "?LOG@17#1");
    // A late ask does not shift the later deadlines.
    EXPECT_EQ(after(c, 7300 + 7000), "?LOG@17#2");
    EXPECT_EQ(after(c, 300), "?LOG@17#3");
    // Fetching again while polling starts loading from page 1.
    c.startFetch();
    EXPECT_EQ(after(c, 330), "?LOG@17#1");
}

TEST_F(LogCollectorTest, LoadingEndsAfterPage255)
{
    ZelLogCollector c(250);
    c.startFetch();
    for (int page = 1; page <= 255; ++page)
        ASSERT_EQ(after(c, 330), "?LOG@250#" + std::to_string(page));
    EXPECT_EQ(after(c, 330), "");
    EXPECT_EQ(c.state(), ZelLogCollector::kPolling);
    // Polling goes on while pages keep coming, up to page 255, then starts over.
    for (int page = 1; page <= 255; ++page)
        ASSERT_EQ(after(c, 7300), "?LOG@250#" + std::to_string(page));
    EXPECT_EQ(after(c, 7300), "");
    EXPECT_EQ(after(c, 7300), "?LOG@250#1");
}

TEST_F(LogCollectorTest, NoRequestsForAddressesOutsideTheDeviceRange)
{
    for (std::uint8_t address : {0, 251, 255}) {
        ZelLogCollector c(address);
        c.startFetch();
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(after(c, 1000), "") << int(address);
    }
}

TEST_F(LogCollectorTest, DuplicatesAreRefusedAndRecordsKeptInSequenceOrder)
{
    ZelLogCollector c(17);
    EXPECT_TRUE(add(c, 500, 5));
    EXPECT_TRUE(add(c, 300, 3));
    EXPECT_TRUE(add(c, 400, 4));
    EXPECT_FALSE(add(c, 400, 4));
    EXPECT_TRUE(add(c, 400, 4, 48)); // another event code is another record
    EXPECT_TRUE(add(c, 401, 4));     // another time word likewise
    EXPECT_EQ(sequences(c), (Seqs{5, 4, 4, 4, 3}));

    EXPECT_EQ(c.records(1, 1).front().eventCode(), 49);
    EXPECT_EQ(c.records(4, 10).size(), 1u);
    EXPECT_TRUE(c.records(5, 10).empty());
    EXPECT_TRUE(c.records(0, 0).empty());
    EXPECT_TRUE(c.records(-1, 3).empty());
}

TEST_F(LogCollectorTest, RecordsOfOneKeyGoByTimeWhenBothAreKnown)
{
    ZelLogCollector c(17);
    const std::uint32_t later = 50u << 22 | 5u << 17 | 14u << 12 | 8u << 6;
    const std::uint32_t earlier = 50u << 22 | 5u << 17 | 14u << 12 | 7u << 6;
    EXPECT_TRUE(add(c, later, 7, 49, DeviceLogRecord::kFlagPackedTime));
    EXPECT_TRUE(add(c, earlier, 7, 49, DeviceLogRecord::kFlagPackedTime));
    const auto newestFirst = c.records(0, 2);
    EXPECT_EQ(newestFirst[0].timeWord(), later);
    EXPECT_EQ(newestFirst[1].timeWord(), earlier);
}

TEST_F(LogCollectorTest, SavesFourMinutesAfterTheLastRecord)
{
    ZelLogCollector c(17);
    giveHeader(c, 0x1234);
    EXPECT_FALSE(c.hasLoaded()); // no file yet; the path is kept for saving
    EXPECT_EQ(c.cachePath(), cacheFile(0x1234));

    EXPECT_TRUE(add(c, 100, 1));
    EXPECT_EQ(after(c, 200000), "");
    EXPECT_TRUE(add(c, 200, 2)); // restarts the wait
    EXPECT_EQ(after(c, 239999), "");
    EXPECT_FALSE(std::filesystem::exists(cacheFile(0x1234)));
    EXPECT_EQ(after(c, 1), "");
    EXPECT_TRUE(std::filesystem::exists(cacheFile(0x1234)));
    EXPECT_FALSE(c.isDirty());

    ZelLogCollector reader(17);
    ASSERT_TRUE(reader.load(cacheFile(0x1234)));
    EXPECT_EQ(sequences(reader), (Seqs{2, 1}));
}

TEST_F(LogCollectorTest, SavesWhenLoadingEndsAndWhenDestroyed)
{
    {
        ZelLogCollector c(17);
        giveHeader(c, 1);
        c.startFetch();
        EXPECT_EQ(after(c, 330), "?LOG@17#1");
        EXPECT_TRUE(add(c, 100, 1));
        c.onPageResult(true);
        EXPECT_EQ(after(c, 330), "?LOG@17#2");
        c.onPageResult(false);
        EXPECT_FALSE(c.isDirty());
        EXPECT_TRUE(std::filesystem::exists(cacheFile(1)));

        EXPECT_TRUE(add(c, 200, 2));
    }
    ZelLogCollector reader(17);
    ASSERT_TRUE(reader.load(cacheFile(1)));
    EXPECT_EQ(sequences(reader), (Seqs{2, 1}));
}

TEST_F(LogCollectorTest, CacheRoundTripKeepsEveryField)
{
    const std::uint32_t packed = 50u << 22 | 5u << 17 | 14u << 12 | 7u << 6 | 9u;
    {
        ZelLogCollector c(17);
        giveHeader(c, 0xABCD);
        EXPECT_TRUE(c.addRecord(logRecordBytes(4000, 25, 49, 0, {2}).data()));
        EXPECT_TRUE(c.addRecord(logRecordBytes(packed, 26, 51, 1, {1, 2, 3, 4, 5, 6, 7, 8}).data()));
        EXPECT_TRUE(c.save());
    }
    EXPECT_EQ(readFileBytes(std::filesystem::path(cacheFile(0xABCD))).substr(0, 18), "# \xC7\xC5\xCB \xD0" "50 ID=17\r\n|");

    ZelLogCollector c(17);
    giveHeader(c, 0xABCD);
    EXPECT_TRUE(c.hasLoaded());
    const auto records = c.records(0, 10);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].m_bytes, logRecordBytes(packed, 26, 51, 1, {1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(records[0].timeText(), L"05.03.2024 14:07:09");
    EXPECT_EQ(records[0].m_key, 26 * 16);
    EXPECT_EQ(records[1].m_bytes, logRecordBytes(4000, 25, 49, 0, {2}));
    EXPECT_EQ(records[1].m_absTime, 0);
    EXPECT_FALSE(c.isDirty());
    // What was loaded counts for the duplicate test.
    EXPECT_FALSE(c.addRecord(logRecordBytes(4000, 25, 49, 0, {2}).data()));
}

TEST_F(LogCollectorTest, LoadSkipsDamagedLinesAndKeepsFileOrder)
{
    std::ofstream(std::filesystem::path(cacheFile(7)), std::ios::binary) << "# ЗЕЛ Р50 ID=17\r\n"
                                                     "|00000030|0|3|[49]|00|3|(00000000;00000000)|\r\n"
                                                     "|00000190|0|4000|[256]|00|25|(00000002;00000000)|\r\n"
                                                     "|00000010|99999999999999|1|[49]|00|1|(00000000;00000000)|\r\n";
    ZelLogCollector c(17);
    giveHeader(c, 7);
    ASSERT_TRUE(c.hasLoaded());
    EXPECT_EQ(sequences(c), (Seqs{1, 3}));       // as in the file, newest last
    EXPECT_EQ(c.records(0, 1)[0].timeText(), L""); // a time beyond conversion shows as unknown
}

TEST_F(LogCollectorTest, AnotherDeviceAtTheAddressGetsItsOwnFile)
{
    std::ofstream(std::filesystem::path(cacheFile(2)), std::ios::binary) << "# x\r\n|00000050|0|5|[49]|00|5|(00000000;00000000)|\r\n";
    ZelLogCollector c(17);
    giveHeader(c, 1);
    EXPECT_TRUE(add(c, 100, 1));
    EXPECT_TRUE(add(c, 200, 2));

    giveHeader(c, 2);
    EXPECT_EQ(c.serial(), 2u);
    EXPECT_TRUE(c.hasLoaded());
    EXPECT_EQ(c.cachePath(), cacheFile(2));
    EXPECT_EQ(sequences(c), (Seqs{5}));
    EXPECT_FALSE(c.isDirty());

    ZelLogCollector first(17);
    ASSERT_TRUE(first.load(cacheFile(1)));
    EXPECT_EQ(sequences(first), (Seqs{2, 1}));

    // Back to the first device: its records, not the second's.
    EXPECT_TRUE(add(c, 300, 6));
    giveHeader(c, 1);
    EXPECT_EQ(sequences(c), (Seqs{2, 1}));
    ZelLogCollector second(17);
    ASSERT_TRUE(second.load(cacheFile(2)));
    EXPECT_EQ(sequences(second), (Seqs{6, 5}));
}

TEST_F(LogCollectorTest, RecordsBeforeTheFirstHeaderAreNotSavedUnderAnotherSerial)
{
    ZelLogCollector c(17);
    EXPECT_TRUE(add(c, 100, 1));
    EXPECT_FALSE(c.save()); // no file yet
    EXPECT_TRUE(c.isDirty());
    giveHeader(c, 0);      // a device without serial has no file
    EXPECT_EQ(sequences(c), (Seqs{1}));
    giveHeader(c, 3); // another device
    EXPECT_TRUE(c.records(0, 10).empty());
    EXPECT_FALSE(std::filesystem::exists(cacheFile(0)));
}

TEST_F(LogCollectorTest, FailedSaveKeepsRecordsUnsavedAndTheOldFile)
{
    std::ofstream(std::filesystem::path(cacheFile(9)), std::ios::binary) << "# x\r\n|00000010|0|1|[49]|00|1|(00000000;00000000)|\r\n";
    const std::string before = readFileBytes(std::filesystem::path(cacheFile(9)));
    ZelLogCollector c(17);
    giveHeader(c, 9);
    EXPECT_TRUE(add(c, 200, 2));
    {
        // The other program reads it just now, for longer than a save waits.
        std::ifstream reader{std::filesystem::path(cacheFile(9))};
        m_clock.setStepPerReadUs(50000);
        EXPECT_FALSE(c.save());
        EXPECT_TRUE(c.isDirty());
        EXPECT_EQ(after(c, 240000), ""); // the scheduled save fails too
        EXPECT_TRUE(c.isDirty());
        EXPECT_EQ(readFileBytes(std::filesystem::path(cacheFile(9))), before);
        m_clock.setStepPerReadUs(0);
    }
    EXPECT_EQ(after(c, 240000), "");
    EXPECT_FALSE(c.isDirty());
    ZelLogCollector reader(17);
    ASSERT_TRUE(reader.load(cacheFile(9)));
    EXPECT_EQ(sequences(reader), (Seqs{2, 1}));

    ZelLogCollector lost(17);
    EXPECT_FALSE(lost.load((m_folder.path() / "gone" / "ZL00000009.log").wstring()));
    EXPECT_TRUE(add(lost, 100, 1));
    EXPECT_FALSE(lost.save());
    EXPECT_TRUE(lost.isDirty());
}

TEST_F(LogCollectorTest, TimesCarryAlongRunsOfKeys)
{
    // Keys one apart form a run: a device start, or a record with its own
    // time, is the base for the counters of the records after it.
    std::ofstream(std::filesystem::path(cacheFile(4)), std::ios::binary) << "|00000001|1000000|1000|[64]|00|1|(00000000;00000000)|\r\n"
                                                     "|00000002|0|6999|[49]|00|2|(00000000;00000000)|\r\n"
                                                     "|00000003|0|500|[49]|00|3|(00000000;00000000)|\r\n"
                                                     "|00000005|0|9000|[49]|00|4|(00000000;00000000)|\r\n"
                                                     "|00000006|2000000|0|[49]|00|5|(00000000;00000000)|\r\n"
                                                     "|00000007|0|3000|[49]|00|6|(00000000;00000000)|\r\n"
                                                     "|00000008|0|4000|[20]|00|7|(00000000;00000000)|\r\n"
                                                     "|00000009|0|5000|[49]|00|8|(00000000;00000000)|\r\n";
    ZelLogCollector c(17);
    giveHeader(c, 4);
    EXPECT_TRUE(add(c, 0, 100)); // fills the times
    const auto r = c.records(1, 8); // oldest last
    ASSERT_EQ(r.size(), 8u);
    EXPECT_EQ(r[7].m_absTime, 1000000);
    EXPECT_EQ(r[6].m_absTime, 1000005);                       // (6999 - 1000) / 1000
    EXPECT_EQ(r[5].m_absTime, 1000000 + (0x100000000 - 500) / 1000); // the counter wraps
    EXPECT_EQ(r[4].m_absTime, 0);                             // key 5 does not follow key 3
    EXPECT_EQ(r[3].m_absTime, 2000000);
    EXPECT_EQ(r[2].m_absTime, 2000003);
    EXPECT_EQ(r[1].m_absTime, 0); // a missing RTC ends the walk
    EXPECT_EQ(r[0].m_absTime, 0);
}

TEST_F(LogCollectorTest, LoadingEndsAtHistoryHeldBeforeItNotAtRecordsItAddedItself)
{
    // The cache knows records 1 to 3; the device logged 4 to 6 since.
    std::ofstream(std::filesystem::path(cacheFile(5)), std::ios::binary)
        << "|00000010|0|100|[49]|00|1|(00000000;00000000)|\r\n"
           "|00000020|0|200|[49]|00|2|(00000000;00000000)|\r\n"
           "|00000030|0|300|[49]|00|3|(00000000;00000000)|\r\n";
    ZelLogCollector c(17);
    giveHeader(c, 5);
    c.startFetch();
    givePage(c, 1, 6);
    givePage(c, 2, 5);
    // The device logs 7: every page moves on by one, so page 3 holds 5 again.
    givePage(c, 3, 5);
    EXPECT_EQ(c.state(), ZelLogCollector::kLoading);
    givePage(c, 4, 4);
    givePage(c, 5, 3); // the cached history
    EXPECT_EQ(c.state(), ZelLogCollector::kPolling);
    EXPECT_EQ(sequences(c), (Seqs{6, 5, 4, 3, 2, 1}));

    // In the next download, what the last one added is history held before.
    c.startFetch();
    givePage(c, 1, 7);
    givePage(c, 2, 6);
    EXPECT_EQ(c.state(), ZelLogCollector::kPolling);

    // A refused page ends loading also right after a repeated one.
    c.startFetch();
    givePage(c, 1, 8);
    givePage(c, 2, 8);
    EXPECT_EQ(c.state(), ZelLogCollector::kLoading);
    givePage(c, 3, -1);
    EXPECT_EQ(c.state(), ZelLogCollector::kPolling);
}

TEST_F(LogCollectorTest, KeysCountWrapsOfTheSequenceNumber)
{
    // The device's counter wrapped after 65535: 65533 ... 65535 are older than 0 ... 2.
    const Seqs newestFirst{2, 1, 0, 65535, 65534, 65533};
    const struct {
        const char* arrival;
        Seqs order;
    } cases[] = {
        {"newest first, as a download reads them", {2, 1, 0, 65535, 65534, 65533}},
        {"oldest first, as polling finds them", {65533, 65534, 65535, 0, 1, 2}},
        {"both sides at random", {65534, 1, 65535, 2, 65533, 0}},
    };
    for (const auto& test : cases) {
        ZelLogCollector c(17);
        for (std::uint16_t seq : test.order)
            EXPECT_TRUE(add(c, 100u * seq, seq)) << test.arrival;
        EXPECT_EQ(sequences(c), newestFirst) << test.arrival;
        const auto records = c.records(0, 10);
        for (std::size_t i = 1; i < records.size(); ++i)
            EXPECT_EQ(records[i - 1].m_key - records[i].m_key, 16) << test.arrival << " at " << i;
        EXPECT_FALSE(add(c, 100u * 65535, 65535)) << test.arrival;
    }

    // Polling after a loaded history: old keys stay, the new ones go on from them.
    ZelLogCollector c(17);
    giveHeader(c, 6);
    EXPECT_TRUE(add(c, 100u * 65535, 65535));
    EXPECT_TRUE(add(c, 0, 0));
    EXPECT_TRUE(add(c, 100, 1));
    EXPECT_EQ(c.records(0, 1)[0].m_key, (65536 + 1) * 16);
    EXPECT_EQ(c.records(2, 1)[0].m_key, 65535 * 16);
    EXPECT_TRUE(c.save());
    ZelLogCollector reader(17);
    ASSERT_TRUE(reader.load(cacheFile(6)));
    EXPECT_EQ(sequences(reader), (Seqs{1, 0, 65535}));
    EXPECT_TRUE(add(reader, 200, 2));
    EXPECT_EQ(sequences(reader), (Seqs{2, 1, 0, 65535}));
}

TEST_F(LogCollectorTest, AnOldCacheHoldingBothSidesOfAWrapIsOrderedAtLoad)
{
    // Written when keys were sequence x 16: the records after the wrap first.
    std::ofstream(std::filesystem::path(cacheFile(8)), std::ios::binary)
        << "# x\r\n"
           "|00000000|0|0|[49]|00|0|(00000000;00000000)|\r\n"
           "|00000010|1700000100|100|[49]|01|1|(00000000;00000000)|\r\n"
           "|000FFFE0|1700000000|6553400|[49]|01|65534|(00000000;00000000)|\r\n"
           "|000FFFF0|0|6553500|[49]|00|65535|(00000000;00000000)|\r\n";
    ZelLogCollector c(17);
    giveHeader(c, 8);
    ASSERT_TRUE(c.hasLoaded());
    EXPECT_EQ(sequences(c), (Seqs{1, 0, 65535, 65534}));
    EXPECT_EQ(c.records(1, 1)[0].m_absTime, 0);
    EXPECT_EQ(c.records(3, 1)[0].m_absTime, 1700000000);
    EXPECT_TRUE(add(c, 200, 2));
    EXPECT_FALSE(add(c, 6553500, 65535));
    EXPECT_EQ(sequences(c), (Seqs{2, 1, 0, 65535, 65534}));
}
