#pragma once
// Which reset the progress page runs, from the "op=" word of its URL.
#include <string_view>

// The modes of the device's reset procedure that the progress page starts.
enum ResetMode : int {
    kResetNone = 0,
    kResetRestart = 2,    // "reset": restart only
    kResetConnection = 3, // "rconn": factory connection settings
    kResetFactory = 4,    // "rfact": all factory settings
};

// The op word: after the first "html?" of the URL, the first "op=" and the
// longest run right after it that starts with a letter or "_" and goes on
// with letters, "_" or digits; empty when any of it is missing.
std::wstring_view resetOperationWord(std::wstring_view url);

// The mode the op word of the URL names (exact, case-sensitive); kResetNone
// for any other word.
ResetMode resetModeFromUrl(std::wstring_view url);
