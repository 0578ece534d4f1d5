/*
 * Judges a finished run of the simulated line against the simulator's journal of requests and
 * answers. Answered indexes the journal into sets of words per unit and register and into whole
 * data blocks per starting register. A held value then passes when the device ever sent or took
 * that word for that register. Helpers find a user's save in the journal by its register and
 * zero-ended label, and the plan stretch that covers a moment. Each check returns one readable
 * message per breach, built from where() and seconds().
 */
#include "LineChecks.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <utility>

#include "ZelHost/DeviceStringSlot.h"
#include "ZelHost/DeviceText.h"
#include "ZelHost/MaximCrc8.h"

namespace line {

namespace {

using Bytes = std::vector<std::uint8_t>;
using Key = std::pair<std::uint8_t, std::uint16_t>; // unit, register

std::uint16_t word(const std::uint8_t* p)
{
    // Big-endian: bytes {0x12, 0x34} give 0x1234.
    return static_cast<std::uint16_t>(p[0] << 8 | p[1]);
}

std::string hex(std::uint16_t value)
{
    char text[8];
    // Four hex digits, so 255 gives "0x00FF"; eight characters hold "0xFFFF" and its terminator.
    std::snprintf(text, sizeof text, "0x%04X", value);
    return text;
}

// "seed 7 (RTU, 3 devices, 5.0 min), device 18, at 12.3 s: ".
std::string where(const Scenario& s, const RunResult& r, std::uint8_t address, std::int64_t busMs)
{
    char text[48];
    // Seconds from the run's start to one decimal: 12345 ms after startMs gives "12.3".
    std::snprintf(text, sizeof text, ", at %.1f s: ", (busMs - r.startMs) / 1000.0);
    return s.name() + ", device " + std::to_string(address) + text;
}

std::string seconds(const RunResult& r, std::int64_t busMs)
{
    char text[24];
    std::snprintf(text, sizeof text, "%.1f s", (busMs - r.startMs) / 1000.0);
    return text;
}

std::string requestText(const SimJournalEntry& e)
{
    // The unit and at most the first five request bytes in hex, as "18: 04 00 10 00 08".
    std::string text = std::to_string(e.unit) + ":";
    for (std::size_t i = 0; i < std::min<std::size_t>(e.request.size(), 5); ++i) {
        char b[4];
        std::snprintf(b, sizeof b, " %02X", e.request[i]);
        text += b;
    }
    return text;
}

// What the devices sent or took, word by word and request by request.
struct Answered
{
    std::map<Key, std::set<std::uint16_t>> holding; // words of function-3 answers and accepted writes
    std::map<Key, std::set<std::uint16_t>> inputs;  // words of function-4 answers
    std::map<Key, std::set<Bytes>> slots;           // whole data of the reads and writes beginning there

    explicit Answered(const std::vector<SimJournalEntry>& journal)
    {
        for (const SimJournalEntry& e : journal) {
            // Only accepted requests count, and a request needs at least five bytes (function,
            // start register, count) to be indexed.
            if (!e.accepted() || e.request.size() < 5)
                continue;
            const std::uint16_t start = word(&e.request[1]);
            const std::uint8_t function = e.request[0];
            if ((function == 3 || function == 4) && e.reply.size() >= 2) {
                // The first two reply bytes are skipped; the rest is the register data.
                const Bytes data(e.reply.begin() + 2, e.reply.end());
                put(function == 3 ? holding : inputs, e.unit, start, data);
                // Function-4 data never becomes a slot.
                if (function == 3)
                    slots[{e.unit, start}].insert(data);
            } else if (function == 16 && e.request.size() >= 6) {
                // The written data start at byte 6, past function, start register, register count
                // and byte count.
                const Bytes data(e.request.begin() + 6, e.request.end());
                put(holding, e.unit, start, data);
                slots[{e.unit, start}].insert(data);
            }
        }
    }

    static void put(std::map<Key, std::set<std::uint16_t>>& into, std::uint8_t unit, std::uint16_t start,
                    const Bytes& data)
    {
        // Spreads the data over consecutive registers: bytes {0, 1, 0, 2} at start 100 put word 1
        // at register 100 and word 2 at 101; an odd last byte is dropped.
        for (std::size_t i = 0; i + 1 < data.size(); i += 2)
            into[{unit, static_cast<std::uint16_t>(start + i / 2)}].insert(word(&data[i]));
    }
};

bool holdsWord(const std::map<Key, std::set<std::uint16_t>>& answered, Key key, std::uint16_t value)
{
    const auto found = answered.find(key);
    return found != answered.end() && found->second.count(value) != 0;
}

std::string answeredWords(const std::map<Key, std::set<std::uint16_t>>& answered, Key key)
{
    const auto found = answered.find(key);
    if (found == answered.end())
        return "nothing";
    std::string text;
    // Every word sent for the register, ascending, as "0x0001, 0x00FF".
    for (std::uint16_t v : found->second)
        text += (text.empty() ? "" : ", ") + hex(v);
    return text;
}

// The string a slot's bytes stand for; false when its check byte fails.
bool slotText(const Bytes& slot, std::wstring& text)
{
    // The first byte is a CRC-8 of the rest, so a slot under two bytes has no text.
    if (slot.size() < 2 || maximCrc8(slot.data() + 1, slot.size() - 1) != slot[0])
        return false;
    text.clear();
    decodeDeviceText(text, slot.data() + 1, slot.data() + slot.size(), kDeviceTextCodePage);
    return true;
}

// The journal entries of a user's save, oldest first.
std::vector<const SimJournalEntry*> entriesOf(const UserWrite& w, const std::vector<SimJournalEntry>& journal)
{
    std::vector<const SimJournalEntry*> found;
    // String n lives at kFirstStringRegister + n; only function-16 writes that start there with at
    // least six bytes count.
    const auto reg = static_cast<std::uint16_t>(kFirstStringRegister + w.stringId);
    for (const SimJournalEntry& e : journal) {
        if (e.unit != w.address || e.request.size() < 6 || e.request[0] != 16 || word(&e.request[1]) != reg)
            continue;
        // With the zero that ends it: "w5.1" is not "w5.12".
        const std::string ended = w.label + '\0';
        if (std::search(e.request.begin(), e.request.end(), ended.begin(), ended.end()) != e.request.end())
            found.push_back(&e);
    }
    return found;
}

const Stretch* stretchAt(const DevicePlan& plan, std::int64_t runMs)
{
    for (const Stretch& st : plan.stretches) {
        // Stretches are half-open, [fromMs, untilMs); null when none covers the moment.
        if (st.fromMs <= runMs && runMs < st.untilMs)
            return &st;
    }
    return nullptr;
}

} // namespace

std::vector<std::string> checkHeldWasAnswered(const Scenario& s, const RunResult& r)
{
    std::vector<std::string> failures;
    const Answered answered(r.journal);
    // Blocks are checked word by word, strings as whole texts against every slot recorded at their
    // register, and live values against the function-4 words of their register.
    for (const auto& [address, held] : r.held) {
        const std::string at = where(s, r, address, r.endMs);
        for (const auto& [first, bytes] : held.blocks) {
            for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
                const Key key{address, static_cast<std::uint16_t>(first + i / 2)};
                if (!holdsWord(answered.holding, key, word(&bytes[i]))) {
                    failures.push_back(at + "the block at " + std::to_string(first) + " holds " + hex(word(&bytes[i]))
                        + " at register " + std::to_string(key.second)
                        + ", which the device never sent for it (it sent " + answeredWords(answered.holding, key)
                        + ")");
                    // One message per block: its later words would only repeat the breach.
                    break;
                }
            }
        }
        for (const auto& [id, text] : held.strings) {
            const auto slots = answered.slots.find({address, static_cast<std::uint16_t>(kFirstStringRegister + id)});
            bool sent = false;
            std::wstring decoded;
            if (slots != answered.slots.end()) {
                for (const Bytes& slot : slots->second)
                    sent = sent || (slotText(slot, decoded) && decoded == text);
            }
            if (!sent)
                failures.push_back(at + "string " + std::to_string(id) + " holds a text (" + std::to_string(text.size())
                                   + " characters) the device never sent for it");
        }
        for (const auto& [reg, value] : held.inputs) {
            if (!holdsWord(answered.inputs, {address, reg}, value))
                failures.push_back(at + "input register " + std::to_string(reg) + " shows " + hex(value)
                                   + ", which the device never sent for it (it sent "
                                   + answeredWords(answered.inputs, {address, reg}) + ")");
        }
    }
    return failures;
}

std::vector<std::string> checkWrites(const Scenario& s, const RunResult& r)
{
    std::vector<std::string> failures;
    for (const UserWrite& w : r.writes) {
        const std::vector<const SimJournalEntry*> entries = entriesOf(w, r.journal);
        // entriesOf lists sends oldest first, so taken is the first accepted send and any entry
        // after it is a send that followed it.
        const auto taken
            = std::find_if(entries.begin(), entries.end(), [](const SimJournalEntry* e) { return e->accepted(); });
        const std::string at = where(s, r, w.address, w.postedMs) + "the save of string " + std::to_string(w.stringId)
                               + " (\"" + w.label + "\") ";
        // A save reported successful needs a send the device accepted.
        if (w.reported && !w.failed && taken == entries.end()) {
            failures.push_back(at + "was reported saved at " + seconds(r, w.reportedMs) + ", but the device "
                               + (entries.empty() ? "never got it" : "did not take it") + " ("
                               + std::to_string(entries.size()) + " sends)");
        }
        // A failure report is wrong only when a known reply time (replyDueMs not negative) lies
        // before the report.
        if (w.reported && w.failed && taken != entries.end() && (*taken)->replyDueMs >= 0
            && (*taken)->replyDueMs < w.reportedMs) {
            failures.push_back(at + "was reported failed at " + seconds(r, w.reportedMs)
                + ", though the device took it at " + seconds(r, (*taken)->atMs)
                + " and its answer reached the line at " + seconds(r, (*taken)->replyDueMs));
        }
        // No send may follow the accepted one, whatever its outcome.
        if (taken != entries.end() && taken + 1 != entries.end()) {
            failures.push_back(at + "reached the device again at " + seconds(r, (*(taken + 1))->atMs)
                               + " after the device took it at " + seconds(r, (*taken)->atMs) + " ("
                               + std::to_string(entries.size()) + " sends in all)");
        }
    }
    return failures;
}

std::vector<std::string> checkCommandWaits(const Scenario& s, const RunResult& r, std::int32_t longestWaitMs)
{
    // A device that answers again is the program's to find out first: a save
    // to it is judged once it has answered for a while.
    constexpr std::int64_t kSettledMs = 20000;
    // The longest wait plus one second: a longestWaitMs of 3000 allows 4000 ms.
    const std::int64_t allowedMs = longestWaitMs + 1000;
    std::vector<std::string> failures;
    for (const UserWrite& w : r.writes) {
        const DevicePlan* plan = s.device(w.address);
        const std::int64_t runMs = w.postedMs - r.startMs;
        const Stretch* now = plan ? stretchAt(*plan, runMs) : nullptr;
        const Stretch* before = plan ? stretchAt(*plan, std::max<std::int64_t>(runMs - kSettledMs, 0)) : nullptr;
        // Only saves to a device answering both when posted and 20 s before are judged.
        if (!now || !before || !now->answering || !before->answering)
            continue;
        const std::vector<const SimJournalEntry*> entries = entriesOf(w, r.journal);
        const std::string at = where(s, r, w.address, w.postedMs) + "the user's save of string "
                               + std::to_string(w.stringId) + " ";
        if (entries.empty()) {
            // A save never sent fails only if the run went on past allowedMs after it was posted,
            // so saves near the end go unblamed.
            if (r.endMs - w.postedMs > allowedMs)
                failures.push_back(at + "never went out");
            continue;
        }
        const std::int64_t sentMs = entries.front()->atMs;
        std::vector<std::string> ahead;
        for (const SimJournalEntry& e : r.journal) {
            // Every request on any unit between the posting and the first send; one is allowed,
            // the request already on the line.
            if (e.atMs >= w.postedMs && e.atMs < sentMs && &e != entries.front())
                ahead.push_back(requestText(e) + " at " + seconds(r, e.atMs));
        }
        if (ahead.size() > 1 || sentMs - w.postedMs > allowedMs) {
            std::string list;
            // The message lists at most six of them.
            for (std::size_t i = 0; i < ahead.size() && i < 6; ++i)
                list += (i ? "; " : "") + ahead[i];
            failures.push_back(at + "went out " + std::to_string(sentMs - w.postedMs) + " ms later, behind "
                               + std::to_string(ahead.size()) + " requests (" + list + (ahead.size() > 6 ? "; ..." : "")
                               + ")");
        }
    }
    return failures;
}

std::vector<std::string> checkLogRecords(const Scenario& s, const RunResult& r, std::int32_t pollPeriodMs)
{
    std::vector<std::string> failures;
    for (const auto& [address, held] : r.held) {
        const DevicePlan* plan = s.device(address);
        const std::string at = where(s, r, address, r.endMs);
        std::map<SimLogRecord, std::size_t> indexOf; // in the device's log
        // The device's log is oldest first and the held records newest first, so indexes must fall
        // strictly along held.records; previous starts at the size, above every index. With log A,
        // B, C, held C, B, A passes and held C, A, B fails at B.
        for (std::size_t i = 0; i < held.deviceLog.size(); ++i)
            indexOf.emplace(held.deviceLog[i], i);
        std::set<SimLogRecord> seen;
        std::size_t previous = held.deviceLog.size();
        for (const SimLogRecord& record : held.records) {
            const std::uint16_t seq = simLogSequence(record);
            const auto found = indexOf.find(record);
            if (found == indexOf.end()) {
                failures.push_back(
                    at + "a record numbered " + std::to_string(seq) + " is held that the device never had");
                continue;
            }
            if (!seen.insert(record).second)
                failures.push_back(at + "record " + std::to_string(seq) + " is held twice");
            else if (found->second >= previous)
                failures.push_back(at + "record " + std::to_string(seq) + " is held after an older one");
            // Updated after duplicates too, so each record is compared with the one just before
            // it.
            previous = found->second;
        }
        // Completeness is judged only for a clean device with a plan whose download ended.
        if (!plan || plan->troubled || held.downloadedMs < 0)
            continue;
        // The newest 255 of when the fetch was asked (at the start), and every
        // one logged since, but for those the polls after the download could
        // not have reached.
        const std::int64_t lagMs = 2 * pollPeriodMs + 10000;
        const bool polled = held.downloadedMs <= r.endMs - lagMs;
        // With 300 records at the start, indexes from 45 are wanted; with 200, all from 0.
        const std::size_t oldestWanted = plan->records > 255 ? static_cast<std::size_t>(plan->records - 255) : 0;
        for (std::size_t i = oldestWanted; i < held.deviceLog.size(); ++i) {
            // Records present at the start count as logged then; later ones follow at logEveryMs
            // each, so with 300 records and 60000 ms index 300 is logged 60 s in.
            const std::int64_t loggedMs = i < static_cast<std::size_t>(plan->records)
                ? r.startMs
                : r.startMs + static_cast<std::int64_t>(i + 1 - plan->records) * plan->logEveryMs;
            if (i >= static_cast<std::size_t>(plan->records) && (!polled || loggedMs > r.endMs - lagMs))
                break;
            if (seen.count(held.deviceLog[i]) == 0)
                failures.push_back(at + "record " + std::to_string(simLogSequence(held.deviceLog[i])) + " (logged at "
                                   + seconds(r, loggedMs) + ") is not held, its download having ended at "
                                   + seconds(r, held.downloadedMs));
        }
    }
    return failures;
}

std::vector<std::string> checkCleanDevicesKeepTheirPace(const Scenario& s, const RunResult& r, const RunResult& alone)
{
    std::vector<std::string> failures;
    // Counts live polls: function-4 requests of exactly five bytes inside the run whose start and
    // count match one of the scenario's poll windows.
    const auto polls = [&](const RunResult& run, std::uint8_t address) {
        std::size_t count = 0;
        for (const SimJournalEntry& e : run.journal) {
            if (e.unit != address || e.request.size() != 5 || e.request[0] != 4 || e.atMs < run.startMs
                || e.atMs >= run.endMs)
                continue;
            for (const PollWindow& p : s.polls)
                count += word(&e.request[1]) == p.first && word(&e.request[3]) == p.count ? 1 : 0;
        }
        return count;
    };
    for (const DevicePlan& plan : s.devices) {
        if (plan.troubled)
            continue;
        const std::string at = where(s, r, plan.address, r.endMs);
        const std::size_t with = polls(r, plan.address);
        const std::size_t without = polls(alone, plan.address);
        // In integers, with under 80 % of without: 100 polls alone need at least 80 here.
        if (with * 5 < without * 4)
            failures.push_back(at + "its live values were asked for " + std::to_string(with)
                + " times beside the troubled " + "devices, " + std::to_string(without)
                + " times without them (less than 80 %)");
        const auto it = alone.held.find(plan.address);
        const auto mine = r.held.find(plan.address);
        // Download time is compared only when the lone run finished it and both runs hold the
        // device.
        if (it == alone.held.end() || it->second.downloadedMs < 0 || mine == r.held.end())
            continue;
        const std::int64_t aloneMs = it->second.downloadedMs - alone.startMs;
        const std::int64_t withMs
            = mine->second.downloadedMs < 0 ? r.endMs - r.startMs : mine->second.downloadedMs - r.startMs;
        // withMs * 4 > aloneMs * 5 + 8000 means over 125 % plus 2 s: 40 s alone allows up to 52 s.
        if (mine->second.downloadedMs < 0 || withMs * 4 > aloneMs * 5 + 8000)
            failures.push_back(at + "its log download "
                + (mine->second.downloadedMs < 0 ? "had not ended after " : "took ") + std::to_string(withMs / 1000)
                + " s beside the troubled devices, " + std::to_string(aloneMs / 1000)
                + " s without them (more than 125 %)");
    }
    return failures;
}

} // namespace line
