/*
 * Checks the paragraph that algorithmDescription builds from one rule. Each table case lists a
 * rule's raw fields, and makeRule turns them into an AlgCfgBlock through its setters. The single
 * test compares the result with the expected text and names the case on a mismatch. The expected
 * texts keep the placeholders %1 to %4 unfilled, so only the rule's own fields shape them.
 */
#include "ZelConfig/AlgorithmDescription.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Brace order in kCases follows the field order here, so {3, 5, 0, ...} means condition 3 with a
// minimum on time of 5.
struct RuleBytes {
    std::uint8_t condition = 0;
    std::uint16_t minOn = 0;
    std::uint16_t minOff = 0;
    std::uint16_t onValue = 0;
    std::uint16_t offValue = 0;
    std::uint8_t output = 0;
    std::uint8_t action = 0;
    std::uint16_t strobe = 0;
};

AlgCfgBlock makeRule(const RuleBytes& r)
{
    AlgCfgBlock block;
    block.setCondition(r.condition);
    block.setMinOnTime(r.minOn);
    block.setMinOffTime(r.minOff);
    block.setOnValue(r.onValue);
    block.setOffValue(r.offValue);
    block.setOutput(r.output);
    block.setAction(r.action);
    block.setStrobe(r.strobe);
    return block;
}

struct DescriptionCase {
    const char* what;
    RuleBytes rule;
    std::wstring expected;
};

// Times are in tenths of a second: minOn 5 reads as 0.5 s and strobe 15 as 1.5 s, yet a
// counter-set value of 10 stays 10. Condition 1 triggers on minOff (25, so 2.5 s) and releases on
// minOn (30, so 3.0 s). Action 0x81 is code 1 plus the message bit 0x80. Codes 5 to 7 drive
// counter #С<output>, and 8 does nothing. For a schedule, 0xFF30 reads as *:48 each hour; an off
// time of 0xFF10 (16, below 48) falls in the next hour, while 0xFF40 (64) stays in the same hour.
const DescriptionCase kCases[] = {
    {"condition 0 is not set", {0, 5, 5, 1, 2, 3, 0x81, 9}, L"Не задано"},
    {"condition 7 is invalid whatever the rest", {7, 5, 5, 1, 2, 3, 0x81, 9}, L"Неверные настройки"},
    {"threshold with both sentences and a message",
     {3, 5, 0, 0, 0, 0, 0x81, 0},
     L"Для входа %1:\nПо превышению уровня %3 в течение 0.5 секунд установить высокий уровень на выходе %2 и "
     L"отправить сообщение.\nПри падении уровня от %4 установить низкий уровень на выходе %2 и отправить сообщение."},
    {"high level doing nothing: two blanks, no release sentence",
     {2, 0, 0, 0, 0, 0, 0x00, 0},
     L"Для входа %1:\nПо высокому уровню  ничего не делать."},
    {"low level takes the off delay, release the on delay",
     {1, 30, 25, 0, 0, 0, 0x02, 0},
     L"Для входа %1:\nПо низкому уровню  в течение 2.5 секунд установить низкий уровень на выходе %2.\n"
     L"По высокому уровню  в течение 3.0 секунд установить высокий уровень на выходе %2."},
    {"falling threshold: trigger takes the off delay",
     {4, 10, 20, 0, 0, 0, 0x01, 0},
     L"Для входа %1:\nПри падении уровня ниже %3 в течение 2.0 секунд установить высокий уровень на выходе %2.\n"
     L"По превышению уровня от %4 в течение 1.0 секунд установить низкий уровень на выходе %2."},
    {"range with an output duration on the main action only",
     {5, 0, 0, 0, 0, 0, 0x02, 15},
     L"Для входа %1:\nПри попадании уровня в диапазон [%4;%3] установить низкий уровень на выходе %2 на 1.5 секунд.\n"
     L"При выходе уровня за диапазон [%4;%3] установить высокий уровень на выходе %2."},
    {"message alone: two blanks before the verb",
     {3, 0, 0, 0, 0, 0, 0x80, 0},
     L"Для входа %1:\nПо превышению уровня %3  отправить сообщение."},
    {"pulse action has no release sentence",
     {3, 0, 0, 0, 0, 0, 0x03, 20},
     L"Для входа %1:\nПо превышению уровня %3 установить высокий уровень на выходе %2 на 2.0 секунд."},
    {"pulse low", {3, 0, 0, 0, 0, 0, 0x04, 0},
     L"Для входа %1:\nПо превышению уровня %3 установить низкий уровень на выходе %2."},
    {"counter set: value not divided by ten",
     {3, 0, 0, 0, 0, 2, 0x05, 10},
     L"Для входа %1:\nПо превышению уровня %3 установить внутренний счетчик #С2 равным 10."},
    {"counter up", {2, 0, 0, 0, 0, 4, 0x06, 0},
     L"Для входа %1:\nПо высокому уровню  увеличить внутренний счетчик #С4 на единицу."},
    {"counter down with message", {2, 0, 0, 0, 0, 11, 0x87, 0},
     L"Для входа %1:\nПо высокому уровню  уменьшить внутренний счетчик #С11 на единицу и отправить сообщение."},
    {"unknown action code does nothing", {2, 0, 0, 0, 0, 0, 0x08, 0},
     L"Для входа %1:\nПо высокому уровню  ничего не делать."},
    {"display and urgent bits change nothing", {2, 0, 0, 0, 0, 0, 0x61, 0},
     L"Для входа %1:\nПо высокому уровню  установить высокий уровень на выходе %2.\n"
     L"По низкому уровню  установить низкий уровень на выходе %2."},
    {"schedule by the clock, no header line",
     {6, 0, 0, 0x0800, 0x1130, 0, 0x01, 0},
     L"В 08:00 установить высокий уровень на выходе %2.\nВ 17:48 установить низкий уровень на выходе %2."},
    {"hourly schedule ending in the next hour",
     {6, 0, 0, 0xFF30, 0xFF10, 0, 0x01, 0},
     L"Каждый час в *:48 минут установить высокий уровень на выходе %2.\n"
     L"В следующий час в *:16 минут установить низкий уровень на выходе %2."},
    {"hourly schedule ending in the same hour",
     {6, 0, 0, 0xFF30, 0xFF40, 0, 0x01, 0},
     L"Каждый час в *:48 минут установить высокий уровень на выходе %2.\n"
     L"Каждый час в *:64 минут установить низкий уровень на выходе %2."},
};

// EXPECT keeps going after a failure, so every row is checked, and the case label tells which one
// differed.
TEST(AlgorithmDescription, BuildsTheParagraphOfEachRule)
{
    for (const DescriptionCase& c : kCases)
        EXPECT_EQ(algorithmDescription(makeRule(c.rule)), c.expected) << c.what;
}

} // namespace
