/*
 * Builds property windows on the heap and lets them manage their own end: a wrapper template
 * queues a window for deletion once it is destroyed, so callers do not delete a window that
 * opened. One that fails to open is deleted on the spot. The window list is a single
 * function-local static that callers share by reference.
 */
#include "window/property/PropertyWindowOpeners.h"

#include "object/objects/Object.h"
#include "window/property/PropertyWindow.h"

#include <algorithm>

std::vector<WPropertyWindow*>& GetPropertyWindows()
{
    static std::vector<WPropertyWindow*> Windows;
    return Windows;
}

namespace
{

// A window the manager deletes once it is closed.
template <class TBase>
class TManagedWindow final : public TBase
{
public:
    using TBase::TBase;
    void OnDestroy() override
    {
        TBase::OnDestroy();
        // Deletion is put off because this object's own method is still running.
        DeleteWindowLater(this);
    }
};

} // namespace

bool OpenObjectPropertyWindow(UObject* Target, plat::HWND Parent)
{
    if (!Target)
        return false;
    auto* Window = new TManagedWindow<WObjectProperties>(FName(u"EditActor"), nullptr);
    if (!Window->OpenWindow(Parent))
    {
        delete Window;
        return false;
    }
    Window->EditObjects(&Target, 1);
    return true;
}

WWindow* OpenPreferencesWindow(plat::HWND Parent, FWindowNotify* Notify)
{
    auto* Window = new TManagedWindow<WConfigProperties>(FName(u"Preferences"), nullptr, u"Advanced Options");
    Window->Notify = Notify;
    if (!Window->OpenWindow(Parent))
    {
        delete Window;
        return nullptr;
    }
    Window->RebuildList();
    return Window;
}
