/*
 * Builds the HTML name of an input register from the device model's descriptors and the user's
 * input names. When neither gives a name, it falls back to "Регистр" with the decimal key.
 */
#include "ZelConfig/RegisterName.h"

#include "qv4/core/Format.h"
#include "qv4/core/NumberText.h"
#include "qv4/nt/HtmlEscape.h"
#include "ZelHost/DeviceModel.h"
#include "ZelHost/DeviceNameText.h"
#include "ZelHost/ZelEndpoint.h"

std::wstring registerName(std::int32_t endpointId, std::uint16_t key)
{
    const ZelEndpoint endpoint(endpointId);
    const DeviceModel& model = findDeviceModel(endpoint.header().modelCode());
    const auto found = model.m_descriptors.find(key);
    // A key that the model does not describe gets the generic name at once.
    if (found == model.m_descriptors.end())
        return L"Регистр " + qv4::decimalText(static_cast<std::uint32_t>(key));
    const InputDescriptor& descriptor = found->second;
    if (!descriptor.fullName.empty())
        return descriptor.fullName;
    // Only a valid input index has a user name to look up.
    if (ZelEndpoint::isInputIndexValid(descriptor.inputIndex)) {
        const std::wstring userName = deviceNameText(endpoint.inputName(descriptor.inputIndex, {}));
        // A user name equal to the label would only repeat it, so the code falls through to the
        // label alone.
        if (!userName.empty() && userName != descriptor.shortLabel) {
            std::wstring escaped;
            // Only the user's text is escaped; the model's label goes in as it is.
            qv4::appendHtmlEscaped(escaped, userName);
            return qv4::format(L"%1 (%2)", escaped, descriptor.shortLabel);
        }
    }
    if (!descriptor.shortLabel.empty())
        return descriptor.shortLabel;
    return L"Регистр " + qv4::decimalText(static_cast<std::uint32_t>(key));
}
