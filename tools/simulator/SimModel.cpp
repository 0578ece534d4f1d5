#include "tools/simulator/SimModel.h"

#include <iterator>

namespace {

// type, variant, inputs, rules, coils, all inputs, inputs, temperatures,
// trigger states, capabilities
const SimModel kModels[] = {
    {'e', 0, 4, 12, 4, 0, 6, 3, 4, 0x0},            // ЗЕЛ Р10
    {'f', 0, 7, 16, 7, 0, 9, 3, 5, 0x2},            // ЗЕЛ Р20
    {'f', 'C', 5, 20, 0, 0, 6, 16, 6, 0x15939},     // ЗЕЛ Р23
    {'F', 'F', 5, 20, 4, 0, 6, 16, 6, 0x70},        // ЗЕЛ Р21
    {'f', 'E', 5, 20, 4, 0, 6, 16, 6, 0x70},        // ЗЕЛ Р21
    {'f', 'F', 5, 20, 4, 0, 6, 16, 6, 0x14939},     // ЗЕЛ Р22
    {'g', 0, 9, 20, 7, 30, 11, 16, 6, 0x12},        // ЗЕЛ Р30
    {'g', 'B', 9, 20, 7, 30, 11, 16, 6, 0x14939},   // ЗЕЛ Р32
    {'g', 'T', 9, 20, 7, 30, 11, 16, 6, 0x12},      // ЗЕЛ Р31
    {'h', 0, 9, 20, 7, 30, 11, 16, 6, 0x12},        // ЗЕЛ Р40
    {'h', 'B', 9, 20, 7, 30, 11, 16, 6, 0x14939},   // ЗЕЛ Р40
    {'i', 'E', 9, 20, 6, 17, 10, 3, 6, 0xBC93D},    // ЗЕЛ Р50
    {'i', 'C', 9, 20, 6, 17, 10, 3, 6, 0xBD93D},    // ЗЕЛ Р51
    {'c', 'E', 4, 8, 6, 17, 10, 3, 6, 0xFFFFFFBF},  // Эмулятор ЗЕЛ-Р50
};

} // namespace

const SimModel* findSimModel(std::uint8_t type, std::uint8_t variant)
{
    for (const SimModel& m : kModels) {
        if (m.type == type && m.variant == variant)
            return &m;
    }
    return nullptr;
}
