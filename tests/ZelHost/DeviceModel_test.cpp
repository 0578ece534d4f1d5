/*
 * Checks the device-model catalogue. Unknown codes must fall back to one empty model. Some codes
 * share a model, and every known model must keep the same layout rules: the output list, the
 * register area starts, the trigger and counter descriptors, and the input indices. Also checked
 * are each model's string ids and their order, capabilities up to bit 31, the temperature
 * descriptors and the output lists. Only the first test calls initDeviceModels; the others look
 * models up without calling it.
 */
#include "ZelHost/DeviceModel.h"
#include "ZelHost/DeviceStringSlot.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// Every model code the catalogue knows.
const ModelCode kKnownCodes[] = {
    {'e', 0},   {'f', 0},   {'f', 'C'}, {'F', 'F'}, {'f', 'E'}, {'f', 'F'}, {'g', 0},   {'g', 'B'},
    {'g', 'T'}, {'h', 0},   {'h', 'B'}, {'i', 'E'}, {'i', 'C'}, {'c', 'E'},
};
// The emulator gets special treatment here: its output list has eight entries besides the
// placeholder, whatever its coil count, and it has its own string id order.
constexpr ModelCode kEmulator{'c', 'E'};

std::string codeText(ModelCode code)
{
    // The type is shown as a character and the variant as a number, so {'f', 'E'} prints as
    // "f/69".
    return std::string(1, static_cast<char>(code.type)) + "/" + std::to_string(code.variant);
}

int countFlagged(const DeviceModel& model, std::uint32_t flag)
{
    // A descriptor counts when any bit of the flag is set in its flags.
    int n = 0;
    for (const auto& [key, d] : model.m_descriptors)
        n += (d.flags & flag) ? 1 : 0;
    return n;
}

} // namespace

TEST(DeviceModel, UnknownCodesGiveTheEmptyUnknownModel)
{
    initDeviceModels();
    // {'F', 0} and {'i', 0} use types that are known with other variants, so a lookup must match
    // both the type and the variant.
    for (ModelCode code : {ModelCode{0xFF, 0xFF}, ModelCode{0, 0}, ModelCode{'e', 'E'}, ModelCode{'F', 0},
                           ModelCode{'i', 0}}) {
        const DeviceModel& model = findDeviceModel(code);
        EXPECT_EQ(model.m_name, L"Не определено") << codeText(code);
        EXPECT_EQ(model.m_capabilities, 0u);
        EXPECT_EQ(model.m_inputCount, 0);
        EXPECT_EQ(model.m_algorithmCount, 0);
        EXPECT_TRUE(model.m_outputs.empty());
        EXPECT_TRUE(model.m_descriptors.empty());
        for (const RegisterArea& area : {model.m_allInputsArea, model.m_inputsArea, model.m_temperaturesArea,
                                         model.m_reservedArea, model.m_triggerKeysArea,
                                         model.m_triggerStatesArea, model.m_coilsArea}) {
            EXPECT_EQ(area.start, 0);
            EXPECT_EQ(area.count, 0);
        }
        EXPECT_TRUE(stringIdsForModel(code).empty());
    }
}

TEST(DeviceModel, CodesThatShareAModel)
{
    // Comparing addresses shows that the two codes resolve to the same model object.
    EXPECT_EQ(&findDeviceModel({'F', 'F'}), &findDeviceModel({'f', 'E'}));
    EXPECT_EQ(findDeviceModel({'F', 'F'}).m_name, L"ЗЕЛ Р21");
    EXPECT_NE(&findDeviceModel({'f', 0}), &findDeviceModel({'f', 'F'}));
    EXPECT_EQ(findDeviceModel({'h', 0}).m_name, findDeviceModel({'h', 'B'}).m_name);
    // The same name with different capabilities shows that these two codes have separate models.
    EXPECT_NE(findDeviceModel({'h', 0}).m_capabilities, findDeviceModel({'h', 'B'}).m_capabilities);
}

TEST(DeviceModel, EveryModelKeepsTheCatalogueInvariants)
{
    // The unknown model's address is kept, so that each known code can be shown to resolve to a
    // real model.
    const DeviceModel& unknown = findDeviceModel({0xFF, 0xFF});
    for (ModelCode code : kKnownCodes) {
        SCOPED_TRACE(codeText(code));
        const DeviceModel& model = findDeviceModel(code);
        EXPECT_NE(&model, &unknown);

        // The device image holds 16 input and 24 algorithm blocks.
        EXPECT_LE(model.m_inputCount, 16);
        EXPECT_LE(model.m_algorithmCount, 24);

        const int coils = model.m_coilsArea.count;
        // For every model but the emulator, the number of listed outputs equals the coil count.
        const int listed = code.type == kEmulator.type && code.variant == kEmulator.variant ? 8 : coils;
        // Entry 0 is always the placeholder, with number 255; then RO1 to ROn follow, numbered
        // from 0 (RO1 is 0).
        ASSERT_EQ(model.m_outputs.size(), static_cast<std::size_t>(listed + 1));
        EXPECT_EQ(model.m_outputs[0].name, L"не задан");
        EXPECT_EQ(model.m_outputs[0].number, 255);
        for (int i = 1; i <= listed; ++i) {
            EXPECT_EQ(model.m_outputs[i].name, L"RO" + std::to_wstring(i));
            EXPECT_EQ(model.m_outputs[i].number, i - 1);
        }
        EXPECT_EQ(model.m_coilsArea.start, 701);
        EXPECT_EQ(model.m_reservedArea.start, 32);
        EXPECT_EQ(model.m_reservedArea.count, 0);
        EXPECT_EQ(model.m_inputsArea.start, 1);
        EXPECT_EQ(model.m_temperaturesArea.start, 15);

        // Triggers: keys 401 onwards; their states one register per four after the tag word.
        const int triggers = countFlagged(model, DescriptorFlag::kTrigger);
        EXPECT_EQ(model.m_triggerKeysArea.start, 401);
        EXPECT_EQ(model.m_triggerKeysArea.count, triggers);
        for (int i = 1; i <= triggers; ++i) {
            ASSERT_EQ(model.m_descriptors.count(400 + i), 1u) << i;
            EXPECT_EQ(model.m_descriptors.at(400 + i).shortLabel, L"EV" + std::to_wstring(i));
            EXPECT_EQ(model.m_descriptors.at(400 + i).fullName, L"Триггер " + std::to_wstring(i));
        }
        EXPECT_EQ(model.m_triggerStatesArea.start, 121);
        // One register for the tag word, plus one for every four triggers, rounded up. For
        // example, 5 triggers give 1 + 8 / 4 = 3 registers, and 4 triggers give 1 + 7 / 4 = 2.
        EXPECT_EQ(model.m_triggerStatesArea.count, 1 + (triggers + 3) / 4);

        // Exactly four counter descriptors are expected, keyed 501 to 504. Keys 0 and 99 must also
        // be present in every model.
        EXPECT_EQ(countFlagged(model, DescriptorFlag::kCounter), 4);
        for (int key = 501; key <= 504; ++key)
            EXPECT_EQ(model.m_descriptors.count(key), 1u) << key;
        ASSERT_EQ(model.m_descriptors.count(0), 1u);
        EXPECT_EQ(model.m_descriptors.at(0).shortLabel, L"нет");
        ASSERT_EQ(model.m_descriptors.count(99), 1u);
        EXPECT_EQ(model.m_descriptors.at(99).fullName, L"Внутренние часы");

        // Each descriptor needs an input index that is kNoInput or below 16. A temperature flag
        // needs a temperature label, and only the listed register keys may belong to a real input.
        for (const auto& [key, d] : model.m_descriptors) {
            SCOPED_TRACE(key);
            EXPECT_TRUE(d.inputIndex == InputDescriptor::kNoInput || d.inputIndex < 16);
            if (d.flags & DescriptorFlag::kTemperature) {
                EXPECT_FALSE(d.temperatureLabel.empty());
            }
            if (d.flags & DescriptorFlag::kNoInput) {
                EXPECT_EQ(d.inputIndex, InputDescriptor::kNoInput);
            } else {
                // Input values are input registers 2..14, temperatures 16..30.
                EXPECT_TRUE((key >= 2 && key <= 14) || (key >= 16 && key <= 30));
            }
        }
    }
}

TEST(DeviceModel, EveryStringIdOfAModelHasASlot)
{
    for (ModelCode code : kKnownCodes) {
        SCOPED_TRACE(codeText(code));
        const std::vector<std::int32_t> ids = stringIdsForModel(code);
        const bool hasStrings = findDeviceModel(code).hasCapability(DeviceCapability::kDeviceStrings);
        // A model has string ids exactly when it has the kDeviceStrings capability.
        EXPECT_EQ(ids.empty(), !hasStrings);
        // Putting the ids into a set removes duplicates, so a change in size means an id appears
        // twice.
        EXPECT_EQ(std::set<std::int32_t>(ids.begin(), ids.end()).size(), ids.size()) << "duplicates";
        for (std::int32_t id : ids)
            EXPECT_TRUE(deviceStringSlot(id).exists) << id;
    }
}

TEST(DeviceModel, StringIdsInReadingOrder)
{
    EXPECT_TRUE(stringIdsForModel({'e', 0}).empty());

    std::vector<std::int32_t> p50 = {11};
    for (int id = 21; id <= 29; ++id)
        p50.push_back(id);
    for (int id = 41; id <= 46; ++id)
        p50.push_back(id);
    // Order matters, since the vectors are compared element by element: 171 comes before 150.
    for (int id : {171, 150, 172, 173, 174, 175})
        p50.push_back(id);
    for (int id = 71; id <= 90; ++id)
        p50.push_back(id);
    EXPECT_EQ(stringIdsForModel({'i', 'E'}), p50);

    // The emulator has every flag but 0x40: MQTT, 151..158 and the SIM strings as well.
    const std::vector<std::int32_t> emulator = stringIdsForModel(kEmulator);
    const std::vector<std::int32_t> expected = {
        11,  21,  22,  23,  24,  41,  42,  43,  44,  45,  46,  171, 150, 176, 172, 173, 174, 175, 151, 152, 153,
        154, 155, 156, 157, 158, 71,  72,  73,  74,  75,  76,  77,  78,  101, 102, 105, 106, 111, 112, 113};
    // Unlike {'i', 'E'}, this list has 176 between 150 and 172, stops the 71 run at 78, and adds
    // the 1xx ids.
    EXPECT_EQ(emulator, expected);
}

TEST(DeviceModel, CapabilitiesAreThirtyTwoBits)
{
    const DeviceModel& emulator = findDeviceModel(kEmulator);
    EXPECT_TRUE(emulator.hasCapability(DeviceCapability::kNoInputTypeC));
    // The top bit is tested directly, so capabilities must keep all 32 bits.
    EXPECT_TRUE(emulator.hasCapability(0x80000000u));
    EXPECT_FALSE(emulator.hasCapability(DeviceCapability::kHttpWithoutServerBlock));
    EXPECT_TRUE(findDeviceModel({'i', 'C'}).hasCapability(DeviceCapability::kNoInputTypeC | DeviceCapability::kGsm));
    EXPECT_FALSE(findDeviceModel({'i', 'E'}).hasCapability(DeviceCapability::kNoInputTypeC | DeviceCapability::kGsm));
}

TEST(DeviceModel, TemperatureSensorSets)
{
    const DeviceModel& p21 = findDeviceModel({'f', 'E'});
    // Key 21 is the minimum of sensor T1: its flags are exactly 0x0004 and its input index is 0.
    // Key 24, for T2, uses index 1.
    const InputDescriptor& min1 = p21.m_descriptors.at(21);
    EXPECT_EQ(min1.shortLabel, L"T1<sub>мин</sub>");
    EXPECT_EQ(min1.fullName, L"Температура 1 (мин)");
    EXPECT_EQ(min1.temperatureLabel, L"T1");
    EXPECT_EQ(min1.flags, 0x0004u);
    EXPECT_EQ(min1.inputIndex, 0);
    EXPECT_EQ(p21.m_descriptors.at(24).shortLabel, L"T2<sub>A</sub>");
    EXPECT_EQ(p21.m_descriptors.at(24).inputIndex, 1);

    const DeviceModel& p30 = findDeviceModel({'g', 0});
    EXPECT_EQ(p30.m_descriptors.at(17).fullName, L"Температура 2A");
    EXPECT_EQ(p30.m_descriptors.at(30).shortLabel, L"T3<sub>макс</sub>");
    // On this model, key 30 for T3 uses input index 1, so the index does not follow the sensor
    // number. Key 12 has no descriptor here.
    EXPECT_EQ(p30.m_descriptors.at(30).inputIndex, 1);
    EXPECT_EQ(p30.m_descriptors.at(16).fullName, L"Встроенный датчик температуры T1");
    EXPECT_EQ(p30.m_descriptors.count(12), 0u);
}

TEST(DeviceModel, OutputLists)
{
    const std::vector<OutputEntry> none = makeOutputList(0);
    ASSERT_EQ(none.size(), 1u);
    EXPECT_EQ(none[0].name, L"не задан");
    EXPECT_EQ(none[0].number, 255);
    // This model's list holds only the placeholder, which by the layout rules means it has no
    // coils.
    EXPECT_EQ(findDeviceModel({'f', 'C'}).m_outputs.size(), 1u);
}
