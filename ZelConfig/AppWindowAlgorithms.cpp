// The alarm-rule list "algolist": editable on edit_device.html, view only on
// log.html. One row per rule with its description, last trigger time and
// live state.
#include "ZelConfig/AppWindow.h"

#include "qv4/core/Format.h"
#include "qv4/core/NumberText.h"
#include "qv4/nt/HtmlEscape.h"
#include "ZelConfig/AlgorithmDescription.h"
#include "ZelConfig/ElementCollection.h"
#include "ZelConfig/InnerHtmlWrite.h"
#include "ZelConfig/RegisterCells.h"
#include "ZelConfig/RegisterName.h"
#include "ZelConfig/ShowValueOrNoData.h"
#include "ZelConfig/ValueText.h"
#include "ZelHost/ZelEndpoint.h"

namespace {

std::wstring decimal(std::uint32_t value) { return qv4::decimalText(value); }

bool isConfigured(const AlgCfgBlock& rule)
{
    return rule.condition() >= 1 && rule.condition() <= 6 && rule.actionCode() <= 7;
}

std::wstring outputName(const DeviceModel& model, std::uint8_t output)
{
    for (const OutputEntry& entry : model.m_outputs) {
        if (entry.number == output)
            return qv4::format(L"<em>%1</em>", entry.name);
    }
    return qv4::format(L"<em>Регистр %1</em>", decimal(output));
}

// A raw threshold as the input's scale shows it; 0 when it does not convert.
std::wstring scaledValueText(const InputScale& scale, std::uint16_t raw)
{
    double value = 0.0;
    if (!scale.toValue(raw, value))
        value = 0.0;
    return scale.formatValue(value);
}

std::wstring ruleDescriptionHtml(const ZelEndpoint& endpoint, const AlgCfgBlock& rule)
{
    std::wstring pattern;
    qv4::appendHtmlEscaped(pattern, algorithmDescription(rule));
    const InputScale scale = endpoint.inputScale(rule.inputKey());
    return qv4::format(pattern, qv4::format(L"<em>%1</em>", registerName(endpoint.m_endpointId, rule.inputKey())),
                       outputName(endpoint.model(), rule.output()), scaledValueText(scale, rule.onValue()),
                       scaledValueText(scale, rule.offValue()));
}

// The live value of the input a rule watches, after the input's name; a
// rule that is not configured watches nothing and shows none.
std::wstring watchedInputHtml(const ZelEndpoint& endpoint, const AlgCfgBlock& rule, const std::wstring& place)
{
    if (!isConfigured(rule))
        return {};
    const std::uint16_t key = rule.inputKey();
    return qv4::format(L"<div class=\"alginput\">%1: %2</div>", registerName(endpoint.m_endpointId, key),
                       registerCell(key, false, endpoint.inputUnit(key), place));
}

// A rule is shown once read, and while the header that names the model is.
bool isRuleShown(const ZelEndpoint& endpoint, int index)
{
    return endpoint.isBlockRead(HdrBlock::kRegister) && endpoint.isAlgorithmRead(index);
}

// The state of a rule not known: nothing is shown.
constexpr std::uint8_t kStateUnknown = 0xFE;

struct RowState {
    const wchar_t* text;
    const wchar_t* spanClass;
    const wchar_t* textClass;
};

RowState rowState(std::uint8_t state, bool urgent)
{
    switch (state) {
    case 0:
        return {L"&nbsp;не&nbsp;активно&nbsp;", L"algst0", L""};
    case 1:
        return {L"&nbsp;не&nbsp;активно&nbsp;", L"algst1", L""};
    case 2:
        return {L"&nbsp;активно&nbsp;", urgent ? L"algst4" : L"algst2", urgent ? L"algflash" : L""};
    case 3:
        return {L"&nbsp;активно&nbsp;", urgent ? L"algst5" : L"algst3", urgent ? L"algflash" : L""};
    default:
        return {L"", L"", L""};
    }
}

} // namespace

void AppWindow::drawAlgorithmList(bool editable)
{
    const qv4::NtHtmlElement list = m_ie.getElementById(L"algolist", 1);
    if (!list)
        return;
    std::wstring html = L"<tr> <th width=\"3em\">#</th> <th width=\"72%\">Условие</th> <th width=\"10em\">Состояние</th>";
    if (editable)
        html += L"<th width=\"8em\">Действие</th>";
    html += L"</tr>\n";
    const ZelEndpoint endpoint(m_activeEndpointId);
    const int count = activeDeviceModel().m_algorithmCount;
    for (int i = 0; i < count; ++i) {
        // The view lists the first rule always, the others once configured.
        if (!editable && i > 0 && !isConfigured(endpoint.algorithm(i)))
            continue;
        html += qv4::format(L"<tr id=\"alg%1\"></tr>", decimal(i + 1));
    }
    list.setInnerHtml(html);
    m_algorithmRowsDrawn = count;
    for (int i = 0; i < count; ++i)
        drawAlgorithmRow(editable, i);
}

// Only the device's pages list its rules: on any other page a search for
// the list would walk every element, the main page's many thousand rows too.
void AppWindow::redrawPageAlgorithmList()
{
    if (m_pageId == PageEditDevice || m_pageId == PageLog)
        drawAlgorithmList(m_pageId == PageEditDevice);
}

void AppWindow::drawAlgorithmRow(bool editable, int index)
{
    const ZelEndpoint endpoint(m_activeEndpointId);
    const AlgCfgBlock rule = endpoint.algorithm(index);
    const std::wstring number = decimal(index + 1);
    const qv4::NtHtmlElement row = m_ie.getElementById(L"alg" + number, 1);
    if (!row) {
        // The view lists only the rules configured when it was drawn: a rule
        // read since then needs the list drawn again to get its row.
        if (!editable && isConfigured(rule))
            drawAlgorithmList(false);
        return;
    }
    const std::wstring editLink = L"edit_algo.html?dev=" + decimal(m_activeEndpointId);
    const std::wstring cleanLink = L"@cleanAlgo#dev=" + decimal(m_activeEndpointId);
    const std::wstring actions =
        editable ? std::wstring(L"<td><a href=\"%3#alg=%5\">настроить</a><!--br/><a href=\"%4#alg=%5\">очистить</a></td-->")
                 : std::wstring();
    std::wstring html;
    // The header names the model, whose inputs and outputs the text names.
    if (isRuleShown(endpoint, index)) {
        std::wstring description = ruleDescriptionHtml(endpoint, rule);
        const std::wstring lastTrigger = triggerTimeText(endpoint, index);
        if (!lastTrigger.empty())
            description += qv4::format(L"<p class=\"alg_subinfo\">Последнее срабатывание: %1 &nbsp; "
                                       L"<!--a href=\"alg_stats%2\">Статистика...</a--> </p>",
                                       lastTrigger, number);
        html = qv4::format(L"<td>%1</td><td id=\"alg%1text\"><div class=\"algo\">%2</div></td>"
                           L"<td id=\"alg%1live\">%6<span>--</span></td>" + actions,
                           number, description, editLink, cleanLink, decimal(index),
                           watchedInputHtml(endpoint, rule, L"alg" + number));
    } else {
        // The editor of a rule not read yet can be opened: it asks for it.
        html = qv4::format(L"<td>%1</td><td id=\"alg%1text\"><div class=\"algo\">%2</div></td>"
                           L"<td id=\"alg%1live\"><span>--</span></td>" + actions,
                           number, L"<i>Загружается...</i>", editLink, cleanLink, decimal(index));
    }
    setInnerHtmlWhenChanged(row, html);
    updateAlgorithmRowState(index);
}

std::wstring AppWindow::triggerTimeText(const ZelEndpoint& endpoint, int index)
{
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    if (!isConfigured(endpoint.algorithm(index)) || !endpoint.lastTriggerEvent(index, start, end))
        return {};
    if (start == 0 && end == 0)
        return kNoDataText;
    std::wstring text = formatPackedTimeRelative(start);
    if (end != 0)
        text += L" - " + formatPackedTimeRelative(end);
    return text;
}

void AppWindow::updateAlgorithmRowState(int index)
{
    const ZelEndpoint endpoint(m_activeEndpointId);
    const bool urgent = endpoint.algorithm(index).action() & AlgCfgBlock::kActionUrgent;
    const RowState state = rowState(isRuleShown(endpoint, index) ? endpoint.triggerState(index) : kStateUnknown, urgent);
    const std::wstring number = decimal(index + 1);

    const qv4::NtHtmlElement textCell = m_ie.getElementById(L"alg" + number + L"text", 1);
    if (textCell && textCell.className() != state.textClass)
        textCell.setClassName(state.textClass);

    const qv4::NtHtmlElement liveCell = m_ie.getElementById(L"alg" + number + L"live", 1);
    if (!liveCell)
        return;
    const qv4::NtHtmlElement span = collectionElementAt(liveCell.getElementsByTagName(L"span"), 0);
    if (!span)
        return;
    if (span.className() != state.spanClass)
        span.setClassName(state.spanClass);
    setInnerHtmlWhenChanged(span, state.text);
}

void AppWindow::updateAlgorithmStates()
{
    for (int i = 0; i < m_algorithmRowsDrawn; ++i)
        updateAlgorithmRowState(i);
}
