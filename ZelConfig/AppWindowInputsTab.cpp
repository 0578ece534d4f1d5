// The inputs and outputs tab of the settings page: one row per configurable
// input (name, type, live value) and one per output (name, state, switch
// links), and the writes of changed input settings and names.
#include "ZelConfig/AppWindow.h"

#include <map>
#include <string>
#include <vector>

#include "qv4/core/Format.h"
#include "qv4/core/Logger.h"
#include "qv4/core/NumberText.h"
#include "ZelConfig/CoilCells.h"
#include "ZelConfig/FormReaders.h"
#include "ZelConfig/InnerHtmlWrite.h"
#include "ZelConfig/InputTypeCode.h"
#include "ZelConfig/RegisterCells.h"
#include "ZelHost/DeviceModel.h"
#include "ZelHost/DeviceNameText.h"
#include "ZelHost/InputBlocks.h"
#include "ZelHost/ZelConnection.h"
#include "ZelHost/ZelEndpoint.h"

namespace {

// Inputs the user may configure; the others only show values.
constexpr std::uint32_t kConfigurableInput = 0x1000;
constexpr int kFirstInputNameString = 21;
constexpr int kFirstOutputNameString = 40;
constexpr std::int32_t kInputsStringCommit = 0x2000;
constexpr InputTypeCode kTypeOff = 'x';

bool isConfigurable(const InputDescriptor& descriptor)
{
    return (descriptor.flags & kConfigurableInput) != 0;
}

std::wstring keyText(std::int32_t key)
{
    return qv4::decimalText(key);
}

// The type select of one input, locked; its options for the input's code.
std::wstring typeSelectHtml(const std::wstring& k, const InputDescriptor& descriptor, InputTypeCode code,
                            std::uint32_t modelFlags)
{
    return L"<select style=\"width:15em;\" id=\"inp_type" + k + L"\" class=\"n_a\" disabled>\n" +
           inputTypeOptionList(descriptor.flags, modelFlags, code) + L"</select>";
}

std::wstring inputRowHtml(std::int32_t key, const InputDescriptor& descriptor, bool deviceStrings,
                          InputTypeCode code, std::uint32_t modelFlags)
{
    const std::wstring k = keyText(key);
    std::wstring row = L"<tr id=\"" + k + L"\"><td>" + k + L"</td>" + L"<td>" + descriptor.shortLabel + L"</td>";
    if (deviceStrings) {
        row += L"<td><input id=\"strf_" + qv4::decimalText(kFirstInputNameString + descriptor.inputIndex) +
               L"\" type=\"text\" class=\"wide n_a\" readonly/></td>";
    } else {
        row += L"<td><input id=\"inp_name" + k + L"\" type=\"text\" class=\"wide n_a\" readonly maxlength=\"8\" /></td>";
    }
    row += L"<td>" + typeSelectHtml(k, descriptor, code, modelFlags) + L"</td>";
    row += L"<td id=\"inp_view" + k + L"\"></td>";
    row += L"<!--td><a href=\"approx_" + k + L"\">Настроить</a></td-->";
    return row;
}

// The input's block as its row shows it. A field still locked keeps the
// device's bytes, and so does a field that shows them unchanged: a type byte
// that the page cannot show as it is (a type the select does not offer)
// changes only when the user changes it. False, with the name field marked,
// for a name the device cannot hold.
bool inputFromRow(const InputField& name, const SelectField& type, const InCfgBlock& stored, InCfgBlock& input)
{
    input = stored;
    if (name && !name.isReadOnly()) {
        const std::wstring text = name.value();
        std::string bytes;
        if (setErrorHighlight(name.element(), !deviceNameBytes(text, InCfgBlock::kNameLength, bytes)))
            return false;
        if (text != deviceNameText(stored.name()))
            input.setName(bytes);
    }
    InputTypeCode code = 0;
    if (type && type.isEnabled() && type.value() != inputTypeCodeText(static_cast<InputTypeCode>(stored.unit())) &&
        readInputTypeCode(type.value(), code))
        input.setUnit(static_cast<char>(code));
    return true;
}

// Lines of the outputs table are laid out one under the other.
const wchar_t* const kOutputLineBreak = L"\n                ";

std::wstring outputHeaderHtml()
{
    const wchar_t* const lines[] = {
        L"<tr>",
        L"<!--th style=\"width: 6em;\">Регистр</th-->",
        L"<th style=\"width: 5em;\">Выход</th>",
        L"<th>Имя</th>",
        L"<th style=\"width: 6em;\" colspan=\"3\">Значение</th></tr>",
    };
    std::wstring html;
    for (const wchar_t* line : lines) {
        if (!html.empty())
            html += kOutputLineBreak;
        html += line;
    }
    return html;
}

std::wstring outputRowHtml(std::int32_t endpointId, std::uint16_t coil, const std::wstring& name, int index)
{
    const std::wstring coilNumber = qv4::decimalText(static_cast<std::uint32_t>(coil));
    const std::wstring target = qv4::format(L"%1:%2", qv4::decimalText(endpointId), coilNumber);
    std::wstring pattern = L"<tr>";
    for (const wchar_t* line : {
             L"<!--td>%1</td-->",
             L"<td>%2</td>",
             L"<td><input id=\"strf_%3\" class=\"wide\" type=\"text\" readonly /></td>",
             L"<td width='1em' align='center'><a href=\"@COIL_OFF_%5\">[выкл]</a></td>",
             L"<td>%4</td>",
             L"<td width='1em' align='center'><a href=\"@COIL_ON_%5\">[вкл]</a></td>",
             L"</tr>",
         }) {
        pattern += kOutputLineBreak;
        pattern += line;
    }
    return qv4::format(pattern, coilNumber, name, qv4::decimalText(kFirstOutputNameString + index), coilCell(coil),
                       target);
}

} // namespace

void AppWindow::initInputsTab()
{
    const DeviceModel& model = activeDeviceModel();
    const bool deviceStrings = (model.m_capabilities & DeviceCapability::kDeviceStrings) != 0;
    const ZelEndpoint device(m_activeEndpointId);

    if (m_ie.getElementById(L"inputlist", 1)) {
        std::wstring html = L"<tr><th>Регистр</th><th>Вход</th><th>Имя</th><th>Тип</th><th>Значение</th>"
                            L"<!--th>Действия</th--></tr>";
        for (const auto& [key, descriptor] : model.m_descriptors) {
            if (!isConfigurable(descriptor))
                continue;
            // Until its block is read an input is offered only the kinds it can take.
            const InputTypeCode code = device.isInputRead(descriptor.inputIndex)
                                           ? static_cast<InputTypeCode>(device.inputConfig(descriptor.inputIndex).unit())
                                           : kTypeOff;
            html += inputRowHtml(key, descriptor, deviceStrings, code, model.m_capabilities);
        }
        m_ie.setInnerHtml(L"inputlist", html);
        for (const auto& [key, descriptor] : model.m_descriptors) {
            if (isConfigurable(descriptor))
                clearAndLockField(L"inp_type" + keyText(key));
        }
    }

    const qv4::NtHtmlElement outputs = m_ie.getElementById(L"outputlist", 1);
    if (outputs) {
        const qv4::NtHtmlElement box = outputs.parentElement();
        if (deviceStrings)
            box.show();
        else
            box.hide();
        std::wstring html = outputHeaderHtml();
        for (size_t i = 1; i < model.m_outputs.size(); ++i) {
            const auto coil = static_cast<std::uint16_t>(model.m_coilsArea.start + i - 1);
            html += kOutputLineBreak;
            html += outputRowHtml(m_activeEndpointId, coil, model.m_outputs[i].name, static_cast<int>(i));
        }
        outputs.setInnerHtml(html);
    }
}

void AppWindow::showInputSettings()
{
    // The rows the page has: those of the model it was laid out for.
    const DeviceModel& model = m_settingsModel != nullptr ? *m_settingsModel : activeDeviceModel();
    const ZelEndpoint device(m_activeEndpointId);
    for (const auto& [key, descriptor] : model.m_descriptors) {
        if (!isConfigurable(descriptor))
            continue;
        const std::wstring k = keyText(key);
        const qv4::NtHtmlElement view = m_ie.getElementById(L"inp_view" + k, 1);
        // An input is filled from its own block only: until that is read its
        // fields stay locked and empty.
        const bool read = ZelEndpoint::isInputIndexValid(descriptor.inputIndex)
                       && followBlock(static_cast<std::uint16_t>(InCfgBlock::kFirstRegister + descriptor.inputIndex),
                                      {L"inp_name" + k, L"inp_type" + k});
        if (!read) {
            setInnerHtmlWhenChanged(view, registerCell(static_cast<std::uint16_t>(key), false, kTypeOff));
            continue;
        }
        const InCfgBlock block = device.inputConfig(descriptor.inputIndex);
        const auto code = static_cast<InputTypeCode>(block.unit());
        const SelectField type(m_ie.getElementById(L"inp_type" + k, 1));
        if (type && !type.isEnabled()) {
            // The options drawn before the block came may lack its code.
            type.element().setInnerHtml(inputTypeOptionList(descriptor.flags, model.m_capabilities, code));
        }
        setFieldValue(L"inp_name" + k, deviceNameText(block.name()));
        // An input not configured yet gets no type until the user picks one.
        const bool configured = code != static_cast<InputTypeCode>(InCfgBlock::kUnitNotConfigured);
        setFieldValue(L"inp_type" + k, configured ? inputTypeCodeText(code) : std::wstring());
        setInnerHtmlWhenChanged(view, registerCell(static_cast<std::uint16_t>(key), false, block.unit()));
    }
}

void AppWindow::applyPins()
{
    const ZelEndpoint device(m_activeEndpointId);
    if (!device.connection())
        return;
    const wchar_t* const button = L"btnApplyPins";
    const DeviceModel& model = activeDeviceModel();
    const bool deviceStrings = (model.m_capabilities & DeviceCapability::kDeviceStrings) != 0;

    // Every row is built from its input's block: all must be read (and the
    // header, which names the rows).
    std::vector<std::uint16_t> inputBlocks;
    for (const auto& [key, descriptor] : model.m_descriptors) {
        if (isConfigurable(descriptor) && ZelEndpoint::isInputIndexValid(descriptor.inputIndex))
            inputBlocks.push_back(static_cast<std::uint16_t>(InCfgBlock::kFirstRegister + descriptor.inputIndex));
    }
    if (!checkBlocksRead(button, inputBlocks))
        return;
    std::vector<int> names;
    for (int i = 0; i < model.m_inputCount; ++i)
        names.push_back(kFirstInputNameString + i);
    if (!checkStringFields(button, names))
        return;

    std::map<int, InCfgBlock> changed;
    bool namesValid = true;
    for (const auto& [key, descriptor] : model.m_descriptors) {
        const int index = descriptor.inputIndex;
        if (!isConfigurable(descriptor) || !ZelEndpoint::isInputIndexValid(index))
            continue;
        const InCfgBlock old = device.inputConfig(index);
        const std::wstring k = keyText(key);
        const SelectField type(m_ie.getElementById(L"inp_type" + k, 1));
        // An input not configured yet has no type until the user picks one.
        if (type.isEnabled() && type.value().empty() && old.unit() != InCfgBlock::kUnitNotConfigured) {
            qv4::appLogger.startLine() << L"(endpoint:" << m_activeEndpointId << L") " << L"Invalid input type #"
                                       << index << std::endl;
        }
        const InputField name = deviceStrings ? InputField() : InputField(m_ie.getElementById(L"inp_name" + k, 1));
        InCfgBlock updated;
        if (!inputFromRow(name, type, old, updated))
            namesValid = false;
        else if (!(updated == old))
            changed[index] = updated;
    }
    if (!namesValid)
        return refuseWrite(button);

    postWrites(button, inputBlocks, [&](ZelConnection& c) {
        for (const auto& [index, block] : changed) {
            if (!c.writeInputConfig(m_activeEndpointId, block, index))
                return false;
        }
        return writeEditedStrings(names) && c.commitStrings(m_activeEndpointId, kInputsStringCommit);
    });
    showInputSettings();
}

void AppWindow::applyOutputs()
{
    if (!ZelEndpoint(m_activeEndpointId).connection())
        return;
    const wchar_t* const button = L"btnApplyOutputs";
    if (!checkBlocksRead(button, {}))
        return;
    const DeviceModel& model = activeDeviceModel();
    std::vector<int> names;
    for (size_t i = 1; i < model.m_outputs.size(); ++i)
        names.push_back(kFirstOutputNameString + static_cast<int>(i));
    if (!checkAnyStringRead(button, names) || !checkStringFields(button, names))
        return;
    postWrites(button, {}, [&](ZelConnection& c) {
        return writeEditedStrings(names) && c.commitStrings(m_activeEndpointId, kInputsStringCommit);
    });
}
