#pragma once
// One program's hold on a configuration file: what it last read or wrote
// there with its own edits, and its connections then. A save notes the
// program's edits since, stamped with their time, and writes them into the
// file as it is now, which other programs may have saved, emptied, deleted,
// cut short or spoiled meanwhile: every edit of any program stays in the
// file until a later edit undoes it.
#include <cstdint>
#include <string>

#include "ZelConfig/ConfigurationEdits.h"
#include "ZelConfig/ConfigurationList.h"

struct ConfigurationSync {
    OwnConfiguration own;    // the program's connections when it last noted its edits
    ConfigurationList known; // the file as it last read or wrote it, with its own edits since
};

// A removal is remembered in the file for this long (milliseconds).
constexpr std::int64_t kRemovalKeptMs = 30LL * 24 * 60 * 60 * 1000;

// Notes the edits from sync.own to now, stamped with at, then reads the
// file under the programs' common lock for it and writes it again when it
// lacks anything sync.known holds. A file that is missing, empty or not
// TOML is taken as holding nothing; one that could not be read whole is
// kept as a copy first (see keepConfigurationCopy); a copy that cannot be
// written is logged and the save goes on. False, logged, when the save did
// not land (the edits stay noted for the next); systemError then receives
// the system error code (see configurationFileInUse).
bool saveConfigurationFile(const std::wstring& file, ConfigurationSync& sync, OwnConfiguration now, std::int64_t at,
                           std::uint32_t& systemError);

struct ConfigurationReading;

// Reads the bytes of file, logs what the reading left out or passed over
// and, when it did not take them whole, keeps them as a copy if it can.
void takeConfigurationText(const std::wstring& file, const std::string& bytes, ConfigurationReading& reading);
