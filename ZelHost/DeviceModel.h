#pragma once
// The catalogue of device models: what each model polls, shows and offers,
// looked up by the model code in the device header. Built once at start-up
// by initDeviceModels and read-only afterwards, so any thread may read it
// without locking.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// The two header bytes that name a model: device type letter, variant letter
// (0 for a model without variant).
struct ModelCode {
    std::uint8_t type = 0;
    std::uint8_t variant = 0;
};

// Bits of DeviceModel::m_capabilities.
struct DeviceCapability {
    static constexpr std::uint32_t kDeviceStrings = 0x00001;
    static constexpr std::uint32_t kRs232Alarms = 0x00002;
    static constexpr std::uint32_t kLockable = 0x00004;
    static constexpr std::uint32_t kString150 = 0x00008;
    static constexpr std::uint32_t kEthernet = 0x00010;
    static constexpr std::uint32_t kHttpServer = 0x00020;
    static constexpr std::uint32_t kHttpWithoutServerBlock = 0x00040;
    static constexpr std::uint32_t kSnmpServer = 0x00100;
    static constexpr std::uint32_t kMqttServer = 0x00400;
    static constexpr std::uint32_t kNtp = 0x00800;
    static constexpr std::uint32_t kGsm = 0x01000;
    static constexpr std::uint32_t kStrings151To158 = 0x02000;
    static constexpr std::uint32_t kFactoryReset = 0x04000;
    static constexpr std::uint32_t kSecurityBlock = 0x08000;
    static constexpr std::uint32_t kPulseActions = 0x10000;
    static constexpr std::uint32_t kHttpSetOutputs = 0x20000;
    static constexpr std::uint32_t kNoInputTypeC = 0x80000;
};

// Bits of InputDescriptor::flags that the catalogue itself sets; the others
// say which input types an input may take and how its value is shown.
struct DescriptorFlag {
    static constexpr std::uint32_t kTemperature = 0x0006; // either bit marks a temperature
    static constexpr std::uint32_t kCounter = 0x0040;
    static constexpr std::uint32_t kTrigger = 0x4000;
    static constexpr std::uint32_t kNoInput = 0x8000;
};

struct RegisterArea {
    std::uint16_t start = 0;
    std::uint16_t count = 0;
};

// One readable value of a model, by its register key.
struct InputDescriptor {
    std::wstring shortLabel;       // HTML allowed, e.g. "T1<sub>A</sub>"
    std::wstring fullName;         // may be empty
    std::wstring temperatureLabel; // the temperature channel of the value, may be empty
    std::uint32_t flags = 0;
    std::uint8_t inputIndex = kNoInput; // the InCfgBlock that configures the value

    static constexpr std::uint8_t kNoInput = 255;
};

struct OutputEntry {
    std::wstring name;
    std::int32_t number = 0; // coil offset from the model's coils area; 255 = none
};

struct DeviceModel {
    std::wstring m_name;
    std::uint16_t m_boardCode = 0; // bits 20-27 of the model's serial numbers
    RegisterArea m_allInputsArea;  // when count != 0: one request instead of the next two
    RegisterArea m_inputsArea;
    RegisterArea m_temperaturesArea;
    RegisterArea m_reservedArea;      // polled by nobody
    RegisterArea m_triggerKeysArea;   // register keys, not input registers
    RegisterArea m_triggerStatesArea; // tag word and one register per four triggers
    RegisterArea m_coilsArea;
    std::map<std::int32_t, InputDescriptor> m_descriptors;
    std::vector<OutputEntry> m_outputs;
    std::uint16_t m_inputCount = 0;     // configurable inputs (InCfgBlock 0 .. count-1)
    std::uint16_t m_algorithmCount = 0; // alarm rules (AlgCfgBlock 0 .. count-1)
    std::uint32_t m_capabilities = 0;

    bool hasCapability(std::uint32_t mask) const { return (m_capabilities & mask) == mask; }
    bool hasAnyCapability(std::uint32_t mask) const { return (m_capabilities & mask) != 0; }
};

// Builds the catalogue; call once before any connection exists. Lookups
// before it build the catalogue themselves.
void initDeviceModels();

// The model of a code; the "unknown" model (no areas, no descriptors, no
// outputs, no capabilities) for every code the catalogue does not hold.
const DeviceModel& findDeviceModel(ModelCode code);

// The device text string ids to read for a model, in reading order; none
// for a model without device strings.
std::vector<std::int32_t> stringIdsForModel(ModelCode code);

// {"не задан", 255}, then {"RO1", 0} .. {"RO<n>", n - 1}.
std::vector<OutputEntry> makeOutputList(int n);
