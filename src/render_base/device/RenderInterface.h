#pragma once
// The render interface: the render device's drawing surface for one frame,
// through which the scene renderer, the canvas, the line batches and the
// soft bodies draw. The render device makes it (URenderDevice::BeginFrame);
// its operations, in the order of its table, are the device's passes, render
// targets, states and draws. What the Direct3D 9 device does in each belongs
// to that device; this base fixes only the operations, their arguments and
// the fields the drawing code reads back.

#include "core/math/Color.h"
#include "core/math/Matrix.h"
#include "core/math/Sphere.h"
#include "core/math/Vector.h"
#include "render_base/resources/RenderResource.h"

#include <cstddef>
#include <cstdint>

class FLightInfo;
class FSceneNodeBase;
class UMaterial;
class UObject;

// The kinds of SetTransform.
enum ETransformKind : int32_t
{
    TK_LocalToWorld = 0,
    TK_WorldToCamera = 1,
    TK_Projection = 2,
};

// Cull modes of SetCullMode.
enum ECullMode : int32_t
{
    CM_Clockwise = 0,
    CM_CounterClockwise = 1, // mirrored views
    CM_None = 2,
};

// How every hit record starts (a hit proxy's first members, after its table
// of operations): the viewport writes the record's size into it as it is
// pushed, and the device the colour of the pixel the record's object covered.
// Both go through these named offsets, so no pointer of a record is ever
// overwritten by a 32-bit word.
struct FHitRecordHead
{
    const void* Type; // the proxy's table of operations
    int32_t Size;
    uint32_t Colour;
};
inline constexpr size_t HitRecordSizeOffset = offsetof(FHitRecordHead, Size);
inline constexpr size_t HitRecordColourOffset = offsetof(FHitRecordHead, Colour);
inline constexpr size_t HitRecordHeadBytes = sizeof(FHitRecordHead);

class FRenderInterface
{
public:
    virtual ~FRenderInterface() = default;

    // Passes, targets and states.
    virtual void PushState() = 0;
    virtual void PopState() = 0;
    virtual void SetRenderTarget(FTextureResource* Target) = 0;
    virtual void SetViewport(int32_t X, int32_t Y, int32_t Width, int32_t Height) = 0;
    virtual void Clear(int32_t ClearColor, FColor Color, int32_t ClearDepth, float Depth, int32_t ClearStencil,
                       uint32_t Stencil) = 0;
    virtual void ClearThirdSceneTarget() = 0;
    virtual void PushHit(void* HitData, int32_t Size) = 0;
    virtual void PopHit(int32_t Size, int32_t Flag) = 0;
    virtual void SetCullMode(int32_t Mode) = 0;
    virtual void SetColorWriteEnable(int32_t Alpha, int32_t Red, int32_t Green, int32_t Blue) = 0;
    // Colour on a 0..255 scale.
    virtual void SetDistanceFog(int32_t Enable, float Start, float End, float Red, float Green, float Blue,
                                float AlphaStart) = 0;
    // 0 saves the fog state and switches fog off; 1 keeps it with zero parameters.
    virtual void SuspendFog(int32_t Flag) = 0;
    virtual void RestoreFog() = 0;
    virtual void SetDrawColor(FColor Color) = 0;
    virtual void SetPassOption(int32_t A, int32_t B, int32_t C) = 0;
    virtual void SetFade(float Fade) = 0;
    virtual void SetDynamicLights(FLightInfo** Lights, int32_t Count) = 0;
    virtual void SetSpecialTranslucency(float Value, const FSphere& Bounds, const FVector& Eye) = 0;
    virtual void SetViewerLocation(const FVector& Location) = 0;
    virtual void SetPassOptionB(uint8_t Flag, float Value, uint8_t Byte) = 0;
    virtual void SetPassOptionC(int32_t Flag, float Value, uint8_t Byte) = 0;
    virtual void SetStencilOp(int32_t Compare, int32_t Reference, uint32_t Mask, int32_t FailOp, int32_t DepthFailOp,
                              int32_t PassOp, uint32_t WriteMask) = 0;
    virtual int32_t IsDeferredReady() = 0;
    virtual void SetDepthBias(int32_t Bias) = 0;
    // Binds up to 16 streams.
    virtual void SetVertexStreams(FVertexStream** Streams, int32_t Count) = 0;
    // Copies the stream into the shared dynamic vertex buffer; its first vertex index.
    virtual int32_t SetDynamicStream(FVertexStream* Stream) = 0;
    virtual void SetIndexBuffer(FIndexBuffer* Buffer, int32_t BaseVertexIndex) = 0;
    // Copies the indices into the shared dynamic index buffer; the first index.
    virtual int32_t SetDynamicIndexStream(FIndexBuffer* Buffer, int32_t BaseVertexIndex) = 0;
    // Indexed when an index buffer is bound; once per pass of the current material.
    virtual void DrawPrimitive(int32_t Kind, int32_t FirstIndex, int32_t PrimitiveCount, int32_t MinIndex,
                               int32_t MaxIndex) = 0;
    // 0 to 19; kept in CurrentPass.
    virtual void SetRenderPass(int32_t Pass) = 0;
    virtual void SetShadowTarget(int32_t Flag) = 0;
    virtual void StoreStaticShadow() = 0;
    virtual void BindAuxiliaryTarget(int32_t ClearOnce) = 0;
    virtual void BindMainTarget() = 0;
    virtual void BeginEffectPass() = 0;
    virtual void EndEffectPass() = 0;
    virtual void SetupEffectMask() = 0;
    virtual void BindVisionTarget() = 0;
    virtual void BindAlternateTarget() = 0;
    virtual void BindTwoTargetSet() = 0;
    virtual void UnbindExtraTargets() = 0;
    virtual void BindSceneSampler(int32_t Flag) = 0;
    virtual void BindSceneTargets() = 0;
    virtual void BindFirstTwoSceneTargets() = 0;
    virtual void BindSecondSceneTarget() = 0;
    virtual void BindMainColorTarget() = 0;
    virtual void BindFinalTarget(int32_t Width, int32_t Height) = 0;
    virtual void ComposeVisionA(int32_t Width, int32_t Height) = 0;
    virtual void ComposeVisionB(int32_t Width, int32_t Height) = 0;
    virtual void ComposeVisionC(int32_t Width, int32_t Height, UObject* Texture) = 0;
    virtual void ComposeVisionD(int32_t Width, int32_t Height, UObject* Texture) = 0;
    virtual void ComposeNormal(FSceneNodeBase* View) = 0;
    virtual void SetCaptureFlag(int32_t Flag) = 0;
    virtual void BeginScreenEffects() = 0;
    virtual void EndScreenEffects() = 0;
    // Deferred light volumes; ZoneMask is 128 bits.
    virtual void DrawDeferredLights(FLightInfo** Lights, int32_t Count, const uint64_t ZoneMask[2]) = 0;

    // Transform and material state.
    virtual void SetLight(int32_t Index, FLightInfo* Light) = 0;
    virtual void SetAmbientColor(FColor Color) = 0;
    // With Lighting 0 and SecondLighting 1 the ambient colour becomes white as well.
    virtual void SetLightingMode(int32_t Lighting, int32_t SecondLighting, UObject* Texture, int32_t Flag) = 0;
    virtual void SetTransform(int32_t Kind, const FMatrix& Matrix) = 0;
    virtual void SetMaterial(UMaterial* Material) = 0;
    // Draws the following primitive with the material's own passes (projectors).
    virtual void DrawWithMaterialPasses(UMaterial* Material) = 0;

    // Drawing into a texture. The mode value is kept in RenderMode (17 while
    // a texture is drawn into; callers read it first and restore it after);
    // Begin and End open and close a block of commands and come in pairs.
    // A device that needs nothing more keeps these bodies.
    virtual void SetRenderMode(int32_t Mode) { RenderMode = Mode; }
    virtual void Begin() {}
    virtual void End() {}

    // Fields the drawing code reads and writes.
    int32_t CurrentPass = 0;
    FLightInfo* CurrentLight = nullptr;
    float PassParameter = 0.0f;
    int32_t SecondFace = 0;
    int32_t LightPass = 0;
    int32_t CaptureFlagA = 0; // set by the vision hooks
    int32_t CaptureFlagB = 0;
    float LightValue = 0.0f;
    int32_t RenderMode = 0;
};
