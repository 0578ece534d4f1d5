#pragma once
// The alarm-rule pages on a simulated "ЗЕЛ Р51": its header, input blocks,
// rules and live input registers read into the device image before a test
// opens a page.
#include <memory>
#include <mutex>
#include <string>

#include "AppWindowFixture.h"
#include "SelectChoice.h"
#include "SimDeviceLine.h"
#include "qv4/core/NumberText.h"
#include "support/dom/Node.h"
#include "tools/simulator/DeviceFixture.h"
#include "tools/simulator/SimDevice.h"
#include "ZelHost/ConfigBlockMask.h"
#include "ZelHost/RequestPacket.h"
#include "ZelHost/ZelEndpoint.h"
#include "ZelHost/ZelEndpointBackend.h"
#include "ZelHost/ZelEventCollector.h"

// A rule from its fields.
inline AlgCfgBlock ruleOf(std::uint8_t condition, std::uint16_t key, std::uint16_t on, std::uint16_t off,
                          std::uint8_t action, std::uint16_t strobe = 0)
{
    AlgCfgBlock rule;
    rule.setCondition(condition);
    rule.setInputKey(key);
    rule.setOnValue(on);
    rule.setOffValue(off);
    rule.setAction(action);
    rule.setStrobe(strobe);
    return rule;
}

class AlgoPageTest : public apptest::AppWindowTest {
protected:
    static constexpr std::uint16_t kAnalogKey = 2;   // TH1, a temperature input (0..1023)
    static constexpr std::uint16_t kDiscreteKey = 3; // D2, a dry contact (0..1)

    void SetUp() override
    {
        m_endpointId = m_line.addDevice(DeviceFixture::kAddress);
        ASSERT_NE(m_endpointId, 0);
        // The header names the model, which says how many inputs and rules there are to read.
        m_line.connection()->postLoad();
        ASSERT_TRUE(SimDeviceLine::waitFor([this] { return device().model().m_algorithmCount != 0; }));
        m_line.connection()->postReadConfigs(m_endpointId, ConfigBlockMask::kInputs | ConfigBlockMask::kAlgorithms);
        readLiveRegisters();
        ASSERT_TRUE(SimDeviceLine::waitFor([this] {
            const ZelEndpoint device(m_endpointId);
            return device.isAlgorithmRead(19) && device.inputConfig(1).unit() == 'D';
        }));
    }

    // Inputs, temperatures and trigger states, read now, as the pages poll them.
    void readLiveRegisters()
    {
        const DeviceModel& model = device().model();
        const auto read = [this](const RegisterArea& area, const char* tag) {
            RequestPacket packet = makeReadInputRegistersPacket(area.start, area.count);
            packet.tag = tag;
            packet.repeats = 1;
            enqueuePacket(m_endpointId, packet, true);
        };
        read(model.m_inputsArea, "-INPUTS");
        read(model.m_temperaturesArea, "-TEMPS");
        read(model.m_triggerStatesArea, "-STATES");
        const std::uint16_t lastState = model.m_triggerStatesArea.start + model.m_triggerStatesArea.count - 1;
        ASSERT_TRUE(SimDeviceLine::waitFor([this, lastState] {
            const ZelEndpoint device(m_endpointId);
            return !device.inputRegisters(kDiscreteKey, 1).empty() && !device.inputRegisters(lastState, 1).empty();
        }));
    }

    // The device's trigger state of a rule, read into the image.
    void setTriggerState(int rule, std::uint8_t state)
    {
        m_line.bus().withDevice(DeviceFixture::kAddress, [&](SimDevice& d) { d.setTriggerState(rule, state); });
        readLiveRegisters();
        ASSERT_TRUE(SimDeviceLine::waitFor([&] { return device().triggerState(rule) == state; }));
    }

    // From now on the image records when each rule fires, as it does in the program.
    void collectTriggerEvents()
    {
        std::lock_guard<std::recursive_mutex> lock(m_line.connection()->mutex());
        m_line.connection()->endpointById(m_endpointId)->m_eventCollector = std::make_shared<ZelEventCollector>();
    }

    ZelEndpoint device() const { return ZelEndpoint(m_endpointId); }
    bool onEditor() const { return page()->url().find(L"edit_algo.html") != std::wstring::npos; }
    // The rule editor's save status; a success leaves the editor, and the
    // status with it.
    std::wstring status() const
    {
        const fakedom::Node* line = element(L"btnApplyAlgo_status");
        return line ? line->innerText() : L"(no editor)";
    }
    std::wstring dev() const { return qv4::decimalText(m_endpointId); }

    // Puts a rule into the device, and so into its image.
    void setRule(int index, const AlgCfgBlock& rule)
    {
        ASSERT_TRUE(m_line.connection()->writeAlgorithm(m_endpointId, rule, index));
        ASSERT_TRUE(SimDeviceLine::waitFor([&] { return device().algorithm(index) == rule; }));
    }

    void openRule(int index)
    {
        ASSERT_TRUE(open(L"edit_algo.html?dev=" + dev() + L"&alg=" + qv4::decimalText(index)));
    }

    fakedom::Node* radio(const wchar_t* name, const wchar_t* value) const
    {
        for (fakedom::Node* node : page()->elements()) {
            if (node->is(L"input") && node->attribute(L"name") == name && node->attribute(L"value") == value)
                return node;
        }
        return nullptr;
    }
    std::wstring checkedRadio(const wchar_t* name) const
    {
        for (fakedom::Node* node : page()->elements()) {
            if (node->is(L"input") && node->attribute(L"name") == name && node->checked())
                return node->attribute(L"value").value_or(L"");
        }
        return L"(none)";
    }
    void choose(const wchar_t* name, const wchar_t* value)
    {
        fakedom::Node* button = radio(name, value);
        ASSERT_NE(button, nullptr) << name << "=" << value;
        button->setChecked(true);
    }
    void type(const wchar_t* id, const wchar_t* text)
    {
        ASSERT_NE(element(id), nullptr) << id;
        element(id)->setValue(text);
    }
    // A valid rule on the analog input, in the form.
    void fillValidRule()
    {
        window().markSelectedRegister(kAnalogKey);
        choose(L"cond", L"3");
        type(L"thr_on", L"50");
        type(L"thr_off", L"40");
    }
    std::wstring value(const wchar_t* id) const
    {
        const fakedom::Node* node = element(id);
        if (!node)
            return L"(missing)";
        return node->is(L"select") ? selectedOptionValue(*node) : node->value();
    }
    bool hasClass(const fakedom::Node* node, const std::wstring& name) const
    {
        const std::wstring classes = L" " + (node ? node->className() : std::wstring()) + L" ";
        return classes.find(L" " + name + L" ") != std::wstring::npos;
    }
    bool marked(const wchar_t* id) const { return hasClass(element(id), L"errhilite"); }
    bool shown(const wchar_t* id) const { return element(id) && element(id)->styleText().find(L"none") == std::wstring::npos; }

    SimDeviceLine m_line;
    std::int32_t m_endpointId = 0;
};
