/*
 * Builds the inputs list rows as HTML. For each descriptor of the endpoint's model whose key is
 * among the present keys, inputRow picks a label and a type code, from the input's configuration
 * block when its index is valid and from the descriptor flags otherwise. It then writes one row
 * with a value cell and the escaped user name. registerKeys turns a cache copy of readings into
 * that present set.
 */
#include "ZelConfig/InputListHtml.h"

#include "ZelConfig/RegisterCells.h"
#include "ZelHost/DeviceNameText.h"
#include "qv4/core/Format.h"
#include "qv4/nt/HtmlEscape.h"

namespace {

// The humidity input that some models report on key 17 is their first
// temperature sensor's channel.
constexpr std::uint16_t kSensorHumidityKey = 17;
constexpr std::uint32_t kFlagTemperatureSensor = 0x0004;
constexpr std::uint32_t kFlagHumidity = 0x0180;
constexpr std::uint32_t kFlagHumiditySensor = 0x0800;
constexpr std::uint32_t kFlagSensorChannel = 0x1000;

// The first matching bit wins, in this order: flags holding both kTemperature and a kFlagHumidity
// bit give 'T'. Zero means no type is known.
char typeCodeFromFlags(std::uint32_t flags)
{
    if (flags & DescriptorFlag::kTemperature)
        return 'T';
    if (flags & kFlagHumidity)
        return 'h';
    if (flags & kFlagHumiditySensor)
        return 'H';
    return 0;
}

std::wstring inputRow(const ZelEndpoint& endpoint, std::uint16_t key, const InputDescriptor& descriptor,
                      bool selectable)
{
    std::wstring label = descriptor.shortLabel;
    std::wstring userName;
    char typeCode = 0;
    if (ZelEndpoint::isInputIndexValid(descriptor.inputIndex)) {
        const InCfgBlock config = endpoint.inputConfig(descriptor.inputIndex);
        typeCode = config.unit();
        // The name is the device's text: shown as text, never as markup.
        qv4::appendHtmlEscaped(userName, deviceNameText(config.name()));
        // Example: a unit of 'H' on key 17 gives the row label T1 and type 'T'; the same unit on
        // any other key keeps both.
        if ((typeCode == 'H' || typeCode == '1') && key == kSensorHumidityKey) {
            label = L"T1";
            typeCode = 'T';
        } else if (typeCode == 0) {
            typeCode = typeCodeFromFlags(descriptor.flags);
        }
    } else {
        typeCode = typeCodeFromFlags(descriptor.flags);
    }
    // A non-breaking space keeps the name span from being empty.
    if (userName.empty())
        userName = L"&nbsp;";

    const bool sensorChannel = (descriptor.flags & kFlagSensorChannel) && typeCode == 'T' &&
                               (descriptor.flags & kFlagTemperatureSensor);
    const std::wstring valueCell = sensorChannel
                                       ? qv4::format(L"<div class=\"tmp\">%1</div>", descriptor.temperatureLabel)
                                       : registerCell(key, false, typeCode);
    // A sensor channel shows its label in place of a value cell, so its row
    // names no register: it cannot be picked for a rule.
    const bool pickable = selectable && !sensorChannel;
    const wchar_t* attributes = pickable ? L"class=\"regsel\" onclick=\"selMe(this);\"" : L"class=\"rg\"";
    return qv4::format(L"<div %4>%1%2<span class=\"userpinname\">%3</span></div>", label, valueCell, userName,
                       attributes);
}

} // namespace

std::set<std::uint16_t> registerKeys(const RegisterReadings& readings)
{
    std::set<std::uint16_t> keys;
    for (const auto& entry : readings)
        keys.insert(entry.first);
    return keys;
}

std::wstring inputListHtml(int endpointId, const std::set<std::uint16_t>& present, bool selectable)
{
    const ZelEndpoint endpoint(endpointId);
    const DeviceModel& model = endpoint.model();
    std::wstring html;
    for (const auto& [key, descriptor] : model.m_descriptors) {
        // Keys outside 0 to 0xFFFF are skipped before the cast, so a key of 65553 cannot wrap onto
        // key 17.
        if (key < 0 || key > 0xFFFF || present.count(static_cast<std::uint16_t>(key)) == 0)
            continue;
        html += inputRow(endpoint, static_cast<std::uint16_t>(key), descriptor, selectable);
    }
    return html;
}
