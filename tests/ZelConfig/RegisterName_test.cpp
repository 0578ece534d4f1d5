/*
 * Tests registerName, which names a register key of an endpoint from its model's input descriptors
 * and the names stored on the device's inputs. The fixture gives the endpoint a model,
 * descriptorWhere picks a matching descriptor of that model, and nameInput writes an input's own
 * name into the endpoint image. The tests cover the fallback to Регистр and the key, and a model's
 * full name winning over an input's name. They also cover an input's name shown before its short
 * label and the escaping of markup characters.
 */
#include "ZelConfig/RegisterName.h"

#include <gtest/gtest.h>

#include "DeviceImageFixture.h"
#include "ZelHost/ZelEndpoint.h"
#include "qv4/core/StringRef.h"

namespace {

// The model given to the endpoint by each test that needs descriptors.
constexpr ModelCode kModel{'i', 'E'};

class RegisterNameTest : public DeviceImageFixture {
protected:
    // The first descriptor of the model for which wanted holds.
    template <typename Wanted>
    std::pair<std::uint16_t, InputDescriptor> descriptorWhere(Wanted wanted)
    {
        // Takes the first match in the descriptors' iteration order.
        for (const auto& [key, descriptor] : findDeviceModel(kModel).m_descriptors) {
            if (wanted(descriptor))
                return {static_cast<std::uint16_t>(key), descriptor};
        }
        // ADD_FAILURE records the failure without leaving the test, and a default pair is
        // returned.
        ADD_FAILURE() << "the model has no such descriptor";
        return {};
    }
    void nameInput(int index, const wchar_t* name)
    {
        withImage([&](ZelEndpointBackend& e) { e.m_inputs[index].setName(qv4::StringRef(name).toString()); });
    }
};

} // namespace

TEST_F(RegisterNameTest, KeysTheModelDoesNotDescribe)
{
    // Without a model, for a key the model lacks, or for endpoint id 0, the name falls back to the
    // key number.
    EXPECT_EQ(registerName(m_endpointId, 9999), L"Регистр 9999");
    giveModel(kModel);
    EXPECT_EQ(registerName(m_endpointId, 9999), L"Регистр 9999");
    EXPECT_EQ(registerName(0, 1), L"Регистр 1");
}

TEST_F(RegisterNameTest, TheModelsFullNameComesFirst)
{
    giveModel(kModel);
    const auto [key, descriptor] = descriptorWhere([](const InputDescriptor& d) {
        return !d.fullName.empty() && ZelEndpoint::isInputIndexValid(d.inputIndex);
    });
    nameInput(descriptor.inputIndex, L"Дверь");
    EXPECT_EQ(registerName(m_endpointId, key), descriptor.fullName);
}

TEST_F(RegisterNameTest, AnInputsOwnNameStandsBeforeItsLabel)
{
    giveModel(kModel);
    const auto [key, descriptor] = descriptorWhere([](const InputDescriptor& d) {
        return d.fullName.empty() && !d.shortLabel.empty() && ZelEndpoint::isInputIndexValid(d.inputIndex);
    });
    EXPECT_EQ(registerName(m_endpointId, key), descriptor.shortLabel);
    nameInput(descriptor.inputIndex, L"Дверь");
    EXPECT_EQ(registerName(m_endpointId, key), L"Дверь (" + descriptor.shortLabel + L")");
    // A name equal to the label is not repeated: only the label shows.
    nameInput(descriptor.inputIndex, descriptor.shortLabel.c_str());
    EXPECT_EQ(registerName(m_endpointId, key), descriptor.shortLabel);
    // The device's name is text in the page, never markup.
    nameInput(descriptor.inputIndex, L"<b>&\"x");
    // <, > and & are escaped; the double quote is kept as it is.
    EXPECT_EQ(registerName(m_endpointId, key), L"&lt;b&gt;&amp;\"x (" + descriptor.shortLabel + L")");
}
