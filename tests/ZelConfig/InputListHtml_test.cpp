#include "ZelConfig/InputListHtml.h"

#include <gtest/gtest.h>

#include "DeviceImageFixture.h"

class InputListHtmlTest : public DeviceImageFixture
{
protected:
    void configureInput(int index, const char* name, char unit)
    {
        withImage([&](ZelEndpointBackend& e) {
            e.m_inputs[index].setName(name);
            e.m_inputs[index].setUnit(unit);
        });
    }
};

TEST_F(InputListHtmlTest, RowsFollowTheModelInKeyOrderForPresentKeysOnly)
{
    giveModel({'i', 'C'}); // ЗЕЛ Р51
    configureInput(0, "Pump", 'H');
    configureInput(1, "", 0);
    const std::wstring html = inputListHtml(m_endpointId, {99, 17, 3, 2, 1000}, false);
    EXPECT_EQ(html,
              L"<div class=\"rg\">TH1<div id=\"ireg2_H\" class=\"expired\">&nbsp;&nbsp;</div>"
              L"<span class=\"userpinname\">Pump</span></div>"
              // An input without a unit takes its type from the model's flags (none here).
              L"<div class=\"rg\">D2<div id=\"ireg3\" class=\"expired\">&nbsp;&nbsp;</div>"
              L"<span class=\"userpinname\">&nbsp;</span></div>"
              // The humidity input on key 17 is the sensor's temperature.
              L"<div class=\"rg\">T1<div id=\"ireg17_T\" class=\"expired\">&nbsp;&nbsp;</div>"
              L"<span class=\"userpinname\">Pump</span></div>"
              L"<div class=\"rg\">RTC<div id=\"ireg99\" class=\"expired\">&nbsp;&nbsp;</div>"
              L"<span class=\"userpinname\">&nbsp;</span></div>");
}

// A sensor channel's row has no value cell, so it names no register a rule
// could watch: it is shown but cannot be picked.
TEST_F(InputListHtmlTest, SensorChannelsShowTheirTemperatureLabelAndCannotBePicked)
{
    giveModel({'f', 'C'}); // ЗЕЛ Р23: TH1 on key 2 is a sensor channel
    configureInput(0, "<b>", 'T');
    configureInput(1, "", 'D');
    EXPECT_EQ(inputListHtml(m_endpointId, {2, 3}, true),
              L"<div class=\"rg\">TH1<div class=\"tmp\">T1</div>"
              L"<span class=\"userpinname\">&lt;b&gt;</span></div>"
              L"<div class=\"regsel\" onclick=\"selMe(this);\">AD2<div id=\"ireg3_D\" class=\"expired\">&nbsp;&nbsp;</div>"
              L"<span class=\"userpinname\">&nbsp;</span></div>");

    // Without an input block the flags decide: a temperature sensor value.
    EXPECT_EQ(inputListHtml(m_endpointId, {18}, false),
              L"<div class=\"rg\">T1<sub>B</sub><div id=\"ireg18_T\" class=\"expired\">&nbsp;&nbsp;</div>"
              L"<span class=\"userpinname\">&lt;b&gt;</span></div>");
}

TEST_F(InputListHtmlTest, AnUnknownModelHasNoRows)
{
    EXPECT_EQ(inputListHtml(m_endpointId, {2, 3}, false), L"");
    EXPECT_EQ(inputListHtml(m_endpointId + 1000, {2, 3}, false), L"");
}
