#include "EngineTestClient.h"

#include "engine/CommandFiles.h"
#include "engine/Engine.h"
#include "engine/EngineServices.h"
#include "engine/PendingSubsystems.h"
#include "object/objects/Class.h"
#include "object/objects/NativeClassTable.h"
#include "object/objects/ObjectFlags.h"
#include "platform/win32/Text.h"

MG_IMPLEMENT_CLASS(UEngineTestClient)
MG_IMPLEMENT_CLASS(UEngineTestViewport)

namespace
{
void Trace(const char16_t* Step)
{
    if (GPendingTrace)
        GPendingTrace(Step);
}

const FNativeClassRow TestClientRows[] = {
    NativeClassRow<UEngineTestClient>(CLASS_Transient),
    NativeClassRow<UEngineTestViewport, UClient>(CLASS_Transient),
};

// The stand-ins of the engine's placeholders, with the test client for the Windows client.
class FTestStandIns final : public FStandInClassServices
{
public:
    UClass* FindStandInClass(const char16_t* PackageName, const char16_t* ClassName) override
    {
        if (plat::TextCompareNoCase(PackageName, u"WinDrv") == 0 &&
            plat::TextCompareNoCase(ClassName, u"WindowsClient") == 0)
            return UEngineTestClient::StaticClass();
        return Covered ? Covered->FindStandInClass(PackageName, ClassName) : nullptr;
    }
    FStandInClassServices* Covered = nullptr;
};
FTestStandIns TestStandIns;
} // namespace

void RegisterEngineTestClient()
{
    RegisterNativeClassRows(FName(u"Engine"), TestClientRows);
    if (GEngineServices.StandInClasses != &TestStandIns)
    {
        TestStandIns.Covered = GEngineServices.StandInClasses;
        GEngineServices.StandInClasses = &TestStandIns;
    }
}

void UEngineTestClient::Init(UEngine* InEngine)
{
    Trace(u"Client.Init");
    Engine = InEngine;
}

UViewport* UEngineTestClient::NewViewport(int32_t)
{
    Trace(u"Client.NewViewport");
    auto* Viewport = static_cast<UViewport*>(UObject::MakeObject(UEngineTestViewport::StaticClass(), this, FName(), 0));
    if (Viewport)
    {
        Viewport->Client = this;
        Viewports.AddItem(Viewport);
    }
    return Viewport;
}

void UEngineTestClient::RepaintViewports()
{
    Trace(u"Client.RepaintViewports");
    if (!Engine)
        return;
    for (UViewport* Viewport : Viewports)
        if (Viewport)
            Engine->Draw(Viewport, 1, 0, 0);
}

void UEngineTestClient::Tick()
{
    Trace(u"Client.Tick");
}

void UEngineTestClient::Flush(int32_t)
{
    Trace(u"Client.Flush");
}

int32_t UEngineTestClient::Exec(const char16_t*, FLogOutput&)
{
    return 0;
}

int32_t UEngineTestViewport::Exec(const char16_t* Command, FLogOutput& Output)
{
    if (!Command)
        return 0;
    if (ExecCommandFileCommand(*this, Command, Output))
        return 1;
    return Client && Client->Engine ? Client->Engine->Exec(Command, Output) : 0;
}

void UEngineTestViewport::OpenWindow(int32_t, int32_t, int32_t, int32_t)
{
    Trace(u"Viewport.OpenWindow");
}

void UEngineTestViewport::FinishPendingScreenshot()
{
    Trace(u"Viewport.FinishPendingScreenshot");
}
