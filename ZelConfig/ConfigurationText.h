#pragma once
// The configuration file's text (TOML): what a reading takes from it, what it
// leaves out and why, and the text written for a list.
//
// Root keys: "Peer1", "Peer2", ... (tables, one connection each) and the
// quoted key "UI.style" (the style sheet). A peer table holds "type" ("RTU",
// "TCP" or "WIN", the emulator), "address", "port" (TCP), "speed" (RTU) and
// "endpoints" (the devices' Modbus addresses).
#include <string>
#include <string_view>
#include <vector>

#include "ZelConfig/ConfigurationList.h"

// Something of the file that the reading did not take as it stands.
struct ConfigurationNote {
    std::string table;   // "Peer3"; empty for a key of the root
    std::string key;     // empty for a table as a whole
    std::string value;   // as the file writes it; empty when there is none
    std::string problem; // what was wrong, and what the reading did
    bool lost = true;    // false: taken all the same (a table after a gap)
};

struct ConfigurationReading {
    bool parsed = false; // the bytes are TOML text
    std::string failure; // why they are not
    ConfigurationList list;
    std::vector<ConfigurationNote> notes;

    // Parsed, and nothing of it left out.
    bool takenWhole() const;
};

// The bytes may start with a byte-order mark (UTF-8 or UTF-16). Peer tables
// are taken in the order of their numbers, a gap in the numbering included;
// a table whose type, address, port or speed is wrong is left out whole, a
// device address outside 1..255 or a key the file does not use alone.
ConfigurationReading readConfigurationText(std::string_view bytes);

// UTF-8 without a mark: the connections as "Peer1", "Peer2", ... in list
// order, and the style when the list has one.
std::string configurationText(const ConfigurationList& list);
