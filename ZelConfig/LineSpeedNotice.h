#pragma once
// What the user is told when a device will answer at another speed than its
// serial line's: the speed belongs to the connection, which the user changes
// on its page.
#include <cstdint>
#include <string>

// HTML: the device's new speed and a link to the connection's page.
std::wstring lineSpeedNoticeHtml(std::uint32_t speed, std::int32_t connectionId);
