/*
 * Lets the engine's client path run with no window and no graphics device. The client, viewport
 * and render device classes report most of the calls they get as named steps through GPendingTrace
 * and do little else. The register functions file them under the package and class names that the
 * engine's start-up looks up. After that the client makes the viewports and has the engine draw
 * them, and viewport commands travel back to the engine through the client.
 */
#include "EngineTestClient.h"

#include "engine/CommandFiles.h"
#include "engine/Engine.h"
#include "engine/PendingSubsystems.h"
#include "object/objects/Class.h"
#include "object/objects/NativeClassTable.h"
#include "object/objects/ObjectFlags.h"
#include "object/objects/ObjectTable.h"

MG_IMPLEMENT_CLASS(UEngineTestClient)
MG_IMPLEMENT_CLASS(UEngineTestViewport)
MG_IMPLEMENT_CLASS(UEngineTestRenderDevice)
MG_IMPLEMENT_CLASS(UEngineTestHeadlessDevice)

namespace
{
void Trace(const char16_t* Step)
{
    // The hook is null while no recorder is alive; the step is then dropped.
    if (GPendingTrace)
        GPendingTrace(Step);
}

// A row of a test class under the name the engine looks for.
template <class T>
FNativeClassRow RowNamed(const char16_t* Name)
{
    // Only the name in the row is replaced. The rest still describes T, so looking up
    // "WindowsClient" leads to UEngineTestClient.
    FNativeClassRow Row = NativeClassRow<T>(CLASS_Transient);
    Row.ClassName = Name;
    return Row;
}

// Keeps its own name, because NewViewport reaches this class through StaticClass and not by a
// looked-up name.
const FNativeClassRow TestViewportRows[] = {
    NativeClassRow<UEngineTestViewport, UClient>(CLASS_Transient),
};
const FNativeClassRow TestClientRows[] = {RowNamed<UEngineTestClient>(u"WindowsClient")};
const FNativeClassRow TestDeviceRows[] = {RowNamed<UEngineTestRenderDevice>(u"D3DRenderDevice")};
const FNativeClassRow TestHeadlessRows[] = {RowNamed<UEngineTestHeadlessDevice>(u"NullRenderDevice")};
} // namespace

void RegisterEngineTestHeadlessDevice()
{
    RegisterNativeClassRows(FName(u"Engine"), TestHeadlessRows);
    // The object system is already running here, so the new rows are processed at once.
    // RegisterEngineTestClient has no such call, as EngineTest::SetUp reaches it before
    // InitObjectSystem.
    ProcessPendingRegistrations();
}

void RegisterEngineTestClient()
{
    RegisterNativeClassRows(FName(u"Engine"), TestViewportRows);
    RegisterNativeClassRows(FName(u"WinDrv"), TestClientRows);
    RegisterNativeClassRows(FName(u"D3DDrv"), TestDeviceRows);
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
        // UEngineTestViewport::Exec follows this link to find the engine.
        Viewport->Client = this;
        Viewports.AddItem(Viewport);
    }
    return Viewport;
}

void UEngineTestClient::RepaintViewports()
{
    Trace(u"Client.RepaintViewports");
    // Before Init there is no engine to draw with; the step is still reported.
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
    // Command files come first, so the engine gets only the commands that were not taken here. A
    // viewport with no client, or whose client has no engine, answers 0.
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

int32_t UEngineTestRenderDevice::Init()
{
    Trace(u"RenderDevice.Init");
    return 1;
}

void UEngineTestRenderDevice::LoadDefaultResources()
{
    Trace(u"RenderDevice.LoadDefaultResources");
}

void UEngineTestRenderDevice::BeforeRepaint()
{
    Trace(u"RenderDevice.BeforeRepaint");
}

void UEngineTestRenderDevice::AfterRepaint()
{
    Trace(u"RenderDevice.AfterRepaint");
}
