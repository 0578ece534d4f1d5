// The security tab of edit_device.html: which device functions are
// protected, and the access levels of the TCP and hardware interfaces.
#include "ZelConfig/AppWindow.h"

#include <string>
#include <vector>

#include "ZelConfig/AccessLevelText.h"
#include "ZelHost/DeviceModel.h"
#include "ZelHost/SecBlock.h"
#include "ZelHost/ZelConnection.h"
#include "ZelHost/ZelEndpoint.h"
#include "qv4/core/Format.h"
#include "qv4/core/NumberText.h"

namespace {

// Each guard of the security block paired with its checkbox id; both updateSecurityTab and
// readSecurityForm walk this table, so a row added here is both shown and written back.
const struct {
    SecBlock::Guard guard;
    const wchar_t* id;
} kGuardBoxes[] = {
    {SecBlock::Guard::Coils, L"sec_coils"},
    {SecBlock::Guard::Configuration, L"sec_cfg_alg_inp"},
    {SecBlock::Guard::Clock, L"sec_rtc"},
    {SecBlock::Guard::Reset, L"sec_reset"},
};

// The level a select value names: one digit 0..maxLevel, else -1.
int accessLevel(const std::wstring& value, int maxLevel)
{
    // Only a single character from '0' to '0' + maxLevel passes: with maxLevel 3, "2" gives 2,
    // while "", "12" or "4" give -1.
    if (value.size() != 1 || value[0] < L'0' || value[0] > L'0' + maxLevel)
        return -1;
    return value[0] - L'0';
}

// These ids are cleared and locked at init and passed to followBlock, so they cover the four guard
// boxes and both level selects.
const std::vector<std::wstring> kSecurityFields = {L"sec_coils",      L"sec_cfg_alg_inp", L"sec_rtc",
                                                     L"sec_tcp_access", L"sec_hw_access",   L"sec_reset"};

// The options of a level select, level 0 first, in the words of the device view.
void fillLevelOptions(const qv4::NtHtmlElement& select, int maxLevel, std::wstring (*text)(int))
{
    // Option values are the plain decimal levels, the same text that accessLevel parses back and
    // that updateSecurityTab passes to setFieldValue.
    std::wstring options;
    for (int level = 0; level <= maxLevel; ++level)
        options += qv4::format(L"<option value=\"%1\">%2</option>\n", qv4::decimalText(static_cast<std::int32_t>(level)),
                               text(level));
    select.setInnerHtml(options);
}

} // namespace

void AppWindow::initSecurityTab()
{
    fillLevelOptions(m_ie.getElementById(L"sec_tcp_access", 1), kMaxTcpAccessLevel, tcpAccessText);
    fillLevelOptions(m_ie.getElementById(L"sec_hw_access", 1), kMaxHardwareAccessLevel, hardwareAccessText);
    clearAndLockFields(kSecurityFields);
}

void AppWindow::updateSecurityTab()
{
    // This runs before the early return below, so the switch shows for a model with kLockable even
    // while the block is unread.
    m_ie.showElement(L"sec_switch_div", (activeModelFlags() & DeviceCapability::kLockable) != 0);
    const SecBlock security = ZelEndpoint(m_activeEndpointId).security();
    // Either check failing leaves the fields as followBlock or the last update left them.
    if (!followBlock(SecBlock::kRegister, kSecurityFields) || !security.isLoaded())
        return;
    for (const auto& box : kGuardBoxes)
        setChecked(box.id, security.isProtected(box.guard));
    setFieldValue(L"sec_tcp_access", qv4::decimalText(static_cast<std::int32_t>(security.tcpAccessLevel())));
    setFieldValue(L"sec_hw_access", qv4::decimalText(static_cast<std::int32_t>(security.hardwareAccessLevel())));
}

bool AppWindow::readSecurityForm(SecBlock* block)
{
    // With a null block the form is only checked: its values go into a default block that is then
    // dropped.
    SecBlock local = block != nullptr ? *block : SecBlock();
    for (const auto& box : kGuardBoxes)
        local.setProtected(box.guard, isChecked(box.id));
    const int tcpLevel = accessLevel(selectValue(L"sec_tcp_access"), kMaxTcpAccessLevel);
    // A hardware level the page does not offer leaves the device's as it is.
    local.setHardwareAccessLevel(accessLevel(selectValue(L"sec_hw_access"), kMaxHardwareAccessLevel));
    // A TCP level outside the offered range refuses the whole form, and since the copy back comes
    // after this, the caller's block stays unchanged.
    if (tcpLevel < 0)
        return false;
    local.setTcpAccessLevel(tcpLevel);
    if (block != nullptr)
        *block = local;
    return true;
}

void AppWindow::applySecurity()
{
    const ZelEndpoint endpoint(m_activeEndpointId);
    const wchar_t* const button = L"btnApplySecurity";
    if (!endpoint.connection() || !checkBlocksRead(button, {SecBlock::kRegister}))
        return;
    // Starting from the device's block keeps every field that readSecurityForm does not set.
    SecBlock security = endpoint.security();
    if (!readSecurityForm(&security))
        return refuseWrite(button);
    postWrites(button, {SecBlock::kRegister},
               [&](ZelConnection& c) { return c.writeSecurity(m_activeEndpointId, security); });
    refreshEditDeviceTabs();
}
