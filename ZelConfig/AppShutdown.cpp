#include "ZelConfig/AppShutdown.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <ostream>
#include <vector>

#include "ZelConfig/Configuration.h"
#include "ZelHost/ZelConnection.h"
#include "qv4/core/Format.h"
#include "qv4/core/Logger.h"

namespace {

MessageBoxFunction g_messageBox = MessageBoxW;

// The system's own text for the error code, without its line end; empty
// when it has none.
std::wstring systemErrorText(std::uint32_t error)
{
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
        0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring result = text ? std::wstring(text, length) : std::wstring();
    LocalFree(text);
    while (!result.empty() && (result.back() == L'\n' || result.back() == L'\r' || result.back() == L' '))
        result.pop_back();
    return result;
}

std::wstring saveFailureText(const std::wstring& path, std::uint32_t error)
{
    const std::wstring reason =
        error == 0 ? std::wstring(L"Часть файла не удалось прочитать, а сохранить копию файла рядом с ним не удалось, поэтому он оставлен без изменений.")
                   : qv4::format(L"Ошибка %1: %2", std::to_wstring(error), systemErrorText(error));
    return qv4::format(L"Настройки не сохранены в файл\n%1\n\n%2", path, reason);
}

std::wstring windowText(HWND window)
{
    wchar_t text[128] = {};
    GetWindowTextW(window, text, 128);
    return text;
}

} // namespace

void saveConfigurationAtClose(HWND owner, const std::wstring& path)
{
    std::uint32_t error = 0;
    if (saveConfiguration(path, &error))
        return;
    const std::wstring caption = windowText(owner);
    g_messageBox(owner, saveFailureText(path, error).c_str(), caption.c_str(), MB_OK | MB_ICONERROR);
}

MessageBoxFunction setMessageBoxFunction(MessageBoxFunction function)
{
    const MessageBoxFunction before = g_messageBox;
    g_messageBox = function ? function : MessageBoxW;
    return before;
}

void holdAllConnections(std::uint32_t limitMs)
{
    const std::vector<std::shared_ptr<ZelConnection>> connections = ZelConnection::all();
    for (const auto& connection : connections)
        connection->holdWork();
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    for (const auto& connection : connections) {
        while (connection->runState() == ZelConnection::kRunning && !connection->isHeld()) {
            if (std::chrono::steady_clock::now() > until) {
                qv4::appLogger.startLine() << L"Connection " << connection->id()
                                           << L" did not end its work before the close" << std::endl;
                break;
            }
            Sleep(1);
        }
    }
}

void stopAllConnections()
{
    for (const auto& connection : ZelConnection::all())
        connection->requestStop();
    for (const auto& connection : ZelConnection::all())
        connection->stop();
}

void logApplicationExit(int exitCode)
{
    qv4::appLogger.startDatedLine() << L"App exit with code " << exitCode << std::endl << std::endl;
}
