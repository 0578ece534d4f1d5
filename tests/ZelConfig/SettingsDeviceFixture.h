#pragma once
// The settings page of a device whose image the test fills itself. The
// device sits on a connection whose line never answers (SilentBackend), so
// nothing but the test changes the image; every command the page posts is
// recorded as the connection's thread takes it.
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "AppWindowFixture.h"
#include "DeviceImageFixture.h"
#include "ZelHost/ConnectionCommand.h"
#include "ZelHost/DeviceModel.h"
#include "ZelHost/ZelConnection.h"
#include "ZelHost/ZelConnectionWorker.h"
#include "ZelHost/ZelEndpoint.h"
#include "ZelHost/ZelEndpointBackend.h"
#include "ZelHost/ZelEndpointWrite.h"
#include "qv4/core/NumberText.h"

namespace settingstest {

// Every command text the connection's thread takes, in order.
class CommandLog : public ZelConnectionWorker {
public:
    void onCommand(const std::string& text) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_commands.push_back(text);
    }
    std::vector<std::string> commands() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_commands;
    }
    // The commands taken once one that starts with last was taken; what
    // was taken so far when none came within 60 s (a write the silent line
    // never answers holds the thread while its late answer is looked for).
    std::vector<std::string> commandsUntil(const std::string& last) const
    {
        for (int waited = 0; waited < 60000; waited += 5) {
            std::vector<std::string> all = commands();
            for (const std::string& c : all) {
                if (c.rfind(last, 0) == 0)
                    return all;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return commands();
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_commands;
};

// The command words (up to '@') of the commands that carry write packets:
// ">TCP", ">SERVERS", ">STR" ... and the string commit "STRF++".
inline std::vector<std::string> writeWords(const std::vector<std::string>& commands)
{
    std::vector<std::string> words;
    for (const std::string& c : commands) {
        if (c.find('|') != std::string::npos)
            words.push_back(c.substr(0, c.find('@')));
    }
    return words;
}

// The block the first command of that word writes, as the device would
// take it; a block of the type's default when there is none.
template <class Block>
Block writtenBlock(const std::vector<std::string>& commands, const std::string& word)
{
    Block block;
    for (const std::string& c : commands) {
        std::uint8_t address = 0;
        PacketList packets;
        if (!parsePacketCommand(c, word, address, packets))
            continue;
        for (const std::vector<std::uint8_t>& packet : packets) {
            const WrittenRegisters written = zelWrittenRegisters(ByteCursor(packet.data(), packet.size()));
            if (written.firstRegister == Block::kRegister && block.assign(written.data.cur, written.data.size()))
                return block;
        }
    }
    return block;
}

// The string commit command's packet ends with the commit value.
inline std::string commitCommand(const std::vector<std::string>& commands)
{
    for (const std::string& c : commands) {
        if (c.rfind("STRF++", 0) == 0)
            return c;
    }
    return {};
}

class SettingsPageTest : public apptest::AppWindowTest {
protected:
    static constexpr std::uint8_t kAddress = 17;

    SettingsPageTest()
    {
        initDeviceModels();
        m_connection = ZelConnection::create(std::make_shared<SilentBackend>(), ModbusMode::Rtu);
        // Nothing answers: give up on every read at once.
        m_connection->setIdlePollPeriodMs(0);
        m_connection->setReplyTimeoutBaseMs(1);
        m_connection->addWorker(m_commands);
        m_device = std::make_shared<ZelEndpointBackend>(0, kAddress);
        m_endpointId = m_connection->addEndpoint(m_device);
    }

    ~SettingsPageTest() override
    {
        for (const auto& c : ZelConnection::all())
            ZelConnection::remove(c->id());
    }

    // Makes the device one of model code type/variant, whose every block
    // counts as read.
    void setModel(std::uint8_t type, std::uint8_t variant)
    {
        std::lock_guard<std::recursive_mutex> lock(m_connection->mutex());
        m_device->m_header.setModelCode({type, variant});
        m_device->m_header.setState(1);
        markEveryBlockRead(*m_device);
    }

    // Every command posted so far, once the connection's thread has taken
    // them all.
    std::vector<std::string> postedCommands()
    {
        static const std::string kMark = "(test mark)";
        m_connection->postCommand(kMark);
        std::vector<std::string> commands = m_commands->commandsUntil(kMark);
        commands.pop_back();
        return commands;
    }

    // Shows the device's settings page. The device is made the active one
    // directly: choosing it by its link would queue its live polls, which
    // would keep the silent line busy.
    void openSettings()
    {
        tick();
        AppWindowTestAccess::activeEndpointId(window()) = m_endpointId;
        open(L"edit_device.html");
    }

    // Types text into an <input> the page has unlocked.
    void type(const wchar_t* id, const std::wstring& text) { element(id)->setValue(text); }
    std::wstring value(const wchar_t* id) const { return element(id)->value(); }
    // A check box locks by being disabled, any other input by being read-only.
    bool locked(const wchar_t* id) const
    {
        const fakedom::Node* node = element(id);
        return node->hasAttribute(node->attribute(L"type") == L"checkbox" ? L"disabled" : L"readonly");
    }
    bool marked(const wchar_t* id) const { return element(id)->className().find(L"errhilite") != std::wstring::npos; }

    std::shared_ptr<ZelConnection> m_connection;
    std::shared_ptr<CommandLog> m_commands = std::make_shared<CommandLog>();
    std::shared_ptr<ZelEndpointBackend> m_device;
    std::int32_t m_endpointId = 0;
};

} // namespace settingstest
