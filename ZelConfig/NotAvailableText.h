#pragma once
// "не доступно": what the pages show for a value the device does not have.
#include <string>

extern const std::wstring g_notAvailableText;
