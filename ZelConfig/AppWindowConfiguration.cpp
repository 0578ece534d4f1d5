#include "ZelConfig/AppWindow.h"
#include "ZelConfig/Configuration.h"

void AppWindow::loadConfigurationOrDefaults(const qv4::StringRef& path)
{
    m_configPath = path.toWString();
    if (!loadConfiguration(m_configPath))
        applyDefaultConfiguration();
}
