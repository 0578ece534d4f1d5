#pragma once
#include <cstdint>
#include <string>

#include "ZelHost/OperationInfo.h"

// How long a connection may stay silent before its state says so.
inline constexpr uint32_t kConnectionWaitingMs = 20000;
inline constexpr uint32_t kConnectionSilentMs = 40000;

// The HTML of a connection's state cell: the operation it runs, with its
// progress and a cancel link when it can be cancelled; else the transport's
// status text; else how recently the devices answered.
std::wstring connectionStateHtml(int32_t connectionId, const OperationInfo& operation, const std::wstring& statusText,
                                 uint32_t msSinceLastResponse);
