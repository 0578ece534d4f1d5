#pragma once
// Live register cells. A page builder writes each cell once with a fixed id
// ("ireg" or "hreg", the register key, and "_" with the input type code, the
// id's last character),
// starting as "expired"; the updater finds the cells by id on every run and
// writes fresh text and class into them where they changed.
#include <cstdint>
#include <string>

#include "qv4/core/SPtr.h"
#include "qv4/nt/NtWebBrowserBackend.h"

// typeCode 0: the id carries no type code. A register shown in more than one
// place of a page gets the place (a name without ':') before its id in all
// but one of them, so that ids stay unique: "alg3:ireg17_T".
std::wstring registerCell(std::uint16_t key, bool holding, char typeCode, const std::wstring& place = {});

// Every "ireg"/"hreg" cell of the page, from the device's register caches;
// nothing when the endpoint has no connection.
void updateRegisterCells(const qv4::SPtr<qv4::NtWebBrowserBackend>& browser, int endpointId);
