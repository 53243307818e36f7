#pragma once
// The render interface of the device that draws nothing (the dedicated
// server's, the tools'): every operation answers at once. The few that
// answer a value give a fixed one, the pass selection keeps its index, and
// a transient vertex stream still writes its data, into a scratch block the
// owning device keeps, so that streams which build their vertices while
// writing behave as on a drawing device.

#include "render_base/device/RenderInterface.h"

#include <cstdint>

class FLightInfo;

// The pass handler of the null interface: it takes every call and does nothing.
class FNullPassHandler
{
public:
    virtual ~FNullPassHandler() = default;
    virtual void SetLight(FRenderInterface&, int32_t, FLightInfo*) {}
    virtual void SetAmbientColor(FRenderInterface&, FColor) {}
    virtual void ResetLights(FRenderInterface&, int32_t, int32_t, UObject*, int32_t) {}
    virtual void SetTransform(FRenderInterface&, int32_t, const FMatrix&) {}
    virtual void SetMaterial(FRenderInterface&, UMaterial*) {}
};

// The block a transient stream writes into: count only grows; capacity
// follows the engine's array growth (count + 3 * count / 8 + 32).
struct FNullScratchBlock
{
    FNullScratchBlock() = default;
    ~FNullScratchBlock();
    FNullScratchBlock(const FNullScratchBlock&) = delete;
    FNullScratchBlock& operator=(const FNullScratchBlock&) = delete;

    // Frees the block, then makes it 65,536 bytes (what a probe does).
    void Reset();
    // Makes room for Bytes; false when the block cannot grow.
    bool Reserve(int64_t Bytes);
    void Free();

    uint8_t* Data = nullptr;
    int32_t Count = 0;
    int32_t Capacity = 0;
};

class FNullRenderInterface : public FRenderInterface
{
public:
    FNullRenderInterface() = default;
    explicit FNullRenderInterface(FNullScratchBlock* InScratch) : Scratch(InScratch), CurrentHandler(&Handler) {}

    void PushState() override {}
    void PopState() override {}
    void SetRenderTarget(FTextureResource*) override {} // BindRenderTargetTexture: always succeeds
    void SetViewport(int32_t, int32_t, int32_t, int32_t) override {}
    void Clear(int32_t, FColor, int32_t, float, int32_t, uint32_t) override {}
    void ClearThirdSceneTarget() override {}
    void PushHit(void*, int32_t) override {}
    void PopHit(int32_t, int32_t) override {}
    void SetCullMode(int32_t) override {}
    void SetColorWriteEnable(int32_t, int32_t, int32_t, int32_t) override {}
    void SetDistanceFog(int32_t, float, float, float, float, float, float) override {}
    void SuspendFog(int32_t) override {}
    void RestoreFog() override {}
    void SetDrawColor(FColor) override {}
    void SetPassOption(int32_t, int32_t, int32_t) override {}
    void SetFade(float) override {}
    void SetDynamicLights(FLightInfo**, int32_t) override {}
    void SetSpecialTranslucency(float, const FSphere&, const FVector&) override {}
    void SetViewerLocation(const FVector&) override {}
    void SetPassOptionB(uint8_t, float, uint8_t) override {}
    void SetPassOptionC(int32_t, float, uint8_t) override {}
    void SetStencilOp(int32_t, int32_t, uint32_t, int32_t, int32_t, int32_t, uint32_t) override {}
    int32_t IsDeferredReady() override { return 0; }
    void SetDepthBias(int32_t) override {}
    void SetVertexStreams(FVertexStream**, int32_t) override {}
    // BindTransientVertices: the stream writes into the owner's scratch block; 0.
    int32_t SetDynamicStream(FVertexStream* Stream) override;
    void SetIndexBuffer(FIndexBuffer*, int32_t) override {}
    int32_t SetDynamicIndexStream(FIndexBuffer*, int32_t) override { return 0; }
    void DrawPrimitive(int32_t, int32_t, int32_t, int32_t, int32_t) override {}
    // SelectPassHandler: only the index is kept; no handler begins or ends.
    void SetRenderPass(int32_t Pass) override { CurrentPass = Pass; }
    void SetShadowTarget(int32_t) override {}
    void StoreStaticShadow() override {}
    void BindAuxiliaryTarget(int32_t) override {}
    void BindMainTarget() override {}
    void BeginEffectPass() override {}
    void EndEffectPass() override {}
    void SetupEffectMask() override {}
    void BindVisionTarget() override {}
    void BindAlternateTarget() override {}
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
    // The lights, ambient colour, transform and material go to the null
    // handler, which does nothing with them.
    void SetLight(int32_t Index, FLightInfo* Light) override;
    void SetAmbientColor(FColor Color) override;
    void SetLightingMode(int32_t Lighting, int32_t UseDefault, UObject* Texture, int32_t Value) override;
    void SetTransform(int32_t, const FMatrix&) override {}
    void SetMaterial(UMaterial* Material) override;
    void DrawWithMaterialPasses(UMaterial*) override {}

    // The operations the scene passes reach on the device's own interface.
    void SetUseMaterials(int32_t) {}
    int32_t GetUseMaterials() const { return 0; }
    // The stencil reference the alpha pass uses, as on a drawing device.
    int32_t BeginStencilAlphaPass() { return 255; }
    void SetNightAmbientActive(int32_t) { AmbientBoost = 0.0f; }
    void LockTexture(FTextureResource*, void**, int32_t*, int32_t) {}
    void UnlockTexture(FTextureResource*) {}

    FNullPassHandler* GetCurrentHandler() const { return CurrentHandler; }
    FNullScratchBlock* GetScratch() const { return Scratch; }

    int32_t NightVisionRequest = 0;
    int32_t AlternateViewRequest = 0;
    float AmbientBoost = 0.0f;

private:
    FNullScratchBlock* Scratch = nullptr;
    FNullPassHandler Handler;
    FNullPassHandler* CurrentHandler = nullptr;
};
