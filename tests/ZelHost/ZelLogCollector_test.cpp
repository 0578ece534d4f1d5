#include "ZelHost/ZelLogCollector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ConnectionTestSupport.h"
#include "HeldFile.h"
#include "LogRecordBytes.h"
#include "TestClock.h"
#include "ZelHost/LogCacheFile.h"

namespace {

constexpr ModelCode kP50{'i', 'E'};

using Seqs = std::vector<std::uint16_t>;

// A device's event log as the collector reads it through the connection:
// page n holds the n-th newest record (time word timeBase + msApart x its
// sequence number), a page beyond the log is refused as an illegal data
// address.
struct PagedLog
{
    Seqs sequences; // oldest first
    std::uint32_t timeBase = 0;
    std::uint32_t msApart = 100; // between two records, by the device's counter
    // Replies that a page gives before it answers, by page.
    std::map<std::int32_t, std::deque<LogPageReply>> faults;
    // A page answered once with the record of another page (a reply that
    // came late and was taken for this page's), by page.
    std::map<std::int32_t, std::int32_t> strays;
    // Records whose page never gives a valid answer.
    std::set<std::uint16_t> unreadable;
    std::vector<std::int32_t> asked;

    static PagedLog numbered(std::uint16_t first, std::uint16_t last)
    {
        PagedLog log;
        for (std::uint16_t seq = first; seq <= last; ++seq)
            log.sequences.push_back(seq);
        return log;
    }

    void logEvent() { sequences.push_back(sequences.empty() ? 1 : static_cast<std::uint16_t>(sequences.back() + 1)); }

    // The device cleared its log, and numbers from 1 again; its counter
    // times differ from those of the old records.
    void clear()
    {
        sequences.clear();
        timeBase += 1000000;
    }

    void read(ZelLogCollector& c, std::int32_t page)
    {
        asked.push_back(page);
        if (auto f = faults.find(page); f != faults.end() && !f->second.empty()) {
            const LogPageReply reply = f->second.front();
            f->second.pop_front();
            c.onPageDone(page, reply);
            return;
        }
        std::int32_t served = page;
        if (auto s = strays.find(page); s != strays.end()) {
            served = s->second;
            strays.erase(s);
        }
        if (served < 1 || served > static_cast<std::int32_t>(sequences.size())) {
            c.onPageDone(page, LogPageReply::kNoSuchPage);
            return;
        }
        const std::uint16_t seq = sequences[sequences.size() - static_cast<std::size_t>(served)];
        if (unreadable.count(seq) != 0) {
            c.onPageDone(page, LogPageReply::kFailed);
            return;
        }
        c.onPageRecord(record(seq).data());
        c.onPageDone(page, LogPageReply::kAnswered);
    }

    std::array<std::uint8_t, 16> record(std::uint16_t seq) const
    {
        return logRecordBytes(timeBase + msApart * seq, seq, 49);
    }
};

class LogCollectorTest : public ::testing::Test
{
protected:
    // The request after ms more milliseconds, and the cache work then due,
    // as the connection's thread does them.
    std::string after(ZelLogCollector& c, std::uint64_t ms)
    {
        m_clock.advanceMs(ms);
        std::string request = c.nextRequest();
        doCacheWork(c);
        return request;
    }

    static bool add(ZelLogCollector& c, std::uint32_t timeWord, std::uint16_t sequence, std::uint8_t code = 49,
                    std::uint8_t flags = 0)
    {
        return c.addRecord(logRecordBytes(timeWord, sequence, code, flags).data());
    }

    // Lets ms pass in steps of 10 ms; every page the collector asks for is
    // read from the device at once, which logs an event every logEveryMs
    // (0: never).
    void serve(ZelLogCollector& c, PagedLog& device, std::uint64_t ms, std::uint64_t logEveryMs = 0)
    {
        constexpr std::uint64_t kStepMs = 10;
        for (std::uint64_t t = kStepMs; t <= ms; t += kStepMs) {
            m_clock.advanceMs(kStepMs);
            if (logEveryMs != 0 && (m_served += kStepMs) % logEveryMs == 0)
                device.logEvent();
            const std::string request = c.nextRequest();
            doCacheWork(c);
            if (!request.empty())
                device.read(c, std::stoi(request.substr(request.find('#') + 1)));
        }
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

    static Seqs sequences(const ZelLogCollector& c)
    {
        Seqs out;
        for (const DeviceLogRecord& r : c.records(0, 100000))
            out.push_back(r.sequence());
        return out;
    }

    // last, last - 1, ..., first: newest first, as records() gives them.
    static Seqs newestFirst(std::uint16_t first, std::uint16_t last)
    {
        Seqs out;
        for (int seq = last; seq >= first; --seq)
            out.push_back(static_cast<std::uint16_t>(seq));
        return out;
    }

    static int timesAsked(const PagedLog& device, std::int32_t page)
    {
        return static_cast<int>(std::count(device.asked.begin(), device.asked.end(), page));
    }

    // Two poll periods of a collector that holds all it wants: page 1 once
    // each, nothing else.
    void expectOnlyPageOnePolled(ZelLogCollector& c, PagedLog& device)
    {
        device.asked.clear();
        serve(c, device, 2 * ZelLogCollector::kPollPeriodMs);
        EXPECT_EQ(device.asked, (std::vector<std::int32_t>{1, 1}));
    }

    TestClock m_clock;
    TempFolder m_folder;
    std::uint64_t m_served = 0;
};

} // namespace

TEST_F(LogCollectorTest, AsksForNoPagesBeforeFetch)
{
    ZelLogCollector c(17);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(after(c, 1000), "");
    EXPECT_EQ(c.state(), ZelLogCollector::kIdle);
}

TEST_F(LogCollectorTest, AsksOnePageAtATimeAtTheLoadingPace)
{
    ZelLogCollector c(17);
    PagedLog device = PagedLog::numbered(1, 10);
    c.startFetch();
    EXPECT_EQ(after(c, 329), "");
    EXPECT_EQ(after(c, 1), "?LOG@17#1");
    EXPECT_EQ(c.pageAsked(), 1);
    // Its read has not run yet (commands ahead of it, a slow reply): nothing more.
    EXPECT_EQ(after(c, 5000), "");
    device.read(c, 1);
    EXPECT_EQ(c.pageAsked(), 0);
    EXPECT_EQ(c.nextRequest(), "?LOG@17#2"); // long due: at once, but no burst after it
    device.read(c, 2);
    EXPECT_EQ(after(c, 329), "");
    EXPECT_EQ(after(c, 1), "?LOG@17#3");
    c.startFetch(); // already loading: goes on where it is
    device.read(c, 3);
    // A page asked late keeps the pace of the next one.
    EXPECT_EQ(after(c, 400), "?LOG@17#4");
    device.read(c, 4);
    EXPECT_EQ(after(c, 260), "?LOG@17#5");
}

TEST_F(LogCollectorTest, ADownloadEndsWhereTheNextPageIsRefusedToo)
{
    ZelLogCollector c(17);
    PagedLog device = PagedLog::numbered(1, 10);
    c.startFetch();
    serve(c, device, 7000);
    EXPECT_EQ(c.state(), ZelLogCollector::kPolling);
    EXPECT_EQ(sequences(c), newestFirst(1, 10));
    // Page 11, the first beyond the log, is asked three times; page 12
    // refused as well shows the end.
    EXPECT_EQ(device.asked, (std::vector<std::int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 11, 11, 12}));

    // Polling: page 1 every 7.3 s; nothing the device holds is missing.
    device.asked.clear();
    serve(c, device, 3 * 7300);
    EXPECT_EQ(device.asked, (std::vector<std::int32_t>{1, 1, 1}));
}

TEST_F(LogCollectorTest, ADownloadGoesPastPagesThatNewEventsMovedOnAndFillsTheCachedHistory)
{
    // The cache lacks record 4; the device logged 6 to 8 since.
    std::ofstream(std::filesystem::path(cacheFile(5)), std::ios::binary)
        << "|00000010|0|100|[49]|00|1|(00000000;00000000)|\r\n"
           "|00000020|0|200|[49]|00|2|(00000000;00000000)|\r\n"
           "|00000030|0|300|[49]|00|3|(00000000;00000000)|\r\n"
           "|00000050|0|500|[49]|00|5|(00000000;00000000)|\r\n";
    ZelLogCollector c(17);
    giveHeader(c, 5);
    PagedLog device = PagedLog::numbered(1, 8);
    c.startFetch();
    serve(c, device, 2 * 330);
    device.logEvent(); // 9: page 3 holds 7 again
    serve(c, device, 10 * 330);
    EXPECT_EQ(sequences(c), newestFirst(1, 8));
    // 8, 7, 7 again, 6; 5, the newest cached record, to see that the log
    // goes on from the cache; record 4 one page further; then nothing is
    // missing down to the end of the log, on page 10.
    EXPECT_EQ(device.asked, (std::vector<std::int32_t>{1, 2, 3, 4, 5, 6, 10, 10, 10, 11}));
    EXPECT_EQ(c.state(), ZelLogCollector::kPolling);

    // The next download finds all it wants held, down to the end of the log:
    // the new record 9, and 8 as held.
    device.asked.clear();
    c.startFetch();
    serve(c, device, 5 * 330);
    EXPECT_EQ(device.asked, (std::vector<std::int32_t>{1, 2}));
    EXPECT_EQ(sequences(c), newestFirst(1, 9));
}

TEST_F(LogCollectorTest, ARecordASecondLeavesNoHole)
{
    ZelLogCollector c(17);
    PagedLog device = PagedLog::numbered(1, 400);
    c.startFetch();
    for (int s = 0; s < 200 && c.state() == ZelLogCollector::kLoading; ++s)
        serve(c, device, 1000, 1000);
    ASSERT_EQ(c.state(), ZelLogCollector::kPolling);
    // The newest 255 records when it began, however many pages moved on.
    EXPECT_EQ(sequences(c), newestFirst(146, 400));

    // Polling fetches what the device logged meanwhile and goes on doing so.
    serve(c, device, 180000, 1000);
    serve(c, device, 60000);
    EXPECT_EQ(sequences(c), newestFirst(146, device.sequences.back()));
    EXPECT_LE(*std::max_element(device.asked.begin(), device.asked.end()), LogPageWalk::kLastPage);
}

TEST_F(LogCollectorTest, APageWithoutAValidAnswerIsFetchedLater)
{
    const struct {
        LogPageReply reply;
        int times; // before page 50 answers: twice within the round, five times only in a later round
    } cases[] = {
        {LogPageReply::kNoSuchPage, 2},
        {LogPageReply::kNoSuchPage, 5},
        {LogPageReply::kFailed, 2},
        {LogPageReply::kFailed, 5},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(test.reply)) + " x" + std::to_string(test.times));
        ZelLogCollector c(17);
        PagedLog device = PagedLog::numbered(1, 300);
        device.faults[50].assign(static_cast<std::size_t>(test.times), test.reply);
        c.startFetch();
        serve(c, device, 300 * 330);
        EXPECT_EQ(c.state(), ZelLogCollector::kPolling);
        serve(c, device, 2 * 7300);
        EXPECT_EQ(sequences(c), newestFirst(46, 300));
        EXPECT_EQ(timesAsked(device, 50), test.times + 1);
    }
}

// Silence or lost pages end a round, not the download: while the device
// answers and rounds bring records, the next comes at the loading pace; a
// round that brought nothing waits a poll period. The download ends once a
// round finds nothing it wants missing.
TEST_F(LogCollectorTest, SilenceOrLostPagesEndARoundButNotTheDownload)
{
    const struct {
        const char* what;
        std::map<std::int32_t, std::deque<LogPageReply>> faults;
        std::uint64_t allHeldMs; // when the download is over: its last read (page 22, after the end)
    } cases[] = {
        // Pages 1 to 5, 5 again; 330 ms later page 1, then 5 to 20, 21 three times, 22.
        {"two silent reads", {{5, {LogPageReply::kSilent, LogPageReply::kSilent}}}, 27 * 330},
        {"two pages lost",
         {{5, std::deque<LogPageReply>(3, LogPageReply::kFailed)}, {6, std::deque<LogPageReply>(3, LogPageReply::kFailed)}},
         31 * 330},
        // Nothing brought: the next round one poll period later.
        {"silence at once", {{1, {LogPageReply::kSilent, LogPageReply::kSilent}}}, 2 * 330 + 7300 + 23 * 330},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.what);
        ZelLogCollector c(17);
        PagedLog device = PagedLog::numbered(1, 20);
        device.faults = test.faults;
        c.startFetch();
        serve(c, device, test.allHeldMs - 10);
        EXPECT_EQ(c.state(), ZelLogCollector::kLoading);
        serve(c, device, 10);
        EXPECT_EQ(c.state(), ZelLogCollector::kPolling);
        EXPECT_EQ(sequences(c), newestFirst(1, 20));
    }
}

// A page that holds an older record than it should: the numbers in between
// count as skipped once a second look shows the gap again, and are not
// asked for after that.
TEST_F(LogCollectorTest, NumbersTheDeviceSkippedAreNotAskedForAgain)
{
    ZelLogCollector c(17);
    PagedLog device = PagedLog::numbered(1, 10);
    for (std::uint16_t seq = 20; seq <= 30; ++seq)
        device.sequences.push_back(seq);
    c.startFetch();
    serve(c, device, 80 * 330);
    EXPECT_EQ(c.state(), ZelLogCollector::kPolling);
    Seqs held = newestFirst(20, 30);
    for (std::uint16_t seq : newestFirst(1, 10))
        held.push_back(seq);
    EXPECT_EQ(sequences(c), held);
    // Page 12 should have held 19, but holds 10, in two rounds: 11 to 19 do
    // not exist.
    EXPECT_EQ(timesAsked(device, 12), 2);
    expectOnlyPageOnePolled(c, device);
}

// A reply that came late and was taken for another page's answer brings the
// walk to the wrong pages for a moment; no record is lost for it.
TEST_F(LogCollectorTest, ARecordTakenForTheWrongPageCostsNoRecord)
{
    ZelLogCollector c(17);
    PagedLog device = PagedLog::numbered(1, 300);
    device.strays[100] = 98; // page 100 answered with record 203, not 201
    device.strays[150] = 149;
    c.startFetch();
    serve(c, device, 400 * 330);
    EXPECT_EQ(c.state(), ZelLogCollector::kPolling);
    EXPECT_EQ(sequences(c), newestFirst(46, 300));
    expectOnlyPageOnePolled(c, device);
}

// A record that cannot be read stays wanted, and the download goes on,
// until new records move it past the last page.
TEST_F(LogCollectorTest, ARecordMovedPastTheLastPageIsNoLongerAskedFor)
{
    ZelLogCollector c(17);
    PagedLog device = PagedLog::numbered(1, 300);
    device.unreadable.insert(201);
    c.startFetch();
    serve(c, device, 400 * 330);
    EXPECT_EQ(c.state(), ZelLogCollector::kLoading);
    // 300 new records move record 201 to page 400.
    for (int i = 0; i < 300; ++i)
        device.logEvent();
    device.asked.clear();
    serve(c, device, 7300 + 400 * 330);
    EXPECT_EQ(c.state(), ZelLogCollector::kPolling);
    EXPECT_LE(*std::max_element(device.asked.begin(), device.asked.end()), LogPageWalk::kLastPage);
    Seqs held = newestFirst(202, 600);
    for (std::uint16_t seq : newestFirst(46, 200))
        held.push_back(seq);
    EXPECT_EQ(sequences(c), held);
}

TEST_F(LogCollectorTest, OnlyItsOwnPageOfTheCurrentRoundMovesItOn)
{
    ZelLogCollector c(17);
    PagedLog device = PagedLog::numbered(1, 10);
    c.startFetch();
    EXPECT_EQ(after(c, 330), "?LOG@17#1");
    // Someone else reads page 5 meanwhile: its record is kept, and the
    // collector still waits for page 1.
    device.read(c, 5);
    EXPECT_EQ(c.pageAsked(), 1);
    EXPECT_EQ(sequences(c), (Seqs{6}));
    device.read(c, 1);
    EXPECT_EQ(after(c, 330), "?LOG@17#2");
    device.read(c, 2);
    serve(c, device, 20 * 330);
    ASSERT_EQ(c.state(), ZelLogCollector::kPolling);

    // A download begins while a poll round's page is out: that page's answer
    // moves nothing on, and the download asks page 1 itself.
    EXPECT_EQ(after(c, 7300), "?LOG@17#1");
    c.startFetch();
    device.logEvent();
    device.read(c, 1);
    EXPECT_EQ(after(c, 330), "?LOG@17#1");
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

TEST_F(LogCollectorTest, SavesAtMostFourMinutesAfterTheFirstUnsavedRecord)
{
    ZelLogCollector c(17);
    giveHeader(c, 0x1234);
    EXPECT_FALSE(c.hasLoaded()); // no file yet; the path is kept for saving
    EXPECT_EQ(c.cachePath(), cacheFile(0x1234));
    auto saved = [&] {
        ZelLogCollector reader(17);
        reader.load(cacheFile(0x1234));
        return sequences(reader);
    };

    EXPECT_TRUE(add(c, 100, 1));
    EXPECT_EQ(after(c, 200000), "");
    EXPECT_TRUE(add(c, 200, 2)); // does not put the save off
    EXPECT_EQ(after(c, 39999), "");
    EXPECT_FALSE(std::filesystem::exists(cacheFile(0x1234)));
    EXPECT_EQ(after(c, 1), "");
    EXPECT_EQ(saved(), (Seqs{2, 1}));
    EXPECT_FALSE(c.isDirty());

    // The next record starts the next wait.
    EXPECT_EQ(after(c, 100000), "");
    EXPECT_TRUE(add(c, 300, 3));
    EXPECT_EQ(after(c, 239999), "");
    EXPECT_EQ(saved(), (Seqs{2, 1}));
    EXPECT_EQ(after(c, 1), "");
    EXPECT_EQ(saved(), (Seqs{3, 2, 1}));
}

TEST_F(LogCollectorTest, SavesWhenLoadingEndsAndWhenDestroyed)
{
    {
        ZelLogCollector c(17);
        giveHeader(c, 1);
        PagedLog device = PagedLog::numbered(1, 1);
        c.startFetch();
        serve(c, device, 10 * 330);
        ASSERT_EQ(c.state(), ZelLogCollector::kPolling);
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

// A record whose time word is the device's millisecond counter takes its
// time from the record before it while the sequence numbers follow one by
// one: a device start, or a record with its own time whose word is the
// counter, is the base.
TEST_F(LogCollectorTest, TimesCarryAlongRunsOfSequenceNumbers)
{
    const std::int64_t startTime = localCalendarSeconds(2024, 3, 5, 14, 7, 9);
    const std::uint32_t packed = 50u << 22 | 5u << 17 | 15u << 12; // 5 March 2024 15:00:00
    ZelLogCollector c(17);
    ASSERT_TRUE(c.addRecord(logRecordBytes(1000, 1, 64, 0, {24, 3, 5, 14, 7, 9, 0, 0}).data()));
    EXPECT_TRUE(add(c, 6999, 2));
    EXPECT_TRUE(add(c, 4000, 4)); // no 3 yet: a gap
    EXPECT_TRUE(add(c, 11000, 5));
    EXPECT_TRUE(add(c, packed, 6, 49, DeviceLogRecord::kFlagPackedTime));
    EXPECT_TRUE(add(c, 12000, 7));
    EXPECT_TRUE(add(c, 13000, 8, 20)); // no RTC: the walk ends
    EXPECT_TRUE(add(c, 14000, 9));
    auto timeOf = [&](std::uint16_t seq) {
        for (const DeviceLogRecord& r : c.records(0, 100)) {
            if (r.sequence() == seq)
                return r.m_absTime;
        }
        return std::int64_t{-1};
    };
    EXPECT_EQ(timeOf(1), startTime);
    EXPECT_EQ(timeOf(2), startTime + 5); // (6999 - 1000) / 1000
    EXPECT_EQ(timeOf(4), 0);             // 3 missing: 4 does not follow 2
    EXPECT_EQ(timeOf(5), 0);
    EXPECT_EQ(timeOf(6), localCalendarSeconds(2024, 3, 5, 15, 0, 0));
    EXPECT_EQ(timeOf(7), 0); // a packed date is no base for the counter

    // Record 3 arrives: the run goes on from the device start, through the
    // packed record, up to the missing RTC.
    EXPECT_TRUE(add(c, 3000, 3));
    EXPECT_EQ(timeOf(3), startTime + 2);
    EXPECT_EQ(timeOf(4), startTime + 3);
    EXPECT_EQ(timeOf(5), startTime + 10);
    EXPECT_EQ(timeOf(7), startTime + 11);
    EXPECT_EQ(timeOf(8), 0);
    EXPECT_EQ(timeOf(9), 0);

    // A counter that wrapped since the base still counts on.
    ZelLogCollector wrapped(17);
    ASSERT_TRUE(wrapped.addRecord(logRecordBytes(0xFFFFFC18, 1, 64, 0, {24, 3, 5, 14, 7, 9, 0, 0}).data()));
    EXPECT_TRUE(add(wrapped, 3000, 2));
    EXPECT_EQ(wrapped.records(0, 1)[0].m_absTime, startTime + 4);
}

// What the user saw: a device start and three counter records after
// it all show a time; a gap in the numbers ends the filling.
TEST_F(LogCollectorTest, ADeviceStartGivesTheCounterRecordsAfterItTheirTimes)
{
    ZelLogCollector c(17);
    ASSERT_TRUE(c.addRecord(logRecordBytes(2000, 40, 64, 0, {24, 3, 5, 14, 7, 9, 0, 0}).data()));
    for (std::uint16_t seq : {41, 42, 43, 45})
        EXPECT_TRUE(add(c, 2000u + 1000u * (seq - 40), seq));
    const std::vector<DeviceLogRecord> r = c.records(0, 10); // newest first
    ASSERT_EQ(r.size(), 5u);
    EXPECT_EQ(r[4].timeText(), L"05.03.2024 14:07:09");
    EXPECT_EQ(r[3].timeText(), L"05.03.2024 14:07:10");
    EXPECT_EQ(r[2].timeText(), L"05.03.2024 14:07:11");
    EXPECT_EQ(r[1].timeText(), L"05.03.2024 14:07:12");
    EXPECT_EQ(r[0].timeText(), L""); // 44 is missing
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

// A device that cleared its log numbers its records from 1 again: page 1,
// asked twice, holds a record older than the newest held one. Its records
// are a new history, sorted after the old one, fetched at the loading pace,
// and kept in that order in the cache file.
TEST_F(LogCollectorTest, ALogClearedByTheDeviceStartsANewHistoryAfterTheOldOne)
{
    ZelLogCollector c(17);
    giveHeader(c, 0x51);
    PagedLog device = PagedLog::numbered(1, 30);
    c.startFetch();
    serve(c, device, 40 * 330);
    ASSERT_EQ(c.state(), ZelLogCollector::kPolling);

    device.clear();
    for (int i = 0; i < 12; ++i)
        device.logEvent();
    device.asked.clear();
    serve(c, device, 7300 + 20 * 330);
    Seqs held = newestFirst(1, 12);
    for (std::uint16_t seq : newestFirst(1, 30))
        held.push_back(seq);
    EXPECT_EQ(sequences(c), held);
    // Page 1 twice, then the new records one page after the other, and the
    // end of the new history.
    EXPECT_EQ(device.asked, (std::vector<std::int32_t>{1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 13, 13, 14}));
    const std::vector<DeviceLogRecord> newest = c.records(0, 13);
    EXPECT_GT(newest[11].m_key, newest[12].m_key);
    EXPECT_EQ(newest[0].m_key - newest[11].m_key, 11 * DeviceLogRecord::kKeyStep);

    // Polling goes on with the new history.
    device.logEvent();
    serve(c, device, 7300);
    EXPECT_EQ(sequences(c).front(), 13);

    ASSERT_TRUE(c.save());
    ZelLogCollector reader(17);
    ASSERT_TRUE(reader.load(cacheFile(0x51)));
    EXPECT_EQ(sequences(reader), sequences(c));
    EXPECT_TRUE(add(reader, device.timeBase + 1400, 14));
    EXPECT_EQ(sequences(reader).front(), 14);
}

// The device cleared its log while nobody read it (the program was off),
// and its new numbering reached or passed the newest cached record. The
// download reads the page of that number, finds another record there, and
// asked again the same: it fetches the whole new history, after the old
// one, in memory and in the cache file.
TEST_F(LogCollectorTest, ALogClearedWhileNobodyReadItIsANewHistoryWhereverItsNumbersGot)
{
    for (const std::uint16_t newest : {120, 121, 350}) {
        SCOPED_TRACE(newest);
        PagedLog device = PagedLog::numbered(1, 120);
        const std::uint32_t serial = 0x60 + newest;
        {
            ZelLogCollector before(17);
            giveHeader(before, serial);
            before.startFetch();
            serve(before, device, 130 * 330);
            ASSERT_EQ(sequences(before), newestFirst(1, 120));
        }
        device.clear();
        for (int i = 0; i < newest; ++i)
            device.logEvent();

        ZelLogCollector c(17);
        giveHeader(c, serial);
        ASSERT_EQ(sequences(c), newestFirst(1, 120));
        c.startFetch();
        serve(c, device, 400 * 330);
        EXPECT_EQ(c.state(), ZelLogCollector::kPolling);
        Seqs histories = newestFirst(1, newest);
        for (std::uint16_t seq : newestFirst(1, 120))
            histories.push_back(seq);
        EXPECT_EQ(sequences(c), histories);
        const std::vector<DeviceLogRecord> r = c.records(0, 100000);
        EXPECT_EQ(r[newest - 1].m_key, (65536 + 1) * DeviceLogRecord::kKeyStep); // one wrap above the old
        ASSERT_TRUE(c.save());
        ZelLogCollector reader(17);
        ASSERT_TRUE(reader.load(cacheFile(serial)));
        EXPECT_EQ(sequences(reader), histories);
    }
}

// The first pages of a download go unanswered for a while (late replies),
// and the device logs a record every 2 s meanwhile. The download still
// wants the newest 255 records of when it began, not of when its first page
// came, and every record logged since.
TEST_F(LogCollectorTest, ALateFirstPageLosesNoRecordLoggedSinceTheFetch)
{
    // Each round asks page 1 twice, then pauses a poll period.
    for (const std::size_t unanswered : {6, 24}) {
        SCOPED_TRACE(unanswered);
        ZelLogCollector c(17);
        PagedLog device = PagedLog::numbered(1, 400);
        device.msApart = 2000;
        device.faults[1].assign(unanswered, LogPageReply::kSilent);
        c.startFetch();
        while (!device.faults[1].empty())
            serve(c, device, 10, 2000);
        for (int s = 0; s < 600 && c.state() == ZelLogCollector::kLoading; ++s)
            serve(c, device, 1000, 2000);
        ASSERT_EQ(c.state(), ZelLogCollector::kPolling);
        serve(c, device, 60000); // polling fetches what was logged during the download
        // Held down to record 146, the oldest of the newest 255 when the
        // download began; or to 145, where the newest record then was logged
        // too close to the ask for any later read to place it before.
        const Seqs held = sequences(c);
        ASSERT_FALSE(held.empty());
        EXPECT_EQ(held, newestFirst(held.back(), device.sequences.back()));
        EXPECT_LE(held.back(), 146);
        EXPECT_GE(held.back(), 145);
    }
}

// One reply alone never starts a new history: a page-1 answer with an old
// record that is not held (a reply that came late) is asked again.
TEST_F(LogCollectorTest, OneOldRecordOnPageOneIsNoNewHistory)
{
    ZelLogCollector c(17);
    PagedLog device = PagedLog::numbered(1, 30);
    for (std::uint16_t seq = 1; seq <= 30; ++seq) {
        if (seq != 21)
            c.addRecord(device.record(seq).data());
    }
    device.strays[1] = 10; // page 1 answered once with record 21
    c.startFetch();
    serve(c, device, 10 * 330);
    EXPECT_EQ(c.state(), ZelLogCollector::kPolling);
    EXPECT_EQ(sequences(c), newestFirst(1, 30));
    EXPECT_EQ(timesAsked(device, 1), 2);
    const std::vector<DeviceLogRecord> r = c.records(0, 100);
    for (std::size_t i = 1; i < r.size(); ++i)
        EXPECT_EQ(r[i - 1].m_key - r[i].m_key, DeviceLogRecord::kKeyStep) << i;
}

// The collector never opens a file itself while it answers the connection:
// it hands out the work, which the connection's thread does without the
// connection's lock, and takes back what came of it.
TEST_F(LogCollectorTest, CacheFilesAreReadAndWrittenOnlyAsHandedOutWork)
{
    std::ofstream(std::filesystem::path(cacheFile(0x21)), std::ios::binary)
        << "# x\r\n|00000010|0|100|[49]|00|1|(00000000;00000000)|\r\n";
    ZelLogCollector c(17);
    c.setSerial(0x21);
    c.requestLoad(cacheFile(0x21));
    EXPECT_FALSE(c.hasLoaded());
    // A record that arrives before the file was read stays.
    EXPECT_TRUE(add(c, 200, 2));
    ASSERT_TRUE(c.hasCacheWork());
    LogCacheWork work = c.takeCacheWork();
    EXPECT_EQ(work.loadPath, cacheFile(0x21));
    EXPECT_TRUE(work.saves.empty()); // nothing is written over the file before it was read
    c.finishCacheWork(work, doLogCacheWork(work));
    EXPECT_TRUE(c.hasLoaded());
    EXPECT_EQ(sequences(c), (Seqs{2, 1}));

    // Due saves are only asked for.
    m_clock.advanceMs(ZelLogCollector::kSaveDelayMs);
    EXPECT_EQ(c.nextRequest(), "");
    EXPECT_TRUE(c.hasCacheWork());
    EXPECT_EQ(readFileBytes(std::filesystem::path(cacheFile(0x21))),
              "# x\r\n|00000010|0|100|[49]|00|1|(00000000;00000000)|\r\n");

    // Another device: the first one's records go to its file with the next work.
    EXPECT_TRUE(add(c, 300, 3));
    c.setSerial(0x22);
    EXPECT_TRUE(c.records(0, 10).empty());
    work = c.takeCacheWork();
    ASSERT_EQ(work.saves.size(), 1u);
    EXPECT_EQ(work.saves[0].path, cacheFile(0x21));
    c.finishCacheWork(work, doLogCacheWork(work));
    ZelLogCollector reader(17);
    ASSERT_TRUE(reader.load(cacheFile(0x21)));
    EXPECT_EQ(sequences(reader), (Seqs{3, 2, 1}));
    EXPECT_FALSE(c.hasCacheWork());
}

// A cache file that another program holds is tried once, and again only
// seconds later, never on every pass of the connection: the read of the
// device's file, and a save owed to a device held before, which is kept
// and tried until it lands.
TEST_F(LogCollectorTest, AFileHeldByAnotherProgramIsTriedAgainSecondsLaterUntilItLands)
{
    std::ofstream(std::filesystem::path(cacheFile(0x31)), std::ios::binary)
        << "# x\r\n|00000010|0|100|[49]|00|1|(00000000;00000000)|\r\n";
    ZelLogCollector c(17);
    giveHeader(c, 0x30); // no file yet
    EXPECT_TRUE(add(c, 100, 7));
    auto held = std::make_unique<HeldFile>(cacheFile(0x30));
    ASSERT_TRUE(held->isHeld());
    HeldFile other(cacheFile(0x31));
    c.setSerial(0x31); // the records of 0x30 are owed to its file
    c.requestLoad(cacheFile(0x31));
    EXPECT_TRUE(add(c, 200, 2));

    // One try each, then none for the retry period.
    ASSERT_TRUE(c.hasCacheWork());
    LogCacheWork work = c.takeCacheWork();
    EXPECT_EQ(work.saves.size(), 1u);
    EXPECT_EQ(work.loadPath, cacheFile(0x31));
    c.finishCacheWork(work, doLogCacheWork(work));
    m_clock.advanceMs(LogCacheState::kHeldRetryMs - 1);
    EXPECT_FALSE(c.hasCacheWork());
    m_clock.advanceMs(1);
    EXPECT_TRUE(c.hasCacheWork());
    doCacheWork(c);

    // Free again: the owed save lands, and the read brings the file's records.
    held.reset();
    other.close();
    after(c, LogCacheState::kHeldRetryMs);
    EXPECT_FALSE(c.hasCacheWork());
    EXPECT_EQ(sequences(c), (Seqs{2, 1}));
    ZelLogCollector reader(17);
    ASSERT_TRUE(reader.load(cacheFile(0x30)));
    EXPECT_EQ(sequences(reader), (Seqs{7}));
}
