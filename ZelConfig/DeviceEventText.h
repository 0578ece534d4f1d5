#pragma once
// The device events the pages react to, read from a connection's event text.
#include <cstdint>
#include <string_view>

struct DeviceEventText {
    enum Kind {
        Other,        // nothing for the pages
        ScanDone,     // "SCANDONE..."
        Header,       // "+HDR@A"
        ConfigBlock,  // "+CFG@A", "+TCP@A", "+SRV@A", "+HW@A", "+SIM@A", "+SECURITY@A"
        Factory,      // "+FACT@A"
        LogPage,      // "+LOG@A#N"
        Telemetry,    // "+TELE@A#N"
        InputConfig,  // "+INPUT@A"
        Algorithm,    // "+ALGO@A#I"
        String,       // "+STR@A#N", N signed
        Clock,        // "+RTC@A"
        WriteOk,      // exactly "!WRITE_OK!"
        WriteFail,    // "!WRITE_FAIL!" with an optional code
        // The answer to a write that moves the device was lost; the device
        // answers where the write puts it, where it was, or at neither.
        WriteMoved,   // exactly "!WRITE_MOVED!"
        WriteStayed,  // exactly "!WRITE_STAYED!"
        WriteSilent,  // exactly "!WRITE_SILENT!"
    };
    // Exception code of a refused write without a code of its own.
    static constexpr uint32_t kNoWriteCode = 254;

    Kind kind = Other;
    uint8_t address = 0;
    int32_t index = 0;
    uint32_t code = 0;
};

// The first kind the text matches; an addressed event must end right after
// its last number.
DeviceEventText parseDeviceEventText(std::string_view text);
