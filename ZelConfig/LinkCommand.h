#pragma once
// The command words a page link may carry after its last '@', as the main
// window recognises them, in the order they are tried.
#include <cstdint>
#include <string_view>

struct LinkCommand {
    enum Kind {
        None,
        ApplyAlgo,
        UpdateDevs,
        EraseConn,
        DelConn,
        RtcSync,
        ReadSelfNum,
        ReadBalance,
        ApplyPins,
        ApplyOutputs,
        ApplyEthernet,
        ApplySecurity,
        ApplyIdentifiers,
        ApplySim,
        ApplyResetConnection,
        ApplyResetFactory,
        // The connection page's own commands are tried here, before the rest.
        Scan,
        Cancel,
        CoilOn,
        CoilOff,
    };

    Kind kind = None;
    // The number after the word, when hasNumber: a connection id, the
    // clock's minute and second, or the coil's endpoint id.
    bool hasNumber = false;
    uint32_t number = 0;
    uint16_t coil = 0;
    // The word was recognised but its number cannot be taken (a clock
    // minute beyond 59): the link is refused and nothing is done.
    bool malformed = false;

    // Tried before the connection page's own commands.
    bool comesBeforeConnectPage() const { return kind != None && kind < Scan; }
};

// The first command the text after the last '@' matches; None when it
// matches none (the link is then a page URL). The monitor knows no apply
// commands.
LinkCommand parseLinkCommand(std::wstring_view command, bool monitor);
