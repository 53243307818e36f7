#pragma once
// The device's render interface: the one object the scene renderer, the
// canvas and the device's own frame passes draw through. It keeps a stack of
// 128 state records (render target, viewport, transforms, stencil, streams,
// cull mode, fog), binds engine resources through the device's resource
// cache into the commit cache's pending block, and sets the fixed state.
// The engine's slot names map to this context's operations as README.md
// lists; pass handlers, draws, hit detection and the frame effects are
// filled in by their own work (the bodies marked "not built yet" below do
// nothing until then).

#include "platform/d3d9/D3D9.h"
#include "render_base/device/RenderInterface.h"
#include "render_d3d9/context/D3DPassHandler.h"
#include "render_d3d9/frame/D3DLightVolumes.h"
#include "render_d3d9/frame/D3DPostProcess.h"
#include "render_d3d9/frame/D3DScreenPassHandlers.h"
#include "render_d3d9/frame/D3DVisionPassHandlers.h"
#include "render_d3d9/frame/D3DVisionScreens.h"
#include "render_d3d9/shaders/GeneratedVertexShaders.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class UD3DRenderDevice;
class AActor;
class ALevelInfo;
class UViewport;
struct FD3DVertexStream;
struct FD3DIndexBufferRecord;
struct FD3DVertexDeclarationRecord;
struct FD3DResourceRecord;
struct FD3DStreamLayout;
struct FD3DTexture;

// The shadow maps of the light being drawn: their indices in the device's
// sets A and B (-1: none) and the sizes of the map, its viewport and the
// part of a set-B map copied into a set-A map.
struct FD3DShadowFrame
{
    int32_t SetA = -1;
    int32_t SetB = -1;
    int32_t MapSize = 0;
    int32_t ViewportSize = 0;
    int32_t CopySize = 0;
};

struct FD3DRenderStateRecord
{
    plat::d3d9::IDirect3DSurface9* RenderTarget = nullptr;
    plat::d3d9::IDirect3DSurface9* DepthStencil = nullptr;
    int32_t ViewportX = 0, ViewportY = 0, ViewportWidth = 0, ViewportHeight = 0;
    float DepthBias = 0.0f;
    int32_t StencilFunction = 8;
    int32_t StencilFail = 1, StencilDepthFail = 1, StencilPass = 1;
    int32_t StencilReference = 0;
    int32_t StencilMask = -1, StencilWriteMask = -1;
    FMatrix World = IdentityMatrix;
    FMatrix View = IdentityMatrix;
    FMatrix Projection = IdentityMatrix;
    FMatrix ViewProjection = IdentityMatrix;
    FMatrix WorldViewProjectionT = IdentityMatrix;
    FMatrix WorldViewT = IdentityMatrix; // transpose(World x View), made with the one above
    int32_t TransformDirty = 0;
    FD3DVertexDeclarationRecord* Declaration = nullptr;
    FD3DResourceRecord* Streams[16] = {};
    int32_t StreamStrides[16] = {};
    int32_t StreamCount = 0;
    FD3DIndexBufferRecord* IndexBuffer = nullptr;
    int32_t BaseVertexIndex = 0;
    int32_t CullMode = 1; // D3DCULL value
    int32_t LightingEnabled = 0, LightingUseDefault = 1, LightingOverride = 0;
    FD3DTexture* OverrideTexture = nullptr;
    int32_t FogOn = 0;
    float FogScale = 0.0f, FogBias = 0.0f;
    float FogColor[4] = {};
    int32_t SavedFogOn = 0;
    float SavedFogColor[4] = {};
};

inline constexpr int32_t D3DStateRecords = 128;

class FD3DRenderContext final : public FRenderInterface
{
public:
    explicit FD3DRenderContext(UD3DRenderDevice* InDevice);
    ~FD3DRenderContext() override;

    // --- Frame bracket -------------------------------------------------------
    void BeginScene(UViewport* Viewport, void* HitData, int32_t* HitSize);
    void EndScene();

    // --- State stack and fixed state (engine slot names; README.md) ----------
    void PushState() override; // SaveState
    void PopState() override;  // RestoreState
    void SetRenderTarget(FTextureResource* Target) override { BindRenderTargetTexture(Target); }
    void SetViewport(int32_t X, int32_t Y, int32_t Width, int32_t Height) override; // ApplyViewport
    void Clear(int32_t ClearColor, FColor Color, int32_t ClearDepth, float Depth, int32_t ClearStencil,
               uint32_t Stencil) override;
    void SetCullMode(int32_t Mode) override; // SetFaceCulling
    void SetDeterminantSign(int32_t Sign);
    void SetColorWriteEnable(int32_t Alpha, int32_t Red, int32_t Green, int32_t Blue) override;
    void SetDistanceFog(int32_t Enable, float Start, float End, float Red, float Green, float Blue,
                        float Alpha) override; // SetFogRange
    void SuspendFog(int32_t KeepBlack) override;
    void RestoreFog() override; // ResumeFog
    void SetStencilOp(int32_t Function, int32_t Reference, uint32_t Mask, int32_t Fail, int32_t DepthFail, int32_t Pass,
                      uint32_t WriteMask) override; // SetStencilState
    void SetDepthBias(int32_t Bias) override;
    void SetPointSize(float Size);
    void SetUseMaterials(int32_t On) { UseMaterials = On; }
    int32_t GetUseMaterials() const { return UseMaterials; }
    void SetRenderPass(int32_t Pass) override; // SelectPassHandler
    // ClearTargets: the whole target, the colour as 32-bit ARGB.
    void ClearTargets(bool ClearColor, uint32_t Argb, bool ClearDepth, float DepthValue, bool ClearStencil,
                      int32_t Stencil);

    // --- Hit detection (BeginHitTest / EndHitTest) ----------------------------
    void PushHit(void* Record, int32_t Size) override;
    void PopHit(int32_t Size, int32_t Force) override;
    // The back-buffer pixels tested (x, y, width, height); at most 8 by 8 are used.
    void SetHitRectangle(int32_t X, int32_t Y, int32_t Width, int32_t Height)
    {
        HitRect[0] = X;
        HitRect[1] = Y;
        HitRect[2] = Width;
        HitRect[3] = Height;
    }
    int32_t GetHitResultLength() const { return HitResultLength; }
    const std::vector<uint8_t>& GetHitStack() const { return HitStack; }

    // --- Resource binding ----------------------------------------------------
    FD3DResourceRecord* FindResourceRecord(uint64_t CacheId) const;
    FD3DVertexDeclarationRecord* FindVertexDeclaration(const FD3DStreamLayout& Layout);
    FD3DTexture* LookupTextureRecord(FTextureResource* Texture);
    bool BindRenderTargetTexture(FTextureResource* Texture);
    int32_t BindVertexStreams(FVertexStream** Streams, int32_t Count);
    int32_t BindTransientVertices(FVertexStream* Stream);
    int32_t BindIndexBuffer(FIndexBuffer* Buffer, int32_t BaseVertexIndex);
    int32_t BindTransientIndices(FIndexBuffer* Buffer, int32_t BaseVertexIndex);
    void SetVertexStreams(FVertexStream** Streams, int32_t Count) override { BindVertexStreams(Streams, Count); }
    int32_t SetDynamicStream(FVertexStream* Stream) override { return BindTransientVertices(Stream); }
    void SetIndexBuffer(FIndexBuffer* Buffer, int32_t Base) override { BindIndexBuffer(Buffer, Base); }
    int32_t SetDynamicIndexStream(FIndexBuffer* Buffer, int32_t Base) override
    {
        return BindTransientIndices(Buffer, Base);
    }
    // Once per pass of the current material: the pass applied, prepared by
    // the current handler, committed, drawn.
    void DrawPrimitive(int32_t Kind, int32_t FirstIndex, int32_t PrimitiveCount, int32_t MinIndex,
                       int32_t MaxIndex) override; // DrawPrimitives

    // --- The render interface's target slots, each the pass target switch
    // of its place in the table. The frame's own composite of the G-buffer
    // and the scene colour target comes with the frame passes; until a
    // device has it (UseDeferredTargets), the G-buffer and half-size slots
    // leave the frame's colour surface bound, so opaque geometry still
    // reaches the screen. -----------------------------------------------------
    void ClearThirdSceneTarget() override
    {
        if (UseDeferredTargets)
            ClearDepthTarget();
    }
    void SetShadowTarget(int32_t SecondSet) override { BindShadowMapTarget(SecondSet != 0); }
    void StoreStaticShadow() override { FinishShadowMapTarget(); }
    void BindAuxiliaryTarget(int32_t ClearOnce) override
    {
        if (ClearOnce)
            SceneColorClearRequest = 1;
        BindSceneColorTarget2();
    }
    void BindMainTarget() override { BindSceneColorTarget(); }
    void BeginEffectPass() override { BeginGBufferSideTarget(); }
    void EndEffectPass() override { EndGBufferSideTarget(); }
    void SetupEffectMask() override { BeginStencilAlphaPass(); }
    void BindVisionTarget() override { BindGBufferAliasTarget(); }
    void BindAlternateTarget() override { BindFrameColorTarget(); }
    void BindTwoTargetSet() override
    {
        if (UseDeferredTargets)
            BindGBufferAliasAndDepth();
    }
    void UnbindExtraTargets() override;
    void BindSceneSampler(int32_t Exposure) override { BindExposureSampler(Exposure); }
    void BindSceneTargets() override
    {
        if (UseDeferredTargets)
            BindGBufferTargets();
    }
    void BindFirstTwoSceneTargets() override
    {
        if (UseDeferredTargets)
            BindGBufferTargetsNoDepth();
    }
    void BindSecondSceneTarget() override
    {
        if (UseDeferredTargets)
            BindGBufferAlbedoTarget();
    }
    void BindMainColorTarget() override
    {
        if (UseDeferredTargets)
            BindSceneColorOnly();
    }
    // The half-size passes, on a device that has the half-size targets.
    void BeginScreenEffects() override;
    void EndScreenEffects() override;
    bool UseDeferredTargets = false;
    // The units the scene target holds. The light passes write a surface's
    // own colour under the level's ambient and the lights' colours as they
    // are given (white ambient shows a wall in its material colour), forward
    // passes the same: the picture as it is meant to look. The tone map's
    // curve expects radiance scaled by the adapted exposure instead and maps
    // such a scene to white, or, once the adaptation divides it by an
    // exposure it was never drawn with, to black. So the views that bring the
    // scene to the frame copy it across as drawn while this holds; the rest
    // of the chain (measure, adaptation, the first-chain end, overlays) runs
    // every frame all the same. Off for a scene drawn in exposure-scaled
    // radiance.
    bool SceneInDisplayUnits = true;

    // --- The parameter calls of the pass handlers. ----------------------------
    void SetDrawColor(FColor) override {}
    // The coordinate call (kind, switch, value) of the vision passes.
    void SetPassOption(int32_t Kind, int32_t Switch, int32_t Value) override
    {
        D3DSetPassCoordinate(*this, Kind, Switch, float(Value));
    }
    // The fraction call of the heat transparency handler (3).
    void SetFade(float Fraction) override { D3DSetHeatFraction(*this, Fraction); }
    // The deferred path shades its lights from the light list of the frame.
    void SetDynamicLights(FLightInfo**, int32_t) override {}
    // The stealth call of handler 9: the alpha byte and the distance between
    // the stealthy actor's centre and the eye.
    void SetSpecialTranslucency(float Alpha, const FSphere& Bounds, const FVector& Eye) override
    {
        D3DSetStealth(*this, Alpha, FVector(Bounds.X, Bounds.Y, Bounds.Z), Eye);
    }
    // The camera-position call of the light beam handler (8).
    void SetViewerLocation(const FVector& Location) override { D3DSetBeamCamera(*this, Location); }
    // The two EMF parameter calls (enabled, fraction, channel) of handlers
    // 12 and 13.
    void SetPassOptionB(uint8_t Enabled, float Fraction, uint8_t Channel) override
    {
        D3DSetEMFParameters(*this, 12, Enabled != 0, Fraction, Channel);
    }
    void SetPassOptionC(int32_t Enabled, float Fraction, uint8_t Channel) override
    {
        D3DSetEMFParameters(*this, 13, Enabled != 0, Fraction, Channel);
    }
    int32_t IsDeferredReady() override { return 0; }
    void BindFinalTarget(int32_t Width, int32_t Height) override { PostProcess.FinishFrame(Width, Height); }
    void ComposeVisionA(int32_t Width, int32_t Height) override
    {
        PostProcess.SceneAsDrawn = SceneInDisplayUnits;
        PostProcess.PostProcessNightVision(Width, Height);
    }
    void ComposeVisionB(int32_t Width, int32_t Height) override
    {
        PostProcess.SceneAsDrawn = SceneInDisplayUnits;
        PostProcess.PostProcessAlternate(Width, Height);
    }
    void ComposeVisionC(int32_t Width, int32_t Height, UObject* Palette) override
    {
        Vision.RenderHeatVision(Width, Height, Palette);
    }
    void ComposeVisionD(int32_t Width, int32_t Height, UObject* Palette) override
    {
        Vision.RenderEMFVision(Width, Height, Palette);
    }
    void ComposeNormal(FSceneNodeBase* View) override
    {
        PostProcess.SceneAsDrawn = SceneInDisplayUnits;
        PostProcess.PostProcessNormal(View);
    }
    void SetCaptureFlag(int32_t On) override { PostProcess.SetNightAmbientActive(On != 0); }
    // RenderLights of the scene's light records (FD3DLightVolumes).
    void DrawDeferredLights(FLightInfo** Lights, int32_t Count, const uint64_t Visible[2]) override;
    void SetLight(int32_t Index, FLightInfo* Light) override;
    void SetAmbientColor(FColor Color) override;
    // ResetLights of the current handler.
    void SetLightingMode(int32_t Lighting, int32_t UseDefault, UObject* Texture, int32_t Value) override;
    void SetTransform(int32_t Kind, const FMatrix& Matrix) override;
    void SetMaterial(UMaterial* Material) override;
    void DrawWithMaterialPasses(UMaterial*) override {}

    // --- Passes ---------------------------------------------------------------
    // Applies a pass to the commit cache's pending block (cull mode D3DCULL).
    void CommitPassState(const FD3DPassState& Pass, int32_t CullMode);
    FD3DPassHandler* GetPassHandler(int32_t Index) const
    {
        return Index >= 0 && Index < D3DPassHandlerSlots ? Handlers[Index].get() : nullptr;
    }
    FD3DPassHandler* CurrentHandler() const { return GetPassHandler(PassHandlerIndex); }
    // Puts a handler object into a slot (the previous one is deleted).
    void ReplacePassHandler(int32_t Index, std::unique_ptr<FD3DPassHandler> Handler)
    {
        if (Index >= 0 && Index < D3DPassHandlerSlots)
            Handlers[Index] = std::move(Handler);
    }
    // A material's texture for the level time into a stage (none when it
    // cannot be uploaded).
    void BindMaterialTexture(FD3DPassStage& Stage, UMaterial* Material);
    // The generated vertex shader of the declaration and pass, or none.
    plat::d3d9::IDirect3DVertexShader9* FindVertexShader(FD3DVertexDeclarationRecord* Declaration,
                                                         const FD3DPassState& Pass);
    UD3DRenderDevice* GetDevice() const { return Device; }
    // The vertex shader cache the passes ask. Until the generated vertex
    // shaders are installed here it is empty, and passes without a shader
    // of their own draw through the fixed-function pipeline.
    std::function<plat::d3d9::IDirect3DVertexShader9*(FD3DVertexDeclarationRecord*, const FD3DPassState&)>
        VertexShaderSource;
    // Installs (or, with false, removes and releases) the generated vertex
    // shaders as the passes' vertex shader source. A device whose backend
    // runs shaders uses them; the fixed-function pipeline draws otherwise.
    void UseGeneratedVertexShaders(bool On);
    FD3DVertexShaderCache* GetVertexShaderCache() const { return VertexShaders.get(); }
    // Empties the generated vertex shader cache and makes every material
    // instance forget the shader it kept (the device releases its shaders).
    void ResetVertexShaders();

    // --- Pass target switches -------------------------------------------------
    void ClearDepthTarget();
    void FillDepthTarget(float Value);
    void BeginHalfSizePass();
    void CompositeHalfSizePass();
    void BindSceneColorTarget2();
    void BindSceneColorTarget();
    void BeginGBufferSideTarget();
    void EndGBufferSideTarget();
    void BindGBufferAliasTarget();
    void BindFrameColorTarget();
    void BeginFlash();
    void ReleaseFlash();
    void CancelFlash();
    void BindGBufferAliasAndDepth();
    void BindGBufferTargets();
    void BindGBufferTargetsNoDepth();
    void BindGBufferAlbedoTarget();
    void BindSceneColorOnly();
    // Sampler 12 = the exposure texture, point filtered.
    void BindExposureSampler(int32_t Exposure);
    // The G-buffer on samplers 15, 14, 13 with the unprojection constants
    // c8, c9 and c12-c15 from what the G-buffer pass saved.
    void BindGBufferForReading();
    void UnbindGBuffer();
    // Stencil-tested alpha writes of the edge pass; the stencil reference, 255.
    int32_t BeginStencilAlphaPass();
    // Mip, magnification and minification filters as the mode set made them.
    void RestoreSamplerFilters(int32_t Sampler);
    // The current light's shadow map as the target (second set: the map of
    // set B, cleared; first set: the map of set A, cleared or, when a set-B
    // map exists, filled with a copy of it); depth or colour as the device
    // keeps shadows.
    void BindShadowMapTarget(bool SecondSet);
    // Ends a shadow map: the pass surface with hardware shadow maps, else
    // the first set again.
    void FinishShadowMapTarget();
    FD3DShadowFrame ShadowFrame;
    int32_t ShadowTargetBound = 0;

    FD3DPassState Passes[D3DMaxPasses];
    int32_t PassCount = 0;
    FD3DPassState* CurrentPassState = &Passes[0];
    FD3DPassState DefaultPass;
    // The templates the lit handlers (0, 14, 17, 18) and the three-target
    // handler (5) start their passes from.
    FD3DPassState LitPass;
    FD3DPassState ThreeTargetPass;
    // The level's default material: drawn in place of none. BeginScene takes
    // it and the level time from the viewport's level.
    UMaterial* DefaultMaterial = nullptr;
    void TakeLevelState(UViewport* Viewport);
    void TakePostProcessInputs(UViewport* Viewport, ALevelInfo* Info);
    void TakeLightFrameInputs(AActor* Player, ALevelInfo* Info);
    // The texture the scene view's level supplies to the exposure sampler
    // when no exposure was computed (set by the frame passes that have one).
    UMaterial* LevelExposureTexture = nullptr;
    // Set by the scene renderer while it draws hardware shadow maps.
    int32_t HardwareShadowPass = 0;
    float LevelTime = 0.0f;
    // Saved by the G-buffer pass when it begins: four projection values
    // (a, b, c, d) and the matrix the light passes unproject with.
    float GBufferProjection[4] = {1.0f, 1.0f, 0.0f, 1.0f};
    FMatrix GBufferMatrix = IdentityMatrix;
    int32_t SceneColorClearRequest = 0;
    int32_t FlashHold = 0;
    float FlashLevel = 0.0f;
    int32_t RemanenceClearPending = 0;
    int32_t RecordedViewportOrigin[2] = {};

    FD3DRenderStateRecord& Current() { return Records[Depth]; }
    int32_t GetDepth() const { return Depth; }
    int32_t GetPassHandlerIndex() const { return PassHandlerIndex; }

    int32_t NightVisionRequest = 0;
    float NightAmbient = 0.0f; // the ambient floor of night vision
    int32_t AlternateViewRequest = 0;
    // The deferred light passes over the G-buffer, and the frame inputs the
    // scene's light list is drawn with.
    FD3DLightVolumes LightVolumes{*this};
    FD3DLightFrame LightFrame;
    std::vector<FD3DLightRecord> LightRecords;
    std::vector<FD3DLightListNode> LightNodes;
    float AmbientBoost = 0.0f;
    // The post-process chain that ends a lit view's frame.
    FD3DPostProcess PostProcess{*this};
    FD3DVisionScreens Vision{*this};
    UViewport* SceneViewport = nullptr;
    void* HitResult = nullptr;
    int32_t* HitResultSize = nullptr;

private:
    void SendFogColor(const float Color[4]);
    void SendFogRange(bool On, float Scale, float Bias);
    void SetPendingStencil(const FD3DRenderStateRecord& Record);
    void ClearStreamsFrom(int32_t First, int32_t End);
    // RT0 = Target over Depth, both recorded, viewport of Target.
    void BindTargetPair(plat::d3d9::IDirect3DSurface9* Target, plat::d3d9::IDirect3DSurface9* Depth);
    void UnbindTargetsFrom(int32_t First);
    void ViewportOf(plat::d3d9::IDirect3DSurface9* Surface);
    void StoreDeclaration(const FD3DStreamLayout& Layout);
    bool LockHitRectangle(plat::d3d9::IDirect3DSurface9*& Surface, plat::d3d9::D3DLOCKED_RECT& Locked,
                          int32_t& Width, int32_t& Height, int32_t& Bytes);

    static constexpr int32_t HitSaveSide = 8;
    std::vector<uint8_t> HitStack;
    uint32_t HitSave[HitSaveSide][HitSaveSide] = {};
    int32_t HitRect[4] = {};
    int32_t HitResultLength = 0;

    UD3DRenderDevice* Device;
    FD3DRenderStateRecord Records[D3DStateRecords];
    int32_t Depth = 0;
    int32_t PassHandlerIndex = 0;
    int32_t UseMaterials = 1;
    std::unique_ptr<FD3DPassHandler> Handlers[D3DPassHandlerSlots];
    std::unique_ptr<FD3DVertexShaderCache> VertexShaders;
};

// x clamped to [0, 0.75] in quarter steps: 0, 1, 2 or 3.
float QuantizeQuarter(float X);
// floor(log2(x) + 0.5).
float RoundLog2(float X);

// A process-wide colour scale of the frame effects.
extern float GHDRScale;
// The edge pass's offsets in pixels (sent with the stencil alpha pass).
extern float GEdgeOffsetX;
extern float GEdgeOffsetY;
// Set by the edge anti-aliasing pass while it draws: stencil changes are ignored.
extern int32_t GEdgeAntiAliasingActive;
