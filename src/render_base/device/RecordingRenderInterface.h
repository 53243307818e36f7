#pragma once
// The render interface of the headless render device while tests record: it
// keeps the null interface's answers and records every call
// of a frame (the operation's name and its arguments as text, in order), the
// vertices of every draw, and paints a colour buffer so that a frame can be
// captured: clears fill the viewport rectangle, and triangles of vertex
// streams with a position and a colour are filled flat with the colour of
// their first vertex, blended by its alpha. Textures, lighting and depth are
// not drawn.

#include "core/Array.h"
#include "core/String.h"
#include "render_base/device/NullRenderInterface.h"

#include <cstdint>

struct FRenderCall
{
    FString Name;
    FString Args;
};

// One DrawPrimitive with the state it was made in.
struct FRecordedDraw
{
    int32_t Kind = 0;
    int32_t FirstIndex = 0;
    int32_t PrimitiveCount = 0;
    int32_t MinIndex = 0;
    int32_t MaxIndex = 0;
    UMaterial* Material = nullptr;
    int32_t Pass = 0;
    int32_t Stride = 0;
    TArray<uint8_t> Vertices; // the last dynamic stream's bytes
    FMatrix Transforms[3];
    int32_t ViewportRect[4] = {};
};

class FRecordingRenderInterface : public FNullRenderInterface
{
public:
    FRecordingRenderInterface();

    // Starts a frame: forgets the previous frame's calls and draws, resets the
    // state, and paints into Pixels (Width * Height, not owned; null paints nothing).
    void BeginRecording(FColor* Pixels, int32_t Width, int32_t Height);

    // The recorded calls.
    const TArray<FRenderCall>& GetCalls() const { return Calls; }
    const TArray<FRecordedDraw>& GetDraws() const { return Draws; }
    int32_t CountCalls(const char16_t* Name) const;
    // The index of the first call of that name at or after From, or -1.
    int32_t FindCall(const char16_t* Name, int32_t From = 0) const;
    void ForgetCalls();

    void PushState() override;
    void PopState() override;
    void SetRenderTarget(FTextureResource* Target) override;
    void SetViewport(int32_t X, int32_t Y, int32_t Width, int32_t Height) override;
    void SetRenderMode(int32_t Mode) override;
    void Begin() override;
    void End() override;
    void Clear(int32_t ClearColor, FColor Color, int32_t ClearDepth, float Depth, int32_t ClearStencil,
               uint32_t Stencil) override;
    void ClearThirdSceneTarget() override;
    void PushHit(void* HitData, int32_t Size) override;
    void PopHit(int32_t Size, int32_t Flag) override;
    void SetCullMode(int32_t Mode) override;
    void SetColorWriteEnable(int32_t Alpha, int32_t Red, int32_t Green, int32_t Blue) override;
    void SetDistanceFog(int32_t Enable, float Start, float End, float Red, float Green, float Blue,
                        float AlphaStart) override;
    void SuspendFog(int32_t Flag) override;
    void RestoreFog() override;
    void SetDrawColor(FColor Color) override;
    void SetPassOption(int32_t A, int32_t B, int32_t C) override;
    void SetFade(float Fade) override;
    void SetDynamicLights(FLightInfo** Lights, int32_t Count) override;
    void SetSpecialTranslucency(float Value, const FSphere& Bounds, const FVector& Eye) override;
    void SetViewerLocation(const FVector& Location) override;
    void SetPassOptionB(uint8_t Flag, float Value, uint8_t Byte) override;
    void SetPassOptionC(int32_t Flag, float Value, uint8_t Byte) override;
    void SetStencilOp(int32_t Compare, int32_t Reference, uint32_t Mask, int32_t FailOp, int32_t DepthFailOp,
                      int32_t PassOp, uint32_t WriteMask) override;
    int32_t IsDeferredReady() override;
    void SetDepthBias(int32_t Bias) override;
    void SetVertexStreams(FVertexStream** Streams, int32_t Count) override;
    int32_t SetDynamicStream(FVertexStream* Stream) override;
    void SetIndexBuffer(FIndexBuffer* Buffer, int32_t BaseVertexIndex) override;
    int32_t SetDynamicIndexStream(FIndexBuffer* Buffer, int32_t BaseVertexIndex) override;
    void DrawPrimitive(int32_t Kind, int32_t FirstIndex, int32_t PrimitiveCount, int32_t MinIndex,
                       int32_t MaxIndex) override;
    void SetRenderPass(int32_t Pass) override;
    void SetShadowTarget(int32_t Flag) override;
    void StoreStaticShadow() override;
    void BindAuxiliaryTarget(int32_t ClearOnce) override;
    void BindMainTarget() override;
    void BeginEffectPass() override;
    void EndEffectPass() override;
    void SetupEffectMask() override;
    void BindVisionTarget() override;
    void BindAlternateTarget() override;
    void BindTwoTargetSet() override;
    void UnbindExtraTargets() override;
    void BindSceneSampler(int32_t Flag) override;
    void BindSceneTargets() override;
    void BindFirstTwoSceneTargets() override;
    void BindSecondSceneTarget() override;
    void BindMainColorTarget() override;
    void BindFinalTarget(int32_t Width, int32_t Height) override;
    void ComposeVisionA(int32_t Width, int32_t Height) override;
    void ComposeVisionB(int32_t Width, int32_t Height) override;
    void ComposeVisionC(int32_t Width, int32_t Height, UObject* Texture) override;
    void ComposeVisionD(int32_t Width, int32_t Height, UObject* Texture) override;
    void ComposeNormal(FSceneNodeBase* View) override;
    void SetCaptureFlag(int32_t Flag) override;
    void BeginScreenEffects() override;
    void EndScreenEffects() override;
    void DrawDeferredLights(FLightInfo** Lights, int32_t Count, const uint64_t ZoneMask[2]) override;
    void SetLight(int32_t Index, FLightInfo* Light) override;
    void SetAmbientColor(FColor Color) override;
    void SetLightingMode(int32_t Lighting, int32_t SecondLighting, UObject* Texture, int32_t Flag) override;
    void SetTransform(int32_t Kind, const FMatrix& Matrix) override;
    void SetMaterial(UMaterial* Material) override;
    void DrawWithMaterialPasses(UMaterial* Material) override;

private:
    struct FState
    {
        FMatrix Transforms[3];
        UMaterial* Material = nullptr;
        int32_t Viewport[4] = {};
        int32_t CullMode = 0;
    };

    void Record(const char16_t* Name, const char16_t* Format = u"", ...);
    // Copies the stream's bytes as the vertices of the draws that follow and
    // finds its position and colour; false when it has none.
    bool CaptureVertices(FVertexStream* Stream);
    void PaintTriangles(const FRecordedDraw& Draw);
    void PaintTriangle(const FVector (&Screen)[3], FColor Color);
    // The viewport rectangle clipped to the colour buffer.
    void ClippedRect(int32_t& X0, int32_t& Y0, int32_t& X1, int32_t& Y1) const;

    TArray<FRenderCall> Calls;
    TArray<FRecordedDraw> Draws;
    TArray<FState> Stack;
    FState State;
    TArray<uint8_t> DynamicVertices;
    int32_t DynamicStride = 0;
    int32_t ColorOffset = -1; // offset of colour 0 in the dynamic vertices
    bool HasPosition = false;
    int32_t NextDynamicVertex = 0;
    FColor* Pixels = nullptr;
    int32_t Width = 0;
    int32_t Height = 0;
};
