// Random sequences of what happens to the settings page: the user's edits and
// saves, device restarts with the strings read back one at a time later, the
// device refusing a save, another master changing the device's values. After
// every step, against the simulated device:
// - a save that says "success" left the device holding every value its tab
//   shows, and no edit of the tab waiting locked for its string;
// - a field shows a value the device held or the user's last edit, never a
//   third text, and a locked field shows nothing;
// - no status stands that is older than the user's last change to its tab.
// The fast set runs the seeds listed; ZEL_SEQUENCE_SEEDS=N runs seeds 1..N.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "SelectChoice.h"
#include "SettingsPageFixture.h"
#include "ZelHost/DeviceText.h"
#include "ZelHost/SecBlock.h"
#include "ZelHost/SimBlock.h"
#include "ZelHost/ZelEndpointBackend.h"
#include "ZelHost/ZelEndpointWrite.h"
#include "tools/simulator/SimFaults.h"

namespace {

// The status text a tab shows while its save runs; save waits for the status to stop reading this.
constexpr const wchar_t* kSaving = L"Сохранение настроек ...";
// The status text a successful save ends with; any other final status counts as a save that did
// not succeed.
constexpr const wchar_t* kDone = L"Запись успешно произведена";
// The exception code the simulated device answers with when it refuses a tab's save in
// refuseWritesTo.
constexpr std::uint8_t kIllegalValue = 3;
// Every seed that ever failed stays here.
const unsigned kFastSeeds[] = {1, 2, 3, 4, 5, 6, 7, 8};
// The number of random steps in each seed's run; the run stops earlier after its first failure.
constexpr int kSteps = 40;

// How a field is read, written and locked on the page: a select shows its chosen option and is
// locked by disabled, a checkbox shows "1" or "0" and is locked by disabled, and text and string
// fields show their value and are locked by readonly.
enum class Kind
{
    Text,
    Select,
    Check,
    String,
};

// One page field under test: id is its element id on the page, and tab is its index into kTabs.
struct Field {
    const wchar_t* id;
    int tab;
    Kind kind;
};

// One tab of the page: button is the id of its apply button, and its status element's id is that
// id plus "_status".
struct Tab {
    const wchar_t* button;
    std::uint16_t block; // refused to refuse the tab's save
};

const Tab kTabs[] = {{L"btnApplyIdentifiers", 5011}, {L"btnApplySecurity", 1800}, {L"btnApplySim", 4200}};
// Indices 3 and 4 must stay the two SMS text fields, because otherMaster picks kFields[3] or
// kFields[4].
const Field kFields[] = {
    {L"strf_11", 0, Kind::String},         {L"sec_tcp_access", 1, Kind::Select}, {L"sec_coils", 1, Kind::Check},
    {L"sms_min_interval", 2, Kind::Text}, {L"sms_day_limit", 2, Kind::Text},    {L"strf_111", 2, Kind::String},
};

// Drives random steps against the page and the simulated device, keeping the device's past values
// and the user's pending edits to judge each field.
class SettingsPageSequenceTest : public SettingsPageTest {
protected:
    // The field's value as the device holds it, in the page's words.
    std::wstring held(const Field& f)
    {
        // String fields are read from the device's string slot, skipping the slot's first byte
        // before decoding.
        if (f.kind == Kind::String) {
            std::vector<std::uint8_t> slot;
            const int id = f.id == std::wstring(L"strf_11") ? 11 : 111;
            m_line.bus().withDevice(kAddress, [&](SimDevice& d) { slot = d.stringSlot(id); });
            std::wstring text;
            decodeDeviceText(text, slot.data() + 1, slot.data() + slot.size(), kDeviceTextCodePage);
            return text;
        }
        // Security fields are decoded from a copy of the security block; a short block fills only
        // its first bytes.
        if (f.tab == 1) {
            SecBlock security;
            const std::vector<std::uint8_t> bytes = simBlock(SecBlock::kRegister);
            std::copy_n(bytes.begin(), std::min(bytes.size(), SecBlock::kSize), security.bytes().begin());
            return f.kind == Kind::Check ? (security.isProtected(SecBlock::Guard::Coils) ? L"1" : L"0")
                                         : std::to_wstring(security.tcpAccessLevel());
        }
        // The remaining fields are single bytes of the SIM block: byte 13 for the minimum interval
        // and byte 12 for the day limit.
        const std::vector<std::uint8_t> sim = simBlock(SimBlock::kRegister);
        return std::to_wstring(sim[f.id == std::wstring(L"sms_min_interval") ? 13 : 12]);
    }

    std::wstring shown(const Field& f) const
    {
        const fakedom::Node* node = element(f.id);
        if (f.kind == Kind::Select)
            return selectedOptionValue(*node);
        if (f.kind == Kind::Check)
            return node->checked() ? L"1" : L"0";
        return node->value();
    }
    bool locked(const Field& f) const
    {
        const fakedom::Node* node = element(f.id);
        return node->hasAttribute(f.kind == Kind::Select || f.kind == Kind::Check ? L"disabled" : L"readonly");
    }
    std::wstring status(const Tab& t) const { return text((std::wstring(t.button) + L"_status").c_str()); }

    // A new value for the field; only the checkbox value is sure to differ from what is shown, so
    // step skips an edit that equals the shown value.
    std::wstring randomValue(const Field& f)
    {
        switch (f.kind) {
        case Kind::Select:
            return std::to_wstring(m_rng() % 4);
        case Kind::Check:
            return shown(f) == L"1" ? L"0" : L"1";
        case Kind::Text:
            return std::to_wstring(1 + m_rng() % 250);
        case Kind::String:
            return L"Текст " + std::to_wstring(m_rng() % 1000);
        }
        return {};
    }
    void setShown(const Field& f, const std::wstring& value)
    {
        fakedom::Node* node = element(f.id);
        if (f.kind == Kind::Select)
            chooseOption(*node, value);
        else if (f.kind == Kind::Check)
            node->setChecked(value == L"1");
        else
            node->setValue(value);
    }

    // Adds each field's current device value to its set; the sets only grow, so any value the
    // device ever held stays acceptable.
    void noteHeld()
    {
        for (const Field& f : kFields)
            m_heldValues[f.id].insert(held(f));
    }

    // The page looks at the image as it does four times a second.
    void look()
    {
        window().refreshLiveValues();
        window().refreshLiveValues();
    }

    void step(std::ostringstream& trace)
    {
        // Step weights out of 100: edit 45, save 20, restart 5, device back 12, string read 10,
        // refusal 5 down to 3, other master 5; a step whose condition fails does nothing.
        const unsigned roll = m_rng() % 100;
        if (roll < 45) {
            const Field& f = kFields[m_rng() % std::size(kFields)];
            if (locked(f))
                return;
            const std::wstring value = randomValue(f);
            if (value == shown(f))
                return;
            trace << " edit " << qv4::StringRef(f.id).toString();
            ++m_counts["edits"];
            setShown(f, value);
            // The edit is stored as the page shows it after setShown, not as drawn, so later
            // comparisons use the page's own text.
            m_edits[f.id] = shown(f);
            // The tab must now show no status until it is saved again.
            m_changedSinceStatus.insert(f.tab);
        } else if (roll < 65) {
            save(m_rng() % std::size(kTabs), trace);
        } else if (roll < 70) {
            if (m_silent)
                return;
            trace << " restart";
            ++m_counts["restarts"];
            // A silent device stands for a restart; the image is reset under the connection's
            // mutex so the connection does not touch it halfway.
            SimFaults silent;
            silent.silent = true;
            m_line.bus().setFaults(kAddress, silent);
            std::lock_guard<std::recursive_mutex> lock(m_line.connection()->mutex());
            m_line.connection()->endpointById(m_endpointId)->resetImage();
            m_silent = true;
            // The silent faults replace any armed refusal, so the refusal flag is dropped with it.
            m_refusing = false;
        } else if (roll < 82) {
            if (!m_silent)
                return;
            trace << " back";
            // Clearing the faults and posting a load and a full config read brings the device
            // back; the step waits until both the SIM and the security blocks are read again.
            m_line.bus().setFaults(kAddress, SimFaults{});
            m_silent = false;
            m_line.connection()->postLoad();
            m_line.connection()->postReadConfigs(m_endpointId, kAllBlocks);
            ASSERT_TRUE(tickUntil([&] {
                return device().isBlockRead(SimBlock::kRegister) && device().isBlockRead(SecBlock::kRegister);
            }));
        } else if (roll < 92) {
            if (m_silent)
                return;
            // Reads one of the two device strings now, as the strings loader would later, and
            // waits until the connection has run the command.
            const int id = m_rng() % 2 == 0 ? 11 : 111;
            trace << " string" << id;
            m_line.connection()->postReadString(m_endpointId, id);
            ASSERT_TRUE(drainCommands());
        } else if (roll < 95) {
            // A refusal is armed only on a device that answers, and only one at a time, since
            // setFaults replaces the device's faults.
            if (m_silent || m_refusing)
                return;
            const Tab& t = kTabs[m_rng() % std::size(kTabs)];
            trace << " refuse" << t.block;
            ++m_counts["refusals armed"];
            refuseWritesTo(t.block, kIllegalValue);
            m_refusing = true;
        } else {
            otherMaster(trace);
        }
    }

    void save(std::size_t tab, std::ostringstream& trace)
    {
        const Tab& t = kTabs[tab];
        trace << " save" << tab;
        ASSERT_TRUE(press(t.button));
        // Pressing apply makes the tab's old status stale, so the tab leaves the changed set
        // before the new status arrives.
        m_changedSinceStatus.erase(static_cast<int>(tab));
        ASSERT_TRUE(tickUntil([&] { return status(t) != kSaving; }, 20000)) << trace.str();
        ASSERT_TRUE(drainCommands());
        noteHeld();
        const std::wstring result = status(t);
        trace << "=" << (result == kDone ? "ok" : "no");
        ++m_counts[result == kDone ? "saves succeeded" : "saves not succeeded"];
        // An armed refusal lasts for one save: the faults are cleared after it whatever its
        // result.
        if (m_refusing && !m_silent) {
            m_line.bus().setFaults(kAddress, SimFaults{});
            m_refusing = false;
        }
        if (result != kDone)
            return;
        // After a success each field of the saved tab is checked: a locked field must have no
        // pending edit, and an unlocked one must show what the device holds, which settles its
        // edit.
        for (const Field& f : kFields) {
            if (f.tab != static_cast<int>(tab))
                continue;
            const bool waiting = m_edits.count(f.id) != 0;
            if (locked(f)) {
                EXPECT_FALSE(waiting) << "success with an edit still locked in " << qv4::StringRef(f.id).toString()
                                      << trace.str();
                continue;
            }
            EXPECT_EQ(held(f), shown(f)) << "success without the device holding " << qv4::StringRef(f.id).toString()
                                         << trace.str();
            m_edits.erase(f.id);
        }
    }

    // Another master changes one value on the device; the image knows
    // nothing of it until it reads the block again.
    void otherMaster(std::ostringstream& trace)
    {
        // Picks one of the two SMS text fields and writes one new byte, 1 to 250, straight to the
        // simulated device, so the connection and its image never see the write.
        const Field& f = kFields[3 + m_rng() % 2];
        std::vector<std::uint8_t> sim = simBlock(SimBlock::kRegister);
        sim[f.id == std::wstring(L"sms_min_interval") ? 13 : 12] = static_cast<std::uint8_t>(1 + m_rng() % 250);
        trace << " other " << qv4::StringRef(f.id).toString();
        ++m_counts["other-master changes"];
        const WritePacket write = makeWriteBlockPacket(SimBlock::kRegister, sim.data(), sim.size());
        m_line.bus().withDevice(kAddress, [&](SimDevice& d) { d.answer(write, 0); });
        // The new device value is recorded as held, so the page may show it once it reads the
        // block again.
        noteHeld();
    }

    void checkInvariants(const std::ostringstream& trace)
    {
        // Locked text and string fields must be empty; locked selects and checkboxes are not
        // compared.
        look();
        for (const Field& f : kFields) {
            const std::wstring value = shown(f);
            if (locked(f)) {
                if (f.kind == Kind::Text || f.kind == Kind::String) {
                    EXPECT_EQ(value, L"") << qv4::StringRef(f.id).toString() << trace.str();
                }
                continue;
            }
            // An unlocked field may show the user's pending edit or any value the device ever
            // held; anything else is the third value the check rejects.
            const auto edit = m_edits.find(f.id);
            const bool isEdit = edit != m_edits.end() && edit->second == value;
            EXPECT_TRUE(isEdit || m_heldValues[f.id].count(value) != 0)
                << "a third value in " << qv4::StringRef(f.id).toString() << ": " << qv4::StringRef(value).toString()
                << trace.str();
            // An edit the device's changed value replaced is gone.
            if (!isEdit && edit != m_edits.end() && element(f.id)->className().find(L"devchanged") != std::wstring::npos)
                m_edits.erase(edit);
        }
        // Every tab edited since its last save must show an empty status.
        for (int tab : m_changedSinceStatus) {
            const std::wstring text = status(kTabs[tab]);
            EXPECT_TRUE(text.empty()) << "a status older than the user's change: "
                                      << qv4::StringRef(text).toString() << trace.str();
        }
    }

    void run(unsigned seed)
    {
        m_rng.seed(seed);
        addDevice();
        openSettings();
        // Both string fields are filled before the first step, so they start unlocked and their
        // device text is recorded as held.
        ASSERT_TRUE(stringFieldFilled(11));
        ASSERT_TRUE(stringFieldFilled(111));
        noteHeld();
        std::ostringstream trace;
        trace << "\nseed " << seed << ":";
        // Invariants are checked only when the step itself did not fail, since a failed assertion
        // leaves the step halfway.
        for (int i = 0; i < kSteps && !HasFailure(); ++i) {
            step(trace);
            if (!HasFailure())
                checkInvariants(trace);
        }
        // Clears every fault so the device leaves the run with no fault set.
        m_line.bus().setFaults(kAddress, SimFaults{});
    }

    std::mt19937 m_rng;
    std::map<std::wstring, std::wstring> m_edits;               // the user's last edit not yet on the device
    std::map<std::wstring, std::set<std::wstring>> m_heldValues; // every value the device held
    std::set<int> m_changedSinceStatus;                          // tabs the user changed since their last save
    // Set while the device is silent after a restart, until a back step clears its faults.
    bool m_silent = false;
    // Set while a refusal is armed, until the next save or a restart.
    bool m_refusing = false;
    // How often each kind of step happened, printed by the test once the seed is done; a kind that
    // never happened has no entry.
    std::map<std::string, int> m_counts;
};

// With ZEL_SEQUENCE_SEEDS set, the fast list is replaced by 1..N, so "5" gives seeds 1 to 5 and
// text that parses as 0 gives no seeds.
std::vector<unsigned> seeds()
{
    std::vector<unsigned> list(std::begin(kFastSeeds), std::end(kFastSeeds));
    if (const char* count = std::getenv("ZEL_SEQUENCE_SEEDS")) {
        list.clear();
        for (unsigned seed = 1; seed <= std::strtoul(count, nullptr, 10); ++seed)
            list.push_back(seed);
    }
    return list;
}

class SeededSequenceTest : public SettingsPageSequenceTest, public testing::WithParamInterface<unsigned> {};

// Prints the counts in key order, as in "seed 3: edits 17; restarts 2; ...", to show what a seed
// covered.
TEST_P(SeededSequenceTest, TheSettingsPageTellsTheTruthThroughAnySequence)
{
    run(GetParam());
    std::string figures;
    for (const auto& [what, count] : m_counts)
        figures += " " + what + " " + std::to_string(count) + ";";
    std::printf("seed %u:%s\n", GetParam(), figures.c_str());
}

// Makes one test case for each seed that seeds() returns.
INSTANTIATE_TEST_SUITE_P(Seeds, SeededSequenceTest, testing::ValuesIn(seeds()));

} // namespace
