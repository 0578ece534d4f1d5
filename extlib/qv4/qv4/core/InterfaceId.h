#pragma once
#include <cstdint>

namespace qv4 {

// A GUID carried for reference only; lookups never compare it.
struct Guid {
    std::uint32_t data1;
    std::uint16_t data2;
    std::uint16_t data3;
    std::uint8_t data4[8];
};

// The identity of an interface or kind of object. Two records stand for the
// same interface only when they are the same record: compare addresses.
struct InterfaceId {
    Guid guid;
    const char* name;
};

// The identity records of the library and its users.
namespace iid {
extern const InterfaceId IComponent;
extern const InterfaceId INtWindowComponent;
extern const InterfaceId IObjectList;
extern const InterfaceId NtWindow;
extern const InterfaceId NtWebBrowserBackend;
extern const InterfaceId LogCollectorWorker;
}  // namespace iid

}  // namespace qv4
