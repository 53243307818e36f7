#pragma once
// The Direct3D 9 render device: the engine's render device over the
// platform's Direct3D layer. It probes the adapter, sets display modes
// (creating the device and everything that lives on it), survives device
// loss, hands the device to and from the screen player thread, brackets and
// presents frames, and keeps the resource cache the render context binds
// from. The engine reaches it through URenderDevice only; the names of the
// engine's slots and of this device's operations are mapped in README.md.

#include "engine/EngineSubsystems.h"
#include "platform/d3d9/D3D9.h"
#include "render_d3d9/context/D3DRenderContext.h"
#include "render_d3d9/context/D3DStateCache.h"
#include "render_d3d9/device/D3DModeObjects.h"
#include "render_d3d9/resources/D3DResources.h"

#include <cstdint>
#include <string>
#include <vector>

class FLogOutput;

// Process-wide values of the device.
extern plat::d3d9::D3DCAPS9 GD3DCaps; // the chosen adapter's capabilities
extern char16_t GVideoCardName[1024]; // "No Video" until the probe
extern float GNearClipDistance;       // set by "NEARCLIP"
extern const float GStartupNearClipDistance;
extern const float GScaleBiasMatrix[16];
extern int32_t GShadowMapWidth, GShadowMapHeight;
extern double GLastHudRefreshTime;
// Set until the first mode set of the process has shown the loading screen.
extern bool GD3DFirstModeSet;

// Bits per pixel of a Direct3D format (0 for formats without a fixed size).
int32_t D3DFormatBits(plat::d3d9::D3DFORMAT Format);

// The fullscreen mode search: among the modes whose format has ColorBits
// bits, the one with the smallest |dw| + |dh| + |dbits|; a tie goes to the
// mode at DesiredRefresh, else to the first. -1 when no mode takes part.
int32_t FindBestDisplayMode(const std::vector<plat::d3d9::D3DDISPLAYMODE>& Modes, int32_t Width, int32_t Height,
                            int32_t ColorBits, int32_t DesiredRefresh);

// The aspect class of a back buffer: denominator 9 (16:9) above 14/9, else 12.
struct FAspectClass
{
    float Ratio = 0.0f;
    int32_t Numerator = 16;
    int32_t Denominator = 12;
    float Nominal = 0.0f;
};
FAspectClass ClassifyAspect(uint32_t Width, uint32_t Height);
// The letterboxed height of a back buffer: floor(width * 9 / 16) when below
// the height, else the height.
uint32_t LetterboxHeight(uint32_t Width, uint32_t Height);
// The anisotropy a mode set uses: min(requested, adapter maximum), 1 below 2.
int32_t ClampAnisotropy(int32_t Requested, uint32_t AdapterMaximum);
// Entry i of the gamma ramp of the display settings; a gamma at or below 0
// is taken as the smallest accepted value.
uint16_t D3DGammaRampEntry(int32_t Index, float Brightness, float Contrast, float Gamma);

// How the device reaches the parts of a viewport the engine's base class
// does not offer: its window and its resize operation. The platform client
// installs its own; the default has no window and stores the size.
struct FD3DViewportHooks
{
    plat::d3d9::HWND (*GetWindow)(UViewport* Viewport) = nullptr;
    // Flags: 0x10, plus 1 when fullscreen.
    void (*Resize)(UViewport* Viewport, int32_t Flags, int32_t Width, int32_t Height, int32_t Save) = nullptr;
    // The client's display settings (brightness, contrast, gamma); false: none.
    bool (*GetDisplaySettings)(UViewport* Viewport, float& Brightness, float& Contrast, float& Gamma) = nullptr;
    // Every pass draws through the vertex shaders the device generates for
    // it (and so with its material pixel shaders) where the backend runs
    // shaders; without it, or on the recording backend (whose rasterizer
    // runs the fixed pipeline only), the passes draw with the fixed pipeline.
    bool GeneratedShaders = false;
};
extern FD3DViewportHooks GD3DViewportHooks;

// Whether a present waits for the display's refresh as a real display makes
// it (the program turns it on; tests and tools present at once).
void PaceD3DFramesToDisplay(bool On);

class UD3DRenderDevice : public URenderDevice
{
    MG_DECLARE_CLASS(UD3DRenderDevice, URenderDevice, u"D3DRenderDevice")

public:
    UD3DRenderDevice();
    ~UD3DRenderDevice() override;

    // --- The engine's slots ------------------------------------------------
    // Probes the adapter; the screen threads reach the device from now on.
    int32_t Init() override;
    void LoadDefaultResources() override { LoadRendererContent(); }
    void CheckDeviceLost(UViewport* Viewport) override { CheckLostDevice(Viewport); }
    void BeforeRepaint() override {}
    void AfterRepaint() override {}
    void SetDeviceMode(UViewport* Viewport, int32_t Width, int32_t Height, int32_t Fullscreen, int32_t ColorBits,
                       int32_t Save) override
    {
        ApplyDisplayMode(Viewport, Width, Height, Fullscreen, ColorBits, Save);
    }
    void ShutdownDevice(UViewport* Viewport) override;
    void FlushAll(UViewport* Viewport) override { FlushCachedResources(Viewport); }
    void FlushResource(uint64_t CacheId) override { DropCachedResource(CacheId); }
    // A modern material's tear-down drops its material shader instance.
    void ReleaseModernMaterial(UObject* Material) override;
    void ApplyGammaRamp(UViewport* Viewport) override;
    void ResetGammaRamp() override { RestoreGammaRamp(); }
    FRenderInterface* BeginFrame(UViewport* Viewport, int32_t HitTesting, void* HitData) override;
    // The engine's end of a frame: ends it and presents it.
    void EndFrame(UViewport* Viewport) override;
    void CapturePixels(UViewport* Viewport, FColor* Pixels) override { ReadBackBufferPixels(Viewport, Pixels); }

    // --- Probe, queries, commands (DeviceProbe.cpp) -------------------------
    bool ProbeHardware();
    // The renderer's own content: the light volume package and its
    // materials, the curves of the EMP effect; what is missing stays missing.
    void LoadRendererContent();
    uint32_t QueryVideoMemoryMB();
    int32_t SuggestDetailLevel();
    bool ExecCommand(const char16_t* Command, FLogOutput& Output);

    // --- Mode set and loss (DisplayMode.cpp) --------------------------------
    bool ApplyDisplayMode(UViewport* Viewport, int32_t Width, int32_t Height, int32_t Fullscreen, int32_t ColorHint,
                          int32_t Save);
    plat::d3d9::HRESULT CheckLostDevice(UViewport* Viewport);
    void FlushCachedResources(UViewport* Viewport);
    void SetCapabilityLevel(int32_t Level);
    // The hooks around every hand-over of the device to the player.
    virtual void BeforePlayerHandOver() {}
    virtual void AfterPlayerHandOver() {}

    // --- Targets and fixed objects (ModeObjects.cpp) ------------------------
    void CreateRenderTargets();
    bool CreateFixedVertexBuffers();
    void CreateVertexDeclarations();
    void CreateLuminanceShaders();
    // The fixed shader set with the luminance filters at their place, then
    // the vertex declarations.
    void CreateFixedShaders();
    void ReleaseRenderTargets();
    void ReleaseFixedShaders();

    // --- Frames (Frame.cpp) -------------------------------------------------
    FRenderInterface* BeginFrameInterface(UViewport* Viewport, void* HitData, int32_t* HitSize);
    void EndFrameInterface(FRenderInterface* Interface);
    void PresentFrame(UViewport* Viewport);
    void ResolveSceneTarget();
    void ClearBuffers(bool ClearColor, uint32_t Color, bool ClearDepth, float Depth, bool ClearStencil,
                      int32_t Stencil);
    bool RequestScreenCapture();
    bool CancelScreenCapture();
    bool HasScreenCapture() const { return CaptureTexture != nullptr; }
    plat::d3d9::IDirect3DTexture9* TakeScreenCapture();
    void ReadBackBufferPixels(UViewport* Viewport, FColor* Colours);
    void RestoreGammaRamp();

    // --- Resources (DeviceResources.cpp) ------------------------------------
    void DropCachedResource(uint64_t CacheId);
    bool QueryCachedResource(uint64_t CacheId);
    void SetResourceKeep(FRenderResource* Resource, int32_t Keep);
    FD3DTexture* FindOrCacheTexture(FTextureResource* Texture);
    void CacheVertexStreams(FVertexStream** Streams, int32_t Count);
    void CacheIndexBuffer(FIndexBuffer* Buffer);
    // Record word 0: the native device; word 5: simultaneous render targets.
    struct FNativeDeviceRecord
    {
        void* Words[8] = {};
    };
    void GetNativeDevice(FNativeDeviceRecord& Out);
    // Screen-space helpers: each commits no vertex shader, its declaration
    // and an empty stream 0, then draws a fan of two triangles from memory.
    void DrawScreenRect(float X, float Y, float Width, float Height, float Depth);
    void DrawScreenQuad(float X, float Y, float Width, float Height);
    void DrawScreenSubRect(float Left, float Top, float Right, float Bottom, float Width, float Height);
    void DrawScreenLine(float U, float V, float Width);
    // Corners A and B: the (u, v) pairs of texture coordinates 1 and 2.
    void DrawScreenQuad3(float X, float Y, float Width, float Height, const float CornersA[8], const float CornersB[8]);
    void DrawGridCell(uint32_t Column, uint32_t Row, uint32_t Columns, uint32_t Rows, uint32_t Width, uint32_t Height);
    // The stored cone fan through CirclePlacer: a disc centred at (A, B) of
    // radius C on a D x E target (360 triangles).
    void DrawCircleFan(float A, float B, float C, int32_t D, int32_t E);

    // --- Configuration (section "D3DDrv.D3DRenderDevice") -------------------
    int32_t UsePrecaching = 0;
    int32_t UseTrilinear = 0;
    int32_t UseVSync = 0;
    int32_t UseTripleBuffering = 0;
    int32_t UseCubemaps = 0;
    int32_t ReduceMouseLag = 0;
    int32_t UseNPatches = 0;
    int32_t CheckForOverflow = 0;
    int32_t AdapterNumber = 0;
    int32_t DesiredRefreshRate = 0;
    int32_t LevelOfAnisotropy = 0;
    float DefaultTexMipBias = 0.0f;
    int32_t UseZPrepass = 0;
    int32_t UseNVPerfHUD = 0;
    int32_t UseFullHDR = 0;
    int32_t UseDOF = 0;
    int32_t UseLetterboxing = 0;
    int32_t HighDetailTransparency = 0;
    int32_t FullLighting = 0;
    int32_t RenderLightBeams = 0;
    int32_t UseAntiAliasing = 0;
    int32_t ParticleDetails = 0;
    int32_t TagDetails = 0;
    int32_t ViewRange = 0;
    int32_t LightingRange = 0;
    int32_t ShadowQuality = 0;
    int32_t ShadowResolution = 0;

    // --- Adapter state ------------------------------------------------------
    FString Description;
    int32_t PrecacheRequested = 0;
    int32_t CubemapsUsable = 0;
    int32_t IsNvidiaAdapter = 0;
    int32_t HasDepthBoundsTest = 0;
    int32_t HasHardwareShadowMaps = 0;
    int32_t HasDF24 = 0;
    int32_t HasR2VB = 0;
    int32_t UsesDepthTextureShadows = 0;
    int32_t FirstColoredMip = 0xFFFF;
    int32_t MipMapping = 0;  // the adapter filters between mips
    int32_t MipCubeMaps = 0; // the adapter mip-maps cube textures
    plat::d3d9::D3DADAPTER_IDENTIFIER9 AdapterIdentifier;
    std::vector<plat::d3d9::D3DDISPLAYMODE> DisplayModes;
    std::vector<plat::d3d9::D3DADAPTER_IDENTIFIER9> Adapters;
    int32_t AdapterIndex = 0;
    int32_t IsFullscreen = 0;
    int32_t FrameCounter = 0;
    int32_t DesktopBitsPerPixel = 32;
    int32_t DefaultAddressMode = 3;
    plat::d3d9::IDirect3D9* Direct3D = nullptr;
    plat::d3d9::IDirect3DDevice9* Direct3DDevice = nullptr;
    std::vector<uint8_t> ScratchBlock;
    plat::d3d9::D3DFORMAT ShadowFormat = plat::d3d9::D3DFMT_UNKNOWN;
    int32_t ShadowFormatIs24Bit = 0;
    int32_t ShadowDepthIsD24S8 = 0;

    // --- Mode state ---------------------------------------------------------
    plat::d3d9::D3DFORMAT DisplayFormat = plat::d3d9::D3DFMT_X8R8G8B8;
    plat::d3d9::D3DFORMAT DepthFormat = plat::d3d9::D3DFMT_D24S8;
    uint32_t RefreshRate = 0;
    plat::d3d9::D3DPRESENT_PARAMETERS PresentParameters;
    float AspectRatio = 0.0f;
    int32_t AspectNumerator = 16;
    int32_t AspectDenominator = 12;
    float NominalAspect = 0.0f;
    UViewport* ViewportInUse = nullptr;
    FD3DModeObjects Targets;
    uint32_t SamplerCacheWords[12] = {};

    // --- Frame state --------------------------------------------------------
    int32_t CaptureRequested = 0;
    plat::d3d9::IDirect3DTexture9* CaptureTexture = nullptr;
    int32_t HudRefreshRequested = 0;

    // --- Render interface, commit cache, resource cache ---------------------
    FD3DStateCache StateCache{this};
    FD3DRenderContext RenderContext{this};
    FD3DResourceCache Resources;

private:
    // The player around a step: pause when playing and wait; resume when paused.
    void PausePlayer();
    void ResumePlayer();
    void ReleaseDevice();
};

// A transformed vertex with one set of texture coordinates.
struct FD3DScreenTexVertex
{
    float X, Y, Z, W, U, V;
};
// The four corners of one cell of a grid over an eighth-size target.
void MakeGridCellVertices(FD3DScreenTexVertex (&Out)[4], uint32_t Column, uint32_t Row, uint32_t Columns, uint32_t Rows,
                          uint32_t Width, uint32_t Height);

// The device's registration. The program registers package "D3DDrv" from
// its class table with the record GetD3DDrvNativeRecords offers, after
// RegisterD3DDrvPropertyClasses has registered the word-sized boolean
// property its configuration is declared with. Tests without the tables
// register both with RegisterD3DDrvClassesAlone.
struct FNativeClassRow;
// Lets the screen threads draw into the render device's Direct3D 9 device
// (the screen manager's device link).
void InstallScreenDeviceLink();

void RegisterD3DDrvPropertyClasses();
const FNativeClassRow* GetD3DDrvNativeRecords(int32_t& Count);
void RegisterD3DDrvClassesAlone();
