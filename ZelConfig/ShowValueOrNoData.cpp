/*
 * Shows a read value with its parent visible, or writes the no-data text and hides the parent.
 */
#include "ZelConfig/ShowValueOrNoData.h"

void showValueOrNoData(bool show, const qv4::NtHtmlElement& element, const std::wstring& value)
{
    const qv4::NtHtmlElement parent = element.parentElement();
    if (show) {
        element.setInnerText(value);
        parent.show();
    } else {
        element.setInnerText(kNoDataText);
        parent.hide();
    }
}
