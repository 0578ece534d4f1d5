#pragma once
// How a live register value is shown in its page cell: the text and the CSS
// class, chosen by the input type code that ends the cell's id.
#include <string>

#include "ZelHost/ZelEndpoint.h"

struct RegisterDisplay {
    std::wstring text;
    std::wstring cssClass;
};

// A value older than this keeps its text but is marked "expired".
constexpr std::uint32_t kRegisterExpiredAfterMs = 8000;

// typeCode 0 stands for none; reading is null when the register is not cached.
RegisterDisplay registerDisplay(wchar_t typeCode, const RegisterReading* reading);
