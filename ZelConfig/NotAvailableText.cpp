/*
 * The pages' one text for an unavailable value, defined once.
 */
#include "ZelConfig/NotAvailableText.h"

const std::wstring g_notAvailableText = L"не доступно";
