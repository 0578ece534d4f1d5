// The rule editor follows the device as the program runs it: the line is
// the simulator's Modbus TCP server (or its RTU-framed line), with the
// program's recovery worker, and the clock runs fast so that its checks and
// reloads come within the test. A rule that stops being the device's
// (a restart, a save without reply) locks and empties the form, a save is
// then refused with its reason, and the rule is read again once the device
// answers, which unlocks the form with the device's rule.
#include "AlgoPageFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "CommandMarks.h"


#include "ZelHost/ClockDriver.h"
#include "ZelHost/TestClock.h"
#include "ZelHost/ZelConnectionRecoveryWorker.h"
#include "ZelHost/ZelEndpointWrite.h"
#include "tools/simulator/SimFaults.h"

namespace {

constexpr const wchar_t* kSaving = L"Сохранение настроек ...";
constexpr const wchar_t* kNotRead = L"Настройки устройства ещё не прочитаны";
constexpr const wchar_t* kDone = L"Запись успешно произведена";
const wchar_t* const kRuleTexts[] = {L"thr_on",   L"thr_off",     L"range_min",    L"range_max", L"time1",
                                     L"time2",    L"min_time_on", L"min_time_off", L"pause_dur"};

// The clock goes in before the window and the line, and out after.
struct ClockFirst {
    TestClock clock;
};

class RuleEditorFollowsDeviceTest : private ClockFirst, public AlgoPageTest {
protected:
    // The first tick opens the start page: it is behind the test's pages.
    RuleEditorFollowsDeviceTest() { tick(); }
    // While the clock still runs: a connection thread waits on it.
    ~RuleEditorFollowsDeviceTest() override
    {
        for (const auto& c : ZelConnection::all())
            ZelConnection::remove(c->id());
    }

    void SetUp() override
    {
        if (overNetwork()) {
            ASSERT_TRUE(m_line.switchToNetwork());
        }
        m_line.connection()->addWorker(std::make_shared<ZelConnectionRecoveryWorker>());
        m_line.connection()->addWorker(m_marks);
        AlgoPageTest::SetUp();
    }

    // The simulator's Modbus TCP server, else its line in the process, in
    // RTU frames.
    virtual bool overNetwork() const { return true; }

    AlgCfgBlock deviceRule(int index)
    {
        AlgCfgBlock rule;
        m_line.bus().withDevice(DeviceFixture::kAddress, [&](SimDevice& d) {
            const auto first = static_cast<std::uint16_t>(AlgCfgBlock::kFirstRegister + index);
            const std::vector<std::uint8_t> bytes = d.block(first);
            std::copy_n(bytes.begin(), AlgCfgBlock::kSize, rule.bytes().begin());
        });
        return rule;
    }
    bool locked(const wchar_t* id) const { return element(id)->hasAttribute(L"readonly"); }
    // The page looks at the image on its own, four times a second.
    void look() { window().refreshLiveValues(); }
    bool drainCommands()
    {
        const std::string mark = CommandMarks::post(*m_line.connection());
        return tickUntil([&] { return m_marks->last() == mark; });
    }
    void setFaults(const SimFaults& faults) { m_line.bus().setFaults(DeviceFixture::kAddress, faults); }
    std::size_t writesReceived() { return m_line.bus().writeRequestCount(DeviceFixture::kAddress); }

    // The device's rule 2 in the editor, with what the page asked for read,
    // and the user's rule in the form: a threshold on the analog input, and
    // the choices of the rest of the form.
    void openAndEditRule()
    {
        setRule(2, m_stored);
        openRule(2);
        // What the events of the first reads ask for is read too.
        ASSERT_TRUE(drainCommands());
        ASSERT_TRUE(drainCommands());
        fillValidRule();
        choose(L"act_on", L"2");
        element(L"output")->selectIndex(2);
        element(L"cb_urgent")->setChecked(true);
    }

    // Every field of the rule locked, and showing nothing of a rule.
    void expectFormEmptyAndLocked()
    {
        for (const wchar_t* id : kRuleTexts) {
            EXPECT_TRUE(locked(id)) << qv4::StringRef(id).toString();
            EXPECT_EQ(value(id), L"") << qv4::StringRef(id).toString();
        }
        EXPECT_TRUE(locked(L"strobe_dur"));
        for (const fakedom::Node* node : page()->elements()) {
            const std::wstring type = node->attribute(L"type").value_or(L"");
            if (node->is(L"input") && (type == L"checkbox" || type == L"radio")) {
                EXPECT_TRUE(node->hasAttribute(L"disabled")) << qv4::StringRef(node->id()).toString();
                EXPECT_FALSE(node->checked()) << qv4::StringRef(node->id()).toString();
            }
        }
        EXPECT_TRUE(element(L"output")->hasAttribute(L"disabled"));
        EXPECT_EQ(value(L"output"), L"(none)");
        EXPECT_TRUE(element(L"btnApplyAlgo")->hasAttribute(L"disabled"));
    }

    // The form holds the user's rule of openAndEditRule.
    void expectUsersRule()
    {
        EXPECT_EQ(checkedRadio(L"cond"), L"3");
        EXPECT_EQ(value(L"thr_on"), L"50");
        EXPECT_EQ(value(L"thr_off"), L"40");
        EXPECT_EQ(checkedRadio(L"act_on"), L"2");
        EXPECT_TRUE(element(L"cb_urgent")->checked());
        EXPECT_TRUE(element(L"cb_display")->checked());
        for (const fakedom::Node* node : page()->elements())
            EXPECT_FALSE(hasClass(node, L"devchanged")) << qv4::StringRef(node->id()).toString();
    }

    // The device's rule 2, which the user's differs from in every field.
    const AlgCfgBlock m_stored = ruleOf(5, kAnalogKey, 20, 10, 0x01 | AlgCfgBlock::kActionDisplay);
    std::shared_ptr<CommandMarks> m_marks = std::make_shared<CommandMarks>();
    ClockDriver m_driver{clock, 5};
};

} // namespace

TEST_F(RuleEditorFollowsDeviceTest, ARestartLocksTheEditorUntilItHasReadTheRuleAgain)
{
    openAndEditRule();
    const std::size_t writes = writesReceived();

    // A save restarted the device: silent, its image reset.
    SimFaults silent;
    silent.silent = true;
    setFaults(silent);
    {
        std::lock_guard<std::recursive_mutex> lock(m_line.connection()->mutex());
        m_line.connection()->endpointById(m_endpointId)->resetImage();
    }
    EXPECT_FALSE(follow(pageUrl(L"@applyAlgo")));
    EXPECT_EQ(status(), kNotRead);
    look();
    expectFormEmptyAndLocked();

    // Back: the recovery reloads its header, and the editor asks for its
    // rule. It is the one the user's was made on: the user's comes back.
    setFaults(SimFaults{});
    ASSERT_TRUE(tickUntil([&] { return !locked(L"range_max"); }, 20000));
    EXPECT_EQ(AppWindowTestAccess::editedAlgorithm(window()), m_stored);
    expectUsersRule();
    EXPECT_EQ(status(), kNotRead) << "the refusal stays until the user acts";
    EXPECT_FALSE(element(L"btnApplyAlgo")->hasAttribute(L"disabled"));
    EXPECT_EQ(writesReceived(), writes);
    look();
    EXPECT_EQ(status(), kNotRead);
    type(L"thr_on", L"55");
    look();
    EXPECT_EQ(status(), L"") << "the user acted";
}

// The device's rule changed in some fields while the editor waited for it
// (another master): each field whose device value changed shows the new one,
// marked where the user had another value; every other field keeps the
// user's edit. The save then puts on the device the rule the form shows,
// and says so only once the device holds it. Over TCP and an RTU-framed line.
class RuleChangedOnTheDeviceTest : public RuleEditorFollowsDeviceTest, public testing::WithParamInterface<bool> {
protected:
    bool overNetwork() const override { return GetParam(); }
};

TEST_P(RuleChangedOnTheDeviceTest, ItKeepsTheEditsOfTheOtherFieldsAndTheSavePutsThemAllOnTheDevice)
{
    openAndEditRule();
    // Another output than the user's choice.
    element(L"output")->selectIndex(3);
    const std::wstring otherOutput = value(L"output");
    element(L"output")->selectIndex(2);
    SimFaults silent;
    silent.silent = true;
    setFaults(silent);
    {
        std::lock_guard<std::recursive_mutex> lock(m_line.connection()->mutex());
        m_line.connection()->endpointById(m_endpointId)->resetImage();
    }
    look();
    // The range's maximum (no edit of the user's) and the output (the user
    // chose another one).
    AlgCfgBlock changed = ruleOf(5, kAnalogKey, 30, 10, 0x01 | AlgCfgBlock::kActionDisplay);
    changed.setOutput(static_cast<std::uint8_t>(std::stoi(otherOutput)));
    const WritePacket write = makeWriteBlockPacket(3002, changed.data(), AlgCfgBlock::kSize);
    m_line.bus().withDevice(DeviceFixture::kAddress, [&](SimDevice& d) { d.answer(write, 0); });

    setFaults(SimFaults{});
    ASSERT_TRUE(tickUntil([&] { return !locked(L"range_max"); }, 20000));
    EXPECT_EQ(checkedRadio(L"cond"), L"3");
    EXPECT_EQ(value(L"thr_on"), L"50");
    EXPECT_EQ(value(L"thr_off"), L"40");
    EXPECT_EQ(checkedRadio(L"act_on"), L"2");
    EXPECT_TRUE(element(L"cb_urgent")->checked());
    EXPECT_EQ(value(L"range_max"), L"30.00");
    EXPECT_EQ(value(L"output"), otherOutput);
    EXPECT_TRUE(hasClass(element(L"output"), L"devchanged"));
    for (const wchar_t* id : {L"range_max", L"thr_on", L"thr_off", L"cb_urgent", L"cb_display"})
        EXPECT_FALSE(hasClass(element(id), L"devchanged")) << qv4::StringRef(id).toString();

    // The save writes the user's edits and the device's new output over
    // the device's rule (its range shares the words of the thresholds).
    AlgCfgBlock expected = changed;
    expected.setCondition(3);
    expected.setOnValue(50);
    expected.setOffValue(40);
    expected.setAction(2 | AlgCfgBlock::kActionDisplay | AlgCfgBlock::kActionUrgent);
    expected.setPause(0); // an unset pause shows as 0, and is saved as shown
    // Each text the status shows, with the device's rule at that moment.
    const std::shared_ptr<fakedom::Page> editor = page();
    std::vector<std::pair<std::wstring, AlgCfgBlock>> shown;
    editor->onAction = [&](const fakedom::Action& action) {
        if (action.target == L"btnApplyAlgo_status" && action.operation == L"innerText")
            shown.emplace_back(action.value, deviceRule(2));
    };
    const struct Unhook {
        fakedom::Page& page;
        ~Unhook() { page.onAction = nullptr; }
    } unhook{*editor};
    EXPECT_FALSE(follow(pageUrl(L"@applyAlgo")));
    ASSERT_TRUE(tickUntil([&] { return shown.size() >= 2; }, 20000)) << "the save's outcome is shown";
    EXPECT_EQ(shown[0].first, kSaving);
    EXPECT_EQ(shown[1].first, kDone);
    EXPECT_EQ(shown[1].second, expected) << "the device holds the rule when the page says so";
    EXPECT_TRUE(tickUntil([&] { return !onEditor(); }, 20000)) << "a success leaves the editor";
    EXPECT_EQ(shown.size(), 2u);
    EXPECT_EQ(deviceRule(2), expected);
}

INSTANTIATE_TEST_SUITE_P(Lines, RuleChangedOnTheDeviceTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Tcp" : "Rtu"; });

TEST_F(RuleEditorFollowsDeviceTest, ARuleSaveWithoutReplyIsReadAgainOnceTheDeviceAnswers)
{
    openAndEditRule();

    // Nothing at the rule's register answers: neither the write (three
    // sends) nor the reads of the rule that follow its failure, the one the
    // save asks for and the one its failure does (three tries each).
    SimFaults silentRule;
    silentRule.silent = true;
    silentRule.onlyRegister = 3002;
    setFaults(silentRule);
    const std::size_t before = m_line.bus().requestCount(DeviceFixture::kAddress, 3002);
    EXPECT_FALSE(follow(pageUrl(L"@applyAlgo")));
    ASSERT_TRUE(tickUntil([&] {
        return m_line.bus().requestCount(DeviceFixture::kAddress, 3002) >= before + 3 + 2 * 3 && locked(L"range_max");
    }, 20000));
    EXPECT_EQ(status(), L"Ошибка записи (254)");
    EXPECT_FALSE(device().isAlgorithmRead(2));
    expectFormEmptyAndLocked();

    setFaults(SimFaults{});
    ASSERT_TRUE(tickUntil([&] { return !locked(L"range_max"); }, 20000));
    EXPECT_EQ(AppWindowTestAccess::editedAlgorithm(window()), m_stored);
    expectUsersRule();
    EXPECT_NE(page()->url().find(L"edit_algo.html"), std::wstring::npos);
    EXPECT_EQ(status(), L"Ошибка записи (254)") << "the save's outcome stays";
}
