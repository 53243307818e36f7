// The lamp fixtures' common base: the level value and its meshes, the
// emissive copies that glow with the level, the attached lights and
// decorations that follow the fixture, the level curve, and the client
// copy's following of the server state.

#include "game/devices/VisualLights.h"

#include "core/Serializer.h"
#include "engine/actor/DestroyedReferences.h"
#include "engine/level/Level.h"
#include "engine/level/LevelActorLists.h"
#include "game/devices/Light.h"
#include "mesh_anim/static_mesh/StaticMesh.h"
#include "object/objects/ObjectFlags.h"
#include "object/objects/Property.h"
#include "render_base/curves/Curve.h"
#include "render_base/materials/AnimatedMaterial.h"
#include "render_base/materials/ModernMaterial.h"

#include <algorithm>
#include <cmath>
#include <cstring>

MG_IMPLEMENT_CLASS(AVisualLights)

namespace
{
// A curve without segments counts as no curve, so callers need to test only for null before they
// ask for its time range or value.
const UCurve* UsableCurve(UObject* Curve)
{
    const auto* Typed = Cast<UCurve>(Curve);
    return Typed && Typed->Segments.Num() > 0 ? Typed : nullptr;
}

// The fixture's rotation less another, component by component.
FRotator RotationDifference(const FRotator& A, const FRotator& B)
{
    // Attached rotations are stored as fixture minus lamp, and the same subtraction undoes it:
    // with the fixture's yaw at 1000 and the lamp's at 300, 700 is stored; when the fixture turns
    // to 1500, the lamp gets 1500 - 700 = 800.
    return FRotator(A.Pitch - B.Pitch, A.Yaw - B.Yaw, A.Roll - B.Roll);
}
FRotator RotationSum(const FRotator& A, const FRotator& B)
{
    return FRotator(A.Pitch + B.Pitch, A.Yaw + B.Yaw, A.Roll + B.Roll);
}

// A world point in the actor's own frame, and back. A coordinate system
// takes points into itself: the actor's frame (its axes at its location)
// takes world points into it, the world's frame seen from the actor takes
// them back out.
FVector IntoFrameOf(const AActor* Actor, const FVector& World)
{
    return TransformPointByCoords(Actor->GetLocalToWorldCoords(), World);
}
FVector OutOfFrameOf(const AActor* Actor, const FVector& Local)
{
    return TransformPointByCoords(Actor->GetWorldToLocalCoords(), Local);
}
} // namespace

const FDeviceClassTables& AVisualLights::DeviceTables() const
{
    // One empty table shared by every fixture that has no override. It is allocated once and not
    // deleted, so the reference stays valid through static destruction.
    static FDeviceClassTables* None = new FDeviceClassTables;
    return *None;
}

int32_t AVisualLights::ClearDestroyedNativeReferences()
{
    int32_t Cleared = AInterestPoint::ClearDestroyedNativeReferences();
    // Entries are cleared in place and the list keeps its length: m_AttachedActors and the offset
    // arrays are paired by index, so removing an entry here would give the later lamps the wrong
    // offsets.
    for (AActor*& Attached : m_AttachedActors)
        ClearIfDestroyed(Attached, Cleared);
    for (FDecoration& Decoration : m_Decorations)
        ClearIfDestroyed(Decoration.Actor, Cleared);
    return Cleared;
}

void AVisualLights::SerializeContents(FSerializer& Ar)
{
    TDevice<AInterestPoint>::SerializeContents(Ar);
    if (Ar.IsLoading() || Ar.IsSaving())
        return;
    // The copies live in their materials' packages and nothing else holds them.
    for (TArray<UObject*>* List : {&m_MaterialsHacked, &m_MaterialsOn, &m_MaterialsOff})
        for (UObject*& Material : *List)
            Ar.TransferObjectRef(Material);
    for (FDecoration& Decoration : m_Decorations)
    {
        // The class goes through a UObject pointer because the transfer takes a reference to one;
        // casting back stores whatever the walk left in it.
        UObject* Class = Decoration.Template.ActorClass;
        Ar.TransferObjectRef(Class);
        Decoration.Template.ActorClass = Cast<UClass>(Class);
    }
    for (UObject*& Saved : SavedRenderRefs)
        Ar.TransferObjectRef(Saved);
}

// ---------------------------------------------------------------------------
// Levels and meshes

void AVisualLights::SetVisualState(UObject* Curve, int32_t Value, bool bSetDuration)
{
    m_CurrentCurve = Curve;
    iVisualValue = Value;
    // StartFixture sets this flag, so the first state set after the start continues from the
    // present fCurveTime. The flag is used up here, and later calls restart the curve at 0.
    if (VisualFlags & VVF_KeepCurveTime)
        VisualFlags &= ~VVF_KeepCurveTime;
    else
        fCurveTime = 0.0f;
    if (bSetDuration)
    {
        // The time already played is taken off the duration. A curve from 0 to 2 s with fCurveTime
        // at 0.75 gives a delay of 1.25 s; a curve of 0.2 s is raised to 0.5 s; a time past the
        // end gives 0, never a negative delay.
        float Duration = 0.5f;
        if (const UCurve* Typed = UsableCurve(Curve))
        {
            float Start = 0.0f, End = 0.0f;
            Typed->GetTimeRange(Start, End);
            Duration = std::max(End - Start, 0.5f);
        }
        TimerDelay = std::max(Duration - fCurveTime, 0.0f);
    }
    // With a usable curve the tick picks the mesh and the glow from the curve's level, so setting
    // them here as well would show a wrong mesh until then.
    if ((CurveFlags & VCF_UseCurve) && UsableCurve(Curve))
        return;
    // 0 is off, 1 is on, and any other value shows the hacked mesh.
    UObject* Mesh = Value == 0 ? m_MeshOff : (Value == 1 ? m_MeshOn : m_MeshHacked);
    const bool bChanged = ShowMesh(Mesh);
    if (Mesh == m_MeshHacked)
        ApplyMeshMaterials(0.0f, bChanged, Mesh, m_MaterialsHacked, GlowHacked);
    else if (Mesh == m_MeshOn)
        ApplyMeshMaterials(100.0f, bChanged, Mesh, m_MaterialsOn, GlowOn);
    else
        ApplyMeshMaterials(0.0f, bChanged, Mesh, m_MaterialsOff, GlowOff);
}

// A caller must hand the result on to ApplyMeshMaterials: after a change the skins are empty, and
// only a call with bMeshChanged set puts the emissive copies back.
bool AVisualLights::ShowMesh(UObject* Mesh)
{
    SetStaticMesh(Mesh);
    if (Mesh == m_CurrentMesh)
        return false;
    // The skins are indexed by the material slots of the old mesh, so they cannot stay on the new
    // one.
    m_CurrentMesh = Mesh;
    NoteChange();
    EmptySkins();
    return true;
}

float AVisualLights::CurrentLevel() const
{
    // Only the on value lights the fixture; off and hacked both give 0. The tick replaces this
    // level while a usable curve plays.
    return iVisualValue == 1 ? 100.0f : 0.0f;
}

void AVisualLights::BuildEmissiveMaterials(UObject* Mesh, const TArray<UObject*>& Overrides,
                                           TArray<UObject*>& OutMaterials, TArray<float>& OutGlows)
{
    // Emptied before any early return, so a null mesh or one without materials leaves empty lists,
    // which ApplyMeshMaterials takes as nothing to do.
    OutMaterials.Empty();
    OutGlows.Empty();
    const auto* Typed = Cast<UStaticMesh>(Mesh);
    if (!Typed)
        return;
    const int32_t Count = Typed->Materials.Num();
    if (Count == 0)
        return;
    // Both lists get one entry per material slot of the mesh and keep that pairing: a slot whose
    // material is not emissive, or whose copy fails, stays null with a glow of 0.
    OutMaterials.InsertZeroed(0, Count);
    OutGlows.InsertZeroed(0, Count);
    for (int32_t I = 0; I < Count; ++I)
    {
        // A null or absent override falls back to the mesh's own material in that slot.
        UObject* Source = I < Overrides.Num() && Overrides[I] ? Overrides[I] : Typed->Materials[I].Material;
        auto* Emissive = Cast<UEmissiveModernMaterial>(Source);
        if (!Emissive)
            continue;
        auto* Copy = Cast<UEmissiveModernMaterial>(DuplicateMaterial(Emissive));
        if (!Copy)
            continue;
        OutMaterials[I] = Copy;
        // The full intensity is kept apart from the copy because ApplyMeshMaterials overwrites the
        // copy's own strength each time.
        OutGlows[I] = Emissive->EmissiveStrength;
        // An animated glow gets its own copy, started at the fixture's offset.
        if (auto* Sequence = Cast<UMaterialSequence>(Copy->EmissiveSlot.Texture))
            if (auto* SequenceCopy = Cast<UMaterialSequence>(DuplicateMaterial(Sequence)))
            {
                SequenceCopy->CurrentTime = fMaterialTimeOffset;
                Copy->EmissiveSlot.Texture = SequenceCopy;
                MaterialFlags |= VMF_SubMaterialCopied;
            }
    }
}

UObject* AVisualLights::DuplicateMaterial(UObject* Material)
{
    if (!Material)
        return nullptr;
    // A copy belongs to this actor alone: it is never saved with the package.
    UObject* Copy = UObject::MakeObject(Material->GetClass(), UObject::FindOutermost(Material), FName(),
                                        OF_Public | OF_Transient, Material);
    if (!Copy)
        return nullptr;
    auto* From = Cast<UModernMaterial>(Material);
    if (auto* To = Cast<UModernMaterial>(Copy))
    {
        if (From)
            CopyModernFields(*From, *To);
        // The copy starts without a device record, so that it does not share the one of its
        // source.
        To->DeviceRecord = nullptr;
    }
    else if (auto* Sequence = Cast<UMaterialSequence>(Material))
    {
        // The cast needs no check: the copy was made with the source's class, and the source is a
        // sequence. CurrentTime is not copied; BuildEmissiveMaterials sets it.
        auto* SequenceCopy = static_cast<UMaterialSequence*>(Copy);
        SequenceCopy->Items = Sequence->Items;
        SequenceCopy->SequenceFlags = Sequence->SequenceFlags;
        SequenceCopy->TotalTime = Sequence->TotalTime;
        SequenceCopy->Material = Sequence->Material;
    }
    // Runs last, when the copied fields are in place for it to work on.
    Copy->AfterLoad();
    return Copy;
}

void AVisualLights::ApplyMeshMaterials(float Percent, bool bMeshChanged, UObject* Mesh,
                                       const TArray<UObject*>& Materials, const TArray<float>& Glows)
{
    // Copies are built for one particular mesh, so they are applied only while that mesh is the
    // one shown.
    if (!Mesh || Mesh != GetStaticMesh() || Materials.Num() == 0)
        return;
    // ShowMesh has just emptied the skins, so one slot per material is made before SetSkin fills
    // them. Without a mesh change the copies are already in place and only their strength is
    // updated.
    if (bMeshChanged)
        InsertZeroedSkins(0, Materials.Num());
    for (int32_t I = 0; I < Materials.Num(); ++I)
    {
        auto* Copy = Cast<UEmissiveModernMaterial>(Materials[I]);
        if (!Copy)
            continue;
        // Computed from the stored intensity, not from the present strength, so repeated calls do
        // not add up. An intensity of 2.0 at 50 percent gives 2.0 * 50 * 0.01 = 1.0.
        Copy->EmissiveStrength = (I < Glows.Num() ? Glows[I] : 0.0f) * Percent * 0.01f;
        if (bMeshChanged)
            SetSkin(I, Copy);
    }
}

// ---------------------------------------------------------------------------
// Start, attached actors, decorations, light references

void AVisualLights::StartFixture(const TArray<FTimedEvent>& OnOutputs)
{
    // Saved before the sprite case below clears msVisual.Material, which would otherwise be lost.
    // EnableLightRefs restores the first two, so it must not run before this.
    SavedRenderRefs[0] = msUmbrallLighting.UmbrallMaterial;
    SavedRenderRefs[1] = msLightBeam.LightBeamMesh;
    SavedRenderRefs[2] = msVisual.Material;
    SavedRenderRefs[3] = msVisual.VisualRefA;
    // A fixture drawn as a sprite shows nothing of it.
    if (GetDrawType() == DT_Sprite)
    {
        msVisual.Material = nullptr;
        SetDrawType(DT_None);
        NoteChange();
    }
    CollectAttachedActors(OnOutputs);
    RemoveDecorations();
    // A fixture that is not movable has no motion to pass on, so the tick can skip moving its
    // attached actors.
    if (!(ActorFlags2 & AF2_Movable))
        AttachFlags &= ~VAF_MoveAttached;
    BuildEmissiveMaterials(m_MeshOn, TArray<UObject*>(), m_MaterialsOn, GlowOn);
    BuildEmissiveMaterials(m_MeshOff, TArray<UObject*>(), m_MaterialsOff, GlowOff);
    // Makes the next SetVisualState keep fCurveTime instead of restarting the curve.
    VisualFlags |= VVF_KeepCurveTime;
}

void AVisualLights::CollectAttachedActors(const TArray<FTimedEvent>& OnOutputs)
{
    if (!OwningLevel)
        return;
    // The lock is held for the whole walk over the level's actor list.
    FListIterationLock Lock(OwningLevel->Actors, ActorList_All);
    const TArray<AActor*>& All = OwningLevel->Actors[ActorList_All].Actors;
    for (int32_t I = 0; I < All.Num(); ++I)
    {
        auto* Lamp = Cast<ALight>(All[I]);
        // Lamps already attached are skipped, so collecting again adds neither a second entry nor
        // a second offset.
        if (!Lamp || Lamp->IsBeingDeleted() || m_AttachedActors.ContainsItem(Lamp))
            continue;
        bool bHears = false;
        // One shared event name is enough: the lamp's first input list has to contain the event of
        // at least one output.
        for (const FTimedEvent& Output : OnOutputs)
            bHears = bHears || Lamp->aInputEvents0.ContainsItem(Output.Event);
        if (!bHears)
            continue;
        m_AttachedActors.AddItem(Lamp);
        // In translation mode the offset is a plain world difference and no rotation is stored, as
        // the lamps keep their own. A fixture at (100, 0, 0) with a lamp at (100, 0, 50) stores
        // (0, 0, 50). The offset lists must grow in step with m_AttachedActors.
        if (eAttachMode == VisualAttach_Translation)
            AttachedOffsets.AddItem(Lamp->msPosition.Location - msPosition.Location);
        else
        {
            AttachedOffsets.AddItem(IntoFrameOf(this, Lamp->msPosition.Location));
            AttachedRotationOffsets.AddItem(RotationDifference(msPosition.Rotation, Lamp->msPosition.Rotation));
        }
    }
}

void AVisualLights::RemoveDecorations()
{
    // An actor whose template has the keep bit stays in the level; only the fixture's record of it
    // is dropped, so it no longer follows the fixture.
    for (FDecoration& Decoration : m_Decorations)
        if (Decoration.Actor && !(Decoration.Template.ExtraWords[0] & DecorationKeepActor) && OwningLevel &&
            !Decoration.Actor->IsBeingDeleted())
            OwningLevel->DestroyLevelActor(Decoration.Actor, 0);
    m_Decorations.Empty();
}

void AVisualLights::SetDecorations(const TArray<FDecorationTemplate>& Templates)
{
    // Without the flag nothing happens at all: decorations already present are not removed either.
    if (!(MaterialFlags & VMF_UseDecorations))
        return;
    RemoveDecorations();
    for (const FDecorationTemplate& Template : Templates)
    {
        FDecoration Record;
        Record.Template = Template;
        if (Template.ActorClass && OwningLevel)
            Record.Actor =
                OwningLevel->SpawnActorOfClass(Template.ActorClass, FName(), msPosition.Location + Template.Offset,
                                               RotationSum(msPosition.Rotation, Template.RotationOffset));
        // The template's words go to each component record of the decoration.
        if (Record.Actor)
            for (FComponentRecord* Component : Record.Actor->ComponentRecords)
                if (Component)
                    Component->Word = int32_t(Template.ComponentWords[0]);
        // The record is added even when nothing was spawned, so code that walks m_Decorations must
        // expect a null Actor.
        m_Decorations.AddItem(Record);
    }
}

void AVisualLights::EnableLightRefs(bool bOn)
{
    msUmbrallLighting.UmbrallMaterial = bOn ? SavedRenderRefs[0] : nullptr;
    msLightBeam.LightBeamMesh = bOn ? SavedRenderRefs[1] : nullptr;
    NoteChange();
}

// ---------------------------------------------------------------------------
// Tick and replication

void AVisualLights::TickScriptAndTimers(float DeltaSeconds)
{
    // Both names are read before the base tick, because that tick may follow a new server state
    // and the state that was left is needed for its exit actions.
    const FName Before = GetCurrentStateName();
    const FName Followed = FollowedState;
    TDevice<AInterestPoint>::TickScriptAndTimers(DeltaSeconds);
    if (IsBeingDeleted())
        return;
    // A client copy that followed a new server state runs the actions of
    // the change too, so its outputs reach the client's own devices.
    if (!IsDeviceAuthority(this) && FollowedState != Followed && GetCurrentStateName() != Before)
    {
        const FRegistryTable& Registry = DeviceTables().Registry;
        // Exit actions of the old state come before entry actions of the new one. Both the
        // followed state and the current state must have changed, so a follow that leaves the
        // fixture in the same state repeats no outputs.
        ApplySecondPairs(Registry, this, Before);
        ApplyFirstPairs(Registry, this, GetCurrentStateName());
    }
    if (AttachFlags & VAF_MoveAttached)
    {
        const bool bTranslation = eAttachMode == VisualAttach_Translation;
        // Bounded by both lists, and cleared entries are skipped without shifting the others.
        for (int32_t I = 0; I < m_AttachedActors.Num() && I < AttachedOffsets.Num(); ++I)
        {
            AActor* Attached = m_AttachedActors[I];
            if (!Attached)
                continue;
            if (bTranslation)
                Attached->msPosition.Location = msPosition.Location + AttachedOffsets[I];
            else
            {
                // The stored point is in the fixture's frame, so the lamp swings round with the
                // fixture as it turns, while in translation mode it only shifts along.
                Attached->msPosition.Location = OutOfFrameOf(this, AttachedOffsets[I]);
                if (I < AttachedRotationOffsets.Num())
                    Attached->msPosition.Rotation = RotationDifference(msPosition.Rotation, AttachedRotationOffsets[I]);
            }
            Attached->NoteChange();
        }
        for (FDecoration& Decoration : m_Decorations)
            if (Decoration.Actor)
            {
                // Decorations follow in position only; the rotation they were spawned with stays.
                Decoration.Actor->msPosition.Location = bTranslation ? msPosition.Location + Decoration.Template.Offset
                                                                     : OutOfFrameOf(this, Decoration.Template.Offset);
                Decoration.Actor->NoteChange();
            }
    }
    // The level without a curve, 100 or 0, which also reaches the attached lights below when no
    // curve is usable.
    float Level = CurrentLevel();
    if (CurveFlags & VCF_UseCurve)
    {
        fCurveTime += DeltaSeconds;
        if (const UCurve* Curve = UsableCurve(m_CurrentCurve))
        {
            // The time wraps at the curve's end time, so the curve loops: with an end at 2 s, an
            // fCurveTime of 5 is evaluated at 1 s. fCurveTime itself keeps growing until
            // SetVisualState resets it.
            float Start = 0.0f, End = 0.0f;
            Curve->GetTimeRange(Start, End);
            // A curve whose last point is at time 0 has no period: it stays at its start.
            const float Time = End > 0.0f ? std::fmod(fCurveTime, End) : 0.0f;
            float GridX = 0.0f, GridY = 0.0f;
            Curve->GetPrecision(GridX, GridY);
            Level = Curve->Evaluate(Time, GridX, GridY);
            // The level must exceed the threshold: with fMeshSwitchLevel at 30, a level of 30
            // shows the off mesh and 31 the on mesh. Either mesh's copies then glow at the curve's
            // level.
            const bool bOn = Level > fMeshSwitchLevel;
            UObject* Mesh = bOn ? m_MeshOn : m_MeshOff;
            const bool bChanged = ShowMesh(Mesh);
            ApplyMeshMaterials(Level, bChanged, Mesh, bOn ? m_MaterialsOn : m_MaterialsOff, bOn ? GlowOn : GlowOff);
        }
    }
    if (CurveFlags & VCF_DriveAttachedLights)
        for (AActor* Attached : m_AttachedActors)
            if (auto* Lamp = Cast<ALight>(Attached))
                Lamp->fFixedLevel = Level;
}

void AVisualLights::StaticConstructor(UObject* DefaultObject)
{
    // A class of another package may share the name: it is not this record.
    if (!DefaultObject->IsA(StaticClass()) || FindNamedProperty(DefaultObject->GetClass(), u"fCurveTime"))
        return;
    // Replicated, so that it has the index BuildReplicationList sends, and transient, as it is
    // running state.
    DeclareProperty<UFloatProperty>(DefaultObject->GetClass(), u"fCurveTime",
                                    NativeMemberOffset(DefaultObject, &AVisualLights::fCurveTime),
                                    PropReplicated | PropTransient);
}

int32_t* AVisualLights::BuildReplicationList(const uint8_t* Recent, int32_t* Cursor, FRepReferenceContext* Context)
{
    Cursor = TDevice<AInterestPoint>::BuildReplicationList(Recent, Cursor, Context);
    if (!Recent || !IsDeviceAuthority(this) || !(CurveFlags & VCF_UseCurve))
        return Cursor;
    float RecentTime = 0.0f;
    // Recent is laid out like the object itself, so the member's offset finds the earlier value in
    // it; memcpy reads it from raw bytes without aliasing or alignment trouble.
    std::memcpy(&RecentTime, Recent + NativeMemberOffset(this, &AVisualLights::fCurveTime), sizeof(RecentTime));
    if (RecentTime == fCurveTime)
        return Cursor;
    // Looked up when it changed: a curve drives few fixtures.
    if (UProperty* Property = FindNamedProperty(GetClass(), u"fCurveTime"))
        *Cursor++ = Property->ReplicationIndex;
    // The cursor points past the last index written, so a caller can append its own after it.
    return Cursor;
}
