/*
 * Checks the HTML that connectionStateHtml builds from a connection id, an operation, a status
 * text and the milliseconds of silence, case by case from one table.
 */
#include <gtest/gtest.h>

#include "ZelConfig/ConnectionStateText.h"

namespace {

struct StateCase {
    OperationInfo operation;
    std::wstring status;
    // Silence bands: under 20000 ms, 20000 to 39999, and 40000 or more each give their own text,
    // checked at both edges.
    uint32_t silentMs;
    std::wstring expected;
};

TEST(ConnectionStateText, OperationStatusOrSilence)
{
    // A named operation outranks status and silence (second row); the status shows only without an
    // operation name.
    const StateCase cases[] = {
        {{"scan", "12%", "", true}, L"", 0, L"Сканирование 12% <a href=\"@cancel_7\">X</a>"},
        {{"read", "", "", false}, L"Не в сети", 50000, L"Чтение"},
        {{"load", "3/9", "", false}, L"", 0, L"Загрузка 3/9"},
        {{"write", "", "", true}, L"", 0, L"Запись <a href=\"@cancel_7\">X</a>"},
        // An operation the table does not name shows only its progress.
        {{"Reset", "50%", "", false}, L"", 0, L" 50%"},
        {{"", "", "done", false}, L"Порт занят", 0, L"Порт занят"},
        {{}, L"", 19999, L"Подключено"},
        {{}, L"", 20000, L"Ожидание..."},
        {{}, L"", 39999, L"Ожидание..."},
        {{}, L"", 40000, L"Не отвечает"},
        {{}, L"", 0xFFFFFFF, L"Не отвечает"},
    };
    for (const StateCase& c : cases) {
        // The id 7 reappears in each cancel link as @cancel_7.
        EXPECT_EQ(connectionStateHtml(7, c.operation, c.status, c.silentMs), c.expected)
            << c.operation.name << " " << c.silentMs;
    }
}

} // namespace
