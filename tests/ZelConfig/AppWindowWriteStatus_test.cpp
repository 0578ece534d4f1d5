// The status line of a settings write, from the apply step to the end of all
// that the apply queued. The write results are given to the window as its
// timer would hand them over; the marker that ends each apply comes back
// through the connection's own queues.
#include "AppWindowFixture.h"
#include "SilentConnections.h"

using apptest::AppWindowTest;

namespace {

constexpr const wchar_t* kSaving = L"Сохранение настроек ...";
constexpr const wchar_t* kDone = L"Запись успешно произведена";

class WriteStatusTest : public AppWindowTest {
protected:
    WriteStatusTest()
    {
        m_pages[L"edit_device.html"] =
            L"<button id=btnApplyEthernet>Сохранить</button><span id=btnApplyEthernet_status></span>"
            L"<button id=btnApplySim>Сохранить</button><span id=btnApplySim_status></span>";
        tick();
        open(L"edit_device.html");
    }
    ~WriteStatusTest() override { removeAllConnections(); }

    bool disabled(const wchar_t* id) const { return element(id)->hasAttribute(L"disabled"); }
    std::wstring status(const wchar_t* id) const { return element(id)->innerText(); }
    void event(const char* text, const std::shared_ptr<ZelConnection>& from) { window().onDeviceEvent(text, from); }
    // An apply on connection: the status begins, the end marker is queued.
    void apply(const wchar_t* button, const std::shared_ptr<ZelConnection>& connection)
    {
        window().beginWrite(button);
        window().closeWrite(connection);
    }
    // Lets the connections' markers come back.
    void settle()
    {
        for (int i = 0; i < 40; ++i) {
            tick();
            Sleep(5);
        }
    }

    std::shared_ptr<ZelConnection> m_line = openSilentConnection({"RTU", "COM41", 0, 19200});
    std::shared_ptr<ZelConnection> m_other = openSilentConnection({"RTU", "COM42", 0, 19200});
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
        event("!WRITE_OK!", m_line);
        event(c.event, m_line);
        EXPECT_FALSE(disabled(L"btnApplyEthernet")) << c.event;
        EXPECT_EQ(status(L"btnApplyEthernet_status"), c.text) << c.event;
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

TEST_F(WriteStatusTest, ASecondApplyTakesTheButtonOverWithoutTheFirstOnesResults)
{
    apply(L"btnApplyEthernet", m_line);
    apply(L"btnApplySim", m_line);
    // Reported before the first apply's marker came back: the first one's.
    event("!WRITE_FAIL!4", m_line);
    EXPECT_EQ(status(L"btnApplySim_status"), kSaving);
    settle();
    EXPECT_TRUE(disabled(L"btnApplyEthernet"));
    EXPECT_EQ(status(L"btnApplyEthernet_status"), kSaving);
    EXPECT_FALSE(disabled(L"btnApplySim"));
    EXPECT_EQ(status(L"btnApplySim_status"), kDone);
}

TEST_F(WriteStatusTest, AResultWithoutAPendingButtonChangesNothing)
{
    apply(L"noSuchButton", m_line);
    EXPECT_EQ(AppWindowTestAccess::pendingWriteButton(window()), L"");
    event("!WRITE_FAIL!3", m_line);
    settle();
    EXPECT_EQ(status(L"btnApplyEthernet_status"), L"");
}
