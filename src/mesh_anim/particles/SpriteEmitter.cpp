// The sprite kind: initialise, update margin, clean-up, its draw and the
// quads its vertex stream is filled with.

#include "mesh_anim/particles/SpriteEmitter.h"
#include "object/objects/Class.h"

#include "core/math/Matrix.h"
#include "mesh_anim/particles/Emitter.h"
#include "mesh_anim/particles/ParticleMaterial.h"
#include "mesh_anim/particles/ParticleStreams.h"
#include "render_base/device/RenderInterface.h"

#include <algorithm>
#include <cmath>

// Draws particles as textured quads, sorted far to near. The base class moves the particles, and
// UpdateParticles then widens the bounding box by the largest sprite size. Render stores the
// lights in DrawLights and DrawMoreLights, sets up the vertex and index streams and issues the
// draw; FillQuads reads those stored lights while it builds four vertices per sprite. SortKeys,
// sized in Initialize, limits how many sprites a fill can hold.
MG_IMPLEMENT_CLASS(USpriteEmitter)
MG_IMPLEMENT_CLASS(UFlicFlocEmitter)

namespace
{
FVector UnitOrSame(const FVector& V)
{
    // Vectors shorter than 1e-4 come back unchanged, which avoids scaling up a direction that is
    // mostly rounding error.
    return V.SizeSquared() < 1e-8f ? V : V.NormalOrZero();
}

FVector RotateAboutAxis(const FVector& V, const FVector& Axis, float Angle)
{
    // Axis must have unit length and Angle is in radians; a longer axis would stretch the result.
    const float C = std::cos(Angle);
    const float S = std::sin(Angle);
    return V * C + (Axis ^ V) * S + Axis * ((Axis | V) * (1.0f - C));
}

void AddLight(FPlane& Light, const FPlane& More)
{
    Light.X += More.X;
    Light.Y += More.Y;
    Light.Z += More.Z;
    Light.W += More.W;
}

void AddLights(FPlane& Light, const FParticleLights& List, const FVector& Point)
{
    // A null list adds nothing, whatever its count says.
    for (int32_t I = 0; I < List.Count && List.Lights; ++I)
        AddLight(Light, ParticleServices().LightContribution(List.Lights[I], Point));
}

// The spin angle of a sprite in rotation units (65,536 to a turn).
double SpinUnits(float Rate, float Spawn, float Time)
{
    // Rounds to the nearest unit. A negative rate is run forwards here and mirrored at the end:
    // rate -100 after one second from 0 gives 100, then 65535 - 100 = 65435.
    const double Value = Rate < 0.0f ? std::floor(double(Spawn) - double(Time) * double(Rate) + 0.5)
                                     : std::floor(double(Time) * double(Rate) + double(Spawn) + 0.5);
    double Mod = std::fmod(Value, 65536.0);
    if (!std::isfinite(Mod))
        Mod = 0.0;
    // fmod keeps the sign of its input, so negative remainders are moved into 0..65536.
    if (Mod < 0.0)
        Mod += 65536.0;
    return Rate < 0.0f ? 65535.0 - Mod : Mod;
}
} // namespace

void USpriteEmitter::Initialize()
{
    UParticleEmitter::Initialize();
    if (!Owner)
        return;
    // A normal shorter than 1e-4 is stored as the zero vector.
    ProjectionNormalUnit = ProjectionNormal.SizeSquared() < 1e-8f ? FVector() : ProjectionNormal.NormalOrZero();
    if (ProjectionNormal.Length() < 1e-4f)
        ProjectionNormalUnit = FVector();
    // Facing mode 0 builds both sides from Size.X, so the margin in UpdateParticles may ignore the
    // Y range.
    if (FacingMode == 0)
        Flags2 |= PEF2_UniformSize;
    SortKeys.Empty();
    AppendZeroed(SortKeys, std::max(ParticleCapacity, 0) + 1);
}

void USpriteEmitter::CleanUp()
{
    UParticleEmitter::CleanUp();
    SortKeys.Empty();
}

void USpriteEmitter::UpdateParticles(float DeltaSeconds, float Distance)
{
    UParticleEmitter::UpdateParticles(DeltaSeconds, Distance);
    if (BoundingBox.IsEmpty())
        return;
    const FRangeVector& R = InitialSizeRange;
    // The base box encloses only particle centres. With X sizes up to 5, Y sizes up to 8 and a
    // largest key of 1.5 the margin is 12, or 7.5 for uniform sprites. LargestSizeKey is current
    // because the base update has just run FinishUpdate.
    const float S = Has2(PEF2_UniformSize) ? std::max(R.X.Min, R.X.Max)
                                           : std::max(std::max(R.X.Min, R.X.Max), std::max(R.Y.Min, R.Y.Max));
    const float M = LargestSizeKey * S;
    BoundingBox.Min -= FVector(M, M, M);
    BoundingBox.Max += FVector(M, M, M);
}

void USpriteEmitter::PostEditChange(FName PropertyName)
{
    UParticleEmitter::PostEditChange(PropertyName);
    RebuildEmitter(this);
}

int32_t USpriteEmitter::Render(const FParticleScene& Scene, const FParticleLights& Lights,
                               const FParticleLights& MoreLights, FRenderInterface* RI)
{
    if (!Has2(PEF2_Initialized) || !Owner || !RI)
        return 0;
    const int32_t Pass = RI->CurrentPass;
    if (!ParticlePassDraws(Pass, RenderStyle))
        return 0;
    Set2(PEF2_RenderPending, false);
    if (!Texture)
        return 0;
    // The cap also replaces ActiveParticleCount, so from here on that holds the sprites drawn and
    // not the particles alive.
    const int32_t Count = std::min(CountActiveParticles(), MaxSpriteQuads);
    ActiveParticleCount = Count;
    if (Count == 0)
        return 0;

    FSpriteVertexStream Vertices(this, Count, &Scene);
    FQuadIndexStream Indices(Count);
    RI->SetTransform(TK_LocalToWorld, ParticleTransform(this));
    FParticleServices& Services = ParticleServices();
    const float C = AmbientBrightness * Services.GetLightBrightnessScale();
    UParticleMaterial* Material =
        FillParticleMaterial(this, Services.GetParticleMaterialValue(), FPlane(C, C, C, 0.0f));
    if (Pass == 3)
        RI->SetPassOption(PassThreeValue, 0, 0);
    else if (Pass == 1)
    {
        RI->SetColorWriteEnable(0, 0, 1, 0);
        RI->SetPassOptionB(1, float(Services.QueryOwnerPassValue(Owner, PassOneValue)), 0);
    }
    RI->SetMaterial(Material);
    // Copied into members because FillQuads gets only the scene as a parameter; they must be in
    // place before the vertex stream is handed to the renderer.
    DrawLights = Lights;
    DrawMoreLights = MoreLights;
    const int32_t First = RI->SetDynamicStream(&Vertices);
    // Takes the first vertex of the stream just set, so the vertex stream has to come first.
    const int32_t FirstIndex = RI->SetDynamicIndexStream(&Indices, First);
    // Two triangles and four vertices a sprite: 3 sprites draw 6 triangles over vertices 0 to 11.
    RI->DrawPrimitive(PrimTriangleList, FirstIndex, 2 * Count, 0, 4 * Count - 1);
    if (Pass == 1)
    {
        // Second draw of pass 1: the first wrote only the third colour channel, this one writes
        // only the fourth, and then all four are opened again.
        if (Material)
            Material->DrawStyle = 0;
        RI->SetMaterial(Material);
        RI->SetColorWriteEnable(0, 0, 0, 1);
        RI->DrawPrimitive(PrimTriangleList, FirstIndex, 2 * Count, 0, 4 * Count - 1);
        RI->SetColorWriteEnable(1, 1, 1, 1);
    }
    return Count;
}

// Builds the quads in three stages: camera axes, depth order, then corners, texture cell and
// colour for each sprite. It also changes the particles, since the smoothed colour and
// PTF_NewColor are updated here.
int32_t USpriteEmitter::FillQuads(FParticleVertex* D, const FParticleScene& Scene, int32_t Quads)
{
    // Subtracting the transformed origin removes the camera's translation and leaves pure
    // directions.
    const FVector Origin = Scene.CameraToWorld.TransformPoint(FVector());
    FVector Up = Scene.CameraToWorld.TransformPoint(FVector(0.0f, -1000.0f, 0.0f)) - Origin;
    FVector Right = Scene.CameraToWorld.TransformPoint(FVector(1000.0f, 0.0f, 0.0f)) - Origin;
    FVector Facing = Right ^ Up;
    FVector C = Scene.CameraLocation;
    const FVector OwnerLocation = Owner ? Owner->msPosition.Location : FVector();
    // Particles in this mode are stored relative to the owner, so the camera position and axes are
    // brought into the owner's frame to match.
    if (SpaceMode == 1 && Owner)
    {
        FCoords Frame = UnitCoords.RotatedBy(Owner->msPosition.Rotation);
        Frame.Origin = OwnerLocation;
        C = TransformPointByCoords(Frame, C);
        Up = TransformVectorByCoords(Frame, Up);
        Right = TransformVectorByCoords(Frame, Right);
        Facing = TransformVectorByCoords(Frame, Facing);
    }
    FVector Q = ProjectionNormalUnit;
    if (StartRotationMode == 1 && Owner)
    {
        const FRotator& R = Owner->msPosition.Rotation;
        Q = MakeRotationMatrixFromAngles(R.Roll, R.Yaw, R.Pitch).TransformPoint(Q);
    }
    Up = UnitOrSame(Up);
    Right = UnitOrSame(Right);
    Facing = UnitOrSame(Facing);

    // Sort far particles first.
    int32_t Keys = 0;
    const int32_t End = std::min(SlotsInUse, Particles.Num());
    for (int32_t I = 0; I < End && Keys < SortKeys.Num() && Keys < Quads; ++I)
    {
        const FParticle& P = Particles[I];
        if (!(P.Flags & PTF_Active))
            continue;
        const FVector Where = SpaceMode == 1 ? P.Location + OwnerLocation : P.Location;
        const float Depth = Scene.WorldToCamera.TransformPoint(Where).Z * 1000.0f;
        // Non-finite depths become 0, because a NaN would break the ordering that the sort relies
        // on.
        SortKeys[Keys].Depth = std::isfinite(Depth) ? std::trunc(std::clamp(Depth, -2e9f, 2e9f)) : 0.0f;
        SortKeys[Keys].Slot = I;
        ++Keys;
    }
    // The sort is stable, so sprites of equal whole depth keep slot order and do not swap places
    // between frames.
    std::stable_sort(SortKeys.GetData(), SortKeys.GetData() + Keys,
                     [](const FParticleSortKey& A, const FParticleSortKey& B) { return A.Depth > B.Depth; });

    FParticleServices& Services = ParticleServices();
    const float Ambient = AmbientBrightness * Services.GetLightBrightnessScale();
    FPlane L(Ambient, Ambient, Ambient, 1.0f);
    const bool Lighting = !Services.OwnerHasNoLighting(Owner) && !Has(PEF_NoLighting);
    // With PEF_LightAtOwner the lights are summed once at the owner and shared by all sprites;
    // otherwise they are added per sprite below.
    if (Lighting && Has(PEF_LightAtOwner))
    {
        const FVector At = Services.GetOwnerRenderLocation(Owner);
        AddLights(L, DrawLights, At);
        AddLights(L, DrawMoreLights, At);
    }

    const int32_t Nu = TextureColumns;
    const int32_t Nv = TextureRows;
    for (int32_t K = 0; K < Keys; ++K)
    {
        FParticle& P = Particles[SortKeys[K].Slot];
        const float Ratio = P.Lifetime != 0.0f ? P.Time / P.Lifetime : 0.0f;
        const float F = Ratio > 0.0f ? std::min(Ratio, 1.0f) : 0.0f;
        // Outside mode 4 the sprite follows its last movement; a particle that has not moved gives
        // a zero direction.
        const FVector Dir = FacingMode == 4 ? Q : UnitOrSame(P.Location - P.OldLocation);
        FVector Second;
        if (FacingMode == 5 || FacingMode == 6)
            Second = Dir ^ ProjectionNormalUnit;
        else if (FacingMode != 3 && FacingMode != 4)
            Second = UnitOrSame(Dir ^ (P.Location - C));
        // The spin axis is the sprite's own normal in modes 3 and 4, and the view direction in the
        // others.
        const FVector SpinAxis = (FacingMode == 3 || FacingMode == 4) ? Dir : Facing;
        const float Sx = P.Size.X;
        const float Sy = P.Size.Y;
        // A and B are the half sides of the quad, so a sprite is twice its Size across.
        FVector A, B;
        switch (FacingMode)
        {
        case 0:
            A = Up * Sx;
            B = Right * Sx;
            break;
        case 7:
            A = Up * Sy;
            B = Right * Sx;
            break;
        case 2:
        case 6:
            A = Second * Sy;
            B = Dir * Sx;
            break;
        case 3:
        case 4:
        {
            // Picks a helper axis that is not parallel to Dir. A unit vector has at least one
            // component of 0.577 or more, so if X and Y both fail the test, Z is large and X is a
            // good helper.
            const FVector Axis = std::fabs(Dir.X) > 0.57f ? UnitY : std::fabs(Dir.Y) > 0.57f ? UnitZ : UnitX;
            A = (Dir ^ Axis) * Sy;
            const FVector Cross = Dir ^ A;
            B = Cross.SizeSquared() < 1e-8f ? FVector() : Cross.NormalOrZero() * Sx;
            break;
        }
        case 1:
        case 5:
            A = Dir * Sy;
            B = Second * Sx;
            break;
        default: break;
        }
        if (Has(PEF_UseSpin))
        {
            // The factor is 2 pi / 65536: 16384 units give about 1.571 radians. Both sides turn by
            // the same angle.
            const float Theta = float(SpinUnits(P.SpinRate.X, P.SpawnSpin.X, P.Time) * 9.58738e-5);
            A = RotateAboutAxis(A, SpinAxis, Theta);
            B = RotateAboutAxis(B, SpinAxis, Theta);
        }

        float U0 = 0.0f, U1 = 1.0f, V0 = 0.0f, V1 = 1.0f;
        // Without a grid, or for cell 255 on a particle with no lifetime, the sprite shows the
        // whole texture.
        if (Nu > 0 && Nv > 0 && !(P.Cell == 255 && P.Lifetime == 0.0f))
        {
            int64_t N = P.Cell;
            // Cell 255 means the cell follows the particle's age; other values name a fixed cell.
            if (P.Cell == 255)
            {
                if (Has2(PEF2_UseCellKeys))
                {
                    // Takes the first key not below the life fraction: keys 0.25 and 0.5 give cell
                    // 1 at 0.4. Past the last key the cell is the key count, here 2.
                    N = CellKeys.Num();
                    for (int32_t I = 0; I < CellKeys.Num(); ++I)
                        if (F <= CellKeys[I])
                        {
                            N = I;
                            break;
                        }
                }
                else if (LastCell != 0)
                    N = TruncateToInt(std::floor(double(std::max<int64_t>(1, int64_t(LastCell) - FirstCell)) * F)) +
                        int64_t(FirstCell);
                else
                    N = TruncateToInt(std::floor(double(Nu) * double(Nv) * F));
                // Needed at the end of life: a 4 by 4 grid at fraction 1 gives 16, while the last
                // cell is 15.
                N = std::clamp<int64_t>(N, 0, int64_t(Nu) * Nv - 1);
            }
            // Cells run down a column before moving to the next: with 4 rows, cell 6 is column 1,
            // row 2.
            const int64_t Cu = N / Nv;
            const int64_t Cv = N % Nv;
            U0 = float(Cu) / float(Nu);
            U1 = std::min(float(Cu + 1) / float(Nu), 1.0f);
            V0 = float(Cv) / float(Nv);
            V1 = std::min(float(Cv + 1) / float(Nv), 1.0f);
        }

        FPlane Light = L;
        if (Lighting && !Has(PEF_LightAtOwner))
        {
            const FVector At = SpaceMode == 1 ? P.Location + OwnerLocation : P.Location;
            AddLights(Light, DrawLights, At);
            AddLights(Light, DrawMoreLights, At);
        }
        // Light scales red, green and blue only; alpha comes straight from the particle.
        const float New[4] = {P.Color.R / 255.0f * Light.X, P.Color.G / 255.0f * Light.Y, P.Color.B / 255.0f * Light.Z,
                              P.Color.A / 255.0f};
        // The first fill takes the full colour; later ones move 5 percent of the way, so from 0
        // towards 1 it reads 0.05, then 0.0975. The easing goes by fills, not by elapsed time.
        if (P.Flags & PTF_NewColor)
        {
            for (int32_t I = 0; I < 4; ++I)
                P.SmoothedColor[I] = New[I];
            P.Flags &= ~PTF_NewColor;
        }
        else
            for (int32_t I = 0; I < 3; ++I)
                P.SmoothedColor[I] = 0.95f * P.SmoothedColor[I] + 0.05f * New[I];

        const FVector X = P.Location;
        // The corner order must match the texture arrays below: the two corners on the -A side
        // take V1, those on the +A side V0.
        const FVector Corners[4] = {X - A - B, X - A + B, X + A - B, X + A + B};
        const float Us[4] = {U0, U1, U0, U1};
        const float Vs[4] = {V1, V1, V0, V0};
        const float CornerU[4] = {0.0f, 1.0f, 0.0f, 1.0f};
        const float CornerV[4] = {1.0f, 1.0f, 0.0f, 0.0f};
        for (int32_t I = 0; I < 4; ++I)
        {
            // Written in sorted order, so far sprites come first in the vertex buffer.
            FParticleVertex& Out = D[K * 4 + I];
            Out.Position = Corners[I];
            Out.Color[0] = P.SmoothedColor[0];
            Out.Color[1] = P.SmoothedColor[1];
            Out.Color[2] = P.SmoothedColor[2];
            // Alpha skips the smoothing, so fades take effect at once.
            Out.Color[3] = New[3];
            Out.U = Us[I];
            Out.V = Vs[I];
            Out.CornerU = CornerU[I];
            Out.CornerV = CornerV[I];
        }
    }
    return 0;
}
