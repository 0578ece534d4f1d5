#pragma once
// Texts of the GSM modem's state as the SIM tab shows it. Each gives "---"
// for a value it does not know (also for the 0xFE of a state never read).
#include <cstdint>
#include <string>

std::wstring simPinStateText(std::uint8_t state);
// Signal quality as the modem reports it (+CSQ): 0..31, 99 no signal.
std::wstring simSignalQualityText(std::uint8_t quality);
std::wstring simActivityText(std::uint8_t activity);
// Network registration (+CREG).
std::wstring simRegistrationText(std::uint8_t registration);
// The +CME ERROR result code's text; a code without a text gives its
// decimal number, the code of a state never read (0xFEFE) "---".
std::wstring cmeErrorText(int code);
