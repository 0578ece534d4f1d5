#pragma once
// "не доступно": what the pages show for a value the device does not have.
#include <string>

extern const std::wstring g_notAvailableText;
// The same words as narrow text in code page 1251.
extern const std::string g_notAvailableTextAnsi;
