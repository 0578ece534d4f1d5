/*
 * Builds a read-only catalogue of device models from one row table and answers lookups by model
 * code. Each row becomes a DeviceModel with its register areas, the common descriptors, the
 * model's own input descriptors added by the row's function, and an output list. The catalogue is
 * a function-local static built on the first call of any lookup or of initDeviceModels. Codes map
 * to model indices; an unmatched code gets a model that has only a name. stringIdsForModel derives
 * the device-string ids from a model's counts and capability bits.
 */
#include "ZelHost/DeviceModel.h"

#include <cstddef>
#include <iterator>

namespace {

// Register layout shared by every model.
constexpr RegisterArea kReservedArea{32, 0};
// Trigger states and coils start at the same registers in every model; only their counts come from
// the row.
constexpr std::uint16_t kTriggerStatesStart = 121;
constexpr std::uint16_t kCoilsStart = 701;
// Register keys of the values every model has.
constexpr std::int32_t kNoneKey = 0;
// Key 0 is the empty choice and key 99 the clock. Triggers are keyed from 401 and the four
// counters from 501, so a model with six triggers uses keys 401..406.
constexpr std::int32_t kClockKey = 99;
constexpr std::int32_t kFirstTriggerKey = 401;
constexpr std::int32_t kFirstCounterKey = 501;
constexpr int kCounterCount = 4;

constexpr std::uint8_t kNone = InputDescriptor::kNoInput;

// The map is assigned by key, so a later call with the same key replaces the earlier descriptor.
void addDescriptor(DeviceModel& model, std::int32_t key, const std::wstring& shortLabel,
                   const std::wstring& fullName, const std::wstring& temperatureLabel, std::uint32_t flags,
                   std::uint8_t inputIndex = kNone)
{
    model.m_descriptors[key] = InputDescriptor{shortLabel, fullName, temperatureLabel, flags, inputIndex};
}

void addBuiltInHumidity(DeviceModel& model, std::int32_t key)
{
    addDescriptor(model, key, L"H1", L"Встроенный датчик влажности H1", L"", 0x0081);
}

void addBuiltInTemperature(DeviceModel& model, std::int32_t key)
{
    addDescriptor(model, key, L"T1", L"Встроенный датчик температуры T1", L"T1", 0x0002);
}

// The seven values of an external temperature sensor (n = 1..3) from firstKey on.
void addTemperatureDescriptors(DeviceModel& model, std::int32_t firstKey, int sensor, std::uint8_t inputIndex)
{
    // Four channels, A-D, and the minimum, average and maximum. For example, sensor 2 from key 24
    // puts "T2<sub>мин</sub>" at key 28, with the full name "Температура 2 (мин)".
    static const wchar_t* const kLabels[] = {L"A", L"B", L"C", L"D", L"мин", L"сред", L"макс"};
    static const wchar_t* const kNames[] = {L"A", L"B", L"C", L"D", L" (мин)", L" (сред)", L" (макс)"};
    const std::wstring t = L"T" + std::to_wstring(sensor);
    for (int i = 0; i < 7; ++i) {
        addDescriptor(model, firstKey + i, t + L"<sub>" + kLabels[i] + L"</sub>",
                      L"Температура " + std::to_wstring(sensor) + kNames[i], t, 0x0004, inputIndex);
    }
}

void addCommonDescriptors(DeviceModel& model, int triggerCount)
{
    // Every model lists key 0. These entries have no input block, so they carry kNoInput and the
    // default input index.
    addDescriptor(model, kNoneKey, L"нет", L"", L"", DescriptorFlag::kNoInput);
    addDescriptor(model, kClockKey, L"RTC", L"Внутренние часы", L"", DescriptorFlag::kNoInput);
    // Trigger i gets key 400 + i, up to the row's trigger count. The trigger keys area is built
    // from the same count.
    for (int i = 1; i <= triggerCount; ++i) {
        addDescriptor(model, kFirstTriggerKey + i - 1, L"EV" + std::to_wstring(i), L"Триггер " + std::to_wstring(i),
                      L"", DescriptorFlag::kNoInput | DescriptorFlag::kTrigger);
    }
    for (int i = 1; i <= kCounterCount; ++i) {
        addDescriptor(model, kFirstCounterKey + i - 1, L"N" + std::to_wstring(i), L"Счётчик " + std::to_wstring(i),
                      L"", DescriptorFlag::kNoInput | DescriptorFlag::kCounter);
    }
}

// "ЗЕЛ Р10"
void addP10Inputs(DeviceModel& model)
{
    // Keys 2-5 are inputs 0-3, tied to their input blocks by the last argument. Key 16 is the
    // built-in temperature, and key 17 is a temperature read through input 1.
    addDescriptor(model, 2, L"D1", L"", L"", 0x3000, 0);
    addDescriptor(model, 3, L"AD2", L"", L"T2", 0x30A3, 1);
    addDescriptor(model, 4, L"AD3", L"", L"", 0x30A1, 2);
    addDescriptor(model, 5, L"AD4", L"", L"", 0x30A1, 3);
    addBuiltInHumidity(model, 6);
    addBuiltInTemperature(model, 16);
    addDescriptor(model, 17, L"T2", L"Температура 2", L"T2", 0x0002, 1);
}

// "ЗЕЛ Р20"
void addP20Inputs(DeviceModel& model)
{
    // In this model, key 17 reads its temperature through input 0, the same input that carries the
    // T2 label.
    addDescriptor(model, 2, L"D1", L"", L"T2", 0x3002, 0);
    addDescriptor(model, 3, L"AD2", L"", L"", 0x30A1, 1);
    addDescriptor(model, 4, L"AD3", L"", L"", 0x30A1, 2);
    addDescriptor(model, 5, L"AD4", L"", L"", 0x30A1, 3);
    addDescriptor(model, 6, L"AD5", L"", L"", 0x3081, 4);
    addDescriptor(model, 7, L"AD6", L"", L"", 0x3081, 5);
    addDescriptor(model, 8, L"D7", L"", L"", 0x3010, 6);
    addBuiltInHumidity(model, 9);
    addBuiltInTemperature(model, 16);
    addDescriptor(model, 17, L"T2", L"Температура 2", L"T2", 0x0002, 0);
}

// "ЗЕЛ Р21", "ЗЕЛ Р22", "ЗЕЛ Р23"
void addP2xInputs(DeviceModel& model)
{
    // These models have no built-in sensors. Inputs 0 and 1 each feed an external sensor, whose
    // seven values sit at keys 17-23 and 24-30.
    addDescriptor(model, 2, L"TH1", L"", L"T1", 0x1804, 0);
    addDescriptor(model, 3, L"AD2", L"", L"T2", 0x3005, 1);
    addDescriptor(model, 4, L"AD3", L"", L"", 0x3001, 2);
    addDescriptor(model, 5, L"AD4", L"", L"", 0x3021, 3);
    addDescriptor(model, 6, L"AD5", L"", L"", 0x3021, 4);
    addTemperatureDescriptors(model, 17, 1, 0);
    addTemperatureDescriptors(model, 24, 2, 1);
}

// "ЗЕЛ Р30", "ЗЕЛ Р31", "ЗЕЛ Р32", "ЗЕЛ Р40"
void addP3xInputs(DeviceModel& model)
{
    addDescriptor(model, 2, L"AD1", L"", L"T2", 0x3085, 0);
    addDescriptor(model, 3, L"AD2", L"", L"T3", 0x3085, 1);
    addDescriptor(model, 4, L"AD3", L"", L"", 0x3081, 2);
    // The loop adds AD4..AD7 at keys 5..8 on inputs 3..6.
    for (int i = 4; i <= 7; ++i)
        addDescriptor(model, i + 1, L"AD" + std::to_wstring(i), L"", L"", 0x30A1, static_cast<std::uint8_t>(i - 1));
    addDescriptor(model, 9, L"D8", L"", L"", 0x3010, 7);
    addDescriptor(model, 10, L"D9", L"", L"", 0x3000, 8);
    addBuiltInHumidity(model, 11);
    addBuiltInTemperature(model, 16);
    addTemperatureDescriptors(model, 17, 2, 0);
    addTemperatureDescriptors(model, 24, 3, 1);
}

// "ЗЕЛ Р50", "ЗЕЛ Р51" and the emulator
void addP5xInputs(DeviceModel& model)
{
    addDescriptor(model, 2, L"TH1", L"", L"T1", 0x3982, 0);
    // The loop adds D2..D9 at keys 3..10 on inputs 1..8. Key 17 is the temperature read through
    // input 0.
    for (int i = 2; i <= 9; ++i)
        addDescriptor(model, i + 1, L"D" + std::to_wstring(i), L"", L"", 0x3000, static_cast<std::uint8_t>(i - 1));
    addDescriptor(model, 17, L"T1", L"Температура", L"T1", 0x0002, 0);
}

// Rows in kModels are positional initialisers, so the member order here must match the column
// order of the table.
struct ModelRow {
    const wchar_t* name;
    // A row answers to up to two codes, and codeCount says how many of them are used.
    ModelCode codes[2];
    int codeCount;
    std::uint16_t board;
    std::uint16_t inputCount;
    std::uint16_t algorithmCount;
    // Rows with {0, 0} here are polled through the separate inputs and temperatures areas.
    RegisterArea allInputs;
    RegisterArea inputs;
    RegisterArea temperatures;
    std::uint16_t triggerStateRegisters;
    std::uint16_t coils;
    int outputs; // entries of the output list besides "не задан"
    int triggers;
    std::uint32_t capabilities;
    void (*addInputs)(DeviceModel&);
};

// clang-format off
const ModelRow kModels[] = {
    {L"ЗЕЛ Р10", {{'e', 0}}, 1, 17, 4, 12, {0, 0}, {1, 6}, {15, 3}, 4, 4, 4, 12, 0x0, addP10Inputs},
    {L"ЗЕЛ Р20", {{'f', 0}}, 1, 0, 7, 16, {0, 0}, {1, 9}, {15, 3}, 5, 7, 7, 16, 0x2, addP20Inputs},
    {L"ЗЕЛ Р23", {{'f', 'C'}}, 1, 34, 5, 20, {0, 0}, {1, 6}, {15, 16}, 6, 0, 0, 20, 0x15939, addP2xInputs},
    {L"ЗЕЛ Р21", {{'F', 'F'}, {'f', 'E'}}, 2, 33, 5, 20, {0, 0}, {1, 6}, {15, 16}, 6, 4, 4, 20, 0x70, addP2xInputs},
    {L"ЗЕЛ Р22", {{'f', 'F'}}, 1, 33, 5, 20, {0, 0}, {1, 6}, {15, 16}, 6, 4, 4, 20, 0x14939, addP2xInputs},
    {L"ЗЕЛ Р30", {{'g', 0}}, 1, 49, 9, 20, {1, 30}, {1, 11}, {15, 16}, 6, 7, 7, 20, 0x12, addP3xInputs},
    {L"ЗЕЛ Р32", {{'g', 'B'}}, 1, 49, 9, 20, {1, 30}, {1, 11}, {15, 16}, 6, 7, 7, 20, 0x14939, addP3xInputs},
    {L"ЗЕЛ Р31", {{'g', 'T'}}, 1, 49, 9, 20, {1, 30}, {1, 11}, {15, 16}, 6, 7, 7, 20, 0x12, addP3xInputs},
    {L"ЗЕЛ Р40", {{'h', 0}}, 1, 65, 9, 20, {1, 30}, {1, 11}, {15, 16}, 6, 7, 7, 20, 0x12, addP3xInputs},
    {L"ЗЕЛ Р40", {{'h', 'B'}}, 1, 65, 9, 20, {1, 30}, {1, 11}, {15, 16}, 6, 7, 7, 20, 0x14939, addP3xInputs},
    {L"ЗЕЛ Р50", {{'i', 'E'}}, 1, 81, 9, 20, {1, 17}, {1, 10}, {15, 3}, 6, 6, 6, 20, 0xBC93D, addP5xInputs},
    {L"ЗЕЛ Р51", {{'i', 'C'}}, 1, 82, 9, 20, {1, 17}, {1, 10}, {15, 3}, 6, 6, 6, 20, 0xBD93D, addP5xInputs},
    // The emulator lists eight outputs beside its six coils.
    {L"Эмулятор ЗЕЛ-Р50", {{'c', 'E'}}, 1, 14, 4, 8, {1, 17}, {1, 10}, {15, 3}, 6, 6, 8, 20, 0xFFFFFFBF, addP5xInputs},
};
// clang-format on

DeviceModel makeModel(const ModelRow& row)
{
    DeviceModel model;
    model.m_name = row.name;
    model.m_boardCode = row.board;
    model.m_allInputsArea = row.allInputs;
    model.m_inputsArea = row.inputs;
    model.m_temperaturesArea = row.temperatures;
    model.m_reservedArea = kReservedArea;
    // The trigger keys area starts at the first trigger key, for example {401, 6} for a row with
    // six triggers.
    model.m_triggerKeysArea = {static_cast<std::uint16_t>(kFirstTriggerKey), static_cast<std::uint16_t>(row.triggers)};
    model.m_triggerStatesArea = {kTriggerStatesStart, row.triggerStateRegisters};
    model.m_coilsArea = {kCoilsStart, row.coils};
    // Common entries go in first and the model's own function runs second, so a key shared with
    // them would replace the common entry.
    addCommonDescriptors(model, row.triggers);
    row.addInputs(model);
    model.m_outputs = makeOutputList(row.outputs);
    model.m_inputCount = row.inputCount;
    model.m_algorithmCount = row.algorithmCount;
    model.m_capabilities = row.capabilities;
    return model;
}

std::uint16_t codeKey(ModelCode code)
{
    // The type goes in the high byte and the variant in the low byte, so {'f', 'C'} gives 0x6643.
    return static_cast<std::uint16_t>(code.type << 8 | code.variant);
}

struct Catalogue {
    DeviceModel unknown;
    std::vector<DeviceModel> models;
    std::map<std::uint16_t, std::size_t> indexByCode;

    Catalogue()
    {
        // The unknown model gets only a name; its areas, descriptors, outputs and capabilities
        // stay at their defaults.
        unknown.m_name = L"Не определено";
        models.reserve(std::size(kModels));
        for (const ModelRow& row : kModels) {
            for (int i = 0; i < row.codeCount; ++i)
                indexByCode[codeKey(row.codes[i])] = models.size();
            models.push_back(makeModel(row));
        }
    }
};

// Built on first use; a function-local static is initialised once even when
// threads race to it, and never changes afterwards.
const Catalogue& catalogue()
{
    static const Catalogue instance;
    return instance;
}

} // namespace

void initDeviceModels()
{
    // This is called only to build the catalogue.
    catalogue();
}

const DeviceModel& findDeviceModel(ModelCode code)
{
    const Catalogue& c = catalogue();
    auto it = c.indexByCode.find(codeKey(code));
    return it == c.indexByCode.end() ? c.unknown : c.models[it->second];
}

std::vector<std::int32_t> stringIdsForModel(ModelCode code)
{
    const DeviceModel& model = findDeviceModel(code);
    std::vector<std::int32_t> ids;
    // Without device strings the list stays empty, whatever other capabilities the model has.
    if (!model.hasCapability(DeviceCapability::kDeviceStrings))
        return ids;
    // Adds every id from first to last inclusive. A last below first adds nothing, as 41..40 does
    // for a model without coils.
    auto addRange = [&ids](std::int32_t first, std::int32_t last) {
        for (std::int32_t id = first; id <= last; ++id)
            ids.push_back(id);
    };
    // Ids come in this order: 11, the inputs from 21, the coils from 41, the capability ids, the
    // algorithms from 71 and the GSM ids last. Nine inputs, six coils and twenty algorithms give
    // 21..29, 41..46 and 71..90.
    ids.push_back(11);
    addRange(21, 20 + model.m_inputCount);
    addRange(41, 40 + model.m_coilsArea.count);
    if (model.hasCapability(DeviceCapability::kNtp))
        ids.push_back(171);
    if (model.hasCapability(DeviceCapability::kString150))
        ids.push_back(150);
    if (model.hasCapability(DeviceCapability::kMqttServer))
        ids.push_back(176);
    if (model.hasCapability(DeviceCapability::kSnmpServer))
        addRange(172, 175);
    if (model.hasCapability(DeviceCapability::kStrings151To158))
        addRange(151, 158);
    addRange(71, 70 + model.m_algorithmCount);
    if (model.hasCapability(DeviceCapability::kGsm)) {
        for (std::int32_t id : {101, 102, 105, 106, 111, 112, 113})
            ids.push_back(id);
    }
    return ids;
}

std::vector<OutputEntry> makeOutputList(int n)
{
    std::vector<OutputEntry> outputs;
    // The number 255 stands for no output, and real outputs count from 0, so RO1 is coil offset 0.
    outputs.push_back({L"не задан", 255});
    for (int i = 1; i <= n; ++i)
        outputs.push_back({L"RO" + std::to_wstring(i), i - 1});
    return outputs;
}
