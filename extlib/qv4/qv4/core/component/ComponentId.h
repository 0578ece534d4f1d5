#pragma once
#include <cstdint>

namespace qv4 {

// A fresh process-wide component id: 1000000 to 1999999, then from 1000000
// again. Safe on any thread.
std::int32_t nextComponentId();

}  // namespace qv4
