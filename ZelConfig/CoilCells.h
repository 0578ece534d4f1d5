#pragma once
// Output (coil) state cells: "coil_" and the coil address as the id, the
// state as a small coloured div inside.
#include <cstdint>
#include <string>

#include "ZelHost/ZelEndpoint.h"
#include "qv4/core/SPtr.h"
#include "qv4/nt/NtWebBrowserBackend.h"

// A cell for coil n that shows "?" until its state is known.
std::wstring coilCell(std::uint16_t n);

// The state of coil n in the cache: "1" on, "0" off, "?" not cached.
std::wstring coilStateHtml(const RegisterReadings& coils, std::uint16_t n);

// Every "coil_" cell of the page, written only where its HTML changed.
void updateCoilCells(const qv4::SPtr<qv4::NtWebBrowserBackend>& browser, int endpointId);
