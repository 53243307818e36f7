// The mesh kind: its initialisation (the mesh's half extent), the bounds
// margin of its update, and the draw of every live particle as an instance
// of the static mesh, section by section in the pass stages the world render
// selected.

#include "mesh_anim/particles/MeshEmitter.h"

#include "core/Serializer.h"
#include "core/math/Matrix.h"
#include "engine/actor/Actor.h"
#include "engine/maps/StoredProperties.h"
#include "mesh_anim/particles/Emitter.h"
#include "mesh_anim/static_mesh/StaticMesh.h"
#include "object/objects/Class.h"
#include "object/objects/Property.h"
#include "render_base/device/RenderInterface.h"
#include "render_base/materials/Material.h"
#include "render_base/scene/PassStages.h"

#include <algorithm>
#include <cmath>

MG_IMPLEMENT_CLASS(UMeshEmitter)

namespace
{
UMaterial* PlaceholderMaterialOf()
{
    // The placeholder is kept on the material class's default object; the result is null when that
    // object or its placeholder is missing.
    UClass* Class = UMaterial::StaticClass();
    auto* Defaults = Class ? Cast<UMaterial>(Class->GetDefaultObject()) : nullptr;
    return Defaults ? Defaults->PlaceholderMaterial : nullptr;
}

float LargerOf(const FRange& R)
{
    // A range may be written with its ends in either order.
    return std::max(R.Min, R.Max);
}

// Whether a section with this material draws in the stage: opaque sections
// in stage 0, translucent ones in stage 1, every section in other stages.
bool StageDraws(int32_t Stage, UMaterial* Material)
{
    // A section without a material counts as opaque.
    const bool Translucent = Material && Material->IsTranslucent();
    if (Stage == 0)
        return !Translucent;
    if (Stage == 1)
        return Translucent;
    return true;
}
} // namespace

int32_t MeshParticleSpinUnits(float Start, float Rate, float Age)
{
    // Worked out in double, so large spin rates and ages neither overflow nor lose whole units. A
    // start of 60000 at rate 10000 and age 1 gives 70000, which wraps to 4464; negative angles
    // keep their sign.
    const double Value = double(Start) + double(Rate) * double(Age);
    if (!std::isfinite(Value))
        return 0;
    // One turn is 65,536 units: wrapping keeps the angle and the conversion
    // inside the integer range.
    return int32_t(std::fmod(std::trunc(Value), 65536.0));
}

void UMeshEmitter::Initialize()
{
    UParticleEmitter::Initialize();
    if (!StaticMesh)
        return;
    const FBox& Box = StaticMesh->BoundingBox;
    // The distance from the box's centre to its upper face: -10 to 30 has its centre at 10 and
    // gives 20.
    const auto Half = [](float Min, float Max) { return std::max(Max, Min) - (Max + Min) * 0.5f; };
    MeshHalfExtent = FVector(Half(Box.Min.X, Box.Max.X), Half(Box.Min.Y, Box.Max.Y), Half(Box.Min.Z, Box.Max.Z));
}

void UMeshEmitter::UpdateParticles(float DeltaSeconds, float Distance)
{
    UParticleEmitter::UpdateParticles(DeltaSeconds, Distance);
    // An empty box must stay empty: growing it would invent bounds, and Render relies on the test
    // to skip the draw.
    if (BoundingBox.IsEmpty())
        return;
    const FRangeVector& R = InitialSizeRange;
    // With uniform size only the X range counts, so the others must not widen the box.
    const float Largest =
        Has2(PEF2_UniformSize) ? LargerOf(R.X) : std::max(LargerOf(R.X), std::max(LargerOf(R.Y), LargerOf(R.Z)));
    const float D = Largest * LargestSizeKey;
    // The base's box does not allow for the mesh, so it grows by twice the largest half extent at
    // the largest size. Size 1.5, size key 1 and half extent 20 give a margin of 60.
    const float E = 2.0f * D * std::max(MeshHalfExtent.X, std::max(MeshHalfExtent.Y, MeshHalfExtent.Z));
    BoundingBox = FBox::FromTwoPoints(BoundingBox.Min - FVector(E, E, E), BoundingBox.Max + FVector(E, E, E));
    if (Owner)
    {
        // ParticleMatrix moves the mesh by the pivot before scaling it, so the offset grows with
        // the particle and needs the same factor D.
        const float O = D * Owner->msDisplay.PivotOffset.Length();
        BoundingBox = FBox::FromTwoPoints(BoundingBox.Min - FVector(O, O, O), BoundingBox.Max + FVector(O, O, O));
    }
}

UMaterial* UMeshEmitter::SectionMaterial(int32_t Index) const
{
    // The owner's skin for the section comes first, then the mesh's own material, then the
    // placeholder. The result can still be null, and callers must allow for that.
    if (Owner)
        if (UMaterial* Skin = CastToMaterial(Owner->GetSkinChecked(Index)))
            return Skin;
    if (StaticMesh && Index >= 0 && Index < StaticMesh->Materials.Num())
        if (UMaterial* Material = CastToMaterial(StaticMesh->Materials[Index].Material))
            return Material;
    return PlaceholderMaterialOf();
}

bool UMeshEmitter::HasOpaqueParts()
{
    if (!StaticMesh)
        return false;
    // One section that needs no sorting is enough; a section without a material counts as one.
    for (int32_t I = 0; I < StaticMesh->RenderSections.Num(); ++I)
    {
        UMaterial* Material = SectionMaterial(I);
        if (!Material || !Material->NeedsBackToFrontSort())
            return true;
    }
    return false;
}

void UMeshEmitter::PostEditChange(FName PropertyName)
{
    UParticleEmitter::PostEditChange(PropertyName);
    // Rebuilt after the base has taken in the change, so the new set-up starts from the edited
    // values.
    RebuildEmitter(this);
}

FMatrix UMeshEmitter::ParticleMatrix(const FParticle& P) const
{
    const FVector Pivot = Owner ? Owner->msDisplay.PivotOffset : FVector();
    // The factors apply from left to right: the pivot goes to the origin first, so that scale and
    // spin act about it, and only then is the mesh moved to the particle's location.
    FMatrix M = FMatrix::Multiply(MakeTranslationMatrix(-Pivot), MakeScaleMatrix(P.Size));
    if (Has(PEF_UseSpin))
    {
        // The angle is derived from the spawn spin and the age each time, not added up from tick
        // to tick, so it does not depend on the frame rate.
        const int32_t Pitch = MeshParticleSpinUnits(P.SpawnSpin.X, P.SpinRate.X, P.Time);
        const int32_t Yaw = MeshParticleSpinUnits(P.SpawnSpin.Y, P.SpinRate.Y, P.Time);
        const int32_t Roll = MeshParticleSpinUnits(P.SpawnSpin.Z, P.SpinRate.Z, P.Time);
        M = FMatrix::Multiply(M, MakeRotationMatrixFromAngles(Roll, Yaw, Pitch));
    }
    M = FMatrix::Multiply(M, MakeTranslationMatrix(P.Location));
    // Here the location is relative to the owner. The owner's rotation comes before its
    // translation, so the particle swings around the owner and not around the world origin.
    if (SpaceMode == 1 && Owner)
    {
        const FRotator& R = Owner->msPosition.Rotation;
        M = FMatrix::Multiply(M, MakeRotationMatrixFromAngles(R.Roll, R.Yaw, R.Pitch));
        M = FMatrix::Multiply(M, MakeTranslationMatrix(Owner->msPosition.Location));
    }
    return M;
}

int32_t UMeshEmitter::Render(const FParticleScene& Scene, const FParticleLights& Lights, const FParticleLights&,
                             FRenderInterface* RI)
{
    // Cleared before the early exits: a draw that shows nothing still counts as one, and
    // TickEmitters does not start counting the emitter as undrawn.
    Set2(PEF2_RenderPending, false);
    if (!RI || !StaticMesh || Particles.Num() == 0 || BoundingBox.IsEmpty())
        return 0;

    const uint32_t OwnerFlags = Owner ? Owner->msDisplay.DisplayFlags : 0u;
    const int32_t SpecialFlag = (OwnerFlags & DF_EMFIsOn) ? 1 : 0;
    // Passes 1 and 3 share the work by Fade: at exactly 1 the mesh draws in pass 1, at any other
    // value in pass 3, so it never appears in both.
    switch (RI->CurrentPass)
    {
    case 3:
        if (Fade == 1.0f)
            return 0;
        RI->SetFade(Fade);
        break;
    case 1:
        if (Fade != 1.0f)
            return 0;
        RI->SetPassOption(0, 0, PassOneValue);
        break;
    case 12: RI->SetPassOptionB(uint8_t(SpecialFlag), Owner ? Owner->msDisplay.EMFIntensity : 0.0f, 0); break;
    case 13: RI->SetPassOptionC(SpecialFlag, Owner ? Owner->msDisplay.EMFOpacity : 0.0f, 0); break;
    default: break;
    }

    const bool Normal = Scene.NormalRenderMode;
    RI->SetLightingMode(Normal ? 1 : 0, 0, nullptr, 0);
    // Lights are set only in the normal render mode. The owner's unlit flag is cleared on the
    // actor itself and stays cleared after this draw.
    if (Normal)
    {
        if (Owner)
            Owner->msDisplay.DisplayFlags &= ~DF_Unlit;
        RI->SetAmbientColor(Scene.AmbientColor);
        for (int32_t I = 0; I < Lights.Count && Lights.Lights; ++I)
            RI->SetLight(I, Lights.Lights[I]);
    }

    FVertexStream* Streams[1] = {&StaticMesh->InterleavedStream};
    RI->SetVertexStreams(Streams, 1);
    // The buffers are bound once for all sections and particles; the draws below differ only in
    // material, colour, transform and index range.
    RI->SetIndexBuffer(&StaticMesh->RenderIndices, 0);

    // Slots past SlotsInUse hold no particles, and the array's length guards the index.
    const int32_t Walk = std::min(SlotsInUse, Particles.Num());
    int32_t Drawn = 0;
    // The stage is the outer loop, so when the range covers both, all opaque sections of all
    // particles are drawn before the first translucent one.
    for (int32_t Stage = GPassStages.First; Stage < GPassStages.End; ++Stage)
        for (int32_t S = 0; S < StaticMesh->RenderSections.Num(); ++S)
        {
            const FStaticMeshRenderSection& Section = StaticMesh->RenderSections[S];
            if (Section.NumTriangles == 0)
                continue;
            UMaterial* Material = SectionMaterial(S);
            if (!StageDraws(Stage, Material))
                continue;
            RI->SetMaterial(Material);
            // Particles are the innermost loop, so the material is set once per section and not
            // once per particle.
            for (int32_t I = 0; I < Walk; ++I)
            {
                const FParticle& P = Particles[I];
                if (!(P.Flags & PTF_Active))
                    continue;
                // Counts draws, not particles: ten live particles of a mesh with three drawn
                // sections give 30.
                ++Drawn;
                RI->SetDrawColor(P.Color);
                RI->SetTransform(TK_LocalToWorld, ParticleMatrix(P));
                RI->DrawPrimitive(Section.UsesStrips ? PrimTriangleStrip : PrimTriangleList, Section.FirstIndex,
                                  Section.NumTriangles, Section.LowestVertex, Section.HighestVertex);
            }
        }
    return Drawn;
}

void DeclareMeshEmitterProperties(UObject* Defaults)
{
    UClass* Class = Defaults ? Defaults->GetClass() : nullptr;
    if (!Class)
        return;
    // The check keeps a repeated call from declaring the property twice. The member's offset is
    // measured on the default object, which must therefore be a mesh emitter.
    if (!HasProperty(Class, u"StaticMesh"))
        if (auto* Mesh = DeclareProperty<UObjectProperty>(Class, u"StaticMesh",
                                                          NativeMemberOffset(Defaults, &UMeshEmitter::StaticMesh)))
            Mesh->ObjectClass = UStaticMesh::StaticClass();
    FSerializer Empty;
    // The class is linked again so that its property layout takes in the new member.
    Class->LinkProperties(Empty, 0);
}
