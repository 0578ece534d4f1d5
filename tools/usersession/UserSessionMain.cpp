// The configurator or the monitor (the program's own code from start to
// exit) on the stand-in browser, with a test for its user: the test follows
// links and fills fields as a user does on the pages, which the system's
// browser control cannot show here, and closes the program's window as the
// close button does.
//
//   ZelUserSession       the configurator
//   ZelUserSessionMonitor the monitor
//
// Both sit beside the programs, whose "UI" folder they show. The test finds
// the session's window of class "Tolvek.ZEL.TestUser" by the process id and
// sends it WM_COPYDATA with one command as UTF-16 text; the result of the
// message is the answer:
//   follow LINK     follows the link (a page with its query, or "@command")
//                   from the page shown: 1 when a page was shown
//   set ID TEXT     puts the text into the field: 1 when the page has it
//   lists ID ADDRESS 1 when the connection of that id lists a device at the
//                   Modbus address
#include <windows.h>

#include <memory>
#include <sstream>
#include <string>

#include "ZelConfig/AppPaths.h"
#include "ZelConfig/ApplicationRun.h"
#include "ZelHost/ZelConnection.h"
#include "support/dom/BrowserControlHook.h"

namespace {

constexpr wchar_t kWindowClass[] = L"Tolvek.ZEL.TestUser";
constexpr char kBuildStamp[] = __DATE__ " " __TIME__;

std::shared_ptr<fakedom::BrowserControl> g_control;

// The page file of a URL, without its query.
std::shared_ptr<fakedom::Page> loadPage(const std::wstring& url)
{
    return fakedom::Page::fromFile(url.substr(0, url.find(L'?')), url);
}

bool follow(const std::wstring& link)
{
    if (!g_control->page())
        return false;
    g_control->followLink(g_exeDir + L"UI\\" + link);
    return true;
}

bool setField(const std::wstring& id, const std::wstring& text)
{
    const auto& page = g_control->page();
    fakedom::Node* field = page ? page->elementById(id) : nullptr;
    if (field)
        field->setValue(text);
    return field != nullptr;
}

bool lists(std::int32_t connectionId, int address)
{
    const std::shared_ptr<ZelConnection> connection = ZelConnection::findById(connectionId);
    return connection && address > 0 && address < 256 &&
           connection->endpointIdByAddress(static_cast<std::uint8_t>(address)) != 0;
}

LRESULT runCommand(const std::wstring& command)
{
    std::wistringstream words(command);
    std::wstring verb;
    words >> verb;
    if (verb == L"follow") {
        std::wstring link;
        words >> link;
        return follow(link);
    }
    if (verb == L"set") {
        std::wstring id;
        std::wstring text;
        words >> id >> text;
        return setField(id, text);
    }
    if (verb == L"lists") {
        std::int32_t connectionId = 0;
        int address = 0;
        words >> connectionId >> address;
        return lists(connectionId, address);
    }
    return 0;
}

LRESULT CALLBACK userWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_COPYDATA) {
        const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        return runCommand(std::wstring(static_cast<const wchar_t*>(data->lpData), data->cbData / sizeof(wchar_t)));
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// On the program's own thread, so that its message loop carries the
// commands and they run between the program's own messages.
bool createUserWindow()
{
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = userWindowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kWindowClass;
    return RegisterClassW(&windowClass) &&
           CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, nullptr, nullptr, windowClass.hInstance, nullptr);
}

} // namespace

int wmain()
{
    g_control = fakedom::BrowserControl::make();
    g_control->loadPage = loadPage;
    const fakedom::BrowserControlHook hook(g_control);
    if (!createUserWindow())
        return 1;
    return runApplication(kBuildStamp);
}
