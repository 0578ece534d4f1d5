/*
 * Tests the rule list on the device settings page, which is editable, and on the device view page.
 * It covers the row count, each rule's paragraph and edit link, the live input value and
 * trigger-state cell, loading rows, redraws on a rule event, and the last-fired line. Pages open
 * against the simulated device of AlgoPageTest, whose inputs and rules SetUp has already read.
 * AlgorithmListTest adds a line where nothing answers; it is opened on first need and removed by
 * the destructor. A device on that line keeps its rules unread until setSilentRule puts them in.
 */
#include "AlgoPageFixture.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>

#include "SilentConnections.h"

namespace {

class AlgorithmListTest : public AlgoPageTest {
protected:
    ~AlgorithmListTest() override
    {
        if (m_silentLine)
            ZelConnection::remove(m_silentLine->id());
    }

    // A device of the same model on a line where nothing answers: its rules
    // stay unread whatever reads choosing it starts.
    std::int32_t addUnreadDevice(std::uint8_t address)
    {
        // One silent line serves every unread device a test adds. Each call puts a device of the
        // fixture's model at the given address on it, and returns 0 if the line could not be
        // opened.
        if (!m_silentLine)
            m_silentLine = openSilentConnection({"RTU", "COM91", 0, 19200});
        return m_silentLine ? addSilentDevice(*m_silentLine, address, {DeviceFixture::kType, DeviceFixture::kVariant})
                            : 0;
    }

    std::shared_ptr<ZelConnection> m_silentLine;
};

// The two pages with the rule list: the settings page, editable, and the
// view of the device.
struct ListPage {
    const wchar_t* file;
    bool editable;
};
// Tests loop over both entries and branch on editable where the pages differ, such as the row
// count and the edit links.
constexpr ListPage kListPages[] = {{L"edit_device.html", true}, {L"log.html", false}};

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
    // Rows without an id are left out, so the result can be compared with the rule row ids alg1,
    // alg2 and so on.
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
    // The live value of the watched input, after the input's name; a rule
    // that is not configured watches nothing.
    window().refreshLiveValues();
    // The rule's copy of the input cell prefixes the input cell's id, ireg3_D for key 3, with the
    // row id, so the two cells never share an id.
    ASSERT_NE(element(L"alg1:ireg3_D"), nullptr);
    EXPECT_EQ(shownText(element(L"alg1live")).find(L"Дверь (D2): " + shownText(element(L"alg1:ireg3_D"))), 0u)
        << shownText(element(L"alg1live"));
    EXPECT_EQ(shownText(element(L"alg3live")), L" не активно ");
}

TEST_F(AlgorithmListTest, AnInputShownTwiceHasTwoCellsThatBothFollowIt)
{
    // On both pages every id must occur once. The rule's cell must also show the same live value
    // as the input's own cell, not the blanks of an empty cell.
    for (const ListPage& listPage : kListPages) {
        ASSERT_TRUE(open(std::wstring(listPage.file) + L"?dev=" + dev()));
        window().refreshLiveValues();
        std::map<std::wstring, int> ids;
        for (const fakedom::Node* node : page()->elements()) {
            if (!node->id().empty())
                ++ids[node->id()];
        }
        for (const auto& [id, count] : ids)
            EXPECT_EQ(count, 1) << listPage.file << ": " << id;
        // The input's own cell (inputs list or inputs tab) and the rule's.
        ASSERT_NE(element(L"ireg3_D"), nullptr) << listPage.file;
        ASSERT_NE(element(L"alg1:ireg3_D"), nullptr) << listPage.file;
        EXPECT_NE(element(L"alg1:ireg3_D")->innerText(), L"\u00A0\u00A0") << listPage.file;
        EXPECT_EQ(element(L"alg1:ireg3_D")->innerText(), element(L"ireg3_D")->innerText()) << listPage.file;
    }
}

TEST_F(AlgorithmListTest, TheViewPageListsTheFirstAndTheConfiguredRules)
{
    ASSERT_TRUE(open(L"log.html?dev=" + dev() + L"&tab=alg"));
    // Redraws the list in its view form. Rule 0 is always listed and rule 1 is listed because it
    // is configured; unconfigured rules get no rows.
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
    // States 0 and 1 read as inactive and 2 and 3 as active. For the urgent rule 1 the active
    // states become algst4 and algst5 and its text gains algflash; its state 1 does not.
    for (const StateCase& c : cases) {
        // The state is written to the device and read back before the redraw, so the cell reflects
        // the image.
        setTriggerState(c.rule, c.state);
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
    // The rule reaches the image, yet row 5 keeps its old text until the event names device 17 and
    // rule index 4.
    setRule(4, ruleOf(5, kAnalogKey, 20, 10, 0x80));
    EXPECT_EQ(shownText(element(L"alg5text")), L"Не задано");
    window().onDeviceEvent("+ALGO@17#4", m_line.connection());
    // The range shows the off value, then the on value (10, then 20) with two decimals. The
    // message-only action 0x80 leaves two blanks before its verb.
    const std::wstring text = shownText(element(L"alg5text"));
    EXPECT_NE(text.find(L"При попадании уровня в диапазон [10.00;20.00]  отправить сообщение."), std::wstring::npos)
        << text;
}

TEST_F(AlgorithmListTest, ARuleNotReadYetShowsThatItIsLoadingUntilItArrives)
{
    // Each page gets its own device, at 41 and then 42, so neither sees rules the other received.
    std::uint8_t address = 40;
    for (const ListPage& page : kListPages) {
        const std::int32_t unread = addUnreadDevice(++address);
        ASSERT_NE(unread, 0);
        ASSERT_TRUE(open(page.file + (L"?dev=" + qv4::decimalText(unread))));
        ASSERT_NE(element(L"algolist"), nullptr);
        // The view lists only the first rule while it knows of no other.
        EXPECT_EQ(rowIds(element(L"algolist")).size(), page.editable ? 20u : 1u) << page.file;
        EXPECT_EQ(element(L"alg1text")->innerHtml(), L"<div class=\"algo\"><i>Загружается...</i></div>") << page.file;
        EXPECT_EQ(element(L"alg1live")->innerText(), L"") << page.file;

        // Rules 0 and 2 arrive.
        for (int rule : {0, 2}) {
            // The rule is put into the unread device's image, and the event makes the open page
            // redraw it.
            setSilentRule(*m_silentLine, unread, rule, false);
            window().onDeviceEvent("+ALGO@" + std::to_string(address) + "#" + std::to_string(rule), m_silentLine);
        }
        EXPECT_EQ(rowIds(element(L"algolist")).size(), page.editable ? 20u : 2u) << page.file;
        for (const wchar_t* id : {L"alg1text", L"alg3text"}) {
            ASSERT_NE(element(id), nullptr) << page.file;
            EXPECT_EQ(element(id)->innerHtml().find(L"Загружается"), std::wstring::npos) << page.file;
        }
        if (page.editable) {
            // Rule 1 never arrives, so only the editable page lists it: still loading, with an
            // edit link to index 1.
            EXPECT_NE(element(L"alg2text")->innerHtml().find(L"Загружается"), std::wstring::npos);
            // Its editor opens all the same, and asks for it.
            const std::wstring link = L"edit_algo.html?dev=" + qv4::decimalText(unread) + L"#alg=1\"";
            EXPECT_NE(element(L"alg2")->innerHtml().find(link), std::wstring::npos) << element(L"alg2")->innerHtml();
        }
    }
}

TEST_F(AlgorithmListTest, TheRefreshShowsTheStateOfARuleThatArrivedLater)
{
    const AlgCfgBlock urgent = ruleOf(5, kAnalogKey, 20, 10, 0x01 | AlgCfgBlock::kActionUrgent);
    for (const ListPage& page : kListPages) {
        // Each pass first empties rule 4 and zeroes its state, so the second page starts where the
        // first did.
        setRule(4, AlgCfgBlock());
        setTriggerState(4, 0);
        ASSERT_TRUE(open(page.file + (L"?dev=" + dev())));
        EXPECT_EQ(element(L"alg5") != nullptr, page.editable) << page.file;

        setRule(4, urgent);
        window().onDeviceEvent("+ALGO@17#4", m_line.connection());
        ASSERT_NE(element(L"alg5live"), nullptr) << page.file;
        EXPECT_NE(shownText(element(L"alg5text")).find(L"[10.00;20.00]"), std::wstring::npos) << page.file;
        setTriggerState(4, 2);
        // The state arrives after the row was drawn, so only the refresh can turn the new row's
        // cell active.
        window().refreshPage();
        const fakedom::Node* span = element(L"alg5live")->descendants(L"span").at(0);
        EXPECT_EQ(span->className(), L"algst4") << page.file;
        EXPECT_EQ(shownText(span), L" активно ") << page.file;
        EXPECT_EQ(element(L"alg5text")->className(), L"algflash") << page.file;
    }
}

TEST_F(AlgorithmListTest, AFiredRuleShowsWhenItLastFired)
{
    collectTriggerEvents();
    setRule(5, ruleOf(2, kDiscreteKey, 1, 0, 0x01));
    // Rule 0 fired and is over, rule 1 is firing, rule 5 never fired; rule 2
    // is not configured, whatever its state.
    for (int rule : {0, 1, 2})
        setTriggerState(rule, 2);
    // Rule 0 goes from 2 back to 0, a firing with both a start and an end; rule 1 stays at 2,
    // still firing.
    setTriggerState(0, 0);
    // The image takes a state in before the history does.
    ASSERT_TRUE(SimDeviceLine::waitFor([&] {
        std::uint32_t start = 0, end = 0;
        return device().lastTriggerEvent(0, start, end) && end != 0;
    }));
    ASSERT_TRUE(open(L"edit_device.html?dev=" + dev()));

    // A token without blanks for the day, then " в " and a time such as 9:05. A finished firing
    // shows two of these joined by a dash.
    const std::wstring when = L"\\S+ в \\d{1,2}:\\d{2}";
    const struct {
        int rule;
        std::wstring line; // a pattern; empty: no such line
    } cases[] = {
        {0, L"Последнее срабатывание: " + when + L" - " + when},
        {1, L"Последнее срабатывание: " + when},
        {5, L"Последнее срабатывание: нет данных"},
        {2, L""},
    };
    for (const auto& c : cases) {
        const fakedom::Node* text = element((L"alg" + qv4::decimalText(c.rule + 1) + L"text").c_str());
        ASSERT_NE(text, nullptr) << c.rule;
        const std::vector<fakedom::Node*> lines = text->descendants(L"p");
        if (c.line.empty()) {
            EXPECT_TRUE(lines.empty()) << c.rule;
            continue;
        }
        ASSERT_EQ(lines.size(), 1u) << c.rule;
        EXPECT_EQ(lines[0]->className(), L"alg_subinfo");
        const std::wstring shown = shownText(lines[0]);
        // regex_match must cover the whole text, so the trailing \s* lets whitespace at the end
        // pass.
        EXPECT_TRUE(std::regex_match(shown, std::wregex(c.line + L"\\s*"))) << c.rule << ": " << shown;
    }
}

} // namespace
