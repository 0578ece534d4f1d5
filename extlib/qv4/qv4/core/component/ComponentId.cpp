#include "qv4/core/component/ComponentId.h"

#include <atomic>

namespace qv4 {

std::int32_t nextComponentId() {
    // Unsigned, so that the count wraps without ever leaving the id range.
    static std::atomic<std::uint32_t> drawn{0};
    return static_cast<std::int32_t>(drawn.fetch_add(1) % 1000000u) + 1000000;
}

}  // namespace qv4
