/*
 * Collects BSP nodes into batches and draws them, first as surfaces and then once per light.
 * MakeSurfaceBatch must run before AddSurfaceBatchNode, which keeps the node list and
 * TriangleCount in step. That count sizes both the index buffer and the light stream and is passed
 * to the draws, so each CopyData has to write exactly that many triangles. DrawSurfaceBatch draws
 * the surfaces, then follows the chain of light sub-batches and hands them to DrawSurfaceLight,
 * which reuses one blend material for all of them.
 */
#include "render/scene/SurfaceBatch.h"

#include "core/MemoryStack.h"
#include "core/String.h"
#include "engine/EngineGlobals.h"
#include "engine/EngineSubsystems.h"
#include "engine/model/Model.h"
#include "object/objects/Class.h"
#include "object/objects/Package.h"
#include "render/scene/LightInfo.h"
#include "render/scene/ViewQueries.h"
#include "render_base/device/RenderInterface.h"
#include "render_base/materials/Material.h"
#include "render_base/materials/SharedObjects.h"

#include <cmath>
#include <cstring>

namespace
{
FModelSection* ElementOf(const FSurfaceBatch& Batch)
{
    // A batch with no model or an index outside the section array gives null, so callers test the
    // result instead of checking the index themselves.
    if (!Batch.Model || Batch.ElementIndex < 0 || Batch.ElementIndex >= Batch.Model->Sections.Num())
        return nullptr;
    return &Batch.Model->Sections[Batch.ElementIndex];
}

bool IsUnlitElement(const FModelSection& Element)
{
    return (Element.SurfaceFlags & PF_Unlit) != 0;
}

// The stencil value of a node: its first zone byte when its surface is
// two-sided and the eye is behind its plane, else its second.
uint8_t NodeZoneByte(const FModelNode& ModelNode, const FModelSection& Element, const FVector& Eye)
{
    const bool TwoSided = (Element.SurfaceFlags & PF_TwoSided) != 0;
    // An eye exactly on the plane has distance 0 and counts as in front, which gives Zone[1]. A
    // one-sided surface gives Zone[1] wherever the eye is.
    return TwoSided && ModelNode.Plane.PlaneDot(Eye) < 0.0f ? ModelNode.Zone[0] : ModelNode.Zone[1];
}

void SetSurfaceStencil(FRenderInterface* RI, const FSceneNodeBase& Node, uint8_t ZoneByte)
{
    // The order of the cases matters: a view with a parent returns here, so neither the
    // portal-zone switch nor the node's zone byte has a say in it.
    if (Node.ParentView)
    {
        RI->SetStencilOp(3, 127, 127, 1, 1, 1, 0);
        return;
    }
    // The "USEPORTALZONE" switch: top-level views write their zone number
    // with every bit of the stencil.
    if (GUsePortalZone)
    {
        // The cast is there only to call AsWorldNode on a const node. A node that is no world node
        // gives zone 0.
        const FWorldSceneNode* World = const_cast<FSceneNodeBase&>(Node).AsWorldNode();
        RI->SetStencilOp(8, World ? World->ZoneNumber : 0, 127, 1, 1, 3, 255);
        return;
    }
    RI->SetStencilOp(8, ZoneByte, 127, 1, 1, 3, 127);
}

// One blend object serves every light draw. It keeps its values between draws, so DrawSurfaceLight
// must set each field it depends on before using it.
UFinalBlend* GSurfaceLightBlend = nullptr;

UFinalBlend* SurfaceLightBlend()
{
    if (!GSurfaceLightBlend)
    {
        GSurfaceLightBlend = MakeTransientObject<UFinalBlend>();
        // The address of the pointer is registered, not the object, so the pointer has to be a
        // global that stays in place.
        AddNativeObjectReference(&GSurfaceLightBlend);
    }
    return GSurfaceLightBlend;
}
} // namespace

void MakeSurfaceBatch(int32_t ElementIndex, UModel* Model, FSurfaceBatch& Out, FMemoryStack& Stack)
{
    // The whole batch is reset first, so nodes, counts and links from an earlier use are gone.
    // ElementOf reads Model and ElementIndex, which is why both are set before it is called.
    Out = FSurfaceBatch{};
    Out.Model = Model;
    Out.ElementIndex = ElementIndex;
    const FModelSection* Element = ElementOf(Out);
    // Room is kept for at least one node, even when the element is invalid or empty, so the
    // allocation is never of size zero.
    const int32_t Capacity = Element ? std::max(Element->NodeCount, 1) : 1;
    Out.Nodes = AllocateOnStack<int32_t>(Stack, size_t(Capacity));
}

void AddSurfaceBatchNode(FSurfaceBatch& Batch, int32_t Node)
{
    // The array does not grow: the caller may add no more nodes than the element's NodeCount,
    // which holds if each node of the element is added once.
    Batch.Nodes[Batch.NodeCount++] = Node;
    // A node with 5 vertices adds 3 triangles. One with 2 or fewer adds none but stays in the
    // list, so the loops over Nodes have to cope with it.
    Batch.TriangleCount += std::max(int32_t(Batch.Model->Nodes[Node].VertexCount) - 2, 0);
}

// ---------------------------------------------------------------------------

FSurfaceBatchIndexBuffer::FSurfaceBatchIndexBuffer(FSurfaceBatch* InBatch)
    : Batch(InBatch), CacheId(MakeRenderCacheId(RCT_IndexBuffer))
{
    // The range is known before the upload, so the draw can name it.
    for (int32_t Index = 0; Index < Batch->NodeCount; ++Index)
    {
        const FModelNode& Node = Batch->Model->Nodes[Batch->Nodes[Index]];
        if (Node.VertexCount < 3)
            continue;
        // A node's vertices are one unbroken run in its section, so its ends give the range: first
        // vertex 10 with 4 vertices covers 10 to 13. Nodes without a triangle are left out because
        // they write no indices.
        MinIndex = std::min(MinIndex, Node.SectionFirstVertex);
        MaxIndex = std::max(MaxIndex, Node.SectionFirstVertex + Node.VertexCount - 1);
    }
}

void FSurfaceBatchIndexBuffer::CopyData(void* Destination)
{
    // Writes 3 × (Count - 2) indices of two bytes for each node, which adds up to GetByteSize. A
    // node at First 10 with 4 vertices gives (10, 12, 11) and (10, 13, 12). The nodes must keep
    // their list order, because the hit-test draw finds each node's indices by adding up the
    // triangles before it.
    uint16_t* Out = static_cast<uint16_t*>(Destination);
    for (int32_t Index = 0; Index < Batch->NodeCount; ++Index)
    {
        const FModelNode& Node = Batch->Model->Nodes[Batch->Nodes[Index]];
        const int32_t First = Node.SectionFirstVertex;
        const int32_t Count = Node.VertexCount;
        for (int32_t J = 2; J < Count; ++J)
        {
            *Out++ = uint16_t(First);
            *Out++ = uint16_t(First + J);
            *Out++ = uint16_t(First + J - 1);
        }
    }
}

// ---------------------------------------------------------------------------

float SurfaceLightIntensity(float M, float R)
{
    // The negated comparison also turns away a NaN radius, and it keeps the division below from
    // meeting zero.
    if (!(R > 0.0f) || std::fabs(M) >= R)
        return 0.0f;
    // The result is 2 for a light on the plane and falls to 1 at three quarters of the radius: M =
    // 75 and R = 100 give 2 × sqrt(0.25).
    return 2.0f * std::sqrt(1.0f - std::fabs(M) / R);
}

FSurfaceLightStream::FSurfaceLightStream(FSurfaceBatch* InBatch, FLightInfo* InLight)
    : Batch(InBatch), Light(InLight), CacheId(MakeRenderCacheId(RCT_VertexStream))
{
}

int32_t FSurfaceLightStream::GetComponents(FVertexComponent* Components)
{
    // The order and sizes follow FSurfaceLightVertex: 12 bytes of position, 4 of colour and two
    // pairs of 8 make the 32 of GetStride. A change to one needs the same change in the other.
    Components[0] = {VCT_Float3, VU_Position};
    Components[1] = {VCT_Color, VU_Color0};
    Components[2] = {VCT_Float2, VU_TexCoord0};
    Components[3] = {VCT_Float2, VU_TexCoord0 + 1};
    return 4;
}

void FSurfaceLightStream::CopyData(void* Destination)
{
    // Writes plain triangles without indices, three 32-byte vertices each, which matches the 96
    // bytes per triangle of GetByteSize. Colour and disc size are worked out once per node because
    // they depend only on its plane and the light.
    auto* Out = static_cast<FSurfaceLightVertex*>(Destination);
    const UModel& Model = *Batch->Model;
    const FModelSection* Element = ElementOf(*Batch);
    const FVector L = Light->Position;
    const float R = Light->Radius;
    for (int32_t Index = 0; Index < Batch->NodeCount; ++Index)
    {
        const FModelNode& Node = Model.Nodes[Batch->Nodes[Index]];
        const FVector N(Node.Plane.X, Node.Plane.Y, Node.Plane.Z);
        // With a normal of unit length this is the light's signed distance from the node's plane.
        const float M = (N | L) - Node.Plane.W;
        // A node out of the light's reach gets intensity 0 but is still written, since the buffer
        // size and draw count already include it. For one in reach, R = 100 and M = 60 give a disc
        // of radius 80, the circle in which the light's sphere cuts the plane.
        const float O = SurfaceLightIntensity(M, R);
        // The lit disc on the plane; none when the light is beyond reach.
        const float Disc = O > 0.0f ? std::sqrt(R * R - M * M) : 0.0f;
        FColor Color = FColor::FromLinear(Light->Color.X * O, Light->Color.Y * O, Light->Color.Z * O, 1.0f);
        Color.A = 255;
        FVector AxisU, AxisV;
        BuildPerpendicularAxes(N, AxisU, AxisV);

        const auto MakeVertex = [&](int32_t Corner)
        {
            FSurfaceLightVertex Vertex;
            // Positions come from the model's pool and texture coordinates from the section's
            // vertices, so a corner has two separate indices. A bad one falls back to the origin
            // or to zero coordinates instead of skipping the vertex, which keeps the count right.
            const int32_t PoolIndex = Node.FirstVertex + Corner;
            const FVector P = PoolIndex >= 0 && PoolIndex < Model.VertexPool.Num() &&
                                      Model.VertexPool[PoolIndex] >= 0 &&
                                      Model.VertexPool[PoolIndex] < Model.Positions.Num()
                                  ? Model.Positions[Model.VertexPool[PoolIndex]]
                                  : FVector(0.0f, 0.0f, 0.0f);
            Vertex.X = P.X;
            Vertex.Y = P.Y;
            Vertex.Z = P.Z;
            Vertex.Color = Color;
            const int32_t SectionVertex = Node.SectionFirstVertex + Corner;
            if (Element && SectionVertex >= 0 && SectionVertex < Element->Vertices.Num())
            {
                Vertex.U = Element->Vertices[SectionVertex].TexCoord[0];
                Vertex.V = Element->Vertices[SectionVertex].TexCoord[1];
            }
            if (Disc > 0.0f)
            {
                // The disc is mapped to the range 0 to 1, with 0.5 at the point nearest the light.
                // On a disc of radius 80, an offset of 40 along the axis gives (0.5 + 1) × 0.5 =
                // 0.75. The height of the light drops out because both axes lie in the plane.
                Vertex.FalloffU = ((AxisU | (P - L)) / Disc + 1.0f) * 0.5f;
                Vertex.FalloffV = ((AxisV | (P - L)) / Disc + 1.0f) * 0.5f;
            }
            return Vertex;
        };
        // The fan has the same winding as the index buffer's: 4 vertices give corners (0, 2, 1)
        // and (0, 3, 2).
        for (int32_t K = 1; K + 1 < Node.VertexCount; ++K)
        {
            *Out++ = MakeVertex(0);
            *Out++ = MakeVertex(K + 1);
            *Out++ = MakeVertex(K);
        }
    }
}

// ---------------------------------------------------------------------------

FSurfaceLightTexture::FSurfaceLightTexture() : CacheId(MakeRenderCacheId(RCT_Texture))
{
    // 31.5 is the middle of texels 0 to 63. The radius stops short of the border, where X = 0 is
    // at least 31.5 away, so the edge texels stay zero.
    constexpr float Centre = 31.5f;
    constexpr float Radius = 30.5f;
    for (int32_t Y = 0; Y < 64; ++Y)
        for (int32_t X = 0; X < 64; ++X)
        {
            const float D = std::sqrt((float(X) - Centre) * (float(X) - Centre) + (float(Y) - Centre) * (float(Y) - Centre));
            FColor Texel(0, 0, 0, 0);
            if (D < Radius)
            {
                // H falls in a straight line from the centre to the rim. Halfway, at D = 15.25, it
                // is 0.5, so FromLinear gets 0.25 for the colours and 0.5 for alpha.
                const float H = 1.0f - D / Radius;
                Texel = FColor::FromLinear(H * 0.5f, H * 0.5f, H * 0.5f, H);
            }
            Texels[Y * 64 + X] = Texel;
        }
}

FSurfaceLightTexture& FSurfaceLightTexture::Get()
{
    static FSurfaceLightTexture Texture;
    return Texture;
}

void FSurfaceLightTexture::GetTextureData(int32_t, void* Destination, int32_t Pitch, int32_t, int32_t)
{
    uint8_t* Row = static_cast<uint8_t*>(Destination);
    // The destination's rows may be longer than the 256 bytes of a texel row, so the copy goes row
    // by row. A pitch of zero or less is taken as tightly packed.
    const int32_t Stride = Pitch > 0 ? Pitch : 64 * 4;
    for (int32_t Y = 0; Y < 64; ++Y, Row += Stride)
        std::memcpy(Row, &Texels[Y * 64], 64 * 4);
}

bool HBspSurf::IsA(const char16_t* Name) const
{
    return TextEqualsNoCase(Name, u"HBspSurf") || HHitProxy::IsA(Name);
}

// ---------------------------------------------------------------------------

void DrawSurfaceBatch(FSurfaceBatch& Batch, FSceneNodeBase& Node, FRenderInterface* RI, uint32_t Flags)
{
    FModelSection* Element = ElementOf(Batch);
    // This return comes before PushState, so the state stack stays balanced. A triangle count of
    // at least 1 also means that Nodes[0], read below, exists.
    if (Batch.TriangleCount < 1 || !Element)
        return;
    RI->PushState();
    const bool HitTesting = IsViewHitTesting(Node);
    if (Flags & SurfaceDraw_Surfaces)
    {
        // Light-map pages reach the device with the light-map work; until
        // then the surfaces draw without one.
        RI->SetLightingMode(0, 0, nullptr, 0);
        RI->SetMaterial(CastToMaterial(Element->Material));
        FVertexStream* Streams[1] = {Element};
        RI->SetVertexStreams(Streams, 1);
        FSurfaceBatchIndexBuffer Indices(&Batch);
        const int32_t First = RI->SetDynamicIndexStream(&Indices, 0);
        if (Element->SurfaceFlags & (PF_TwoSided | PF_ZonePortal))
            RI->SetCullMode(2);
        // A single draw has a single stencil value, so the first node's zone byte stands for the
        // whole batch. The hit-test loop sets it again for each node.
        const FModelNode& FirstNode = Batch.Model->Nodes[Batch.Nodes[0]];
        SetSurfaceStencil(RI, Node, NodeZoneByte(FirstNode, *Element, Node.ViewOrigin));
        if (!HitTesting)
            RI->DrawPrimitive(PrimTriangleList, First, Batch.TriangleCount, Indices.MinIndex, Indices.MaxIndex);
        else
        {
            // Offset counts indices, three per triangle. Nodes with 4 and 5 vertices draw from
            // First with 2 triangles and from First + 6 with 3.
            int32_t Offset = 0;
            for (int32_t Index = 0; Index < Batch.NodeCount; ++Index)
            {
                const FModelNode& ModelNode = Batch.Model->Nodes[Batch.Nodes[Index]];
                const int32_t Triangles = std::max(int32_t(ModelNode.VertexCount) - 2, 0);
                SetSurfaceStencil(RI, Node, NodeZoneByte(ModelNode, *Element, Node.ViewOrigin));
                HBspSurf Proxy(ModelNode.SurfaceIndex);
                Node.Viewport->PushHit(int32_t(sizeof(Proxy)), &Proxy);
                RI->DrawPrimitive(PrimTriangleList, First + Offset, Triangles, ModelNode.SectionFirstVertex,
                                  ModelNode.SectionFirstVertex + ModelNode.VertexCount - 1);
                Node.Viewport->PopHit(0);
                Offset += 3 * Triangles;
            }
        }
    }
    if ((Flags & SurfaceDraw_Lights) && !HitTesting && GetViewRenderMode(Node) == RenderMode_Normal &&
        !IsUnlitElement(*Element))
    {
        // Link is untyped and is read here as the first light sub-batch, so only a surface batch
        // may be passed in. A sub-batch would have its light read as a batch.
        for (FSurfaceBatch* Light = static_cast<FSurfaceBatch*>(Batch.Link); Light; Light = Light->NextLightBatch)
        {
            auto* Info = static_cast<FLightInfo*>(Light->Link);
            if (Info && !IsDynamicLightKind(Info->Kind))
                DrawSurfaceLight(RI, *Light);
        }
    }
    RI->PopState();
}

void DrawSurfaceLight(FRenderInterface* RI, FSurfaceBatch& LightBatch)
{
    auto* Light = static_cast<FLightInfo*>(LightBatch.Link);
    if (!Light || LightBatch.TriangleCount < 1)
        return;
    if (Light->Kind != LK_Point && Light->Kind != LK_Spot && Light->Kind != LK_Hemisphere)
        return;
    FModelSection* Element = ElementOf(LightBatch);
    RI->PushState();
    UFinalBlend* Blend = SurfaceLightBlend();
    // The state is already pushed at this point, so this exit has to pop it, unlike the returns
    // above.
    if (!Blend)
    {
        RI->PopState();
        return;
    }
    // Clears what the previous light left in the shared blend, so one surface's alpha settings do
    // not carry over to the next.
    Blend->BlendFlags &= ~0x4u;
    Blend->AlphaReference = 0;

    UMaterial* Material = Element ? CastToMaterial(Element->Material) : nullptr;
    uint8_t Blending = 4;
    // A surface that already has a final blend is unwrapped: its inner material goes into the
    // shared blend, along with its 0x4 bit and alpha reference. A frame mode of 2 selects 6 here,
    // and the others keep 4.
    if (UFinalBlend* Final = CastToFinalBlend(Material))
    {
        Blending = Final->FrameBlendMode == 2 ? 6 : 4;
        Blend->BlendFlags = (Blend->BlendFlags & ~0x4u) | (Final->BlendFlags & 0x4u);
        Blend->AlphaReference = Final->AlphaReference;
        Material = Final->Material;
    }
    else if (!Material)
    {
        if (auto* Defaults = Cast<UMaterial>(UMaterial::StaticClass()->GetDefaultObject()))
            Material = Defaults->PlaceholderMaterial;
    }
    Blend->Material = Material;
    Blend->FrameBlendMode = Blending;

    RI->SetLightingMode(0, 1, nullptr, 0);
    RI->SetMaterial(Blend);
    FSurfaceLightStream Stream(&LightBatch, Light);
    const int32_t Base = RI->SetDynamicStream(&Stream);
    // The stream holds its triangles in full, so the index buffer is cleared, the draw starts at
    // Base, and -1 stands in for the index range.
    RI->SetIndexBuffer(nullptr, 0);
    RI->DrawPrimitive(PrimTriangleList, Base, LightBatch.TriangleCount, -1, -1);
    RI->PopState();
}
