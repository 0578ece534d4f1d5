#pragma once
// The rows of a device's inputs list: per readable value of the model, its
// label, a live value cell and the user's name of the input.
#include <cstdint>
#include <set>
#include <string>

#include "ZelHost/ZelEndpoint.h"

// The register keys a cache copy holds.
std::set<std::uint16_t> registerKeys(const RegisterReadings& readings);

// One row per input of the endpoint's model whose key is in present, in key
// order. Selectable rows pick a register for an alarm rule (page script
// "selMe(this);"); a sensor channel's row, which shows a label and no value,
// is never selectable.
std::wstring inputListHtml(int endpointId, const std::set<std::uint16_t>& present, bool selectable);
