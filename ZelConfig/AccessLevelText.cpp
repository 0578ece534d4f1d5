#include "ZelConfig/AccessLevelText.h"

std::wstring tcpAccessText(int level)
{
    switch (level) {
    case 0:
        return L"Отключен";
    case 1:
        return L"Только чтение состояний";
    case 2:
        return L"Чтение состояний и настроек";
    case 3:
        return L"Полный доступ";
    default:
        return {};
    }
}

std::wstring hardwareAccessText(int level)
{
    switch (level) {
    case 0:
        return L"Нет доступа";
    case 1:
        return L"Ограниченный доступ";
    case 2:
        return L"Полный доступ";
    default:
        return {};
    }
}
