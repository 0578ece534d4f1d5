// The "n_a" mark of the fields that wait for device data.
#include "ZelConfig/AppWindow.h"
#include "ZelConfig/PageElements.h"

namespace {

constexpr const wchar_t* kUnavailableClass = L"n_a";

// A read-only input or a disabled select (also one whose state cannot be read).
bool isLockedField(const qv4::NtHtmlElement& element)
{
    if (const auto input = qv4::ComPtr<IHTMLInputElement>(element.get())) {
        VARIANT_BOOL readOnly = VARIANT_FALSE;
        return SUCCEEDED(input->get_readOnly(&readOnly)) && readOnly == VARIANT_TRUE;
    }
    if (const auto select = qv4::ComPtr<IHTMLSelectElement>(element.get())) {
        VARIANT_BOOL disabled = VARIANT_FALSE;
        return FAILED(select->get_disabled(&disabled)) || disabled != VARIANT_FALSE;
    }
    return false;
}

} // namespace

void AppWindow::markUnavailable(const qv4::NtHtmlElement& element)
{
    if (isLockedField(element))
        element.addClass(kUnavailableClass);
    else
        element.removeClass(kUnavailableClass);
}

void AppWindow::forEachElementWithIdPrefix(const qv4::NtWebBrowser& browser, const qv4::StringRef& prefix)
{
    const std::wstring wanted = prefix.toWString();
    forEachPageElement(browser, [&wanted](const qv4::NtHtmlElement& element) {
        if (element.id().starts_with(wanted))
            markUnavailable(element);
    });
}
