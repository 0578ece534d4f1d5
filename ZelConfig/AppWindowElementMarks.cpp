// Marks over every element of the page: the "n_a" mark of the fields that
// wait for device data, the mark of a device value that replaced the user's
// text, and the connection state cells.
#include "ZelConfig/AppWindow.h"
#include "ZelConfig/ElementWalk.h"
#include "ZelConfig/FormReaders.h"
#include "ZelConfig/KeptEdits.h"

namespace {

constexpr const wchar_t* kUnavailableClass = L"n_a";

} // namespace

void AppWindow::markUnavailable(const qv4::NtHtmlElement& element)
{
    if (isLockedField(element))
        element.addClass(kUnavailableClass);
    else
        element.removeClass(kUnavailableClass);
    followDeviceChangedMark(element);
}

void AppWindow::forEachElementWithIdPrefix(const qv4::NtWebBrowser& browser, const qv4::StringRef& prefix)
{
    ::forEachElementWithIdPrefix(browser.backend(), prefix,
                                 [](const qv4::NtHtmlElement& element, const std::wstring&) { markUnavailable(element); });
}

void AppWindow::refreshConnectionStates(const qv4::NtWebBrowser& browser, const qv4::StringRef& prefix,
                                        AppWindow& window)
{
    ::forEachElementWithIdPrefix(browser.backend(), prefix,
                                 [&window](const qv4::NtHtmlElement& element, const std::wstring& idNumber) {
                                     window.connectionStateCell(element, idNumber);
                                 });
}
