#pragma once
#include <string>

#include "qv4/core/StringRef.h"

// The path up to and including its last backslash; empty when it has none.
std::wstring folderOfPath(qv4::StringRef path);
