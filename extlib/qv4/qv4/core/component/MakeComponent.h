#pragma once
#include <cstdint>
#include <utility>

#include "qv4/core/Assertions.h"
#include "qv4/core/ObjectImpl.h"
#include "qv4/core/component/IComponent.h"

namespace qv4 {

// Creates component T from `args`, attaches it to `parent` (when not null) and
// gives it `component_id`. Null when T is no component or the parent refused
// it; the new object is then gone before this returns.
template <class T, class... Args>
SPtr<T> makeComponent(const SPtr<IComponent>& parent, std::int32_t component_id, Args&&... args) {
    SPtr<T> result = makeObject<T>(std::forward<Args>(args)...);
    // Keeps the object alive through the steps below even when result is reset.
    SPtr<IComponent> component = queryAs<IComponent>(result.get(), iid::IComponent);
    if (!component)
        return nullptr;
    if (parent && !component->setParent(parent))
        result.reset();
    QV4_CHECK(component->setComponentID(component_id));
    return result;
}

}  // namespace qv4
