#pragma once
// Puts a stand-in control in place of the system's WebBrowser control for
// every browser host created while the hook lives (C++ binding, for tests).
#include "qv4/nt/NtWebBrowserBackend.h"
#include "support/dom/BrowserControl.h"

#include <memory>

namespace fakedom {

class BrowserControlHook {
public:
    explicit BrowserControlHook(std::shared_ptr<BrowserControl> control)
    {
        current() = std::move(control);
        m_previous = qv4::setBrowserControlFactory(&create);
    }
    ~BrowserControlHook()
    {
        qv4::setBrowserControlFactory(m_previous);
        current().reset();
    }
    BrowserControlHook(const BrowserControlHook&) = delete;
    BrowserControlHook& operator=(const BrowserControlHook&) = delete;

private:
    static std::shared_ptr<BrowserControl>& current()
    {
        static std::shared_ptr<BrowserControl> control;
        return control;
    }

    // As OleCreate does for the control: the object, told its site first.
    static HRESULT create(IOleClientSite* site, IStorage*, IOleObject** out)
    {
        *out = nullptr;
        if (FAILED(current()->createResult))
            return current()->createResult;
        *out = static_cast<IOleObject*>(current()->newComControl());
        (*out)->SetClientSite(site);
        return S_OK;
    }

    qv4::BrowserControlFactory m_previous;
};

} // namespace fakedom
