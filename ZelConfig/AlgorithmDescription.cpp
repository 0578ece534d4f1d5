/*
 * Builds a rule's paragraph in two halves: conditionClauses picks the trigger and release
 * sentences from the condition code, and actionClauses picks the main and reverse actions from the
 * action code. algorithmDescription rejects conditions outside 1..6, joins the halves, adds the
 * message clause when the transmit bit is set, and drops the release sentence of a rule without a
 * reverse action. Placeholders %1..%4 are left in the text for the caller.
 */
#include "ZelConfig/AlgorithmDescription.h"

#include "qv4/core/Format.h"
#include "qv4/core/NumberText.h"
#include "ZelConfig/ValueText.h"

namespace {

// A schedule time packs the hour into the high byte and the minute into the low byte: 0x0A1E is
// hour 10, minute 30.
std::uint8_t hourOf(std::uint16_t scheduleTime) { return static_cast<std::uint8_t>(scheduleTime >> 8); }
std::uint8_t minuteOf(std::uint16_t scheduleTime) { return static_cast<std::uint8_t>(scheduleTime & 0xFF); }

// " в течение 2.5 секунд", or nothing for no delay.
std::wstring delayClause(std::uint16_t tenths)
{
    // Zero tenths means no minimum time, so the sentence carries no duration phrase.
    if (tenths == 0)
        return {};
    // The value is in tenths of a second and is shown with one decimal place, so 25 reads as 2.5.
    return L" в течение " + fixedPointText(tenths, 1) + L" секунд";
}

std::wstring scheduleStart(std::uint16_t start)
{
    // An hour equal to kEveryHour marks a start that repeats each hour at its minute.
    if (hourOf(start) == kEveryHour)
        return qv4::format(L"Каждый час в %1 минут", scheduleTimeText(start));
    return qv4::format(L"В %1", scheduleTimeText(start));
}

std::wstring scheduleEnd(std::uint16_t start, std::uint16_t end)
{
    // A fixed-hour end is a plain time; a repeating end whose minute is below the start's falls in
    // the following hour: a start at minute 50 with an end at minute 10 reads as the next hour.
    if (hourOf(end) != kEveryHour)
        return qv4::format(L"В %1", scheduleTimeText(end));
    if (minuteOf(start) > minuteOf(end))
        return qv4::format(L"В следующий час в %1 минут", scheduleTimeText(end));
    return qv4::format(L"Каждый час в %1 минут", scheduleTimeText(end));
}

struct Clauses {
    std::wstring trigger;
    std::wstring release;
};

// The high (rising) side always takes the "on" delay, the low (falling)
// side the "off" delay, whichever of them triggers the rule.
Clauses conditionClauses(const AlgCfgBlock& block)
{
    const std::wstring onDelay = delayClause(block.minOnTime());
    const std::wstring offDelay = delayClause(block.minOffTime());
    // Codes 1..5 are level rules. Any other code reaching here (only 6, after
    // algorithmDescription's checks) is a schedule, whose on and off values are its start and end
    // times.
    switch (block.condition()) {
    case 1:
        return {L"По низкому уровню " + offDelay, L"По высокому уровню " + onDelay};
    case 2:
        return {L"По высокому уровню " + onDelay, L"По низкому уровню " + offDelay};
    case 3:
        // %3 and %4 stay in the text for the caller to replace with the scaled on and off values.
        return {L"По превышению уровня %3" + onDelay, L"При падении уровня от %4" + offDelay};
    case 4:
        return {L"При падении уровня ниже %3" + offDelay, L"По превышению уровня от %4" + onDelay};
    case 5:
        return {L"При попадании уровня в диапазон [%4;%3]" + onDelay,
                L"При выходе уровня за диапазон [%4;%3]" + offDelay};
    default:
        return {scheduleStart(block.onValue()), scheduleEnd(block.onValue(), block.offValue())};
    }
}

struct Actions {
    std::wstring main;
    std::wstring reverse;
};

Actions actionClauses(const AlgCfgBlock& block)
{
    // For output actions, strobe is a pulse length in tenths of a second; 0 means the level is set
    // with no duration.
    const std::wstring duration =
        block.strobe() != 0 ? L" на " + fixedPointText(block.strobe(), 1) + L" секунд" : std::wstring();
    // For counter actions, the output field holds the counter's number.
    const std::wstring counter = qv4::decimalText(static_cast<std::uint32_t>(block.output()));
    const std::wstring high = L"установить высокий уровень на выходе %2";
    const std::wstring low = L"установить низкий уровень на выходе %2";
    // Codes 1 and 2 reverse to the opposite level on release; 3 and 4 act only once; 5..7 change a
    // counter. Any other code gives an empty main action, which later becomes the do-nothing text
    // unless a message is sent.
    switch (block.actionCode()) {
    case 1:
        return {high + duration, low};
    case 2:
        return {low + duration, high};
    case 3:
        return {high + duration, {}};
    case 4:
        return {low + duration, {}};
    case 5:
        // Code 5 reuses strobe as the value the counter is set to, not as a duration.
        return {L"установить внутренний счетчик #С" + counter + L" равным " +
                    qv4::decimalText(static_cast<std::uint32_t>(block.strobe())),
                {}};
    case 6:
        return {L"увеличить внутренний счетчик #С" + counter + L" на единицу", {}};
    case 7:
        return {L"уменьшить внутренний счетчик #С" + counter + L" на единицу", {}};
    default:
        return {};
    }
}

} // namespace

std::wstring algorithmDescription(const AlgCfgBlock& block)
{
    const std::uint8_t condition = block.condition();
    // 0 means the rule is unset; codes above 6 have no sentence, so they are reported as invalid
    // settings.
    if (condition == 0)
        return L"Не задано";
    if (condition > 6)
        return L"Неверные настройки";

    const Clauses clauses = conditionClauses(block);
    Actions actions = actionClauses(block);
    // The joining word is added only after an existing action, so a rule that only transmits reads
    // as the send clause alone. The reverse half gets the message only if it already has an
    // action.
    if (block.action() & AlgCfgBlock::kActionTransmit) {
        if (!actions.main.empty())
            actions.main += L" и";
        actions.main += L" отправить сообщение";
        if (!actions.reverse.empty())
            actions.reverse += L" и отправить сообщение";
    }
    if (actions.main.empty())
        actions.main = L"ничего не делать";

    // A schedule rule (6) watches no input, so its paragraph has no %1 prefix line.
    std::wstring text = condition == 6 ? std::wstring() : std::wstring(L"Для входа %1:\n");
    text += clauses.trigger + L" " + actions.main;
    // A rule without a reverse action shows only its trigger sentence.
    if (!clauses.release.empty() && !actions.reverse.empty())
        text += L".\n" + clauses.release + L" " + actions.reverse;
    // Each paragraph ends with a period, whether it has one sentence or two.
    return text + L".";
}
