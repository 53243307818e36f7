#pragma once
// A client and viewport for the engine's own tests: the client path of the
// engine runs headless through them, each step reported to GPendingTrace
// ("Client.Init", "Client.NewViewport", "Viewport.OpenWindow" ...), and a
// render device that reports its steps the same way ("RenderDevice.Init"...).
// The engine finds them as "WinDrv.WindowsClient" and
// "D3DDrv.D3DRenderDevice" (the platform's client and the Direct3D device
// are not part of these tests).

#include "engine/EngineSubsystems.h"

class UEngineTestClient : public UClient
{
    MG_DECLARE_CLASS(UEngineTestClient, UClient, u"EngineTestClient")

public:
    UEngineTestClient() = default;
    void Init(UEngine* InEngine) override;
    UViewport* NewViewport(int32_t Kind) override;
    void RepaintViewports() override;
    void Tick() override;
    void Flush(int32_t Value) override;
    int32_t Exec(const char16_t* Command, FLogOutput& Output) override;
};

class UEngineTestViewport : public UViewport
{
    MG_DECLARE_CLASS(UEngineTestViewport, UViewport, u"EngineTestViewport")

public:
    UEngineTestViewport() = default;
    // "EXEC file" runs the file's lines; every other command goes to the engine.
    int32_t Exec(const char16_t* Command, FLogOutput& Output) override;
    void OpenWindow(int32_t X, int32_t Y, int32_t Width, int32_t Height) override;
    void FinishPendingScreenshot() override;
};

class UEngineTestRenderDevice : public URenderDevice
{
    MG_DECLARE_CLASS(UEngineTestRenderDevice, URenderDevice, u"EngineTestRenderDevice")

public:
    UEngineTestRenderDevice() = default;
    int32_t Init() override;
    void LoadDefaultResources() override;
    void BeforeRepaint() override;
    void AfterRepaint() override;
};

// Registers the viewport in package "Engine", the client as
// "WinDrv.WindowsClient" and the device as "D3DDrv.D3DRenderDevice", where
// the engine's start-up looks for them.
void RegisterEngineTestClient();

// The same device under the name a dedicated server asks for
// ("Engine.NullRenderDevice"): the headless device lives above the engine.
class UEngineTestHeadlessDevice : public UEngineTestRenderDevice
{
    MG_DECLARE_CLASS(UEngineTestHeadlessDevice, UEngineTestRenderDevice, u"EngineTestHeadlessDevice")

public:
    UEngineTestHeadlessDevice() = default;
};

// Registers it (after the object system started); only the tests that want
// a server with a device call this.
void RegisterEngineTestHeadlessDevice();
