/*
 * Renders the outputs table as one HTML string: a row of cells over the model's coil area, each
 * with the output's name and cached state. An optional second row holds on/off links carrying the
 * endpoint and coil address. The element is rewritten only when the string differs.
 */
#include "ZelConfig/CoilTable.h"

#include <string>

#include "ZelConfig/CoilCells.h"
#include "ZelConfig/InnerHtmlWrite.h"
#include "ZelHost/ZelEndpoint.h"
#include "qv4/core/Format.h"
#include "qv4/core/NumberText.h"
#include "qv4/nt/NtWebBrowser.h"

namespace {

// Entry 0 of a model's output list stands for "no output".
std::wstring outputName(const DeviceModel& model, std::size_t index)
{
    // Example: index 0 gives the name of entry 1; an index past the list gives an empty name.
    return index + 1 < model.m_outputs.size() ? model.m_outputs[index + 1].name : std::wstring();
}

} // namespace

void renderCoilTable(const qv4::SPtr<qv4::NtWebBrowserBackend>& browser, const qv4::StringRef& elementId, int endpointId,
                     bool withSwitches)
{
    const qv4::NtHtmlElement element = qv4::NtWebBrowser(browser).getElementById(elementId, 1);
    const ZelEndpoint endpoint(endpointId);
    if (!element || !endpoint.connection())
        return;
    const DeviceModel& model = endpoint.model();
    const std::uint16_t first = model.m_coilsArea.start;
    const std::uint16_t count = model.m_coilsArea.count;
    // The states of the whole area are read in one call, then looked up per address by
    // coilStateHtml.
    const RegisterReadings coils = endpoint.coils(first, count);

    std::wstring html = L"<tr>";
    for (std::uint16_t i = 0; i < count; ++i) {
        const std::uint16_t address = static_cast<std::uint16_t>(first + i);
        // The address is an argument the pattern does not show.
        html += qv4::format(L"<td class=\"coil\">%2%3</td>", qv4::decimalText(static_cast<std::uint32_t>(address)),
                            outputName(model, i), coilStateHtml(coils, address));
    }
    if (withSwitches) {
        html += L"</tr><tr>";
        for (std::uint16_t i = 0; i < count; ++i) {
            // Example: endpoint 3, area start 16 and i = 2 give key "3:18", so the links are
            // "@COIL_ON_3:18" and "@COIL_OFF_3:18".
            const std::wstring key = qv4::decimalText(static_cast<std::int32_t>(endpointId)) + L":" +
                                     qv4::decimalText(static_cast<std::uint32_t>(first + i));
            html += L"<td><a href=\"@COIL_ON_" + key + L"\">[\u02C4]</a><br /><a href=\"@COIL_OFF_" + key +
                    L"\">[\u02C5]</a></td>";
        }
    }
    html += L"</tr>";
    setInnerHtmlWhenChanged(element, html);
}
