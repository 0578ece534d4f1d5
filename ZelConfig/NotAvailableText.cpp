#include "ZelConfig/NotAvailableText.h"

const std::wstring g_notAvailableText = L"не доступно";
const std::string g_notAvailableTextAnsi = "\xED\xE5 \xE4\xEE\xF1\xF2\xF3\xEF\xED\xEE";
