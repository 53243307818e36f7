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

#include <cstdint>

class UD3DRenderDevice;
class UViewport;
struct FD3DVertexStream;
struct FD3DIndexBufferRecord;
struct FD3DVertexDeclarationRecord;
struct FD3DResourceRecord;
struct FD3DStreamLayout;
struct FD3DTexture;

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
    // Commits the pending state and draws from the bound streams.
    void DrawPrimitive(int32_t Kind, int32_t FirstIndex, int32_t PrimitiveCount, int32_t MinIndex,
                       int32_t MaxIndex) override; // DrawPrimitives

    // --- Not built yet: pass handlers, hit detection, pass targets, frame
    // effects, lights and materials. They do nothing. --------------------------
    void ClearThirdSceneTarget() override {}
    void PushHit(void*, int32_t) override {}
    void PopHit(int32_t, int32_t) override {}
    void SetDrawColor(FColor) override {}
    void SetPassOption(int32_t, int32_t, int32_t) override {}
    void SetFade(float) override {}
    void SetDynamicLights(FLightInfo**, int32_t) override {}
    void SetSpecialTranslucency(float, const FSphere&, const FVector&) override {}
    void SetViewerLocation(const FVector&) override {}
    void SetPassOptionB(uint8_t, float, uint8_t) override {}
    void SetPassOptionC(int32_t, float, uint8_t) override {}
    int32_t IsDeferredReady() override { return 0; }
    void SetShadowTarget(int32_t) override {}
    void StoreStaticShadow() override {}
    void BindAuxiliaryTarget(int32_t) override {}
    void BindMainTarget() override;
    void BeginEffectPass() override {}
    void EndEffectPass() override {}
    void SetupEffectMask() override {}
    void BindVisionTarget() override;    // the vision modes draw into the second final target
    void BindAlternateTarget() override; // straight into the frame's colour surface
    void BindTwoTargetSet() override {}
    void UnbindExtraTargets() override {}
    void BindSceneSampler(int32_t) override {}
    void BindSceneTargets() override {}
    void BindFirstTwoSceneTargets() override {}
    void BindSecondSceneTarget() override {}
    void BindMainColorTarget() override {}
    void BindFinalTarget(int32_t, int32_t) override {}
    void ComposeVisionA(int32_t, int32_t) override {}
    void ComposeVisionB(int32_t, int32_t) override {}
    void ComposeVisionC(int32_t, int32_t, UObject*) override {}
    void ComposeVisionD(int32_t, int32_t, UObject*) override {}
    void ComposeNormal(FSceneNodeBase*) override {}
    void SetCaptureFlag(int32_t) override {}
    void BeginScreenEffects() override {}
    void EndScreenEffects() override {}
    void DrawDeferredLights(FLightInfo**, int32_t, const uint64_t[2]) override {}
    void SetLight(int32_t, FLightInfo*) override {}
    void SetAmbientColor(FColor) override {}
    void SetLightingMode(int32_t, int32_t, UObject*, int32_t) override {}
    void SetTransform(int32_t Kind, const FMatrix& Matrix) override;
    void SetMaterial(UMaterial*) override {}
    void DrawWithMaterialPasses(UMaterial*) override {}

    FD3DRenderStateRecord& Current() { return Records[Depth]; }
    int32_t GetDepth() const { return Depth; }
    int32_t GetPassHandlerIndex() const { return PassHandlerIndex; }

    int32_t NightVisionRequest = 0;
    int32_t AlternateViewRequest = 0;
    float AmbientBoost = 0.0f;
    UViewport* SceneViewport = nullptr;
    void* HitResult = nullptr;
    int32_t* HitResultSize = nullptr;

private:
    void SendFogColor(const float Color[4]);
    void SendFogRange(bool On, float Scale, float Bias);
    void SetPendingStencil(const FD3DRenderStateRecord& Record);
    void ClearStreamsFrom(int32_t First, int32_t End);
    void BindFrameTarget(plat::d3d9::IDirect3DSurface9* Target);
    void StoreDeclaration(const FD3DStreamLayout& Layout);

    UD3DRenderDevice* Device;
    FD3DRenderStateRecord Records[D3DStateRecords];
    int32_t Depth = 0;
    int32_t PassHandlerIndex = 0;
    int32_t UseMaterials = 1;
};

// A process-wide colour scale of the frame effects.
extern float GHDRScale;
// Set by the edge anti-aliasing pass while it draws: stencil changes are ignored.
extern int32_t GEdgeAntiAliasingActive;
