// The alarm-rule editor, edit_algo.html: one rule of the active device put
// into the form, read back and validated, and written on "@applyAlgo".
#include "ZelConfig/AppWindow.h"

#include "qv4/core/Format.h"
#include "qv4/core/Logger.h"
#include "qv4/core/NumberText.h"
#include "qv4/core/TextCursor.h"
#include "ZelConfig/ElementCollection.h"
#include "ZelConfig/ElementWalk.h"
#include "ZelConfig/FormReaders.h"
#include "ZelConfig/KeptEdits.h"
#include "ZelConfig/AppPaths.h"
#include "ZelConfig/RadioButtons.h"
#include "ZelConfig/RegisterSelection.h"
#include "ZelConfig/ValueText.h"
#include "ZelHost/ConfigBlockMask.h"
#include "ZelHost/ZelConnection.h"
#include "ZelHost/ZelEndpoint.h"
#include "ZelHost/ZelEndpointBackend.h"

#include <ostream>
#include <utility>

namespace {

constexpr std::uint16_t kScheduleInputKey = 99; // the "input" of a rule run by the clock
constexpr int kFirstMessageString = 71;        // device string 71 + rule index
constexpr double kMaxMinTimeSeconds = 25.0;
constexpr double kMinStrobeSeconds = 0.1;
constexpr double kMaxStrobeSeconds = 6553.5;
const wchar_t* const kApplyStatus = L"btnApplyAlgo_status";
const wchar_t* const kLoadingText = L"Загружается...";
// The rule's radio buttons: group element and button name.
const std::pair<const wchar_t*, const wchar_t*> kRuleRadioGroups[] = {
    {L"cond_group", L"cond"}, {L"act_on_group", L"act_on"}, {L"act_off_group", L"act_off"}};

std::wstring decimal(std::uint32_t value) { return qv4::decimalText(value); }

// "%1.%2": whole seconds and tenths of a tenths count.
std::wstring tenthsText(std::uint16_t tenths) { return qv4::format(L"%1.%2", decimal(tenths / 10), decimal(tenths % 10)); }

// The editor offers the pulse actions 3 and 4 with a duration, and the level
// actions 1 and 2 with a choice of what happens on release: act_off 0 sets the
// opposite level (codes 1, 2), act_off 2 keeps the level (codes 3, 4 without
// a duration).
struct ActionChoice {
    std::uint8_t actOn;
    std::uint8_t actOff;
};

ActionChoice actionChoiceOf(std::uint8_t code, std::uint16_t strobe)
{
    if ((code == 3 || code == 4) && strobe == 0)
        return {static_cast<std::uint8_t>(code - 2), 2};
    return {code, 0};
}

// A whole text that is a decimal byte, as a radio value.
bool parseWholeByte(const std::wstring& text, std::uint8_t& value)
{
    qv4::TextCursor<wchar_t> cursor(text.c_str(), text.c_str() + text.size());
    std::uint8_t parsed = 0;
    if (!cursor.parseUInt8(parsed) || !cursor.isEmpty())
        return false;
    value = parsed;
    return true;
}

InputField inputById(const qv4::NtWebBrowser& browser, const wchar_t* id) { return InputField(browser.getElementById(id, 1)); }

// The page scripts that show the rows of the form's condition, action and
// output (each a decimal number; an empty one runs nothing).
void runRuleFormScripts(const qv4::NtWebBrowser& browser, const std::wstring& condition, const std::wstring& actOn,
                        const std::wstring& output)
{
    const qv4::NtHtmlWindow window = browser.htmlWindow();
    const std::pair<const wchar_t*, const std::wstring*> scripts[] = {
        {L"changeCond(%1);", &condition}, {L"changeAction(%1);", &actOn}, {L"changeOutput(%1);", &output}};
    for (const auto& [pattern, argument] : scripts) {
        if (!argument->empty())
            window.execScript(qv4::format(pattern, *argument));
    }
}

void logRulePrefix(std::wostream& line, std::int32_t endpointId, std::int32_t index)
{
    line << L" (endpoint:" << endpointId << L", alg:" << index << L") ";
}

// The read revision of the rule; 0 while it is not read, and while the
// input it watches is not, whose scale shows its values.
std::uint32_t ruleReadAt(const ZelEndpoint& endpoint, int index)
{
    const std::uint32_t readAt =
        endpoint.blockReadRevision(static_cast<std::uint16_t>(AlgCfgBlock::kFirstRegister + index));
    return readAt != 0 && endpoint.isInputScaleRead(endpoint.algorithm(index).inputKey()) ? readAt : 0;
}

} // namespace

void AppWindow::onAlgoPageLoaded()
{
    const ZelEndpoint endpoint(m_activeEndpointId);
    if (!endpoint.connection()) {
        std::wostream& line = qv4::appLogger.startLine();
        logRulePrefix(line, m_activeEndpointId, m_editedAlgorithmIndex);
        line << L"FAILED to open connection" << std::endl;
        return;
    }
    if (!isEditedRuleIndexValid()) {
        std::wostream& line = qv4::appLogger.startLine();
        logRulePrefix(line, m_activeEndpointId, m_editedAlgorithmIndex);
        line << L"No such rule" << std::endl;
        m_editedAlgorithmIndex = -1;
        m_ie.getElementById(L"btnApplyAlgo", 1).setDisabled(true);
        return;
    }
    bindAlgorithmForm();
}

bool AppWindow::isEditedRuleIndexValid() const
{
    // While the header is not read (a restart) no model is known: the rule
    // stays the editor's, and waits to be read.
    if (m_editedAlgorithmIndex < 0 || m_editedAlgorithmIndex >= ZelEndpointBackend::kAlgorithmCount)
        return false;
    return !ZelEndpoint(m_activeEndpointId).isBlockRead(HdrBlock::kRegister) ||
           m_editedAlgorithmIndex < activeDeviceModel().m_algorithmCount;
}

void AppWindow::bindAlgorithmForm()
{
    drawDeviceState();
    auto input = [this](const wchar_t* id) { return inputById(m_ie, id); };
    m_thrOn = input(L"thr_on");
    m_thrOff = input(L"thr_off");
    m_rangeMin = input(L"range_min");
    m_rangeMax = input(L"range_max");
    m_time1 = input(L"time1");
    m_time2 = input(L"time2");
    m_minTimeOn = input(L"min_time_on");
    m_minTimeOff = input(L"min_time_off");
    m_output = SelectField(m_ie.getElementById(L"output", 1));
    m_message = input(L"message");

    // Which way the device can send a message: its RS-232 line, SMS, SNMP traps.
    const int flags = activeModelFlags();
    const bool rs232 = flags & DeviceCapability::kRs232Alarms;
    const bool sms = flags & DeviceCapability::kGsm;
    const bool snmp = flags & DeviceCapability::kSnmpServer;
    m_ie.showElement(L"lbl_transmit_232", rs232 || (!sms && !snmp));
    m_ie.showElement(L"lbl_transmit_sms", !rs232 && sms && !snmp);
    m_ie.showElement(L"lbl_transmit_snmp", !rs232 && !sms && snmp);
    m_ie.showElement(L"lbl_transmit_sms_snmp", !rs232 && sms && snmp);

    const bool pulses = flags & DeviceCapability::kPulseActions;
    for (const wchar_t* id : {L"pulse3", L"pulse4", L"pause"})
        m_ie.showElement(id, pulses);

    const qv4::NtHtmlElement messageRow = m_message.element().parentElement();
    if (flags & DeviceCapability::kDeviceStrings) {
        messageRow.show();
        initStringField(m_message.element(), kFirstMessageString + m_editedAlgorithmIndex);
    } else {
        messageRow.hide();
    }
    // The form shows the device's rule, once it is read.
    m_editedAlgorithmReadAt = 0;
    m_ruleFilledFrom.reset();
    m_chosenRuleInput = AlgCfgBlock::kNoInput;
    m_shownImage = {};
    lockAlgorithmForm(true);
    followEditedRule();
}

void AppWindow::followEditedRule()
{
    const ZelEndpoint endpoint(m_activeEndpointId);
    const ShownImage shown = m_shownImage;
    m_shownImage = {m_activeEndpointId, endpoint.readRevision(), endpoint.isBlockRead(HdrBlock::kRegister)};
    if (!isEditedRuleIndexValid())
        return;
    const uint32_t readAt = ruleReadAt(endpoint, m_editedAlgorithmIndex);
    // A rule not read is asked for, with the inputs, once the header is
    // read: when the editor opens, and when the device is back from a
    // restart. (One that a failed save left unread the device host reads
    // again until it is read.)
    const bool headerWasRead = shown.endpointId == m_activeEndpointId && shown.headerRead;
    const std::shared_ptr<ZelConnection> connection = endpoint.connection();
    if (readAt == 0 && m_shownImage.headerRead && !headerWasRead && connection)
        connection->postReadConfigs(m_activeEndpointId, ConfigBlockMask::kInputs | ConfigBlockMask::kAlgorithms);
    // A rule read anew (it was not the device's in between, as after a
    // refused save) fills the form again. The user's edits are kept aside
    // meanwhile, and each comes back while its field's device value is the
    // one it was made on; a field whose device value changed shows the new
    // one, marked where the user had another value.
    if (readAt == m_editedAlgorithmReadAt)
        return;
    m_editedAlgorithmReadAt = readAt;
    lockAlgorithmForm(true);
    if (readAt == 0)
        return;
    const AlgCfgBlock rule = endpoint.algorithm(m_editedAlgorithmIndex);
    const bool refill = m_ruleFilledFrom.has_value();
    const bool sameInput = refill && m_ruleFilledFrom->inputKey() == rule.inputKey();
    const std::uint16_t chosenInput = m_chosenRuleInput;
    m_ruleFilledFrom = rule;
    m_editedAlgorithm = rule;
    fillAlgorithmForm();
    giveBackRuleEdits();
    lockAlgorithmForm(false);
    if (sameInput) {
        m_chosenRuleInput = chosenInput;
        markSelectedRegister(chosenInput);
    }
    if (refill)
        runRuleFormScripts(m_ie, radioValue(m_ie.getElementById(L"cond_group", 1), L"cond"),
                           radioValue(m_ie.getElementById(L"act_on_group", 1), L"act_on"), m_output.value());
}

// The form was just filled, locked, with the device's rule. A radio group is
// one field: it gives back the user's choice only while none of its buttons
// changed on the device.
void AppWindow::giveBackRuleEdits()
{
    forEachRuleField([](const qv4::NtHtmlElement& field) {
        if (field.getAttribute(L"type") != L"radio")
            fillFromDevice(field, fieldContent(field), showsValueFilledFrom(field));
    });
    for (const auto& [group, name] : kRuleRadioGroups) {
        const qv4::NtHtmlElement container = m_ie.getElementById(group, 1);
        bool same = true;
        forEachRadioButton(container, name, [&same](const qv4::NtHtmlElement& button) {
            same = same && showsValueFilledFrom(button);
        });
        forEachRadioButton(container, name, [same](const qv4::NtHtmlElement& button) {
            fillFromDevice(button, fieldContent(button), same);
        });
    }
}

void AppWindow::forEachRuleField(const std::function<void(const qv4::NtHtmlElement&)>& each)
{
    for (const InputField* field : {&m_thrOn, &m_thrOff, &m_rangeMin, &m_rangeMax, &m_time1, &m_time2, &m_minTimeOn,
                                    &m_minTimeOff}) {
        if (*field)
            each(field->element());
    }
    for (const wchar_t* id :
         {L"pause_dur", L"strobe_dur", L"cb_transmit", L"cb_display", L"cb_urgent", L"cb_app_notify", L"output"}) {
        if (const qv4::NtHtmlElement element = m_ie.getElementById(id, 1))
            each(element);
    }
    for (const auto& [group, name] : kRuleRadioGroups)
        forEachRadioButton(m_ie.getElementById(group, 1), name, each);
}

void AppWindow::lockAlgorithmForm(bool locked)
{
    // Locked, the form shows nothing of a rule: no text, no tick, no choice.
    forEachRuleField([locked](const qv4::NtHtmlElement& field) {
        if (locked)
            clearAndLockElement(field);
        else
            unlockElement(field);
    });
    m_ie.getElementById(L"btnApplyAlgo", 1).setDisabled(locked || isWritePending(L"btnApplyAlgo"));
    // A write result stays in the status: its rule is read again after it.
    // So does a refusal, until the user acts.
    const std::wstring status = m_ie.getElementById(kApplyStatus, 1).innerText();
    if (locked && status.empty())
        m_ie.setInnerText(kApplyStatus, kLoadingText);
    else if (!locked && status == kLoadingText)
        m_ie.setInnerText(kApplyStatus, L"");
}

void AppWindow::fillAlgorithmForm()
{
    AlgCfgBlock& rule = m_editedAlgorithm;
    if (rule.condition() > 6 || rule.actionCode() > 7)
        rule = AlgCfgBlock();

    m_chosenRuleInput = rule.inputKey();
    markSelectedRegister(m_chosenRuleInput);
    for (InputField* field : {&m_thrOn, &m_thrOff, &m_rangeMin, &m_rangeMax, &m_time1, &m_time2})
        field->setValue(L"");

    const InputScale scale = ZelEndpoint(m_activeEndpointId).inputScale(rule.inputKey());
    double onValue = 0.0;
    double offValue = 0.0;
    if (!scale.toValue(rule.onValue(), onValue))
        onValue = 0.0;
    if (!scale.toValue(rule.offValue(), offValue))
        offValue = 0.0;
    const std::wstring onText = scale.formatValue(onValue);
    const std::wstring offText = scale.formatValue(offValue);
    switch (rule.condition()) {
    case 3:
    case 4:
        m_thrOn.setValue(onText);
        m_thrOff.setValue(offText);
        break;
    case 5:
        m_rangeMax.setValue(onText);
        m_rangeMin.setValue(offText);
        break;
    case 6:
        m_time1.setValue(scheduleTimeText(rule.onValue()));
        m_time2.setValue(scheduleTimeText(rule.offValue()));
        break;
    default:
        break;
    }
    m_minTimeOff.setValue(tenthsText(rule.minOffTime()));
    m_minTimeOn.setValue(tenthsText(rule.minOnTime()));

    setRadioValue(m_ie.getElementById(L"cond_group", 1), L"cond", decimal(rule.condition()));

    std::wstring options;
    for (const OutputEntry& entry : activeDeviceModel().m_outputs)
        options += qv4::format(L"<option value=\"%1\">%2</option>\n", qv4::decimalText(entry.number), entry.name);
    m_output.element().setInnerHtml(options);
    m_output.setValue(decimal(rule.output()));

    const std::uint8_t action = rule.action();
    inputById(m_ie, L"cb_transmit").setChecked(action & AlgCfgBlock::kActionTransmit);
    inputById(m_ie, L"cb_display").setChecked(action & AlgCfgBlock::kActionDisplay);
    inputById(m_ie, L"cb_urgent").setChecked(action & AlgCfgBlock::kActionUrgent);
    inputById(m_ie, L"cb_app_notify").setChecked(false);

    // The two durations are <input> fields on this page, so their text is
    // their value: that is what the form reader reads back. A rule without
    // a pulse duration shows none.
    inputById(m_ie, L"strobe_dur").setValue(rule.strobe() != 0 ? tenthsText(rule.strobe()) : std::wstring());
    const std::uint8_t pause = rule.pause() == AlgCfgBlock::kPauseNotSet ? 0 : rule.pause();
    inputById(m_ie, L"pause_dur").setValue(decimal(pause));

    const ActionChoice choice = actionChoiceOf(rule.actionCode(), rule.strobe());
    setRadioValue(m_ie.getElementById(L"act_on_group", 1), L"act_on", decimal(choice.actOn));
    setRadioValue(m_ie.getElementById(L"act_off_group", 1), L"act_off", decimal(choice.actOff));

    runRuleFormScripts(m_ie, decimal(rule.condition()), decimal(choice.actOn), decimal(rule.output()));
}

namespace {

// Stores value × 10, cut to whole tenths.
std::uint16_t toTenths(double seconds) { return static_cast<std::uint16_t>(seconds * 10.0); }

// Both minimum times, 0..25 s; false when either does not read.
bool readMinTimes(const InputField& onField, const InputField& offField, AlgCfgBlock& rule)
{
    double onSeconds = 0.0;
    double offSeconds = 0.0;
    const bool onValid = readDoubleFieldInRange(onField, 0.0, kMaxMinTimeSeconds, &onSeconds);
    const bool offValid = readDoubleFieldInRange(offField, 0.0, kMaxMinTimeSeconds, &offSeconds);
    if (onValid)
        rule.setMinOnTime(toTenths(onSeconds));
    if (offValid)
        rule.setMinOffTime(toTenths(offSeconds));
    return onValid && offValid;
}

// Two values of the input's scale into the rule's "on" and "off" words. The
// order test gets the pair in the order it requires (lower, upper); a pair
// out of order marks both fields.
bool readValuePair(const InputField& onField, const InputField& offField, const InputField& lowerField,
                   const InputScale& scale, AlgCfgBlock& rule)
{
    double onValue = 0.0;
    double offValue = 0.0;
    const bool onValid = readDoubleFieldInRange(onField, scale.valueMin, scale.valueMax, &onValue);
    const bool offValid = readDoubleFieldInRange(offField, scale.valueMin, scale.valueMax, &offValue);
    if (!onValid || !offValid)
        return false;
    const bool offIsLower = &lowerField == &offField;
    if (offIsLower ? offValue > onValue : onValue > offValue) {
        setErrorHighlight(onField.element(), true);
        setErrorHighlight(offField.element(), true);
        return false;
    }
    std::uint16_t onRaw = 0;
    std::uint16_t offRaw = 0;
    if (!scale.toRaw(onValue, onRaw) || !scale.toRaw(offValue, offRaw))
        return false;
    rule.setOnValue(onRaw);
    rule.setOffValue(offRaw);
    return true;
}

// Start and end of a rule run by the clock: both by the hour or both every
// hour, and not the same time.
bool readSchedule(const InputField& startField, const InputField& endField, AlgCfgBlock& rule)
{
    std::uint8_t h1 = 0, m1 = 0, h2 = 0, m2 = 0;
    const bool startValid = readScheduleTimeField(startField, &h1, &m1);
    const bool endValid = readScheduleTimeField(endField, &h2, &m2);
    if (!startValid || !endValid)
        return false;
    if (h1 == kEveryHour && h2 != kEveryHour) {
        setErrorHighlight(endField.element(), true);
        return false;
    }
    if (h1 != kEveryHour && h2 == kEveryHour) {
        setErrorHighlight(startField.element(), true);
        return false;
    }
    if (h1 == h2 && m1 == m2) {
        setErrorHighlight(endField.element(), true);
        return false;
    }
    rule.setOnValue(static_cast<std::uint16_t>(h1 * 256 + m1));
    rule.setOffValue(static_cast<std::uint16_t>(h2 * 256 + m2));
    rule.setInputKey(kScheduleInputKey);
    return true;
}

// Marks the checked "cond" radio and the group when the condition does not fit.
void markCondition(const qv4::NtHtmlElement& group, bool acceptable)
{
    setErrorHighlight(group, !acceptable);
    const qv4::ComPtr<IHTMLElementCollection> inputs = group.getElementsByTagName(L"input");
    long count = 0;
    if (!inputs || FAILED(inputs->get_length(&count)))
        return;
    for (int i = 0; i < count; ++i) {
        const InputField radio(collectionElementAt(inputs, i));
        if (radio && radio.name() == L"cond")
            setErrorHighlight(radio.element(), !acceptable && radio.isChecked());
    }
}

// The action code from the "act_on" and "act_off" choices, with the pulse
// duration of the pulse actions. A duration that does not read keeps the
// rule's old one.
bool readAction(const qv4::NtWebBrowser& browser, AlgCfgBlock& rule)
{
    const qv4::NtHtmlElement onGroup = browser.getElementById(L"act_on_group", 1);
    const qv4::NtHtmlElement offGroup = browser.getElementById(L"act_off_group", 1);
    std::uint8_t code = 0;
    const bool onRead = parseWholeByte(radioValue(onGroup, L"act_on"), code);
    bool offRead = true;
    if (onRead) {
        rule.setAction(code);
        if (code == 3 || code == 4) {
            double seconds = 0.0;
            if (readDoubleFieldInRange(inputById(browser, L"strobe_dur"), kMinStrobeSeconds, kMaxStrobeSeconds, &seconds))
                rule.setStrobe(toTenths(seconds));
        } else {
            rule.setStrobe(0);
        }
        if (code == 1 || code == 2) {
            std::uint8_t release = 0;
            offRead = parseWholeByte(radioValue(offGroup, L"act_off"), release);
            if (offRead)
                rule.setAction(static_cast<std::uint8_t>(code + release));
        }
    }
    setErrorHighlight(onGroup, !onRead);
    setErrorHighlight(offGroup, !offRead);
    return onRead && offRead;
}

// The action byte holds only the action code here, so an unchecked box
// leaves its bit clear.
void readFlags(const qv4::NtWebBrowser& browser, AlgCfgBlock& rule)
{
    std::uint8_t action = rule.action();
    const InputField transmit = inputById(browser, L"cb_transmit");
    if (transmit.element().isVisible() && transmit.isChecked())
        action |= AlgCfgBlock::kActionTransmit;
    if (inputById(browser, L"cb_urgent").isChecked())
        action |= AlgCfgBlock::kActionUrgent;
    if (inputById(browser, L"cb_display").isChecked())
        action |= AlgCfgBlock::kActionDisplay;
    rule.setAction(action);
}

// A bad pause is marked but does not stop the write: the old pause stays.
void readPause(const qv4::NtWebBrowser& browser, AlgCfgBlock& rule)
{
    const InputField field = inputById(browser, L"pause_dur");
    if (!field || field.value().empty())
        return;
    std::uint8_t pause = 0;
    if (readByteField(field.element(), &pause) && pause != AlgCfgBlock::kPauseNotSet)
        rule.setPause(pause);
    else
        setErrorHighlight(field.element(), true);
}

} // namespace

bool AppWindow::readAlgorithmForm(AlgCfgBlock& block)
{
    bool valid = true;
    // With no row selected (the list may not show the rule's input) the
    // rule keeps the input it has.
    const std::uint16_t selected = selectedRegister();
    if (selected != AlgCfgBlock::kNoInput)
        block.setInputKey(selected);
    const InputScale scale = ZelEndpoint(m_activeEndpointId).inputScale(block.inputKey());
    const bool discrete = scale.rawMax == 1;

    const qv4::NtHtmlElement condGroup = m_ie.getElementById(L"cond_group", 1);
    const std::wstring conditionText = radioValue(condGroup, L"cond");
    qv4::TextCursor<wchar_t> cursor(conditionText.c_str(), conditionText.c_str() + conditionText.size());
    std::uint8_t condition = 0;
    const bool conditionRead = cursor.parseUInt8(condition);
    if (conditionRead)
        block.setCondition(condition);
    // Level conditions watch discrete inputs, value conditions analog ones.
    const bool fitsInput = discrete ? condition < 3 || condition > 5 : condition != 1 && condition != 2;
    const bool conditionAcceptable = conditionRead && cursor.isEmpty() && condition < 7 && fitsInput;
    switch (block.condition()) {
    case 1:
    case 2:
        valid &= readMinTimes(m_minTimeOn, m_minTimeOff, block);
        break;
    case 3:
        valid &= readValuePair(m_thrOn, m_thrOff, m_thrOff, scale, block);
        valid &= readMinTimes(m_minTimeOn, m_minTimeOff, block);
        break;
    case 4:
        valid &= readValuePair(m_thrOn, m_thrOff, m_thrOn, scale, block);
        valid &= readMinTimes(m_minTimeOn, m_minTimeOff, block);
        break;
    case 5:
        valid &= readValuePair(m_rangeMax, m_rangeMin, m_rangeMin, scale, block);
        valid &= readMinTimes(m_minTimeOn, m_minTimeOff, block);
        break;
    case 6:
        valid &= readSchedule(m_time1, m_time2, block);
        break;
    default:
        break;
    }

    const qv4::NtHtmlElement inputList = m_ie.getElementById(L"AIs", 1).parentElement();
    setErrorHighlight(inputList, block.inputKey() == AlgCfgBlock::kNoInput && block.condition() != 0);

    markCondition(condGroup, conditionAcceptable);
    valid &= conditionAcceptable;

    std::uint8_t output = 0;
    if (readByteField(m_output.element(), &output))
        block.setOutput(output);
    else
        valid = false;

    valid &= readAction(m_ie, block);
    readFlags(m_ie, block);
    // Only models with pulse actions show the pause; elsewhere it stays.
    if (activeModelFlags() & DeviceCapability::kPulseActions)
        readPause(m_ie, block);
    return valid;
}

void AppWindow::applyAlgo()
{
    const ZelEndpoint endpoint(m_activeEndpointId);
    const std::shared_ptr<ZelConnection> connection = endpoint.connection();
    if (!connection || !isEditedRuleIndexValid())
        return;
    const wchar_t* const button = L"btnApplyAlgo";
    // Only the device's rule, as the form shows it, is written over the
    // device's: the form must have been filled from the rule's last read.
    const auto ruleRegister = static_cast<std::uint16_t>(AlgCfgBlock::kFirstRegister + m_editedAlgorithmIndex);
    if (!checkBlocksRead(button, {ruleRegister}))
        return;
    if (m_editedAlgorithmReadAt == 0 || m_editedAlgorithmReadAt != ruleReadAt(endpoint, m_editedAlgorithmIndex))
        return refuseUnreadWrite(button);
    AlgCfgBlock rule = m_editedAlgorithm;
    if (!readAlgorithmForm(rule)) {
        std::wostream& line = qv4::appLogger.startLine();
        logRulePrefix(line, m_activeEndpointId, m_editedAlgorithmIndex);
        line << L"Cannot apply. Validation error: " << std::endl;
        return refuseWrite(button);
    }
    if (!checkStringFields(button, {kFirstMessageString + m_editedAlgorithmIndex})) {
        std::wostream& line = qv4::appLogger.startLine();
        logRulePrefix(line, m_activeEndpointId, m_editedAlgorithmIndex);
        line << L"Cannot apply. Validation error: the message does not fit" << std::endl;
        return;
    }
    m_editedAlgorithm = rule;
    const std::wstring trace = qv4::StringRef(rule.traceText()).toWString();
    bool written = false;
    // A message the writer refuses fails the save, as a refused rule would.
    const bool posted = postWrites(button, {ruleRegister}, [&](ZelConnection& c) {
        written = c.writeAlgorithm(m_activeEndpointId, rule, m_editedAlgorithmIndex);
        if (written && !writeEditedStrings({kFirstMessageString + m_editedAlgorithmIndex})) {
            std::wostream& line = qv4::appLogger.startLine();
            logRulePrefix(line, m_activeEndpointId, m_editedAlgorithmIndex);
            line << L"Failed to store message " << trace << std::endl;
            return false;
        }
        return written;
    });
    std::wostream& line = qv4::appLogger.startLine();
    logRulePrefix(line, m_activeEndpointId, m_editedAlgorithmIndex);
    if (posted) {
        line << L"Applied " << trace << std::endl;
        // The editor stays until the device took the rule: a refusal is
        // shown here, beside the rule.
        leavePageAfterWrite(
            qv4::format(L"%1UI\\edit_device.html?dev=%2", g_exeDir, qv4::decimalText(m_activeEndpointId)));
    } else {
        line << L"Failed to apply " << trace << std::endl;
    }
    connection->postReadConfigs(m_activeEndpointId, ConfigBlockMask::kAlgorithms);
}

namespace {

// The register key of a row of the inputs list: its first classed <div>
// carries "ireg<key>...".
std::uint16_t rowRegisterKey(const qv4::NtHtmlElement& row) { return registerKeyFromId(firstDivWithClass(row).id()); }

} // namespace

void AppWindow::refreshAlgorithmInputs()
{
    qv4::NtHtmlElement chosen;
    ::forEachElementWithIdPrefix(m_ie.backend(), L"", [&chosen](const qv4::NtHtmlElement& element, const std::wstring&) {
        if (!chosen && element.className() == L"regchecked")
            chosen = element;
    });
    if (chosen)
        m_chosenRuleInput = rowRegisterKey(chosen);
    drawDeviceState();
    if (m_chosenRuleInput != AlgCfgBlock::kNoInput)
        markSelectedRegister(m_chosenRuleInput);
}

void AppWindow::markSelectedRegister(std::uint16_t key)
{
    ::forEachElementWithIdPrefix(m_ie.backend(), L"", [key](const qv4::NtHtmlElement& element, const std::wstring&) {
        const std::wstring className = element.className();
        if (className != L"regsel" && className != L"regchecked")
            return;
        const wchar_t* wanted = rowRegisterKey(element) == key ? L"regchecked" : L"regsel";
        if (className != wanted)
            element.setClassName(wanted);
    });
}

std::uint16_t AppWindow::selectedRegister()
{
    std::uint16_t key = AlgCfgBlock::kNoInput;
    bool found = false;
    ::forEachElementWithIdPrefix(m_ie.backend(), L"", [&](const qv4::NtHtmlElement& element, const std::wstring&) {
        if (!found && element.className() == L"regchecked") {
            key = rowRegisterKey(element);
            found = true;
        }
    });
    return key;
}
