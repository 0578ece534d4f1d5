// The status line of a settings write, from the apply step to the end of all
// that the apply queued. The write results are given to the window as its
// timer would hand them over; the marker that ends each apply comes back
// through the connection's own queues, and only when the timer ticks.
#include <utility>

#include "AppWindowFixture.h"
#include "CommandMarks.h"
#include "SilentConnections.h"

using apptest::AppWindowTest;

namespace {

constexpr const wchar_t* kSaving = L"Сохранение настроек ...";
constexpr const wchar_t* kDone = L"Запись успешно произведена";
constexpr const wchar_t* kClosed = L"Запись прервана: соединение закрыто";

class WriteStatusTest : public AppWindowTest {
protected:
    WriteStatusTest()
    {
        m_pages[L"edit_device.html"] =
            L"<button id=btnApplyEthernet>Сохранить</button>"
            L"<span id=btnApplyEthernet_status class=status></span>"
            L"<button id=btnApplySim>Сохранить</button><span id=btnApplySim_status class=status></span>";
        m_pages[L"edit_algo.html"] =
            L"<button id=btnApplyAlgo>Сохранить</button><span id=btnApplyAlgo_status class=status></span>";
        tick();
        openDevice(m_first);
    }
    ~WriteStatusTest() override { removeAllConnections(); }

    void openDevice(int32_t endpointId) { ASSERT_TRUE(open(L"edit_device.html?dev=" + std::to_wstring(endpointId))); }
    bool disabled(const wchar_t* id) const { return element(id)->hasAttribute(L"disabled"); }
    std::wstring status(const wchar_t* id) const { return element(id)->innerText(); }
    std::wstring statusClass(const wchar_t* id) const { return element(id)->className(); }
    void event(const char* text, const std::shared_ptr<ZelConnection>& from) { window().onDeviceEvent(text, from); }
    // An apply on connection: the status begins, the end marker is queued.
    void apply(const wchar_t* button, const std::shared_ptr<ZelConnection>& connection)
    {
        window().beginWrite(button);
        window().closeWrite(connection);
    }
    // Lets everything queued so far run, and the window take its events.
    void settle()
    {
        for (const auto& [connection, marks] : {std::pair{m_line, m_lineMarks}, std::pair{m_other, m_otherMarks}}) {
            if (connection->runState() >= ZelConnection::kStopping)
                continue;
            const std::string mark = CommandMarks::post(*connection);
            ASSERT_TRUE(tickUntil([&] { return marks->last() == mark; }));
        }
        tick();
    }
    // A device whose rules and factory settings are read already, so that
    // its pages do not ask the silent line for them.
    int32_t addDevice(ZelConnection& connection, uint8_t address)
    {
        const int32_t endpointId = addSilentDevice(connection, address);
        setSilentRule(connection, endpointId, 0, false);
        std::lock_guard<std::recursive_mutex> lock(connection.mutex());
        connection.endpointById(endpointId)->m_factory = FactBlock();
        return endpointId;
    }
    static std::shared_ptr<ZelConnection> marked(const PeerDescriptor& peer, const std::shared_ptr<CommandMarks>& marks)
    {
        const auto connection = openSilentConnection(peer);
        connection->addWorker(marks);
        return connection;
    }

    std::shared_ptr<CommandMarks> m_lineMarks = std::make_shared<CommandMarks>();
    std::shared_ptr<CommandMarks> m_otherMarks = std::make_shared<CommandMarks>();
    std::shared_ptr<ZelConnection> m_line = marked({"RTU", "COM41", 0, 19200}, m_lineMarks);
    std::shared_ptr<ZelConnection> m_other = marked({"RTU", "COM42", 0, 19200}, m_otherMarks);
    int32_t m_first = addDevice(*m_line, 5);
    int32_t m_second = addDevice(*m_line, 6);
};

} // namespace

TEST_F(WriteStatusTest, AFailureShowsItsTextAtOnceAndStays)
{
    const struct {
        const char* event;
        const wchar_t* text;
    } cases[] = {
        {"!WRITE_FAIL!1", L"Функция записи не поддерживается"},
        {"!WRITE_FAIL!2", L"Адрес не поддерживается"},
        {"!WRITE_FAIL!3", L"Неверные значения"},
        {"!WRITE_FAIL!4", L"Отказ устройства"},
        {"!WRITE_FAIL!7", L"Отказ приёма данных"},
        {"!WRITE_FAIL!8", L"Ошибка памяти"},
        {"!WRITE_FAIL!6", L"Ошибка записи (6)"},
        {"!WRITE_FAIL!", L"Ошибка записи (254)"},
    };
    for (const auto& c : cases) {
        apply(L"btnApplyEthernet", m_line);
        EXPECT_TRUE(disabled(L"btnApplyEthernet"));
        EXPECT_EQ(status(L"btnApplyEthernet_status"), kSaving);
        EXPECT_EQ(statusClass(L"btnApplyEthernet_status"), L"status");
        event("!WRITE_OK!", m_line);
        event(c.event, m_line);
        EXPECT_FALSE(disabled(L"btnApplyEthernet")) << c.event;
        EXPECT_EQ(status(L"btnApplyEthernet_status"), c.text) << c.event;
        EXPECT_EQ(statusClass(L"btnApplyEthernet_status"), L"status status_fail") << c.event;
        // The rest of the apply, accepted, and its end change nothing.
        event("!WRITE_OK!", m_line);
        event("!WRITE_FAIL!", m_line);
        settle();
        EXPECT_EQ(status(L"btnApplyEthernet_status"), c.text) << c.event;
    }
    EXPECT_TRUE(logHas("Write Failure. Modbus error code:254"));
}

TEST_F(WriteStatusTest, SuccessWaitsForTheEndOfTheApply)
{
    apply(L"btnApplyEthernet", m_line);
    event("!WRITE_OK!", m_line);
    EXPECT_EQ(status(L"btnApplyEthernet_status"), kSaving);
    EXPECT_TRUE(disabled(L"btnApplyEthernet"));
    settle();
    EXPECT_EQ(status(L"btnApplyEthernet_status"), kDone);
    EXPECT_EQ(statusClass(L"btnApplyEthernet_status"), L"status status_ok");
    EXPECT_FALSE(disabled(L"btnApplyEthernet"));
    EXPECT_EQ(AppWindowTestAccess::pendingWriteButton(window()), L"");
}

TEST_F(WriteStatusTest, ResultsOfAnotherConnectionLeaveTheStatusAlone)
{
    apply(L"btnApplyEthernet", m_line);
    event("!WRITE_FAIL!3", m_other);
    event("!WRITE_FAIL!3", nullptr);
    EXPECT_EQ(status(L"btnApplyEthernet_status"), kSaving);
    // Nor does the other connection's end of an apply of its own.
    window().closeWrite(m_other);
    settle();
    EXPECT_EQ(status(L"btnApplyEthernet_status"), kDone);
}

TEST_F(WriteStatusTest, EachApplyKeepsItsOwnStatus)
{
    apply(L"btnApplyEthernet", m_line);
    apply(L"btnApplySim", m_line);
    EXPECT_TRUE(disabled(L"btnApplyEthernet"));
    EXPECT_TRUE(disabled(L"btnApplySim"));
    // Reported before the first apply's marker came back: the first one's.
    event("!WRITE_FAIL!4", m_line);
    EXPECT_EQ(status(L"btnApplyEthernet_status"), L"Отказ устройства");
    EXPECT_FALSE(disabled(L"btnApplyEthernet"));
    EXPECT_EQ(status(L"btnApplySim_status"), kSaving);
    settle();
    EXPECT_EQ(status(L"btnApplyEthernet_status"), L"Отказ устройства");
    EXPECT_EQ(status(L"btnApplySim_status"), kDone);
    EXPECT_FALSE(disabled(L"btnApplySim"));
}

TEST_F(WriteStatusTest, AnApplyRepeatedBeforeTheFirstEndedKeepsTheFirstOnesFailure)
{
    apply(L"btnApplyEthernet", m_line);
    apply(L"btnApplyEthernet", m_line);
    event("!WRITE_FAIL!3", m_line);
    settle();
    EXPECT_EQ(status(L"btnApplyEthernet_status"), L"Неверные значения");

    // Both accepted: success once the second one ended too.
    apply(L"btnApplyEthernet", m_line);
    apply(L"btnApplyEthernet", m_line);
    settle();
    EXPECT_EQ(status(L"btnApplyEthernet_status"), kDone);
}

TEST_F(WriteStatusTest, AResultWithoutAPendingButtonChangesNothing)
{
    apply(L"noSuchButton", m_line);
    EXPECT_EQ(AppWindowTestAccess::pendingWriteButton(window()), L"");
    event("!WRITE_FAIL!3", m_line);
    settle();
    EXPECT_EQ(status(L"btnApplyEthernet_status"), L"");
}

TEST_F(WriteStatusTest, AnApplyWhoseConnectionIsRemovedEndsAsFailed)
{
    ASSERT_TRUE(open(L"edit_algo.html?dev=" + std::to_wstring(m_first) + L"&alg=0"));
    apply(L"btnApplyAlgo", m_line);
    ZelConnection::remove(m_line->id());
    tick();
    EXPECT_EQ(status(L"btnApplyAlgo_status"), kClosed);
    EXPECT_EQ(statusClass(L"btnApplyAlgo_status"), L"status status_fail");
    EXPECT_FALSE(disabled(L"btnApplyAlgo"));
    EXPECT_EQ(AppWindowTestAccess::pendingWriteButton(window()), L"");
    // No later page inherits it.
    const int32_t elsewhere = addDevice(*m_other, 7);
    EXPECT_TRUE(open(L"edit_algo.html?dev=" + std::to_wstring(elsewhere) + L"&alg=0"));
    EXPECT_FALSE(window().isWritePending(L"btnApplyAlgo"));
}

TEST_F(WriteStatusTest, AResultShowsOnlyOnThePageOfItsDeviceAndApply)
{
    // A failure while another device's page is shown: that page stays as it is.
    apply(L"btnApplyEthernet", m_line);
    openDevice(m_second);
    EXPECT_FALSE(disabled(L"btnApplyEthernet"));
    EXPECT_EQ(status(L"btnApplyEthernet_status"), L"");
    event("!WRITE_FAIL!4", m_line);
    settle();
    EXPECT_EQ(status(L"btnApplyEthernet_status"), L"");

    // Back on the device's page while its apply is pending: it shows as
    // pending, and ends there.
    openDevice(m_first);
    apply(L"btnApplySim", m_line);
    openDevice(m_second);
    EXPECT_FALSE(disabled(L"btnApplySim"));
    openDevice(m_first);
    EXPECT_TRUE(disabled(L"btnApplySim"));
    EXPECT_EQ(status(L"btnApplySim_status"), kSaving);
    settle();
    EXPECT_EQ(status(L"btnApplySim_status"), kDone);

    // A rule saved on one device leads on from its own editor only.
    ASSERT_TRUE(open(L"edit_algo.html?dev=" + std::to_wstring(m_first) + L"&alg=0"));
    window().beginWrite(L"btnApplyAlgo");
    window().leavePageAfterWrite(pageUrl(L"edit_device.html?dev=" + std::to_wstring(m_first)));
    window().closeWrite(m_line);
    const std::wstring otherEditor = L"edit_algo.html?dev=" + std::to_wstring(m_second) + L"&alg=0";
    ASSERT_TRUE(open(otherEditor));
    EXPECT_FALSE(window().isWritePending(L"btnApplyAlgo"));
    settle();
    EXPECT_EQ(page()->url(), pageUrl(otherEditor));
    EXPECT_EQ(status(L"btnApplyAlgo_status"), L"");
}

TEST_F(WriteStatusTest, AFormRefusedByItsOwnChecksSaysSo)
{
    apply(L"btnApplyEthernet", m_line);
    settle();
    ASSERT_EQ(status(L"btnApplyEthernet_status"), kDone);
    window().refuseWrite(L"btnApplyEthernet");
    EXPECT_EQ(status(L"btnApplyEthernet_status"), L"Исправьте отмеченные поля");
    EXPECT_EQ(statusClass(L"btnApplyEthernet_status"), L"status status_fail");
}
