/*
 * Draws a rain volume's sheets for one view and hooks that draw into the actor draw table.
 * DrawRainVolume has the volume build its sheets for the camera, wraps the primitive's vertices in
 * a stream and draws them without indices. Install and uninstall work as a pair through Saved,
 * which keeps the earlier table entry between the two calls.
 */
#include "render/actors/RainDraw.h"

#include "core/math/Matrix.h"
#include "engine/render/RainVolume.h"
#include "render/actors/ActorRenderRecord.h"
#include "render/scene/ViewQueries.h"
#include "render_base/device/RenderInterface.h"
#include "render_base/materials/Material.h"
#include "render_base/scene/SceneNode.h"

#include <cstring>

namespace
{
// The primitive's sheet vertices as the device takes them.
class FRainVertexStream final : public FVertexStream
{
public:
    explicit FRainVertexStream(UERainPrimitive& InPrimitive) : Primitive(InPrimitive) {}
    uint64_t GetCacheId() override { return Primitive.VertexCacheId; }
    int32_t GetRevision() override { return Primitive.VertexRevision; }
    int32_t GetStride() override { return int32_t(sizeof(FRainVertex)); }
    int32_t GetByteSize() override { return Primitive.RainVertices.Num() * int32_t(sizeof(FRainVertex)); }
    int32_t IsDynamic() override { return 1; }
    int32_t UsesPatches() override { return 0; }
    // CopyData copies FRainVertex bytes unchanged, so the order and types given here must match
    // that struct's layout.
    int32_t GetComponents(FVertexComponent* Components) override
    {
        Components[0] = {VCT_Float3, VU_Position};
        Components[1] = {VCT_Color, VU_Color0};
        Components[2] = {VCT_Float2, VU_TexCoord0};
        return 3;
    }
    void CopyData(void* Destination) override
    {
        if (Primitive.RainVertices.Num())
            std::memcpy(Destination, Primitive.RainVertices.GetData(), size_t(GetByteSize()));
    }

private:
    UERainPrimitive& Primitive;
};

struct FSavedHook
{
    bool On = false;
    FActorDrawHook Draw = nullptr;
} Saved;

void DrawRainHook(FRenderInterface* RI, FActorRenderRecord& Record, FSceneNodeBase& Node, FLightListNode*,
                  FProjectorListNode*)
{
    DrawRainVolume(Node, Record.Actor, RI);
}
} // namespace

bool DrawRainVolume(FSceneNodeBase& Node, AActor* Actor, FRenderInterface* RI)
{
    auto* Rain = Cast<AERainVolume>(Actor);
    if (!Rain || !RI || GetViewRenderMode(Node) == RenderMode_ShadowDepth)
        return false;
    auto* Material = Cast<UMaterial>(Rain->RainTexture);
    // The negated test refuses a NaN scale along with zero and negative ones.
    if (!Material || !(Rain->TextureScale > 0.0f))
        return false;
    // Must come before RainPrimitive is dereferenced for the stream below.
    Rain->EnsurePrimitive();
    // The camera looks along its own z axis.
    const FVector ViewDir(Node.CameraToWorld.M[2][0], Node.CameraToWorld.M[2][1], Node.CameraToWorld.M[2][2]);
    // Leaves before any device state has been changed.
    if (!Rain->BuildSheets(Node.ViewOrigin, ViewDir))
        return false;

    FMatrix LocalToWorld;
    AActor::BuildLocalToWorld(LocalToWorld, Rain, true);
    RI->SetTransform(TK_LocalToWorld, LocalToWorld);
    RI->SetMaterial(Material);
    RI->SetCullMode(CM_None);
    // The stream refers to the primitive's vertices and holds no copy, so the primitive must
    // outlive it.
    FRainVertexStream Stream(*Rain->RainPrimitive);
    const int32_t First = RI->SetDynamicStream(&Stream);
    RI->SetIndexBuffer(nullptr, 0);
    // Without indices the vertices are taken in order, three to a triangle: 12 vertices draw 4
    // triangles.
    RI->DrawPrimitive(PrimTriangleList, First, Rain->RainPrimitive->RainVertices.Num() / 3, -1, -1);
    RI->SetCullMode(CM_Clockwise);
    return true;
}

void InstallRainDraw()
{
    // A second install would otherwise save DrawRainHook as the earlier entry, and the uninstall
    // would then leave it in place.
    if (Saved.On)
        return;
    Saved.On = true;
    Saved.Draw = GActorDrawHooks.DrawRainVolume;
    if (!GActorDrawHooks.DrawRainVolume)
        GActorDrawHooks.DrawRainVolume = &DrawRainHook;
}

void UninstallRainDraw()
{
    if (!Saved.On)
        return;
    Saved.On = false;
    GActorDrawHooks.DrawRainVolume = Saved.Draw;
}
