/*
 * Builds the notice with the speed and the connection id in decimal; the id completes the link's
 * editConn query.
 */
#include "ZelConfig/LineSpeedNotice.h"

#include "qv4/core/Format.h"

std::wstring lineSpeedNoticeHtml(std::uint32_t speed, std::int32_t connectionId)
{
    return qv4::format(L"Устройство будет отвечать на скорости %1 бит/с: измените скорость соединения на "
                       L"<a href=\"connect.html?editConn%2\">странице соединения</a>.",
                       std::to_wstring(speed), std::to_wstring(connectionId));
}
