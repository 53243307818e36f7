/*
 * Turns the engine's scene calls into Direct3D 9 state and draws. State lives in two places: a
 * stack of records that remembers what was asked for, and the device's StateCache.Pending, which
 * gathers streams, indices, declaration, stencil, cull mode and depth bias until DrawPrimitive
 * commits them. Viewport, render targets, fog and colour write mask go straight to the device.
 * BeginScene fills record 0 and pushes a working copy, and EndScene drops the stack. In between,
 * SetRenderPass picks a handler, the handler receives transforms, material and lights, and
 * DrawPrimitive loops over the prepared passes.
 */
#include "render_d3d9/context/D3DRenderContext.h"
#include "render_d3d9/frame/D3DScreenPassHandlers.h"

#include "core/LogOutput.h"
#include "engine/actor/InfoActors.h"
#include "engine/level/Level.h"
#include "engine/model/ModelRenderData.h"
#include "engine/render/EngineRenderWorld.h"
#include "object/objects/Class.h"
#include "platform/d3d9/DeviceCallBatch.h"
#include "render/scene/LightInfo.h"
#include "render_base/materials/Material.h"
#include "render_d3d9/context/D3DMaterialPassHandlers.h"
#include "render_d3d9/device/D3DRenderDevice.h"

#include <algorithm>
#include <cstring>

using namespace plat::d3d9;

// SetDistanceFog multiplies its colour by this, so a component of 255 becomes 255 * (1/1024) / 255
// = 1/1024. The constructor sets it again, so a new context starts from the same scale.
float GHDRScale = 1.0f / 1024.0f;
// While this is nonzero, SetStencilOp drops its requests entirely.
int32_t GEdgeAntiAliasingActive = 0;

namespace
{
// Serves both D3D9 stencil enumerations, comparison and operation, which run from 1 to 8. Anything
// outside that range, such as a zeroed field, becomes 1: "never" as a comparison, "keep" as an
// operation.
int32_t StencilCode(int32_t Code)
{
    return Code >= 2 && Code <= 8 ? Code : 1;
}

// Render states travel as 32-bit integers, so a float state must be passed by its bit pattern and
// not by conversion: 1.0f becomes 0x3F800000, not 1. The memcpy does this without breaking the
// aliasing rules.
int32_t FloatBits(float Value)
{
    int32_t Bits;
    std::memcpy(&Bits, &Value, sizeof(Bits));
    return Bits;
}
} // namespace

FD3DRenderContext::FD3DRenderContext(UD3DRenderDevice* InDevice) : Device(InDevice)
{
    GHDRScale = 1.0f / 1024.0f;
    GRenderLightScale = GHDRScale;
    // Slot 11 stays empty. The handlers with dynamic lights keep the
    // ambient colour and light flags; the others only transform.
    for (int32_t Slot = 0; Slot < D3DPassHandlerSlots; ++Slot)
    {
        if (Slot == 11)
            continue;
        const bool Lit = Slot == 0 || Slot == 5 || (Slot >= 14 && Slot <= 19);
        Handlers[Slot] = Lit ? std::make_unique<FD3DLitPassHandler>() : std::make_unique<FD3DPassHandler>();
    }
    // The installers run after the loop, because the loop assigns its slots unconditionally and
    // would replace a handler put there earlier.
    InstallMaterialPassHandlers(*this);
    InstallScreenPassHandlers(*this);
}

FD3DRenderContext::~FD3DRenderContext() = default;

// ---------------------------------------------------------------------------
// Frame bracket.

void FD3DRenderContext::BeginScene(UViewport* Viewport, void* HitData, int32_t* HitSize)
{
    SceneViewport = Viewport;
    PostProcess.FrameFinished = false;
    Device->StateCache.SentViewKnown = false;
    // The point the engine asked about, as the viewport carries it.
    if (Viewport)
        SetHitRectangle(Viewport->HitX, Viewport->HitY, Viewport->HitXL, Viewport->HitYL);
    TakeLevelState(Viewport);
    // Both pointers belong to the caller and are held until EndScene, which writes through
    // HitResultSize, so they must stay valid for the whole frame.
    HitResult = HitData;
    HitResultSize = HitSize;
    HitResultLength = 0;
    HitStack.clear();
    Depth = 0;
    // Record 0 describes the frame as it starts. The PushState at the end copies it to record 1,
    // where drawing works, so a pop back to depth 0 finds the starting target and viewport again.
    FD3DRenderStateRecord& Record = Records[0];
    Record.ViewportX = 0;
    Record.ViewportY = 0;
    Record.ViewportWidth = Viewport ? Viewport->SizeX : 0;
    Record.ViewportHeight = Viewport ? Viewport->SizeY : 0;
    // The record keeps what the device has bound now, without owning it.
    Record.RenderTarget = nullptr;
    Record.DepthStencil = nullptr;
    if (IDirect3DDevice9* D = Device->Direct3DDevice)
    {
        // D3D9 adds a reference to the surface it returns, here and for the depth surface below.
        // Without the matching Release each frame would leak one, and a leaked reference blocks a
        // later device reset.
        if (D->GetRenderTarget(0, &Record.RenderTarget) == D3D_OK && Record.RenderTarget)
            Record.RenderTarget->Release();
        if (D->GetDepthStencilSurface(&Record.DepthStencil) == D3D_OK && Record.DepthStencil)
            Record.DepthStencil->Release();
    }
    // The material shaders flip a two-sided surface's normal by this sign;
    // a frame that never culls would otherwise leave it 0 (no normal at all).
    SetDeterminantSign(Record.CullMode == 3 ? -1 : 1);
    PushState();
}

// Materials are evaluated at the level time of the player's level, and a
// draw without a material takes the level's default (the material class's
// placeholder when the level names none).
void FD3DRenderContext::TakeLevelState(UViewport* Viewport)
{
    AActor* Player = Viewport ? Viewport->Actor : nullptr;
    ULevel* Level = Player ? Player->OwningLevel : nullptr;
    ALevelInfo* Info = Level ? Level->GetLevelInfoActor() : nullptr;
    // Each link from viewport to level info may be null. A missing link, or a default of another
    // class, ends in the fallback below.
    UMaterial* Default = Info ? Cast<UMaterial>(Info->DefaultMaterial) : nullptr;
    if (!Default)
        if (auto* Defaults = Cast<UMaterial>(UMaterial::StaticClass()->GetDefaultObject()))
            Default = Defaults->PlaceholderMaterial;
    DefaultMaterial = Default;
    // Without a level info the time of the last level seen is kept rather than reset to zero.
    if (Info)
        LevelTime = Info->TimeSeconds;
    TakePostProcessInputs(Viewport, Info);
    TakeLightFrameInputs(Player, Info);
}

// What the light passes read of the view besides the light list: the
// viewing controller's field of view, the start-up near clip and the
// level's ambient light (its zone colour's hue, saturation and brightness).
void FD3DRenderContext::TakeLightFrameInputs(AActor* Player, ALevelInfo* Info)
{
    LightFrame.FieldOfView = Player ? ActiveRenderWorld().GetFieldOfView(Player) : 90.0f;
    // Written as a negated range test so that a NaN fails it too. Zero, negative angles and 180 or
    // more also end up as 90 degrees.
    if (!(LightFrame.FieldOfView > 0.0f && LightFrame.FieldOfView < 180.0f))
        LightFrame.FieldOfView = 90.0f;
    LightFrame.NearClip = GStartupNearClipDistance;
    // A level that gives no ambient colour keeps the default ambient the
    // unlit passes draw with (white): its surfaces show their own colours,
    // the lights add to them.
    LightFrame.Ambient = FVector(1.0f, 1.0f, 1.0f);
    if (Info && (Info->ZoneColor.R || Info->ZoneColor.G || Info->ZoneColor.B))
    {
        const FLinearColor C = HSBToLinearColor(Info->ZoneColor.B, Info->ZoneColor.G, Info->ZoneColor.R);
        LightFrame.Ambient = FVector(C.R, C.G, C.B);
    }
}

// The chain's inputs for this frame: the level's settings (its depth of
// field as the game's manager left it), the noise material, the viewport's
// switches.
void FD3DRenderContext::TakePostProcessInputs(UViewport* Viewport, ALevelInfo* Info)
{
    if (Info)
    {
        PostProcess.Level = Info->PostProcess;
        // Must follow the copy above, which would otherwise overwrite these values. Every set gets
        // the same four depth-of-field numbers, whatever the level's settings held for them.
        for (FD3DPostProcessSet& Set : PostProcess.Level.Sets)
        {
            Set.FocusNear = Info->DofFocusNear;
            Set.FocusFar = Info->DofFocusFar;
            Set.FarBlurStrength = Info->DofBlurA;
            Set.PeripheralBlur = Info->DofBlurB;
        }
        PostProcess.NoiseMaterial = Cast<UMaterial>(Info->PostProcessNoiseMaterial);
    }
    // Assigns only the FViewportPostProcess base part of View, so members that View adds to that
    // base keep their values.
    if (Viewport)
        static_cast<FViewportPostProcess&>(PostProcess.View) = Viewport->PostProcess;
}

void FD3DRenderContext::EndScene()
{
    // The caller's size word takes the length of the frame's result.
    if (HitResultSize)
        *HitResultSize = HitResultLength;
    // The stack is dropped, not unwound: no state is sent back to the device here, and pushes left
    // open in the frame are simply forgotten.
    Depth = 0;
    // These surfaces were never owned by the record, so the pointers are cleared before they can
    // outlive the surfaces.
    Records[0].RenderTarget = nullptr;
    Records[0].DepthStencil = nullptr;
    SceneViewport = nullptr;
    HitResult = nullptr;
    HitResultSize = nullptr;
    PostProcess.ForgetFrameObjects();
}

// ---------------------------------------------------------------------------
// State stack.

void FD3DRenderContext::PushState()
{
    if (Depth + 1 >= D3DStateRecords)
    {
        // Past the last record the copy would run off the stack: refused,
        // and the stack stays as it is.
        FLogOutput::WriteFormatted(GLogOutput, u"D3D9: state stack full (%i records); save refused", D3DStateRecords);
        return;
    }
    // A plain copy of the record. Its surface, stream and buffer pointers are shared with the
    // record below and no reference is added.
    Records[Depth + 1] = Records[Depth];
    ++Depth;
}

void FD3DRenderContext::PopState()
{
    if (Depth <= 0)
        return;
    // P is the state being left and R the one returned to. P can still be read after the decrement
    // because the records sit in a fixed array and a pop erases nothing. Depth has to drop first,
    // since SetViewport below writes to Current(), which must already be R.
    const FD3DRenderStateRecord& P = Records[Depth];
    --Depth;
    FD3DRenderStateRecord& R = Records[Depth];
    IDirect3DDevice9* D = Device->Direct3DDevice;
    FD3DStateBlock& Pending = Device->StateCache.Pending;
    // With the same surfaces bound on both levels, the target calls are skipped and the viewport
    // is sent only if it differs.
    if (R.RenderTarget == P.RenderTarget && R.DepthStencil == P.DepthStencil)
    {
        if (R.ViewportX != P.ViewportX || R.ViewportY != P.ViewportY || R.ViewportWidth != P.ViewportWidth ||
            R.ViewportHeight != P.ViewportHeight)
            SetViewport(R.ViewportX, R.ViewportY, R.ViewportWidth, R.ViewportHeight);
    }
    else
    {
        if (D)
        {
            D->SetRenderTarget(0, R.RenderTarget);
            D->SetDepthStencilSurface(R.DepthStencil);
        }
        // Sent without comparing, because SetRenderTarget resets the device's viewport to the full
        // size of the new target.
        SetViewport(R.ViewportX, R.ViewportY, R.ViewportWidth, R.ViewportHeight);
    }
    Pending.DepthBias = FloatBits(R.DepthBias);
    // Refreshes Pending straight from the record, so a pop restores the stencil state even while
    // SetStencilOp is ignoring requests.
    SetPendingStencil(R);
    // The matrices last uploaded may belong to the level just left, so the returned level is
    // marked for a new upload.
    R.TransformDirty = 1;
    // A level that never bound streams has no declaration and falls back to the position-only one.
    Pending.Declaration = R.Declaration ? R.Declaration->Declaration : Device->Targets.Declarations[D3DDecl_Position];
    for (int32_t S = 0; S < R.StreamCount && S < 16; ++S)
    {
        FD3DResourceRecord* Record = R.Streams[S];
        FD3DVertexStream* Stream = Record ? Record->AsVertexStream() : nullptr;
        Pending.Streams[S] = {Stream ? Stream->Buffer : nullptr, R.StreamStrides[S]};
    }
    // Clears the streams that only the inner level used. With one stream outside and three inside,
    // stream 0 is rebound above and streams 1 and 2 are emptied here.
    for (int32_t S = std::max(R.StreamCount, 0); S < P.StreamCount && S < 16; ++S)
        Pending.Streams[S] = {};
    Pending.IndexBuffer = R.IndexBuffer ? R.IndexBuffer->Buffer : nullptr;
    Pending.BaseVertexIndex = R.IndexBuffer ? R.BaseVertexIndex : 0;
    // 1 is D3DCULL_NONE, which implies no winding, so the sign already on the device is left
    // alone.
    if (R.CullMode != 1)
        SetDeterminantSign(R.CullMode == 3 ? -1 : 1);
    Pending.CullMode = R.CullMode;
    // Fog constants bypass Pending and reach the device at once, so they are compared here to
    // avoid needless calls.
    if (std::memcmp(R.FogColor, P.FogColor, sizeof(R.FogColor)) != 0)
        SendFogColor(R.FogColor);
    if (R.FogOn != P.FogOn || R.FogScale != P.FogScale || R.FogBias != P.FogBias)
        SendFogRange(R.FogOn != 0, R.FogScale, R.FogBias);
}

// ---------------------------------------------------------------------------
// Fixed state.

void FD3DRenderContext::SetViewport(int32_t X, int32_t Y, int32_t Width, int32_t Height)
{
    // The record keeps the numbers as given, while the device gets them clamped at zero.
    // Converting -1 directly to DWORD would ask for a position of 4294967295.
    FD3DRenderStateRecord& R = Current();
    R.ViewportX = X;
    R.ViewportY = Y;
    R.ViewportWidth = Width;
    R.ViewportHeight = Height;
    if (IDirect3DDevice9* D = Device->Direct3DDevice)
    {
        D3DVIEWPORT9 Rect;
        Rect.X = DWORD(std::max(X, 0));
        Rect.Y = DWORD(std::max(Y, 0));
        Rect.Width = DWORD(std::max(Width, 0));
        Rect.Height = DWORD(std::max(Height, 0));
        Rect.MinZ = 0.0f;
        Rect.MaxZ = 1.0f;
        D->SetViewport(&Rect);
    }
}

void FD3DRenderContext::Clear(int32_t ClearColor, FColor Color, int32_t ClearDepth, float DepthValue,
                              int32_t ClearStencil, uint32_t Stencil)
{
    // Packs the colour in D3DCOLOR order, alpha highest: A 255, R 16, G 32, B 48 gives 0xFF102030.
    const uint32_t Argb = (uint32_t(Color.A) << 24) | (uint32_t(Color.R) << 16) | (uint32_t(Color.G) << 8) | Color.B;
    Device->ClearBuffers(ClearColor != 0, Argb, ClearDepth != 0, DepthValue, ClearStencil != 0, int32_t(Stencil));
}

void FD3DRenderContext::SetCullMode(int32_t Mode)
{
    // Engine mode 1 becomes D3DCULL_CCW (3), mode 2 becomes D3DCULL_NONE (1), and anything else
    // becomes D3DCULL_CW (2). The record stores the D3D value, which is what PopState and
    // BeginScene test for.
    const int32_t Cull = Mode == 1 ? 3 : Mode == 2 ? 1 : 2;
    Current().CullMode = Cull;
    if (Cull != 1)
        SetDeterminantSign(Cull == 3 ? -1 : 1);
    Device->StateCache.Pending.CullMode = Cull;
}

void FD3DRenderContext::SetDeterminantSign(int32_t Sign)
{
    // Only the first component carries the sign. The constant goes to the device immediately, so
    // it must be kept in step with the cull mode by SetCullMode and PopState.
    const float Value[4] = {Sign < 0 ? -1.0f : 1.0f, 0, 0, 0};
    if (IDirect3DDevice9* D = Device->Direct3DDevice)
        D->SetPixelShaderConstantF(40, Value, 1);
}

void FD3DRenderContext::SetColorWriteEnable(int32_t Alpha, int32_t Red, int32_t Green, int32_t Blue)
{
    IDirect3DDevice9* D = Device->Direct3DDevice;
    if (!D)
        return;
    // Bit order is that of D3DCOLORWRITEENABLE: red 1, green 2, blue 4, alpha 8. Colour without
    // alpha is therefore 7, everything 15. The mask is not kept in the state record, so PopState
    // does not restore it.
    const DWORD Mask = DWORD((Red ? 1 : 0) | (Green ? 2 : 0) | (Blue ? 4 : 0) | (Alpha ? 8 : 0));
    D->SetRenderState(D3DRS_COLORWRITEENABLE, Mask);
    // Separate masks for targets 1 to 3 exist only with this capability. All four targets are
    // given the same mask.
    if (GD3DCaps.PrimitiveMiscCaps & D3DPMISCCAPS_INDEPENDENTWRITEMASKS)
    {
        D->SetRenderState(D3DRS_COLORWRITEENABLE1, Mask);
        D->SetRenderState(D3DRS_COLORWRITEENABLE2, Mask);
        D->SetRenderState(D3DRS_COLORWRITEENABLE3, Mask);
    }
}

void FD3DRenderContext::SendFogColor(const float Color[4])
{
    if (IDirect3DDevice9* D = Device->Direct3DDevice)
        D->SetPixelShaderConstantF(45, Color, 1);
}

void FD3DRenderContext::SendFogRange(bool On, float Scale, float Bias)
{
    // Fog is switched off by a zero scale and bias, not by a render state.
    const float Value[4] = {On ? Scale : 0.0f, On ? Bias : 0.0f, 0, 0};
    if (IDirect3DDevice9* D = Device->Direct3DDevice)
        D->SetVertexShaderConstantF(49, Value, 1);
}

void FD3DRenderContext::SetDistanceFog(int32_t Enable, float Start, float End, float Red, float Green, float Blue,
                                       float Alpha)
{
    FD3DRenderStateRecord& R = Current();
    if (Enable)
    {
        R.FogOn = 1;
        // Scale and bias describe the line that is 0 at Start and 1 at End. For 1000 to 5000 the
        // scale is 0.00025 and the bias -0.25, so 1000 gives 0, 3000 gives 0.5 and 5000 gives 1.
        // End must differ from Start.
        R.FogScale = 1.0f / (End - Start);
        R.FogBias = -R.FogScale * Start;
        SendFogRange(true, R.FogScale, R.FogBias);
        const float Components[4] = {Red, Green, Blue, Alpha};
        for (int32_t I = 0; I < 4; ++I)
            R.FogColor[I] = Components[I] * GHDRScale / 255.0f;
        SendFogColor(R.FogColor);
    }
    else
    {
        // Scale, bias and colour stay in the record, and only the switch and the shader constant
        // change.
        R.FogOn = 0;
        SendFogRange(false, 0, 0);
    }
}

void FD3DRenderContext::SuspendFog(int32_t KeepBlack)
{
    FD3DRenderStateRecord& R = Current();
    // There is one saved copy per record, so a second suspend before RestoreFog would replace the
    // original values with the suspended ones.
    R.SavedFogOn = R.FogOn;
    std::memcpy(R.SavedFogColor, R.FogColor, sizeof(R.FogColor));
    if (!R.FogOn)
        return;
    if (KeepBlack)
    {
        // The fog range stays active here and only its colour becomes black. The other branch
        // removes the fog altogether and leaves the colour alone.
        std::memset(R.FogColor, 0, sizeof(R.FogColor));
        SendFogColor(R.FogColor);
    }
    else
    {
        SendFogRange(false, 0, 0);
        R.FogOn = 0;
    }
}

void FD3DRenderContext::RestoreFog()
{
    FD3DRenderStateRecord& R = Current();
    // Undoes whichever form SuspendFog took by comparing with the saved values: a switched-off fog
    // differs in FogOn, a blackened one in colour. If neither changed, nothing is sent.
    if (R.FogOn != R.SavedFogOn)
    {
        R.FogOn = R.SavedFogOn;
        SendFogRange(R.FogOn != 0, R.FogScale, R.FogBias);
    }
    if (R.SavedFogOn && std::memcmp(R.SavedFogColor, R.FogColor, sizeof(R.FogColor)) != 0)
    {
        std::memcpy(R.FogColor, R.SavedFogColor, sizeof(R.FogColor));
        SendFogColor(R.FogColor);
    }
}

void FD3DRenderContext::SetPendingStencil(const FD3DRenderStateRecord& R)
{
    FD3DStateBlock& P = Device->StateCache.Pending;
    P.StencilFunc = StencilCode(R.StencilFunction);
    P.StencilFail = StencilCode(R.StencilFail);
    P.StencilZFail = StencilCode(R.StencilDepthFail);
    P.StencilPass = StencilCode(R.StencilPass);
    // Reference and masks are cut to 8 bits, the depth of a D3D9 stencil buffer, so 0x1FF is sent
    // as 0xFF. The record keeps the uncut values.
    P.StencilRef = R.StencilReference & 0xFF;
    P.StencilMask = R.StencilMask & 0xFF;
    P.StencilWriteMask = R.StencilWriteMask & 0xFF;
}

void FD3DRenderContext::SetStencilOp(int32_t Function, int32_t Reference, uint32_t Mask, int32_t Fail,
                                     int32_t DepthFail, int32_t Pass, uint32_t WriteMask)
{
    if (GEdgeAntiAliasingActive)
        return;
    FD3DRenderStateRecord& R = Current();
    R.StencilFunction = Function;
    R.StencilReference = Reference;
    R.StencilMask = int32_t(Mask);
    R.StencilFail = Fail;
    R.StencilDepthFail = DepthFail;
    R.StencilPass = Pass;
    R.StencilWriteMask = int32_t(WriteMask);
    SetPendingStencil(R);
}

void FD3DRenderContext::SetDepthBias(int32_t Bias)
{
    // The sign flips: a bias of 2 becomes -2/65536, about -0.00003, so a larger bias gives a
    // smaller depth value.
    const float Value = -float(Bias) / 65536.0f;
    FD3DRenderStateRecord& R = Current();
    if (Value != R.DepthBias)
    {
        R.DepthBias = Value;
        Device->StateCache.Pending.DepthBias = FloatBits(Value);
    }
}

void FD3DRenderContext::SetPointSize(float Size)
{
    if (IDirect3DDevice9* D = Device->Direct3DDevice)
        D->SetRenderState(D3DRS_POINTSIZE, DWORD(FloatBits(Size)));
}

void FD3DRenderContext::SetRenderPass(int32_t Pass)
{
    if (Pass < 0 || Pass >= D3DPassHandlerSlots)
        return;
    // Without the G-buffer targets the three-target pass would write its
    // first target, the packed normals, into the frame colour, and no light
    // pass would ever read them: the scene is drawn forward-lit instead.
    const int32_t Slot = (Pass == 5 && !UseDeferredTargets) ? 0 : Pass;
    // CurrentPass remembers the pass asked for and PassHandlerIndex the handler that serves it.
    // They differ when pass 5 falls back to slot 0, and SetLightingMode detects the fallback by
    // that difference.
    CurrentPass = Pass;
    // The shadow handlers set up the target of each map afresh.
    if (Slot == PassHandlerIndex && Slot != 6 && Slot != 7)
        return;
    // The index changes between End and Begin so that CurrentHandler() names the old handler
    // during its End and the new one during its Begin. Slot 11, which may be empty, simply has
    // nothing to call.
    if (FD3DPassHandler* Old = CurrentHandler())
        Old->End(*this);
    PassHandlerIndex = Slot;
    if (FD3DPassHandler* New = CurrentHandler())
        New->Begin(*this);
}

void FD3DRenderContext::SetTransform(int32_t Kind, const FMatrix& Matrix)
{
    // No call batch here: a world or view change only stores matrices (the
    // draw uploads them under its own batch), and a projection change makes
    // a single device call, which locks by itself. A batch per transform
    // would cost a lock on every draw for nothing.
    if (FD3DPassHandler* Handler = CurrentHandler())
        Handler->SetTransform(*this, Kind, Matrix);
}

void FD3DRenderContext::SetMaterial(UMaterial* Material)
{
    if (FD3DPassHandler* Handler = CurrentHandler())
        Handler->SetMaterial(*this, Material);
    else
        PassCount = 0;
}

void FD3DRenderContext::SetLight(int32_t Index, FLightInfo* Light)
{
    if (FD3DPassHandler* Handler = CurrentHandler())
        Handler->SetLight(*this, Index, Light);
}

void FD3DRenderContext::SetAmbientColor(FColor Color)
{
    if (FD3DPassHandler* Handler = CurrentHandler())
        Handler->SetAmbientColor(*this, (uint32_t(Color.A) << 24) | (uint32_t(Color.R) << 16) |
                                            (uint32_t(Color.G) << 8) | Color.B);
}

void FD3DRenderContext::SetLightingMode(int32_t Lighting, int32_t UseDefault, UObject*, int32_t Value)
{
    // The forward stand-in of the three-target pass shows what that pass
    // would store, the unlit albedo: a draw without lighting takes the
    // default (white) ambient light.
    if (CurrentPass == 5 && PassHandlerIndex != 5 && !Lighting)
        UseDefault = 1;
    if (FD3DPassHandler* Handler = CurrentHandler())
        Handler->ResetLights(*this, Lighting, UseDefault, 0, Value);
}

// ---------------------------------------------------------------------------
// Binding.

FD3DResourceRecord* FD3DRenderContext::FindResourceRecord(uint64_t CacheId) const
{
    return Device->Resources.Find(CacheId);
}

FD3DVertexDeclarationRecord* FD3DRenderContext::FindVertexDeclaration(const FD3DStreamLayout& Layout)
{
    // A linear search by layout. A new record is made only when no listed one matches.
    for (FD3DVertexDeclarationRecord* Record = Device->Resources.Declarations; Record; Record = Record->Next)
        if (Record->Layout.Matches(Layout))
            return Record;
    return new FD3DVertexDeclarationRecord(Device, Layout);
}

FD3DTexture* FD3DRenderContext::LookupTextureRecord(FTextureResource* Texture)
{
    if (!Texture)
        return nullptr;
    FD3DResourceRecord* Found = FindResourceRecord(Texture->GetCacheId());
    FD3DTexture* Record = Found ? Found->AsTexture() : nullptr;
    if (!Record)
    {
        if (Found)
            return nullptr; // the id names a record of another kind: nothing to bind
        Record = new FD3DTexture(Device, Texture->GetCacheId());
    }
    // Uploads only when the texture has changed since its record was filled. The result of the
    // upload is not examined here, unlike in BindRenderTargetTexture, so a returned record does
    // not prove that it succeeded.
    if (Texture->GetRevision() != Record->Revision)
        Record->Cache(Texture);
    Record->LastUsedFrame = Device->FrameCounter;
    return Record;
}

bool FD3DRenderContext::BindRenderTargetTexture(FTextureResource* Texture)
{
    if (!Texture)
        return false;
    FD3DResourceRecord* Found = FindResourceRecord(Texture->GetCacheId());
    FD3DTexture* Record = Found ? Found->AsTexture() : nullptr;
    if (!Record)
    {
        if (Found)
            return false;
        Record = new FD3DTexture(Device, Texture->GetCacheId());
    }
    // Cache runs only if the revisions differ, and a nonzero result means failure, which leaves
    // the current target untouched.
    if (Texture->GetRevision() != Record->Revision && Record->Cache(Texture) != 0)
        return false;
    FD3DRenderStateRecord& R = Current();
    // Returns false also when this target is already bound. The result says whether the target
    // changed, not whether it is usable.
    if (!Record->RenderTargetSurface ||
        (Record->RenderTargetSurface == R.RenderTarget && Record->DepthStencilSurface == R.DepthStencil))
        return false;
    if (IDirect3DDevice9* D = Device->Direct3DDevice)
    {
        D->SetRenderTarget(0, Record->RenderTargetSurface);
        D->SetDepthStencilSurface(Record->DepthStencilSurface);
    }
    R.RenderTarget = Record->RenderTargetSurface;
    R.DepthStencil = Record->DepthStencilSurface;
    // Has to follow the target change, which resets the device's viewport, and brings the record
    // in line with the new target's size.
    SetViewport(0, 0, Record->Width, Record->Height);
    return true;
}

void FD3DRenderContext::ClearStreamsFrom(int32_t First, int32_t End)
{
    FD3DRenderStateRecord& R = Current();
    // Clears the half-open range from First up to but not including End, in the record and in
    // Pending together, so that the two keep agreeing.
    for (int32_t S = std::max(First, 0); S < End && S < 16; ++S)
    {
        R.Streams[S] = nullptr;
        R.StreamStrides[S] = 0;
        Device->StateCache.Pending.Streams[S] = {};
    }
}

void FD3DRenderContext::StoreDeclaration(const FD3DStreamLayout& Layout)
{
    FD3DVertexDeclarationRecord* Declaration = FindVertexDeclaration(Layout);
    Current().Declaration = Declaration;
    Device->StateCache.Pending.Declaration = Declaration ? Declaration->Declaration : nullptr;
}

int32_t FD3DRenderContext::BindVertexStreams(FVertexStream** Streams, int32_t Count)
{
    // D3D9 has at most 16 vertex streams, and the arrays indexed below are walked with the same
    // limit.
    Count = std::clamp(Count, 0, 16);
    FD3DRenderStateRecord& R = Current();
    for (int32_t S = Count; S < R.StreamCount && S < 16; ++S)
        if (R.Streams[S])
            ClearStreamsFrom(S, S + 1);
    FD3DStreamLayout Layout;
    Layout.StreamCount = Count;
    // A null stream keeps its place with zero components, so the streams after it keep their
    // numbers in the declaration.
    for (int32_t S = 0; S < Count; ++S)
        Layout.Streams[S].Count =
            Streams[S] ? std::clamp(Streams[S]->GetComponents(Layout.Streams[S].Components), 0, MaxVertexComponents)
                       : 0;
    StoreDeclaration(Layout);
    int32_t Uploaded = 0;
    for (int32_t S = 0; S < Count; ++S)
    {
        FVertexStream* Source = Streams[S];
        if (!Source)
            continue;
        FD3DResourceRecord* Found = FindResourceRecord(Source->GetCacheId());
        FD3DVertexStream* Record = Found ? Found->AsVertexStream() : nullptr;
        if (!Record && !Found)
            Record = new FD3DVertexStream(Device, Source->GetCacheId());
        if (!Record)
            continue; // the id names a record of another kind: nothing is bound
        if (Source->GetRevision() != Record->Revision)
        {
            // The return value is the number of bytes uploaded by this call, and 0 when every
            // stream was already up to date.
            Uploaded += Source->GetByteSize();
            Record->Cache(Source);
        }
        Record->LastUsedFrame = Device->FrameCounter;
        const int32_t Stride = Source->GetStride();
        Device->StateCache.Pending.Streams[S] = {Record->Buffer, Stride};
        R.Streams[S] = Record;
        R.StreamStrides[S] = Stride;
    }
    R.StreamCount = Count;
    return Uploaded;
}

int32_t FD3DRenderContext::BindTransientVertices(FVertexStream* Stream)
{
    if (!Stream)
        return 0;
    FD3DResourceCache& Cache = Device->Resources;
    if (!Cache.DynamicVertices)
    {
        auto* Made = new FD3DDynamicVertexStream(Device, 0x20000);
        if (!Made->Buffer)
        {
            // A stream without a buffer is never stored in the cache, so the next call tries to
            // create it again.
            delete Made;
            return 0;
        }
        Cache.DynamicVertices = Made;
    }
    // The data goes into one shared buffer, and the result is the place of its first vertex there.
    // Since 0 is also returned on failure, callers cannot tell the two apart by the value.
    const int32_t First = Cache.DynamicVertices->AddVertices(Stream);
    if (First < 0)
        return 0; // nothing could be placed: nothing is bound
    FD3DRenderStateRecord& R = Current();
    const int32_t Stride = Stream->GetStride();
    Device->StateCache.Pending.Streams[0] = {Cache.DynamicVertices->Buffer, Stride};
    R.Streams[0] = Cache.DynamicVertices;
    R.StreamStrides[0] = Stride;
    // Must come before StreamCount is overwritten, because the old count is the end of the range:
    // after a bind of three streams, 1 and 2 are cleared.
    ClearStreamsFrom(1, R.StreamCount);
    R.StreamCount = 1;
    FD3DStreamLayout Layout;
    Layout.StreamCount = 1;
    Layout.Streams[0].Count = std::clamp(Stream->GetComponents(Layout.Streams[0].Components), 0, MaxVertexComponents);
    StoreDeclaration(Layout);
    return First;
}

int32_t FD3DRenderContext::BindIndexBuffer(FIndexBuffer* Buffer, int32_t BaseVertexIndex)
{
    FD3DRenderStateRecord& R = Current();
    FD3DStateBlock& Pending = Device->StateCache.Pending;
    if (!Buffer)
    {
        // A null buffer unbinds the current one, after which DrawPrimitive takes its non-indexed
        // branch.
        if (R.IndexBuffer)
        {
            R.IndexBuffer = nullptr;
            R.BaseVertexIndex = 0;
            Pending.IndexBuffer = nullptr;
            Pending.BaseVertexIndex = 0;
        }
        return 0;
    }
    FD3DResourceRecord* Found = FindResourceRecord(Buffer->GetCacheId());
    FD3DIndexBufferRecord* Record = Found ? Found->AsIndexBuffer() : nullptr;
    if (!Record)
    {
        if (Found)
            return 0;
        Record = new FD3DIndexBufferRecord(Device, Buffer->GetCacheId());
    }
    bool Uploaded = false;
    if (Buffer->GetRevision() != Record->Revision)
    {
        Record->Cache(Buffer);
        Uploaded = true;
    }
    Record->LastUsedFrame = Device->FrameCounter;
    R.IndexBuffer = Record;
    R.BaseVertexIndex = BaseVertexIndex;
    Pending.IndexBuffer = Record->Buffer;
    Pending.BaseVertexIndex = BaseVertexIndex;
    // Returns the bytes uploaded, unlike BindTransientIndices, whose result is a position in the
    // shared buffer.
    return Uploaded ? Buffer->GetByteSize() : 0;
}

int32_t FD3DRenderContext::BindTransientIndices(FIndexBuffer* Buffer, int32_t BaseVertexIndex)
{
    if (!Buffer)
        return 0;
    FD3DResourceCache& Cache = Device->Resources;
    if (!Cache.DynamicIndices)
    {
        auto* Made = new FD3DDynamicIndexBuffer(Device, 0xC0000);
        if (!Made->Buffer)
        {
            delete Made;
            return 0;
        }
        Cache.DynamicIndices = Made;
    }
    const int32_t First = Cache.DynamicIndices->AddIndices(Buffer);
    // On failure the previous index buffer remains bound, in the record as well as in Pending.
    if (First < 0)
        return 0;
    FD3DRenderStateRecord& R = Current();
    R.IndexBuffer = Cache.DynamicIndices;
    R.BaseVertexIndex = BaseVertexIndex;
    Device->StateCache.Pending.IndexBuffer = Cache.DynamicIndices->Buffer;
    Device->StateCache.Pending.BaseVertexIndex = BaseVertexIndex;
    return First;
}

void FD3DRenderContext::DrawPrimitive(int32_t Kind, int32_t FirstIndex, int32_t PrimitiveCount, int32_t MinIndex,
                                      int32_t MaxIndex)
{
    IDirect3DDevice9* D = Device->Direct3DDevice;
    FD3DPassHandler* Handler = CurrentHandler();
    if (!D || !Handler || PrimitiveCount <= 0)
        return;
    FD3DStateCache& Cache = Device->StateCache;
    // States, constants and the draw of every pass under one device lock.
    const plat::d3d9::FDeviceCallBatch Batch(D);
    for (int32_t Pass = 0; Pass < PassCount && Pass < D3DMaxPasses; ++Pass)
    {
        // Set before PreparePass, which receives only the context and can find the pass being
        // drawn through it.
        CurrentPassState = &Passes[Pass];
        CommitPassState(Passes[Pass], Current().CullMode);
        Handler->PreparePass(*this);
        // Without shaders the fixed-function pipeline draws: it needs the
        // transforms and a stage chain that reads the pass's base texture.
        if (!Cache.Pending.VertexShader && !Cache.Pending.PixelShader)
            Cache.CommitFixedFunction(FixedFunctionStateOf(*this, Passes[Pass]));
        // Must come after the pass state and the handler have filled Pending and before the draw,
        // which reads the base vertex from Committed.
        Cache.Commit();
        D3DPRIMITIVETYPE Type;
        switch (Kind)
        {
        case 0: Type = D3DPT_TRIANGLELIST; break;
        case 1: Type = D3DPT_TRIANGLESTRIP; break;
        case 2: Type = D3DPT_TRIANGLEFAN; break;
        case 3: Type = D3DPT_POINTLIST; break;
        case 4: Type = D3DPT_LINELIST; break;
        // An unknown kind moves on to the next pass without drawing, although the state of this
        // pass has already been committed.
        default: continue;
        }
        // A failed draw is the device's to report; the other passes still draw.
        if (Current().IndexBuffer)
            D->DrawIndexedPrimitive(Type, Cache.Committed.BaseVertexIndex, UINT(std::max(MinIndex, 0)),
                                    UINT(std::max(MaxIndex - MinIndex + 1, 0)), UINT(std::max(FirstIndex, 0)),
                                    UINT(std::max(PrimitiveCount, 0)));
        else
            D->DrawPrimitive(Type, UINT(std::max(FirstIndex, 0)), UINT(std::max(PrimitiveCount, 0)));
    }
}
