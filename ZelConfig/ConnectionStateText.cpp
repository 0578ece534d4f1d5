/*
 * Builds a connection's state cell from the first case that applies: a running operation, the
 * transport's status text, or how long the devices have been silent.
 */
#include "ZelConfig/ConnectionStateText.h"

#include "qv4/core/Format.h"
#include "qv4/core/NumberText.h"

namespace {

const wchar_t* operationText(const std::string& name)
{
    if (name == "scan")
        return L"Сканирование";
    if (name == "read")
        return L"Чтение";
    if (name == "load")
        return L"Загрузка";
    if (name == "write")
        return L"Запись";
    // An unknown name gives an empty label, yet progress and the cancel link are still appended.
    return L"";
}

} // namespace

std::wstring connectionStateHtml(int32_t connectionId, const OperationInfo& operation, const std::wstring& statusText,
                                 uint32_t msSinceLastResponse)
{
    if (!operation.name.empty()) {
        std::wstring text = operationText(operation.name);
        if (!operation.progress.empty())
            text += qv4::format(L" %1", operation.progress);
        if (operation.cancellable)
            text += qv4::format(L" <a href=\"@cancel_%1\">X</a>", qv4::decimalText(connectionId));
        return text;
    }
    if (!statusText.empty())
        return statusText;
    // Example: 25000 ms is at or above 20000 and below 40000, so the waiting text is shown.
    if (msSinceLastResponse < kConnectionWaitingMs)
        return L"Подключено";
    if (msSinceLastResponse < kConnectionSilentMs)
        return L"Ожидание...";
    return L"Не отвечает";
}
