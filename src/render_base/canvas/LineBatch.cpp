// The debug line batch.

#include "render_base/canvas/LineBatch.h"

#include "core/math/Coords.h"
#include "render_base/device/RenderInterface.h"
#include "render_base/materials/Material.h"
#include "render_base/materials/SharedObjects.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
// One pair of materials serves all line batches, so whatever a flush sets on them stays until
// another flush changes it.
UConstantColor* GLineBatchColorMaterial = nullptr;
UFinalBlend* GLineBatchMaterial = nullptr;

constexpr float Pi = 3.14159265f;

void MakeLineBatchMaterials()
{
    // The final blend is made last and serves as the mark that both exist, so later calls return
    // at once.
    if (GLineBatchMaterial)
        return;
    GLineBatchColorMaterial = MakeTransientObject<UConstantColor>();
    AddNativeObjectReference(&GLineBatchColorMaterial);
    if (GLineBatchColorMaterial)
        GLineBatchColorMaterial->Color = FColor(128, 128, 128, 255);
    GLineBatchMaterial = MakeTransientObject<UFinalBlend>();
    AddNativeObjectReference(&GLineBatchMaterial);
    if (GLineBatchMaterial)
        GLineBatchMaterial->Material = GLineBatchColorMaterial;
}

// Normalised when its squared length is at least 1e-8, else as it is.
FVector NormalisedIfLong(const FVector& V)
{
    // The limit on the squared length corresponds to a length of 0.0001; a shorter vector is
    // returned unscaled, which avoids dividing by nearly zero.
    const float Squared = V.SizeSquared();
    return Squared >= 1e-8f ? V / std::sqrt(Squared) : V;
}
} // namespace

UConstantColor* GetLineBatchColorMaterial()
{
    MakeLineBatchMaterials();
    return GLineBatchColorMaterial;
}

UFinalBlend* GetLineBatchMaterial()
{
    MakeLineBatchMaterials();
    return GLineBatchMaterial;
}

FLineBatch::FLineBatch(FRenderInterface* InRenderInterface, int32_t InMaterialFlag)
    : CacheId(MakeRenderCacheId(RCT_VertexStream)), MaterialFlag(InMaterialFlag), RenderInterface(InRenderInterface)
{
}

FLineBatch::~FLineBatch()
{
    // Draws what is left, so the render interface must outlive the batch.
    Flush();
    Vertices.Empty();
}

int32_t FLineBatch::GetComponents(FVertexComponent* Components)
{
    // The two components have to agree with FLineVertex in order and type, because CopyData hands
    // over the vertices as raw bytes.
    Components[0] = FVertexComponent{VCT_Float3, VU_Position};
    Components[1] = FVertexComponent{VCT_Color, VU_Color0};
    return 2;
}

void FLineBatch::CopyData(void* Destination)
{
    // Destination must have room for GetByteSize() bytes; an empty batch leaves it untouched.
    if (Vertices.Num())
        std::memcpy(Destination, Vertices.GetData(), size_t(GetByteSize()));
}

void FLineBatch::Flush()
{
    if (Vertices.Num() == 0 || !RenderInterface)
        return;
    FRenderInterface& RI = *RenderInterface;
    const int32_t Pass = RI.CurrentPass;
    // In these two passes nothing is drawn and the lines stay queued for a later flush.
    if (Pass == 6 || Pass == 7)
        return;
    RI.SetRenderPass(0);
    // The stream's vertices land at some position in the dynamic buffer; First is that position
    // and the draw below starts from it. The vertices must not be emptied before this.
    const int32_t First = RI.SetDynamicStream(this);
    MakeLineBatchMaterials();
    // Replaces bit 1 of the blend flags with the lowest bit of MaterialFlag and keeps the others:
    // flags 5 with flag 1 give 7, flags 7 with flag 0 give 5. It is set on every flush because
    // batches with different flags share the material.
    if (GLineBatchMaterial)
        GLineBatchMaterial->BlendFlags = (GLineBatchMaterial->BlendFlags & ~2u) | ((uint32_t(MaterialFlag) & 1u) << 1);
    RI.SetLightingMode(0, 1, nullptr, 0);
    RI.SetMaterial(GLineBatchMaterial);
    RI.SetIndexBuffer(nullptr, 0);
    // Two vertices make a line: 10 vertices are drawn as 5 primitives over the vertex range 0 to
    // 9.
    RI.DrawPrimitive(PrimLineList, First, Vertices.Num() / 2, 0, Vertices.Num() - 1);
    Vertices.Empty(Vertices.Capacity()); // kept for the next batch
    // Puts back the pass that was current on entry, so a flush in the middle of other drawing does
    // not change it.
    RI.SetRenderPass(Pass);
}

void FLineBatch::AddVertex(const FVector& Point, FColor Color)
{
    FLineVertex Vertex;
    Vertex.X = Point.X;
    Vertex.Y = Point.Y;
    Vertex.Z = Point.Z;
    Vertex.Color = Color;
    Vertices.AddItem(Vertex);
}

void FLineBatch::AddLine(const FVector& Start, const FVector& End, FColor Color)
{
    // Vertices are added in pairs, which keeps the count even as the line list in Flush requires.
    AddVertex(Start, Color);
    AddVertex(End, Color);
}

void FLineBatch::DrawArrow(const FVector& Origin, const FRotator& Rotation, FColor Color, float Scale)
{
    const FCoords Axes = UnitCoords.RotatedBy(Rotation);
    // The shaft runs 48 units along the rotated X axis, and four barbs go from the tip back to
    // points 16 units along it and 16 to each side. With Scale 2 these become 96, 32 and 32.
    const FVector Tip = Origin + Axes.XAxis * (48.0f * Scale);
    const FVector Base = Origin + Axes.XAxis * (16.0f * Scale);
    const float Barb = 16.0f * Scale;
    AddLine(Tip, Origin, Color);
    AddLine(Tip, Base + Axes.YAxis * Barb, Color);
    AddLine(Tip, Base - Axes.YAxis * Barb, Color);
    AddLine(Tip, Base + Axes.ZAxis * Barb, Color);
    AddLine(Tip, Base - Axes.ZAxis * Barb, Color);
}

void FLineBatch::DrawWireCapsule(const FVector& Axis, const FVector& Centre, float Radius, FColor Color,
                                 int32_t Segments)
{
    // An axis with all components near zero has no direction to normalise, so it is drawn as a
    // sphere here and never reaches the division below.
    if (std::fabs(Axis.X) < 0.0001f && std::fabs(Axis.Y) < 0.0001f && std::fabs(Axis.Z) < 0.0001f)
    {
        // A sphere: Segments - 1 rings of 3 * (Segments / 2) points; the angle
        // runs on from ring to ring.
        const int32_t PerRing = 3 * (Segments / 2);
        // With Segments 8 there are 7 rings of 12 points. Segments below 2 gives no points or no
        // rings, and nothing is drawn.
        const int32_t Rings = Segments - 1;
        if (PerRing <= 0 || Rings <= 0)
            return;
        std::vector<FVector> Points(size_t(PerRing) * size_t(Rings));
        float Theta = 0.0f;
        const float ThetaStep = 2.0f * Pi / float(PerRing);
        for (int32_t K = 1; K <= Rings; ++K)
        {
            // The rings leave out the poles: with Segments 8 the latitude runs from -67.5 to 67.5
            // degrees in steps of 22.5.
            const float Phi = -Pi / 2.0f + float(K) * Pi / float(Segments);
            for (int32_t J = 0; J < PerRing; ++J)
            {
                Points[size_t(K - 1) * size_t(PerRing) + size_t(J)] =
                    Centre +
                    FVector(std::cos(Phi) * std::cos(Theta), std::cos(Phi) * std::sin(Theta), std::sin(Phi)) * Radius;
                // A ring's steps add up to a full turn, so without a reset each ring starts in the
                // same direction, apart from rounding, and point J lines up from ring to ring.
                Theta += ThetaStep;
            }
        }
        auto Ring = [&](int32_t K, int32_t J) -> const FVector&
        { return Points[size_t(K) * size_t(PerRing) + size_t(J)]; };
        for (int32_t K = 0; K < Rings; ++K)
        {
            for (int32_t J = 1; J < PerRing; ++J)
                AddLine(Ring(K, J - 1), Ring(K, J), Color);
            // Joins the last point to the first, which the loop above leaves open.
            AddLine(Ring(K, PerRing - 1), Ring(K, 0), Color);
        }
        const FVector Bottom = Centre - FVector(0, 0, Radius);
        const FVector Top = Centre + FVector(0, 0, Radius);
        for (int32_t J = 0; J < PerRing; ++J)
        {
            // Each meridian runs from the bottom pole through point J of every ring to the top
            // pole.
            AddLine(Bottom, Ring(0, J), Color);
            for (int32_t K = 1; K < Rings; ++K)
                AddLine(Ring(K - 1, J), Ring(K, J), Color);
            AddLine(Ring(Rings - 1, J), Top, Color);
        }
        return;
    }

    // A capsule along the axis, with fixed segment counts.
    const float Length = Axis.Length();
    // At least one component reaches 0.0001 here, so Length is not zero. It is half the length of
    // the straight part, as the caps are centred at plus and minus Length from Centre.
    const FVector N = Axis / Length;
    // The cross product with X vanishes when the axis runs along X, so Y is used then. U1, U2 and
    // N end up perpendicular to each other.
    FVector U1 = N ^ FVector(1, 0, 0);
    if (std::fabs(U1.X) < 0.0001f && std::fabs(U1.Y) < 0.0001f && std::fabs(U1.Z) < 0.0001f)
        U1 = N ^ FVector(0, 1, 0);
    U1 = NormalisedIfLong(U1);
    const FVector U2 = NormalisedIfLong(N ^ U1);
    auto Local = [&](float X, float Y, float Z) { return Centre + U2 * X + U1 * Y + N * Z; };

    FVector Upper[16], Lower[16];
    for (int32_t I = 0; I < 16; ++I)
    {
        const float Angle = float(I) * Pi / 8.0f;
        // Steps of 22.5 degrees make 16 points a full circle, one at each end of the straight
        // part.
        Upper[I] = Local(Radius * std::cos(Angle), Radius * std::sin(Angle), Length);
        Lower[I] = Local(Radius * std::cos(Angle), Radius * std::sin(Angle), -Length);
    }
    FVector ProfileA[18], ProfileB[18];
    for (int32_t I = 0; I < 18; ++I)
    {
        const float ZCentre = I < 9 ? Length : -Length;
        // Points 0 to 8 sweep 0 to 180 degrees over the upper cap, points 9 to 17 sweep 180 to 360
        // under the lower one. Point 4 is the top at Length + Radius, point 13 the bottom at
        // -Length - Radius.
        const float Theta = I < 9 ? float(I) * Pi / 8.0f : Pi + float(I - 9) * Pi / 8.0f;
        ProfileA[I] = Local(Radius * std::cos(Theta), 0.0f, ZCentre + Radius * std::sin(Theta));
        ProfileB[I] = Local(0.0f, Radius * std::cos(Theta), ZCentre + Radius * std::sin(Theta));
    }
    for (int32_t I = 1; I < 16; ++I)
    {
        AddLine(Upper[I - 1], Upper[I], Color);
        AddLine(Lower[I - 1], Lower[I], Color);
    }
    AddLine(Upper[15], Upper[0], Color);
    AddLine(Lower[15], Lower[0], Color);
    // The step from point 8 to point 9 changes caps at the same angle, so it draws one straight
    // side; the closing lines from 17 to 0 draw the opposite side.
    for (int32_t I = 1; I < 18; ++I)
    {
        AddLine(ProfileA[I - 1], ProfileA[I], Color);
        AddLine(ProfileB[I - 1], ProfileB[I], Color);
    }
    AddLine(ProfileA[17], ProfileA[0], Color);
    AddLine(ProfileB[17], ProfileB[0], Color);
}
