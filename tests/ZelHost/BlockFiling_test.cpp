/*
 * Tests fileHoldingBlock, which files a reply read from a starting holding register into the
 * matching area of a ZelEndpointBackend image and returns a BlockFiling: the event to post, with
 * an index for numbered blocks, and a trace line. It also tests fileAcceptedWrite and
 * unfileFailedWrite, which apply a write packet to the image or undo what it would have changed.
 * The tests read the image's fields directly and compare hex snapshots of all its areas taken
 * before and after. A fixture points the device cache folder at a temporary folder, so that header
 * replies can load a log cache file into a ZelLogCollector and log pages can add to it.
 */
#include "ZelHost/BlockFiling.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "BlockHex.h"
#include "ConnectionTestSupport.h"
#include "LogRecordBytes.h"
#include "ZelHost/DeviceText.h"
#include "ZelHost/LogCacheFile.h"
#include "ZelHost/MaximCrc8.h"
#include "ZelHost/ZelEndpointBackend.h"
#include "ZelHost/ZelEndpointWrite.h"
#include "ZelHost/ZelHostFolders.h"
#include "ZelHost/ZelLogCollector.h"
#include "qv4/core/StringRef.h"

namespace {

// The endpoint's device address; a log page carries it as its first byte, and one for another
// address is ignored.
constexpr std::uint8_t kAddress = 17;

using Bytes = std::vector<std::uint8_t>;

// Bytes that differ from every reset value: 1, 8, 15, ...
Bytes pattern(std::size_t n)
{
    Bytes out(n);
    // The uint8_t cast wraps past 255: i = 37 gives 260, kept as 4.
    for (std::size_t i = 0; i < n; ++i)
        out[i] = static_cast<std::uint8_t>(i * 7 + 1);
    return out;
}

std::string hex(const Bytes& b)
{
    return hexOfBytes(b.data(), b.size());
}

// Every area of the image by name, as text, so that a test sees exactly
// which areas a reply changed.
std::map<std::string, std::string> imageAreas(const ZelEndpointBackend& e)
{
    // " stopped" is added so that a change of m_clockStopped alone shows as a change of the clock
    // area.
    std::map<std::string, std::string> areas = {
        {"clock", blockHex(e.m_clock) + (e.m_clockStopped ? " stopped" : "")},
        {"header", blockHex(e.m_header)},
        {"general", blockHex(e.m_general)},
        {"factory", blockHex(e.m_factory)},
        {"hardware", blockHex(e.m_hardware)},
        {"ethernet", blockHex(e.m_ethernet)},
        {"servers", blockHex(e.m_servers)},
        {"security", blockHex(e.m_security)},
        {"sim", blockHex(e.m_sim)},
        {"approximation", blockHex(e.m_approximation)},
    };
    for (int i = 0; i < ZelEndpointBackend::kInputCount; ++i)
        areas["input" + std::to_string(i)] = blockHex(e.m_inputs[i]);
    for (int i = 0; i < ZelEndpointBackend::kAlgorithmCount; ++i)
        areas["algorithm" + std::to_string(i)] = blockHex(e.m_algorithms[i]);
    std::string strings;
    // All strings share one area; each wide character is narrowed one by one, so only ASCII texts
    // compare as written.
    for (const auto& [id, text] : e.m_strings)
        strings += std::to_string(id) + "=" + std::string(text.begin(), text.end()) + ";";
    // Unreadable ids follow the known ones, so a string turned unreadable also changes this area.
    for (std::int32_t id : e.m_unreadableStrings)
        strings += std::to_string(id) + " unreadable;";
    areas["strings"] = strings;
    return areas;
}

// The names of the areas whose text differs.
std::vector<std::string> changedAreas(const std::map<std::string, std::string>& before,
                                      const std::map<std::string, std::string>& after)
{
    std::vector<std::string> names;
    for (const auto& [name, text] : after) {
        // Both snapshots come from the same endpoint and so have the same names; at would throw
        // for a name missing from before.
        if (before.at(name) != text)
            names.push_back(name);
    }
    return names;
}

// A string slot of size bytes holding ASCII text, with its check byte.
Bytes stringSlot(std::size_t size, const std::string& text, bool goodCheck = true)
{
    // The text starts at byte 1 and must fit in size - 1 bytes; the rest stays zero.
    Bytes slot(size, 0);
    std::copy(text.begin(), text.end(), slot.begin() + 1);
    // Byte 0 is the check byte, maximCrc8 over the size - 1 bytes after it.
    slot[0] = maximCrc8(slot.data() + 1, size - 1);
    if (!goodCheck)
        slot[0] ^= 0x01;
    return slot;
}

BlockFiling file(ZelEndpointBackend& e, std::uint16_t reg, const Bytes& data)
{
    return fileHoldingBlock(e, reg, ByteCursor(data.data(), data.size()));
}

std::string eventOf(const BlockFiling& f)
{
    if (f.event == nullptr)
        return "";
    // An indexed block gets "#" and its index, for example "+INPUT#15"; kNoIndex means the event
    // stands alone.
    return f.index == BlockFiling::kNoIndex ? f.event : std::string(f.event) + "#" + std::to_string(f.index);
}

struct FilingCase
{
    // The first register of the reply.
    std::uint16_t reg;
    Bytes data;
    std::string event;             // empty: nothing is posted
    std::string changedArea;       // empty: the image stays as it was
    std::string areaText = "";     // the area afterwards; empty: the data itself
};

} // namespace

TEST(BlockFiling, EachReplyLandsInItsAreaOrNowhere)
{
    // A reply is filed only when its register begins an area and its length fits that area
    // exactly: 28 bytes at 2000, but not 27 or 30. Inputs lie at 2800 to 2815 in 10 bytes each,
    // algorithms at 3000 to 3023 in 16 bytes each, and a string slot at 5000 plus the string's id.
    // A slot with a bad check still posts its event and marks the string unreadable.
    const std::vector<FilingCase> cases = {
        {1, pattern(6), "+RTC", "clock"},
        {1, pattern(4), "", ""},
        {2000, pattern(28), "+HDR", "header"},
        {2000, pattern(27), "", ""},
        {2000, pattern(30), "", ""},
        {2200, pattern(6), "+CFG", "general"},
        {2400, pattern(26), "+TCP", "ethernet"},
        {4000, pattern(40), "+SRV", "servers"},
        {2600, pattern(10), "+HW", "hardware"},
        {3800, pattern(20), "+FACT", "factory"},
        {3600, pattern(64), "+APPROX", "approximation"},
        {1800, pattern(12), "+SECURITY", "security"},
        {4200, pattern(64), "+SIM", "sim"},
        {4200, pattern(62), "", ""},
        {2800, pattern(10), "+INPUT#0", "input0"},
        {2815, pattern(10), "+INPUT#15", "input15"},
        {2816, pattern(10), "", ""},
        {2801, pattern(12), "", ""},
        {3000, pattern(16), "+ALGO#0", "algorithm0"},
        {3023, pattern(16), "+ALGO#23", "algorithm23"},
        {3024, pattern(16), "", ""},
        {5011, stringSlot(64, "Boiler room"), "+STR#11", "strings", "11=Boiler room;"},
        {5048, stringSlot(32, "Relay 8"), "+STR#48", "strings", "48=Relay 8;"},
        {5011, stringSlot(62, "Boiler room"), "", ""},
        {5033, stringSlot(32, "no slot"), "", ""},
        {5021, stringSlot(32, "bad", false), "+STR#21", "strings", "21 unreadable;"},
        {8600, pattern(18), "", ""},
        {8005, Bytes{kAddress, 0}, "", ""}, // no log collector
        {2201, pattern(6), "", ""},
        {4800, pattern(2), "", ""},
        {5399, pattern(2), "", ""},
        {0, {}, "", ""},
    };
    for (const FilingCase& c : cases) {
        SCOPED_TRACE("register " + std::to_string(c.reg) + ", " + std::to_string(c.data.size()) + " bytes");
        // A fresh endpoint for each case, so that one case's filing cannot show up in the next.
        ZelEndpointBackend e(1, kAddress);
        auto before = imageAreas(e);
        BlockFiling f = file(e, c.reg, c.data);
        EXPECT_EQ(eventOf(f), c.event);
        auto after = imageAreas(e);
        // Without an area, the reply must change nothing at all.
        if (c.changedArea.empty()) {
            EXPECT_EQ(changedAreas(before, after), std::vector<std::string>());
            continue;
        }
        EXPECT_EQ(changedAreas(before, after), std::vector<std::string>{c.changedArea});
        // With no areaText, the area must hold exactly the reply's bytes.
        EXPECT_EQ(after.at(c.changedArea), c.areaText.empty() ? hex(c.data) : c.areaText);
    }
}

TEST(BlockFiling, EqualClockReadingsInARowMeanTheClockStands)
{
    ZelEndpointBackend e(1, kAddress);
    const Bytes first = {24, 3, 5, 14, 7, 9};
    const Bytes later = {24, 3, 5, 14, 7, 10};
    file(e, 1, first);
    EXPECT_FALSE(e.m_clockStopped);
    // The same reading twice in a row sets m_clockStopped.
    file(e, 1, first);
    EXPECT_TRUE(e.m_clockStopped);
    file(e, 1, later);
    // A different reading clears the flag and is stored.
    EXPECT_FALSE(e.m_clockStopped);
    EXPECT_EQ(blockHex(e.m_clock), hex(later));
}

TEST(BlockFiling, StringsAreDecodedFromTheDeviceCodePage)
{
    ZelEndpointBackend e(1, kAddress);
    // A Cyrillic text comes back whole through the check byte.
    Bytes slot(24, 0);
    std::wstring text = L"Датчик T1";
    ASSERT_TRUE(encodeDeviceText(slot.data() + 1, slot.data() + 23, text.c_str(), kDeviceTextCodePage));
    slot[0] = maximCrc8(slot.data() + 1, 23);
    EXPECT_EQ(eventOf(file(e, 5150, slot)), "+STR#150");
    EXPECT_EQ(e.m_strings.at(150), text);

    // The same slot with a damaged byte: no text, and asked for again.
    slot[5] ^= 0x40;
    EXPECT_EQ(eventOf(file(e, 5150, slot)), "+STR#150");
    // The earlier text is dropped rather than kept.
    EXPECT_EQ(e.m_strings.count(150), 0u);
    EXPECT_TRUE(e.isStringUnreadable(150));
}

TEST(BlockFiling, InputAndAlgorithmRepliesWriteATraceLine)
{
    ZelEndpointBackend e(1, kAddress);
    // A 10-byte input block: a name of up to 8 bytes ended by a NUL, with the bytes after it
    // ignored, then the unit character '%' and 0xFF.
    Bytes input = {'T', 'e', 'm', 'p', 0, 'x', 'x', 0, '%', 0xFF};
    // Register 2802 is the input at index 2, named input3 in the trace.
    EXPECT_EQ(file(e, 2802, input).trace, "Got input3: [\"Temp\";%]");
    Bytes fullName = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'V', 0xFF};
    // A name that fills all 8 bytes needs no NUL.
    EXPECT_EQ(file(e, 2800, fullName).trace, "Got input1: [\"ABCDEFGH\";V]");

    AlgCfgBlock rule;
    // A default AlgCfgBlock filed at 3004 (index 4) traces as trigger5.
    EXPECT_EQ(file(e, 3004, Bytes(rule.bytes().begin(), rule.bytes().end())).trace,
              "Got trigger5: [0;r0;on:v=0,t=0;off:v=0,t=0;o255;a=1;0]");
    // The general block writes no trace.
    EXPECT_EQ(file(e, 2200, pattern(6)).trace, "");
}

class BlockFilingLogTest : public ::testing::Test
{
protected:
    // TearDown clears the folder again so that tests after these load no cache file.
    void SetUp() override { setDeviceCacheFolder(m_folder.narrow()); }
    void TearDown() override { setDeviceCacheFolder(""); }

    std::shared_ptr<ZelLogCollector> addCollector()
    {
        // fileHoldingBlock reaches the collector through the endpoint, so each test sets its own.
        m_endpoint.m_logCollector = std::make_shared<ZelLogCollector>(kAddress);
        return m_endpoint.m_logCollector;
    }

    static Bytes header(std::uint32_t serial)
    {
        HdrBlock h;
        h.setSerial(serial);
        // The serial is what the filed header hands to the collector.
        h.setModelCode({'i', 'C'});
        return Bytes(h.bytes().begin(), h.bytes().end());
    }

    static Bytes logPage(std::uint8_t address, std::uint16_t sequence, std::uint32_t timeWord = 4000)
    {
        // The device address, 0x5A, then one log record with the given sequence number.
        Bytes page = {address, 0x5A};
        auto record = logRecordBytes(timeWord, sequence, 49);
        page.insert(page.end(), record.begin(), record.end());
        return page;
    }

    std::string cachePath(std::uint32_t serial) const
    {
        // The folder, a backslash and the file name the collector is expected to load.
        return m_folder.narrow() + "\\" + qv4::StringRef(logCacheFileName(serial)).toString();
    }

    void writeCacheFile(std::uint32_t serial) const
    {
        std::ofstream out(m_folder.path() / logCacheFileName(serial));
        // A cache file in the collector's format, one record after its title line.
        out << "# ЗЕЛ Р51 ID=17\n|00000190|0|4000|[49]|00|25|(00000002;00000000)|\n";
    }

    TempFolder m_folder;
    ZelEndpointBackend m_endpoint{1, kAddress};
};

TEST_F(BlockFilingLogTest, AHeaderWithANewSerialLoadsThatDevicesCacheFileOnce)
{
    auto collector = addCollector();
    writeCacheFile(0xABCD);
    // The file name is "ZL" and the serial in 8 hex digits.
    EXPECT_EQ(qv4::StringRef(logCacheFileName(0xABCD)).toString(), "ZL0000ABCD.log");

    BlockFiling f = file(m_endpoint, 2000, header(0xABCD));
    EXPECT_EQ(eventOf(f), "+HDR");
    // A header with a new serial makes the collector take the serial and load that device's file,
    // and the trace tells the path.
    EXPECT_EQ(f.trace, "Reading log from " + cachePath(0xABCD) + " succeeded");
    EXPECT_EQ(collector->serial(), 0xABCDu);
    EXPECT_TRUE(collector->hasLoaded());
    EXPECT_EQ(collector->records(0, 10).size(), 1u);

    // The same header again changes nothing in the collector.
    EXPECT_EQ(file(m_endpoint, 2000, header(0xABCD)).trace, "");
}

TEST_F(BlockFilingLogTest, AMissingCacheFileIsReportedInTheTrace)
{
    auto collector = addCollector();
    BlockFiling f = file(m_endpoint, 2000, header(0x1234));
    // The serial is still taken, though nothing was loaded.
    EXPECT_EQ(f.trace, "Reading log from " + cachePath(0x1234) + " failed");
    EXPECT_FALSE(collector->hasLoaded());
    EXPECT_EQ(collector->serial(), 0x1234u);
}

// A cache folder whose name the ANSI code page cannot write: the records one
// run saved are read whole by the next.
TEST_F(BlockFilingLogTest, ACacheFolderOutsideTheAnsiCodePageKeepsTheRecordsFromRunToRun)
{
    // Cyrillic and Chinese in one name, so no ANSI code page can write it; the folder is given as
    // a wide string.
    const std::filesystem::path folder = m_folder.path() / L"Устройства 中文";
    std::filesystem::create_directories(folder);
    setDeviceCacheFolder(folder.wstring());

    auto collector = addCollector();
    file(m_endpoint, 2000, header(0xABCD));
    // Log pages are filed only while a fetch runs.
    collector->startFetch();
    ASSERT_EQ(eventOf(file(m_endpoint, 8001, logPage(kAddress, 25))), "+LOG#25");
    ASSERT_TRUE(collector->save());
    EXPECT_TRUE(std::filesystem::exists(folder / logCacheFileName(0xABCD)));

    // A second endpoint and collector for the same device stand for the next run; its header with
    // the same serial must load the saved file.
    ZelEndpointBackend nextRun(2, kAddress);
    nextRun.m_logCollector = std::make_shared<ZelLogCollector>(kAddress);
    EXPECT_TRUE(file(nextRun, 2000, header(0xABCD)).trace.ends_with(" succeeded"));
    const std::vector<DeviceLogRecord> records = nextRun.m_logCollector->records(0, 10);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].sequence(), 25);
}

TEST_F(BlockFilingLogTest, BlankSerialsNeverLoadACacheFile)
{
    auto collector = addCollector();
    // Cache files exist for both serials, so it is the serial alone that keeps them from loading.
    writeCacheFile(0);
    writeCacheFile(0xFFFFFFFF);
    for (std::uint32_t serial : {0u, 0xFFFFFFFFu}) {
        BlockFiling f = file(m_endpoint, 2000, header(serial));
        EXPECT_EQ(eventOf(f), "+HDR");
        EXPECT_EQ(f.trace, "");
        EXPECT_FALSE(collector->hasLoaded());
        // No cache path is set either.
        EXPECT_TRUE(collector->cachePath().empty());
    }
}

TEST_F(BlockFilingLogTest, ALogPageGoesToTheCollectorAndNamesItsRecord)
{
    auto collector = addCollector();
    collector->startFetch();
    // The event names the record's sequence number, 25.
    EXPECT_EQ(eventOf(file(m_endpoint, 8001, logPage(kAddress, 25))), "+LOG#25");
    EXPECT_EQ(collector->records(0, 10).size(), 1u);
    EXPECT_EQ(collector->state(), ZelLogCollector::kLoading);

    // The same record again adds nothing and names nothing. This download
    // added it, so the device only logged an event meanwhile: loading goes on.
    EXPECT_EQ(eventOf(file(m_endpoint, 8002, logPage(kAddress, 25))), "");
    EXPECT_EQ(collector->records(0, 10).size(), 1u);
    EXPECT_EQ(collector->state(), ZelLogCollector::kLoading);
}

TEST_F(BlockFilingLogTest, APageOfAnotherDeviceIsIgnored)
{
    auto collector = addCollector();
    collector->startFetch();
    EXPECT_EQ(eventOf(file(m_endpoint, 8001, logPage(kAddress + 1, 25))), "");
    EXPECT_TRUE(collector->records(0, 10).empty());
    EXPECT_EQ(collector->state(), ZelLogCollector::kLoading);
}

TEST_F(BlockFilingLogTest, APageOfTheWrongLengthAddsNothing)
{
    // Each length is refused whole; a new collector each time keeps the earlier lengths out.
    for (std::size_t length : {0u, 1u, 7u, 17u, 19u}) {
        SCOPED_TRACE(length);
        auto collector = addCollector();
        collector->startFetch();
        Bytes page = logPage(kAddress, 25);
        page.resize(length, 0);
        EXPECT_EQ(eventOf(file(m_endpoint, 8001, page)), "");
        EXPECT_TRUE(collector->records(0, 10).empty());
    }
}

TEST_F(BlockFilingLogTest, LogPagesPastTheLastPageAreIgnored)
{
    auto collector = addCollector();
    collector->startFetch();
    // 8400 and 8699 lie past the last log page, while pages at 8001 and 8002 are filed above.
    EXPECT_EQ(eventOf(file(m_endpoint, 8400, logPage(kAddress, 25))), "");
    EXPECT_EQ(eventOf(file(m_endpoint, 8699, logPage(kAddress, 25))), "");
    EXPECT_TRUE(collector->records(0, 10).empty());
    EXPECT_EQ(collector->state(), ZelLogCollector::kLoading);
}

namespace {

// The first registers of every block of the image, the clock's included.
const std::vector<std::uint16_t> kBlockRegisters = {1,    1800, 2000, 2200, 2400, 2600, 2800,
                                                    2815, 3000, 3023, 3600, 3800, 4000, 4200};

std::vector<std::uint16_t> readBlocks(const ZelEndpointBackend& e)
{
    std::vector<std::uint16_t> read;
    for (std::uint16_t reg : kBlockRegisters) {
        if (e.isBlockRead(reg))
            read.push_back(reg);
    }
    return read;
}

ByteCursor cursorOf(const Bytes& bytes)
{
    return ByteCursor(bytes.data(), bytes.size());
}

} // namespace

// The image knows what it holds from the device apart from its bytes: a
// block is read once a reply filled it, and only until the image is reset.
TEST(BlockFiling, ABlockFiledIsReadUntilTheImageIsReset)
{
    ZelEndpointBackend e(1, kAddress);
    EXPECT_EQ(readBlocks(e), std::vector<std::uint16_t>());
    // readRevision changes when the set of read blocks changes, so a page can see that something
    // new is known.
    const std::uint32_t fresh = e.readRevision();

    // 27 bytes fit no block, so nothing is marked read.
    file(e, 2000, pattern(27)); // fits no block
    file(e, 2815, pattern(10));
    file(e, 1800, pattern(12));
    file(e, 1, pattern(6));
    EXPECT_EQ(readBlocks(e), (std::vector<std::uint16_t>{1, 1800, 2815}));
    const std::uint32_t afterReads = e.readRevision();
    EXPECT_NE(afterReads, fresh);
    const std::uint32_t inputReadAt = e.blockReadRevision(2815);
    file(e, 2815, pattern(10));
    // Filing a block already read leaves both readRevision and the block's own revision as they
    // were.
    EXPECT_EQ(e.readRevision(), afterReads) << "a block read again changes nothing the pages follow";
    EXPECT_EQ(e.blockReadRevision(2815), inputReadAt);
    // Unread in between (a failed write), then read: a page sees it is new.
    e.markBlockUnread(2815);
    // markBlockUnread sets the block's revision to 0, and the next reading gives it one above its
    // old value.
    EXPECT_EQ(e.blockReadRevision(2815), 0u);
    file(e, 2815, pattern(10));
    EXPECT_GT(e.blockReadRevision(2815), inputReadAt);
    file(e, 5021, stringSlot(32, "Door"));
    const std::uint32_t stringReadAt = e.stringReadRevision(21);
    EXPECT_NE(stringReadAt, 0u);
    e.markStringUnread(21);
    // Strings follow the same rule through stringReadRevision and markStringUnread.
    EXPECT_EQ(e.stringReadRevision(21), 0u);
    file(e, 5021, stringSlot(32, "Door"));
    EXPECT_GT(e.stringReadRevision(21), stringReadAt);

    e.resetImage();
    EXPECT_EQ(readBlocks(e), std::vector<std::uint16_t>());
    // resetImage unmarks every block and changes readRevision again.
    EXPECT_NE(e.readRevision(), afterReads);
}

// What the device accepted is filed as if it had been read; what a failed
// write would have changed is unread and named to be read again.
TEST(BlockFiling, AcceptedWritesAreFiledAndFailedOnesAreReadAgain)
{
    ZelEndpointBackend e(1, kAddress);
    const Bytes input = pattern(10);
    const Bytes header = pattern(28);
    const Bytes slot = stringSlot(32, "Relay 1");
    const Bytes clock = makeWriteClockPacket(RtcBlock(24, 3, 5, 14, 7, 9));
    const Bytes commit = makeWriteRegisterPacket(5399, 0x2000);
    const Bytes reset = makeWriteBlockPacket(4800, pattern(6).data(), 6);
    const Bytes inputWrite = makeWriteBlockPacket(2803, input.data(), input.size());
    const Bytes headerWrite = makeWriteBlockPacket(2000, header.data(), header.size());
    const Bytes stringWrite = makeWriteRegistersPacket(5041, slot.data(), slot.size());

    // Each packet is filed as a reply would be: input 3, the header and string 41 are taken in and
    // marked read.
    for (const Bytes* packet : {&inputWrite, &headerWrite, &stringWrite, &clock, &commit, &reset})
        fileAcceptedWrite(e, cursorOf(*packet));
    EXPECT_EQ(blockHex(e.m_inputs[3]), hex(input));
    EXPECT_EQ(blockHex(e.m_header), hex(header));
    EXPECT_EQ(e.m_strings.at(41), L"Relay 1");
    EXPECT_TRUE(e.isBlockRead(2803));
    EXPECT_TRUE(e.isBlockRead(2000));
    EXPECT_FALSE(e.isBlockRead(1)) << "the clock is only taken from a reading";

    const struct {
        const Bytes* packet;
        std::uint16_t mask;
        std::int32_t stringId;
    } failures[] = {
        {&inputWrite, 0x0010, WriteReread::kNoString},
        {&headerWrite, 0x0001, WriteReread::kNoString},
        {&stringWrite, 0, 41},
        {&clock, 0, WriteReread::kNoString},
        {&commit, 0, WriteReread::kNoString},
        {&reset, 0, WriteReread::kNoString},
    };
    for (const auto& f : failures) {
        const WriteReread reread = unfileFailedWrite(e, cursorOf(*f.packet));
        EXPECT_EQ(reread.configMask, f.mask) << hex(*f.packet);
        EXPECT_EQ(reread.stringId, f.stringId) << hex(*f.packet);
    }
    // Each undone write also unmarks its block and drops its string.
    EXPECT_FALSE(e.isBlockRead(2803));
    EXPECT_FALSE(e.isBlockRead(2000));
    EXPECT_EQ(e.m_strings.count(41), 0u);
    // Owed a read until read, through a reset of the image.
    e.resetImage();
    EXPECT_EQ(e.blocksToReread(), (std::set<std::uint16_t>{2000, 2803}));
    fileHoldingBlock(e, 2803, cursorOf(input));
    // Filing 2803 again settles its debt, and only 2000 stays owed.
    EXPECT_EQ(e.blocksToReread(), (std::set<std::uint16_t>{2000}));
}
