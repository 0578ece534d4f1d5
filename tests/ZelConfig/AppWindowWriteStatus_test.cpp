// The status line of a settings write, from the apply step to its result event.
#include "AppWindowFixture.h"

using apptest::AppWindowTest;

namespace {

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

    bool disabled(const wchar_t* id) const { return element(id)->hasAttribute(L"disabled"); }
    std::wstring status(const wchar_t* id) const { return element(id)->innerText(); }
    void event(const char* text) { window().onDeviceEvent(text, nullptr); }
};

} // namespace

TEST_F(WriteStatusTest, ResultEventsShowTheirText)
{
    const struct {
        const char* event;
        const wchar_t* text;
    } cases[] = {
        {"!WRITE_OK!", L"Запись успешно произведена"},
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
        window().beginWrite(L"btnApplyEthernet");
        EXPECT_TRUE(disabled(L"btnApplyEthernet"));
        EXPECT_EQ(status(L"btnApplyEthernet_status"), L"Сохранение настроек ...");
        event(c.event);
        EXPECT_FALSE(disabled(L"btnApplyEthernet")) << c.event;
        EXPECT_EQ(status(L"btnApplyEthernet_status"), c.text) << c.event;
        EXPECT_EQ(AppWindowTestAccess::pendingWriteButton(window()), L"");
    }
    EXPECT_TRUE(logHas("Write Failure. Modbus error code:254"));
}

TEST_F(WriteStatusTest, ASecondApplyTakesTheButtonOver)
{
    window().beginWrite(L"btnApplyEthernet");
    window().beginWrite(L"btnApplySim");
    event("!WRITE_OK!");
    EXPECT_TRUE(disabled(L"btnApplyEthernet"));
    EXPECT_FALSE(disabled(L"btnApplySim"));
    EXPECT_EQ(status(L"btnApplySim_status"), L"Запись успешно произведена");
}

TEST_F(WriteStatusTest, AResultWithoutAPendingButtonChangesNothing)
{
    window().beginWrite(L"noSuchButton");
    EXPECT_EQ(AppWindowTestAccess::pendingWriteButton(window()), L"");
    event("!WRITE_OK!");
    EXPECT_EQ(status(L"btnApplyEthernet_status"), L"");
    // An event carrying an address is no write result.
    window().beginWrite(L"btnApplyEthernet");
    event("!WRITE_OK!@17");
    EXPECT_TRUE(disabled(L"btnApplyEthernet"));
}
