/*
 * Drives the rule editor page end to end. The AlgoPageTest fixture loads the page into a fake DOM
 * backed by a simulated device line. The tests set fields with type and choose, call
 * readAlgorithmForm to validate the form into an AlgCfgBlock, and follow the apply link to send a
 * write. tickUntil runs the app's events until a condition holds, so each check on an asynchronous
 * save or read waits through it. Bus faults make the device refuse chosen requests, and the
 * connection's mutex is held whenever a test edits the endpoint's caches directly.
 */
#include "AlgoPageFixture.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <mutex>
#include <vector>

#include "ZelHost/ZelEndpointWrite.h"
#include "tools/simulator/SimFaults.h"

namespace {

class AlgoEditorTest : public AlgoPageTest {
protected:
    // The first tick opens the start page: it is behind the test's pages.
    AlgoEditorTest() { tick(); }

    // Handles the events of that long.
    void settleFor(int ms) { tickUntil([] { return false; }, ms); }
    // The device refuses the requests of that function at that register.
    void refuse(std::uint8_t function, int reg, std::uint8_t code)
    {
        // A default SimFaults refuses nothing. The tests below lift a refusal by setting an empty
        // SimFaults again.
        SimFaults faults;
        faults.exceptionCode = code;
        faults.exceptionFunction = function;
        faults.onlyRegister = reg;
        m_line.bus().setFaults(DeviceFixture::kAddress, faults);
    }
};

TEST_F(AlgoEditorTest, FillsTheFormWithTheDevicesRule)
{
    // Rule 0 of the device: D2 low for 2.0 s (high for 1.0 s) sets output RO1 high, shown on the display.
    openRule(0);
    EXPECT_EQ(checkedRadio(L"cond"), L"1");
    EXPECT_EQ(value(L"min_time_on"), L"1.0");
    EXPECT_EQ(value(L"min_time_off"), L"2.0");
    // A level condition has no threshold, so the threshold field stays empty.
    EXPECT_EQ(value(L"thr_on"), L"");
    EXPECT_EQ(element(L"output")->options().size(), 7u);
    // The first option carries 255, the value a rule that cannot be shown falls back to (see the
    // broken rule test).
    EXPECT_EQ(element(L"output")->options()[0]->optionValue(), L"255");
    EXPECT_EQ(value(L"output"), L"0");
    EXPECT_EQ(checkedRadio(L"act_on"), L"1");
    EXPECT_EQ(checkedRadio(L"act_off"), L"0");
    EXPECT_TRUE(element(L"cb_display")->checked());
    EXPECT_FALSE(element(L"cb_urgent")->checked());
    EXPECT_FALSE(element(L"cb_transmit")->checked());
    EXPECT_EQ(window().selectedRegister(), kDiscreteKey);

    // The page scripts must run in this order: condition, action and then output, each with the
    // rule's value.
    std::vector<std::wstring> scripts;
    for (const fakedom::Action& action : page()->actions(L"execScript"))
        scripts.push_back(action.value);
    EXPECT_EQ(scripts, (std::vector<std::wstring>{L"changeCond(1);", L"changeAction(1);", L"changeOutput(0);"}));

    // The model sends SMS and SNMP traps, has pulse actions and device texts.
    EXPECT_TRUE(shown(L"lbl_transmit_sms_snmp"));
    EXPECT_FALSE(shown(L"lbl_transmit_232"));
    EXPECT_FALSE(shown(L"lbl_transmit_sms"));
    EXPECT_TRUE(shown(L"pulse3"));
    EXPECT_TRUE(shown(L"pause"));
    ASSERT_NE(element(L"strf_71"), nullptr);
    EXPECT_TRUE(element(L"strf_71")->hasAttribute(L"readonly"));
}

TEST_F(AlgoEditorTest, ShowsAKeptLevelAndAScaledThreshold)
{
    // Rule 1 of the device: action 3 without a duration is "high, kept",
    // on output 2.
    openRule(1);
    EXPECT_EQ(checkedRadio(L"act_on"), L"1");
    EXPECT_EQ(checkedRadio(L"act_off"), L"2");
    EXPECT_TRUE(element(L"cb_urgent")->checked());
    EXPECT_EQ(value(L"output"), L"2");
    EXPECT_EQ(value(L"pause_dur"), L"0");

    // The pulse is kept in tenths of a second: 25 is shown as "2.5". The thresholds 500 and 400
    // are shown with two decimals.
    setRule(2, ruleOf(3, kAnalogKey, 500, 400, 0x04, 25));
    openRule(2);
    EXPECT_EQ(value(L"thr_on"), L"500.00");
    EXPECT_EQ(value(L"thr_off"), L"400.00");
    EXPECT_EQ(checkedRadio(L"act_on"), L"4");
    EXPECT_EQ(value(L"strobe_dur"), L"2.5");

    // For the schedule condition 6, the high byte is the hour and the low byte the minute. 0xFF05
    // means every hour at minute 5, and 0x0730 means hour 7, minute 0x30 = 48, so "07:48".
    setRule(3, ruleOf(6, 99, 0xFF05, 0x0730, 0x01));
    openRule(3);
    EXPECT_EQ(value(L"time1"), L"*:05");
    EXPECT_EQ(value(L"time2"), L"07:48");
}

TEST_F(AlgoEditorTest, ABrokenRuleOpensAsTheDefault)
{
    // One rule has condition 7 and the other a valid condition with action byte 0x08. Both open as
    // the same default form.
    setRule(2, ruleOf(7, kAnalogKey, 1, 2, 0x02));
    setRule(3, ruleOf(3, kAnalogKey, 1, 2, 0x08));
    for (int index : {2, 3}) {
        openRule(index);
        EXPECT_EQ(checkedRadio(L"cond"), L"0") << index;
        EXPECT_EQ(value(L"output"), L"255") << index;
        EXPECT_EQ(checkedRadio(L"act_on"), L"1") << index;
        EXPECT_EQ(window().selectedRegister(), AlgCfgBlock::kNoInput) << index;
    }
}

// One validation case. marks lists the ids that must carry the error mark after the read.
struct FormCase {
    const char* what;
    std::uint16_t key;
    const wchar_t* cond;
    const wchar_t* on;   // thr_on, range_max or time1 by the condition
    const wchar_t* off;  // thr_off, range_min or time2
    bool valid;
    std::vector<const wchar_t*> marks;
};

// Picks the field holding the upper or start value: range_max for condition 5, time1 for 6, and
// thr_on for every other condition. offField mirrors it for the lower or end value.
const wchar_t* onField(const wchar_t* cond)
{
    const std::wstring c = cond;
    return c == L"5" ? L"range_max" : c == L"6" ? L"time1" : L"thr_on";
}
const wchar_t* offField(const wchar_t* cond)
{
    const std::wstring c = cond;
    return c == L"5" ? L"range_min" : c == L"6" ? L"time2" : L"thr_off";
}

TEST_F(AlgoEditorTest, ValidatesTheConditionAgainstTheInput)
{
    // Rising thresholds (3) need on above off and falling ones (4) need the reverse. A range (5)
    // needs max above min. Hourly and clock times may not be mixed, and an hourly end may not
    // equal its start.
    const FormCase cases[] = {
        {"rising threshold in order", kAnalogKey, L"3", L"50", L"40", true, {}},
        {"rising threshold reversed", kAnalogKey, L"3", L"50", L"60", false, {L"thr_on", L"thr_off"}},
        {"falling threshold in order", kAnalogKey, L"4", L"40", L"50", true, {}},
        {"falling threshold reversed", kAnalogKey, L"4", L"50", L"40", false, {L"thr_on", L"thr_off"}},
        {"threshold above the scale", kAnalogKey, L"3", L"5000", L"40", false, {L"thr_on"}},
        {"range in order", kAnalogKey, L"5", L"20", L"10", true, {}},
        {"range reversed", kAnalogKey, L"5", L"20", L"30", false, {L"range_min", L"range_max"}},
        {"level condition on an analog input", kAnalogKey, L"1", L"", L"", false, {L"cond_group"}},
        {"threshold on a discrete input", kDiscreteKey, L"3", L"1", L"0", false, {L"cond_group"}},
        {"level on a discrete input", kDiscreteKey, L"2", L"", L"", true, {}},
        {"every hour, same minute", kAnalogKey, L"6", L"*:15", L"*:15", false, {L"time2"}},
        {"every hour", kAnalogKey, L"6", L"*:15", L"*:45", true, {}},
        {"clock start, hourly end", kAnalogKey, L"6", L"8:00", L"*:30", false, {L"time1"}},
        {"hourly start, clock end", kAnalogKey, L"6", L"*:30", L"8:00", false, {L"time2"}},
        {"bad time", kAnalogKey, L"6", L"25:00", L"8:00", false, {L"time1"}},
    };
    // All cases share one opened rule, so each case must reset what the earlier one left.
    openRule(2);
    for (const FormCase& c : cases) {
        window().markSelectedRegister(c.key);
        choose(L"cond", c.cond);
        // All six value fields are emptied so a value typed for an earlier condition cannot be
        // read under this one.
        for (const wchar_t* id : {L"thr_on", L"thr_off", L"range_min", L"range_max", L"time1", L"time2"})
            type(id, L"");
        type(onField(c.cond), c.on);
        type(offField(c.cond), c.off);
        AlgCfgBlock rule;
        EXPECT_EQ(window().readAlgorithmForm(rule), c.valid) << c.what;
        for (const wchar_t* id : c.marks)
            EXPECT_TRUE(marked(id)) << c.what << ": " << std::string(id, id + wcslen(id));
        // A valid read must also clear the marks that an earlier invalid case left on its fields.
        if (c.valid) {
            for (const wchar_t* id : {onField(c.cond), offField(c.cond), L"cond_group"})
                EXPECT_FALSE(marked(id)) << c.what;
        }
    }
}

TEST_F(AlgoEditorTest, MarksTheCheckedConditionThatDoesNotFit)
{
    openRule(2);
    window().markSelectedRegister(kAnalogKey);
    choose(L"cond", L"1");
    AlgCfgBlock rule;
    EXPECT_FALSE(window().readAlgorithmForm(rule));
    // Only the checked radio is highlighted, not the other conditions.
    EXPECT_TRUE(hasClass(radio(L"cond", L"1"), L"errhilite"));
    EXPECT_FALSE(hasClass(radio(L"cond", L"2"), L"errhilite"));
    EXPECT_TRUE(marked(L"cond_group"));

    // A condition that fits the input clears both the radio's highlight and the group's mark on
    // the next read.
    choose(L"cond", L"0");
    EXPECT_TRUE(window().readAlgorithmForm(rule));
    EXPECT_FALSE(hasClass(radio(L"cond", L"1"), L"errhilite"));
    EXPECT_FALSE(marked(L"cond_group"));
}

TEST_F(AlgoEditorTest, ReadsTheScheduleAndTheActionIntoTheRule)
{
    openRule(2);
    choose(L"cond", L"6");
    type(L"time1", L"*:15");
    type(L"time2", L"*:45");
    choose(L"act_on", L"2");
    choose(L"act_off", L"2");
    type(L"strobe_dur", L"0");
    element(L"cb_urgent")->setChecked(true);
    AlgCfgBlock rule;
    ASSERT_TRUE(window().readAlgorithmForm(rule));
    // Minute 15 is 0x0F and minute 45 is 0x2D, each under the hourly high byte 0xFF. A schedule
    // rule takes input key 99.
    EXPECT_EQ(rule.onValue(), 0xFF0F);
    EXPECT_EQ(rule.offValue(), 0xFF2D);
    EXPECT_EQ(rule.inputKey(), 99);
    // "low, kept" is action code 4, and it opens again as "low, kept".
    EXPECT_EQ(rule.action(), 0x04 | AlgCfgBlock::kActionUrgent);
    EXPECT_EQ(rule.strobe(), 0);
}

TEST_F(AlgoEditorTest, APulseOrPauseThatDoesNotReadKeepsTheOldValue)
{
    // The old rule has action 3 with a pulse of 40 tenths and no pause set.
    setRule(2, ruleOf(2, kDiscreteKey, 1, 0, 0x03, 40));
    openRule(2);
    // "0" and "255" do not read as valid values. The read still succeeds, but it keeps the rule's
    // old strobe and pause and marks both fields.
    type(L"strobe_dur", L"0");
    type(L"pause_dur", L"255");
    AlgCfgBlock rule = device().algorithm(2);
    EXPECT_TRUE(window().readAlgorithmForm(rule));
    EXPECT_EQ(rule.actionCode(), 3);
    EXPECT_EQ(rule.strobe(), 40);
    EXPECT_EQ(rule.pause(), AlgCfgBlock::kPauseNotSet);
    EXPECT_TRUE(marked(L"strobe_dur"));
    EXPECT_TRUE(marked(L"pause_dur"));

    type(L"strobe_dur", L"1.5");
    type(L"pause_dur", L"30");
    EXPECT_TRUE(window().readAlgorithmForm(rule));
    // "1.5" seconds is stored as 15 tenths, while the pause is stored as typed.
    EXPECT_EQ(rule.strobe(), 15);
    EXPECT_EQ(rule.pause(), 30);
    EXPECT_FALSE(marked(L"pause_dur"));
}

TEST_F(AlgoEditorTest, TheInputListFollowsTheDevice)
{
    // The page opens before the values of two inputs were read.
    {
        // The connection's mutex is recursive and guards the endpoint's register caches, which the
        // app reads from its own events.
        std::lock_guard<std::recursive_mutex> lock(m_line.connection()->mutex());
        RegisterCache& cache = m_line.connection()->endpointById(m_endpointId)->m_registerCache[static_cast<std::size_t>(
            RegisterKind::InputRegister)];
        cache.erase(kDiscreteKey);
        cache.erase(4);
    }
    openRule(0);
    EXPECT_EQ(element(L"ireg3_D"), nullptr);
    EXPECT_EQ(window().selectedRegister(), AlgCfgBlock::kNoInput);

    readLiveRegisters();
    // The rows of the newly read inputs appear only on the refresh.
    window().refreshLiveValues();
    EXPECT_NE(element(L"ireg4_D"), nullptr);
    ASSERT_NE(element(L"ireg3_D"), nullptr);
    EXPECT_EQ(window().selectedRegister(), kDiscreteKey) << "the rule's own input, once it is listed";

    // The user's choice stays.
    window().markSelectedRegister(4);
    window().refreshLiveValues();
    EXPECT_EQ(window().selectedRegister(), 4);
}

TEST_F(AlgoEditorTest, ARuleWithoutInputIsMarkedButMayBeWritten)
{
    openRule(2);
    window().markSelectedRegister(AlgCfgBlock::kNoInput);
    choose(L"cond", L"3");
    type(L"thr_on", L"50");
    type(L"thr_off", L"40");
    AlgCfgBlock rule;
    // With no input chosen and none in the rule, the read succeeds but marks the input list's
    // container.
    rule.setInputKey(AlgCfgBlock::kNoInput);
    EXPECT_TRUE(window().readAlgorithmForm(rule));
    EXPECT_EQ(rule.inputKey(), AlgCfgBlock::kNoInput);
    EXPECT_TRUE(hasClass(element(L"AIs")->parent(), L"errhilite"));

    // With no row selected a rule keeps the input it watches.
    rule.setInputKey(kAnalogKey);
    EXPECT_TRUE(window().readAlgorithmForm(rule));
    EXPECT_EQ(rule.inputKey(), kAnalogKey);
    EXPECT_FALSE(hasClass(element(L"AIs")->parent(), L"errhilite"));
}

// The apply link is not followed as a navigation. The editor sends the write and waits for the
// device's answer.
TEST_F(AlgoEditorTest, ApplyWritesTheRuleAndReturnsToTheSettingsPage)
{
    openRule(2);
    window().markSelectedRegister(kAnalogKey);
    choose(L"cond", L"3");
    type(L"thr_on", L"50");
    type(L"thr_off", L"40");
    type(L"min_time_on", L"1.5");
    type(L"min_time_off", L"0");
    choose(L"act_on", L"1");
    choose(L"act_off", L"0");
    element(L"output")->selectIndex(2);
    element(L"cb_transmit")->setChecked(true);

    EXPECT_FALSE(follow(pageUrl(L"@applyAlgo")));
    // The editor waits for the device's answer.
    EXPECT_TRUE(onEditor());
    EXPECT_EQ(status(), L"Сохранение настроек ...");
    EXPECT_TRUE(element(L"btnApplyAlgo")->hasAttribute(L"disabled"));
    window().refreshPage();
    // A refresh while a save is pending must not re-enable the button.
    EXPECT_TRUE(element(L"btnApplyAlgo")->hasAttribute(L"disabled")) << "the refresh leaves a pending save alone";
    ASSERT_TRUE(tickUntil([&] { return !onEditor(); }));
    const AlgCfgBlock written = device().algorithm(2);
    EXPECT_EQ(written.condition(), 3);
    EXPECT_EQ(written.inputKey(), kAnalogKey);
    EXPECT_EQ(written.onValue(), 50);
    EXPECT_EQ(written.offValue(), 40);
    // "1.5" s of minimum on-time is written as 15 tenths, and option index 2 of the output list is
    // output 1.
    EXPECT_EQ(written.minOnTime(), 15);
    EXPECT_EQ(written.output(), 1);
    // act_on 1 with act_off 0 gives action code 1, and the checked transmit box adds its flag bit.
    EXPECT_EQ(written.action(), 0x01 | AlgCfgBlock::kActionTransmit);
    EXPECT_TRUE(logHas("(endpoint:" + std::to_string(m_endpointId) + ", alg:2) Applied [3;r2;on:v=50,t=15;"));
    EXPECT_NE(page()->url().find(L"edit_device.html?dev=" + dev()), std::wstring::npos);
}

TEST_F(AlgoEditorTest, ApplyWritesNothingWhileTheFormIsInvalid)
{
    const AlgCfgBlock before = device().algorithm(2);
    openRule(2);
    window().markSelectedRegister(kAnalogKey);
    choose(L"cond", L"3");
    type(L"thr_on", L"50");
    type(L"thr_off", L"60");
    // Thresholds 50 and 60 are in the wrong order for a rising condition, so no write goes out and
    // the page stays on the editor.
    EXPECT_FALSE(follow(pageUrl(L"@applyAlgo")));
    EXPECT_EQ(device().algorithm(2), before);
    EXPECT_TRUE(logHas("alg:2) Cannot apply. Validation error: "));
    EXPECT_NE(page()->url().find(L"edit_algo.html"), std::wstring::npos);
}

TEST_F(AlgoEditorTest, TheRefreshLetsOnlyAValidRuleBeSaved)
{
    openRule(2);
    window().markSelectedRegister(kAnalogKey);
    choose(L"cond", L"3");
    const struct {
        const wchar_t* off;
        bool valid;
    } cases[] = {{L"60", false}, {L"40", true}, {L"", false}};
    for (const auto& c : cases) {
        type(L"thr_on", L"50");
        type(L"thr_off", c.off);
        window().refreshPage();
        EXPECT_EQ(element(L"btnApplyAlgo")->hasAttribute(L"disabled"), !c.valid) << c.off;
    }
    // Only the form is read: the edited rule stays as it was loaded.
    EXPECT_EQ(AppWindowTestAccess::editedAlgorithm(window()), device().algorithm(2));
}

TEST_F(AlgoEditorTest, ARefusedRuleStaysInTheEditorWithItsFailure)
{
    // Rule 2 lives at register 3002 (3000 plus the index), so only the save of this rule is
    // refused.
    refuse(0x10, 3002, 3);
    openRule(2);
    fillValidRule();
    const AlgCfgBlock stored = device().algorithm(2);
    // The read revision shows when the rule is read back from the device after the refused save.
    const std::uint32_t readAt = device().blockReadRevision(3002);
    EXPECT_FALSE(follow(pageUrl(L"@applyAlgo")));
    ASSERT_TRUE(tickUntil([&] { return status() != L"Сохранение настроек ..."; }));
    EXPECT_EQ(status(), L"Неверные значения");
    // The rule is read again: the device's is the one the user's was made
    // on, so the form gives the user's rule back.
    ASSERT_TRUE(tickUntil([&] {
        window().refreshLiveValues();
        return device().blockReadRevision(3002) > readAt && !element(L"btnApplyAlgo")->hasAttribute(L"disabled");
    }));
    EXPECT_EQ(device().algorithm(2), stored);
    EXPECT_EQ(checkedRadio(L"cond"), L"3");
    EXPECT_EQ(value(L"thr_on"), L"50");
    EXPECT_TRUE(onEditor());
    EXPECT_EQ(status(), L"Неверные значения");
}

// The pulse duration follows its rule like every other field: empty and
// locked while the rule is not read, and empty for a rule without one.
TEST_F(AlgoEditorTest, ThePulseDurationFollowsItsRule)
{
    setRule(2, ruleOf(2, kDiscreteKey, 1, 0, 0x03, 25));
    openRule(2);
    EXPECT_EQ(value(L"strobe_dur"), L"2.5");

    // The rule made unread (a failed save), while the device's changes to
    // one without a pulse.
    const AlgCfgBlock level = ruleOf(2, kDiscreteKey, 1, 0, 0x01);
    // The simulated device takes this write directly, so the device's rule changes without the app
    // seeing it.
    const WritePacket write = makeWriteBlockPacket(3002, level.data(), AlgCfgBlock::kSize);
    m_line.bus().withDevice(DeviceFixture::kAddress, [&](SimDevice& d) { d.answer(write, 0); });
    {
        std::lock_guard<std::recursive_mutex> lock(m_line.connection()->mutex());
        m_line.connection()->endpointById(m_endpointId)->markBlockUnread(3002);
    }
    window().refreshLiveValues();
    // Until the rule is read again, the field is emptied and locked like the others.
    EXPECT_EQ(value(L"strobe_dur"), L"");
    EXPECT_TRUE(element(L"strobe_dur")->hasAttribute(L"readonly"));

    m_line.connection()->postReadConfigs(m_endpointId, ConfigBlockMask::kAlgorithms);
    ASSERT_TRUE(tickUntil([&] {
        window().refreshLiveValues();
        return !element(L"strobe_dur")->hasAttribute(L"readonly");
    }));
    EXPECT_EQ(checkedRadio(L"act_on"), L"1");
    EXPECT_EQ(value(L"strobe_dur"), L"");
    // The new empty value is not flagged as a device change, because the field held no edit by the
    // user.
    EXPECT_FALSE(hasClass(element(L"strobe_dur"), L"devchanged")) << "the user had not changed it";
}

// The rule's message becomes a string the device does not keep between the
// editor's checks and the writers (its read was refused meanwhile): the
// message writer refuses, and the save ends as failed in the editor.
TEST_F(AlgoEditorTest, AMessageTheWriterRefusesFailsTheSave)
{
    openRule(2);
    fillValidRule();
    // The message field stays read-only until the string has been read.
    m_line.connection()->postReadString(m_endpointId, 73);
    ASSERT_TRUE(tickUntil([&] {
        window().refreshLiveValues();
        return !element(L"strf_73")->hasAttribute(L"readonly");
    }));
    type(L"strf_73", L"Протечка");
    std::vector<std::uint8_t> slot;
    // The string slot is saved to check later that the failed save left it untouched.
    m_line.bus().withDevice(DeviceFixture::kAddress, [&](SimDevice& d) { slot = d.stringSlot(73); });
    // Apply disables the button first. At that point the string is made unsupported, which falls
    // between the editor's checks and the writers.
    page()->onAction = [&](const fakedom::Action& action) {
        if (action.target == L"btnApplyAlgo" && action.operation == L"disabled" && action.value == L"true") {
            std::lock_guard<std::recursive_mutex> lock(m_line.connection()->mutex());
            m_line.connection()->endpointById(m_endpointId)->markStringUnsupported(73);
        }
    };
    EXPECT_FALSE(follow(pageUrl(L"@applyAlgo")));
    page()->onAction = nullptr;
    // The loop stops on either outcome, so the next assertion can tell a success apart from the
    // failure.
    ASSERT_TRUE(tickUntil([&] { return !onEditor() || status() != L"Сохранение настроек ..."; }));
    ASSERT_TRUE(onEditor()) << "a success leaves the editor";
    EXPECT_EQ(status(), L"Ошибка записи (254)");
    // Running the events for a while shows that no later step moves the page away from the editor.
    settleFor(300);
    EXPECT_TRUE(onEditor()) << "the editor stays with its failure";
    m_line.bus().withDevice(DeviceFixture::kAddress, [&](SimDevice& d) { EXPECT_EQ(d.stringSlot(73), slot); });
}

// A rule the image does not hold from the device (its read is refused for
// now) opens locked: the form waits for it, and no save goes out over the
// device's rule; it fills once the rule arrives.
TEST_F(AlgoEditorTest, ARuleNotReadYetWaitsAndIsNeverSavedOverTheDevicesRule)
{
    // Rule 5 is at register 3005. Its read is refused and the cached copy is dropped, so the
    // editor has no rule to show.
    refuse(3, 3005, 2);
    {
        std::lock_guard<std::recursive_mutex> lock(m_line.connection()->mutex());
        m_line.connection()->endpointById(m_endpointId)->markBlockUnread(3005);
    }
    std::vector<std::uint8_t> before;
    m_line.bus().withDevice(DeviceFixture::kAddress, [&](SimDevice& d) { before = d.block(3005); });
    openRule(5);
    EXPECT_EQ(status(), L"Загружается...");
    EXPECT_TRUE(element(L"btnApplyAlgo")->hasAttribute(L"disabled"));
    EXPECT_TRUE(element(L"thr_on")->hasAttribute(L"readonly"));
    // Filling the locked form and applying sends nothing, as the block comparison at the end
    // shows.
    fillValidRule();
    EXPECT_FALSE(follow(pageUrl(L"@applyAlgo")));
    window().refreshPage();
    EXPECT_TRUE(element(L"btnApplyAlgo")->hasAttribute(L"disabled"));
    EXPECT_FALSE(logHas("Applied"));

    // An empty SimFaults lifts the refusal, so the next read of all rules succeeds.
    m_line.bus().setFaults(DeviceFixture::kAddress, SimFaults{});
    m_line.connection()->postReadConfigs(m_endpointId, ConfigBlockMask::kAlgorithms);
    ASSERT_TRUE(tickUntil([&] {
        window().refreshLiveValues();
        return !element(L"thr_on")->hasAttribute(L"readonly");
    }));
    // Unlocking the form does not replace the earlier status message.
    EXPECT_EQ(status(), L"Настройки устройства ещё не прочитаны") << "the refusal stays until the user acts";
    EXPECT_FALSE(element(L"btnApplyAlgo")->hasAttribute(L"disabled"));
    EXPECT_EQ(AppWindowTestAccess::editedAlgorithm(window()), device().algorithm(5));
    std::vector<std::uint8_t> after;
    m_line.bus().withDevice(DeviceFixture::kAddress, [&](SimDevice& d) { after = d.block(3005); });
    EXPECT_EQ(after, before);
}

TEST_F(AlgoEditorTest, ASaveKeepsTheBytesTheFormDoesNotShow)
{
    // ЗЕЛ Р20 has no pulse actions: its form hides the pause.
    constexpr std::uint8_t kP20Address = 18;
    // The second device is at address 18 with model 'f'. The test waits until its model is loaded
    // and rule 1 is read before writing.
    const std::int32_t p20 = m_line.addDevice(kP20Address, 'f', 0);
    ASSERT_NE(p20, 0);
    m_line.connection()->postLoad();
    ASSERT_TRUE(SimDeviceLine::waitFor([&] { return ZelEndpoint(p20).model().m_algorithmCount != 0; }));
    m_line.connection()->postReadConfigs(p20, ConfigBlockMask::kAlgorithms);
    ASSERT_TRUE(SimDeviceLine::waitFor([&] { return ZelEndpoint(p20).isAlgorithmRead(1); }));
    // Not in use yet, but watching input key 4, with no pause set.
    AlgCfgBlock stored = ruleOf(0, 4, 1, 0, 0x01);
    ASSERT_EQ(stored.pause(), AlgCfgBlock::kPauseNotSet);
    ASSERT_TRUE(m_line.connection()->writeAlgorithm(p20, stored, 1));
    std::vector<std::uint8_t> before;
    ASSERT_TRUE(SimDeviceLine::waitFor([&] {
        m_line.bus().withDevice(kP20Address, [&](SimDevice& d) { before = d.block(3001); });
        return before.size() == 16 && before[6] == 4 && before[1] == AlgCfgBlock::kPauseNotSet;
    }));

    ASSERT_TRUE(open(L"edit_algo.html?dev=" + qv4::decimalText(p20) + L"&alg=1"));
    // The form shows the rule once the input it watches is read as well.
    ASSERT_TRUE(tickUntil([&] {
        window().refreshLiveValues();
        return !element(L"min_time_on")->hasAttribute(L"readonly");
    }));
    EXPECT_FALSE(shown(L"pause"));
    // With no row chosen, the rule keeps its input key 4. The hidden pause is also kept, so the
    // saved bytes must match exactly.
    window().markSelectedRegister(AlgCfgBlock::kNoInput); // the list shows no row as chosen
    EXPECT_FALSE(follow(pageUrl(L"@applyAlgo")));
    ASSERT_TRUE(tickUntil([&] { return !onEditor(); }));
    std::vector<std::uint8_t> after;
    m_line.bus().withDevice(kP20Address, [&](SimDevice& d) { after = d.block(3001); });
    EXPECT_EQ(after, before);
}

TEST_F(AlgoEditorTest, ARuleIndexTheModelDoesNotHaveIsRefused)
{
    const std::int32_t count = device().model().m_algorithmCount;
    // Indexes below zero and one past the last rule are both refused in the same way.
    for (const std::int32_t index : {-60, -1, count}) {
        openRule(index);
        // The message element exists but is not bound to any device string.
        EXPECT_NE(element(L"message"), nullptr) << index << ": no device string bound";
        EXPECT_TRUE(element(L"btnApplyAlgo")->hasAttribute(L"disabled")) << index;
        EXPECT_FALSE(follow(pageUrl(L"@applyAlgo")));
        EXPECT_TRUE(onEditor()) << index;
        EXPECT_EQ(status(), L"") << index;
    }
    // The refusal is logged with the rule index as given, here -60.
    EXPECT_TRUE(logHas(", alg:-60) No such rule"));
    EXPECT_FALSE(logHas("Applied"));
}

} // namespace
