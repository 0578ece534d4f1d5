#pragma once
// Form readers of the Ethernet and SIM tabs. Like the common readers, each
// validates its field's text, sets or clears the field's error mark, and
// stores the value only when it is valid.
#include <cstdint>

#include "ZelConfig/InputField.h"
#include "ZelConfig/PhoneNumberText.h"
#include "ZelHost/ByteBlock.h"
#include "qv4/nt/NtHtmlElement.h"

// Decimal digits only, 0..65535.
bool readUInt16Field(const qv4::NtHtmlElement& element, std::uint16_t* value);
// A port 1..65534: readUInt16Field that also refuses 0, which no server can
// listen on, and 65535, which a device's settings block holds only when it
// was erased.
bool readPortField(const qv4::NtHtmlElement& element, std::uint16_t* value);
// An address of the network settings (see readIPv4Field) that is not
// 255.255.255.255, which the device's block holds only when it was erased.
bool readNetworkAddressField(const InputField& field, Ipv4Address* address);
// A time zone as "+3:00" (see parseTimeZoneText), in quarter hours.
bool parseTimezoneField(const InputField& field, std::int8_t* quarterHours);
// A device's own MAC address (see parseUnicastMacText).
bool readMacField(const InputField& field, MacAddress& mac);
// An SMS number (see parsePhoneNumberText); out always holds what was kept.
bool readPhoneField(const InputField& field, DialChars& out);
