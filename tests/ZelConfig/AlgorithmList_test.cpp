#include "AlgoPageFixture.h"

#include <gtest/gtest.h>

namespace {

using AlgorithmListTest = AlgoPageTest;

// The text as shown, with its no-break spaces as blanks.
std::wstring shownText(const fakedom::Node* node)
{
    std::wstring text = node ? node->innerText() : L"(missing)";
    for (wchar_t& c : text) {
        if (c == L'\u00A0')
            c = L' ';
    }
    return text;
}

std::vector<std::wstring> rowIds(const fakedom::Node* list)
{
    std::vector<std::wstring> ids;
    for (const fakedom::Node* row : list->descendants(L"tr")) {
        if (!row->id().empty())
            ids.push_back(row->id());
    }
    return ids;
}

TEST_F(AlgorithmListTest, TheSettingsPageListsEveryRuleWithItsEditLink)
{
    ASSERT_TRUE(open(L"edit_device.html?dev=" + dev()));
    const fakedom::Node* list = element(L"algolist");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(rowIds(list).size(), 20u);
    EXPECT_NE(list->innerHtml().find(L"Действие"), std::wstring::npos);

    // Rule 0: D2 low for 2.0 s sets output RO1 high, high for 1.0 s sets it low.
    const std::wstring text = shownText(element(L"alg1text"));
    EXPECT_NE(text.find(L"По низкому уровню  в течение 2.0 секунд установить высокий уровень на выходе RO1"),
              std::wstring::npos) << text;
    EXPECT_NE(text.find(L"По высокому уровню  в течение 1.0 секунд установить низкий уровень на выходе RO1."),
              std::wstring::npos) << text;
    EXPECT_NE(element(L"alg1text")->innerHtml().find(L"<em>RO1</em>"), std::wstring::npos);
    EXPECT_NE(element(L"alg1")->innerHtml().find(L"edit_algo.html?dev=" + dev() + L"#alg=0"), std::wstring::npos);
    EXPECT_EQ(shownText(element(L"alg3text")), L"Не задано");
    // The live cell of the watched input.
    EXPECT_NE(element(L"ireg3_D"), nullptr);
}

TEST_F(AlgorithmListTest, TheViewPageListsTheFirstAndTheConfiguredRules)
{
    ASSERT_TRUE(open(L"log.html?dev=" + dev() + L"&tab=alg"));
    window().drawAlgorithmList(false);
    const fakedom::Node* list = element(L"algolist");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(rowIds(list), (std::vector<std::wstring>{L"alg1", L"alg2"}));
    EXPECT_EQ(list->innerHtml().find(L"Действие"), std::wstring::npos);
    EXPECT_EQ(element(L"alg1")->innerHtml().find(L"edit_algo.html"), std::wstring::npos);
}

TEST_F(AlgorithmListTest, TheStateCellFollowsTheTriggerState)
{
    ASSERT_TRUE(open(L"edit_device.html?dev=" + dev()));
    struct StateCase {
        int rule;
        std::uint8_t state;
        const wchar_t* spanClass;
        const wchar_t* textClass;
        const wchar_t* text;
    };
    // Rule 1 is urgent, rule 0 is not.
    const StateCase cases[] = {
        {0, 0, L"algst0", L"", L"не активно"},
        {0, 1, L"algst1", L"", L"не активно"},
        {0, 2, L"algst2", L"", L"активно"},
        {0, 3, L"algst3", L"", L"активно"},
        {1, 2, L"algst4", L"algflash", L"активно"},
        {1, 3, L"algst5", L"algflash", L"активно"},
        {1, 1, L"algst1", L"", L"не активно"},
    };
    for (const StateCase& c : cases) {
        m_line.bus().withDevice(DeviceFixture::kAddress, [&](SimDevice& d) { d.setTriggerState(c.rule, c.state); });
        readLiveRegisters();
        ASSERT_TRUE(SimDeviceLine::waitFor([&] { return device().triggerState(c.rule) == c.state; }));
        window().updateAlgorithmStates();
        const std::wstring number = qv4::decimalText(c.rule + 1);
        const fakedom::Node* span = element((L"alg" + number + L"live").c_str())->descendants(L"span").at(0);
        EXPECT_EQ(span->className(), c.spanClass) << c.rule << "/" << int(c.state);
        EXPECT_EQ(shownText(span), L" " + std::wstring(c.text) + L" ") << c.rule << "/" << int(c.state);
        EXPECT_EQ(element((L"alg" + number + L"text").c_str())->className(), c.textClass);
    }
}

TEST_F(AlgorithmListTest, TheRuleEventRedrawsItsRow)
{
    ASSERT_TRUE(open(L"edit_device.html?dev=" + dev()));
    AlgCfgBlock rule;
    rule.setCondition(5);
    rule.setInputKey(kAnalogKey);
    rule.setOnValue(20);
    rule.setOffValue(10);
    rule.setAction(0x80);
    ASSERT_TRUE(m_line.connection()->writeAlgorithm(m_endpointId, rule, 4));
    EXPECT_EQ(shownText(element(L"alg5text")), L"Не задано");
    window().onDeviceEvent("+ALGO@17#4", m_line.connection());
    const std::wstring text = shownText(element(L"alg5text"));
    EXPECT_NE(text.find(L"При попадании уровня в диапазон [10.00;20.00]  отправить сообщение."), std::wstring::npos)
        << text;
}

} // namespace
