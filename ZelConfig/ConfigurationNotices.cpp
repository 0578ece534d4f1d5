/*
 * Shows the user the configuration file's notices, all through one replaceable message box
 * function held in g_messageBox. A failed save at close offers Retry/Cancel when
 * configurationFileInUse accepts the error code. Any other code gets an OK box with the number and
 * the system's text for it. The texts are filled through qv4::format's numbered placeholders, and
 * one placeholder may appear more than once.
 */
#include "ZelConfig/ConfigurationNotices.h"

#include "ZelConfig/Configuration.h"
#include "qv4/core/Format.h"

namespace {

// Shared by all three notices. setMessageBoxFunction swaps it, so a test can answer the boxes
// without a user.
MessageBoxFunction g_messageBox = MessageBoxW;

// The system's own text for the error code, without its line end; empty
// when it has none.
std::wstring systemErrorText(std::uint32_t error)
{
    // FORMAT_MESSAGE_ALLOCATE_BUFFER makes the system allocate the text and store its address
    // through the pointer passed, hence the cast of &text. LocalFree releases that buffer. When
    // the call fails, text stays null and the result is empty.
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
        0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring result = text ? std::wstring(text, length) : std::wstring();
    LocalFree(text);
    // System texts end with a line break, which is trimmed together with any trailing spaces.
    while (!result.empty() && (result.back() == L'\n' || result.back() == L'\r' || result.back() == L' '))
        result.pop_back();
    return result;
}

std::wstring saveFailureText(const std::wstring& path, std::uint32_t error)
{
    // The code is shown in decimal before its text, then the whole reason goes under the file's
    // path.
    const std::wstring reason = qv4::format(L"Ошибка %1: %2", std::to_wstring(error), systemErrorText(error));
    return qv4::format(L"Настройки не сохранены в файл\n%1\n\n%2", path, reason);
}

} // namespace

bool askAfterFailedCloseSave(HWND owner, const std::wstring& caption, const std::wstring& path,
                             std::uint32_t systemError)
{
    // True only when the user presses Retry. Cancel or closing the box gives false, and the caller
    // then closes without saving.
    if (configurationFileInUse(systemError)) {
        const std::wstring text = qv4::format(
            L"Настройки не сохранены: файл\n%1\nзанят другой программой.\n\n"
            L"Нажмите «Повторить», чтобы сохранить их ещё раз, или «Отмена», чтобы закрыть программу без сохранения.",
            path);
        return g_messageBox(owner, text.c_str(), caption.c_str(), MB_RETRYCANCEL | MB_ICONWARNING) == IDRETRY;
    }
    // The result is always false here, since there is nothing to try again.
    g_messageBox(owner, saveFailureText(path, systemError).c_str(), caption.c_str(), MB_OK | MB_ICONERROR);
    return false;
}

void tellConfigurationUnreadable(HWND owner, const std::wstring& caption, const std::wstring& path)
{
    const std::wstring text = qv4::format(
        L"Не удалось прочитать файл настроек\n%1\n\nПрограмма работает со встроенными соединениями; "
        L"в этот файл они не записываются, а ваши изменения будут добавлены к нему.",
        path);
    g_messageBox(owner, text.c_str(), caption.c_str(), MB_OK | MB_ICONWARNING);
}

void tellConnectionsBeyondLimit(HWND owner, const std::wstring& caption, const std::wstring& path,
                                std::size_t fileConnections, std::size_t opened)
{
    // The subtraction is unsigned, so the caller must pass fileConnections above opened. Example:
    // 12 in the file and 8 opened shows 8 twice and 4 as the rest.
    const std::wstring text = qv4::format(
        L"В файле настроек\n%1\nсоединений: %2, а программа открывает не больше %3.\n\n"
        L"Открыты первые %3; остальные (%4) остаются в файле без изменений.",
        path, std::to_wstring(fileConnections), std::to_wstring(opened), std::to_wstring(fileConnections - opened));
    g_messageBox(owner, text.c_str(), caption.c_str(), MB_OK | MB_ICONINFORMATION);
}

MessageBoxFunction setMessageBoxFunction(MessageBoxFunction function)
{
    const MessageBoxFunction before = g_messageBox;
    // A null argument installs MessageBoxW, so g_messageBox is never null. The old function is
    // returned so a test can put it back.
    g_messageBox = function ? function : MessageBoxW;
    return before;
}
