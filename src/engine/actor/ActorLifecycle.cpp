// The life of an actor record: destruction and tear-down, loading and
// saving, the render copy that the level keeps for actors drawn while the
// game thread ticks, and the links of an actor into its level's per-zone
// actor lists.
//
// The render copy shares everything with its source by value: a sync copies
// the whole record over it and then gives the copy its own storage for the
// few lists it owns (skins, display actors, attached actors, zones, records).
// Every other list of a copy still points at its source's storage and is
// never freed through the copy: tearing a copy down zeroes its record first.

#include "engine/actor/Actor.h"
#include "engine/actor/DestroyedReferences.h"

#include "core/Serializer.h"
#include "engine/EngineServices.h"
#include "engine/actor/InfoActors.h"
#include "engine/level/Level.h"
#include "engine/level/LevelProjectors.h"
#include "object/objects/Class.h"
#include "object/objects/StreamForms.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

// Keeps an actor's memory, its level registrations and its render copy consistent from loading to
// destruction. CreateDuplicate decides once whether an actor gets a copy; NoteChange then counts
// changes, and SyncDuplicate refreshes the copy when it has fallen behind. CopyState steers these
// paths: a source and its copy link to each other, while an actor without a copy links to itself.
// UpdateZoneLinks derives the touched leaves and the ambient colour from the render bounds, and
// UnlinkFromZones takes the actor out of the level's zone lists. GVisualVariant selects which of
// two visual references SerializeContents writes and restores.
FVisualVariantSetting GVisualVariant;

namespace
{
// A list header that aliases another record's storage is forgotten, never freed.
template <class T>
void ForgetList(TArray<T>& List)
{
    ::new (static_cast<void*>(&List)) TArray<T>();
}
template <class T>
void ForgetList(TSArray<T>& List)
{
    ::new (static_cast<void*>(&List)) TSArray<T>();
}

// The bytes of the record after the object header (the class's record size).
size_t RecordBytes(const AActor* Actor)
{
    // The largest of the three sizes wins, so fields of derived classes are included. With sizes
    // of 900, 1000 and 980 and a 40-byte header, the result is 960.
    UClass* Class = Actor->GetClass();
    int32_t Size = int32_t(sizeof(AActor));
    if (Class)
        Size = std::max({Size, Class->InstanceSize, Class->GetValueBlockSize()});
    return size_t(Size) - sizeof(UObject);
}
uint8_t* RecordStart(AActor* Actor)
{
    // Starting behind the UObject part lets SyncDuplicate overwrite and ReleaseDuplicate zero a
    // record while the copy stays a valid object of its own.
    return reinterpret_cast<uint8_t*>(Actor) + sizeof(UObject);
}

// The render copy of an actor (its CopyLink), none for none.
AActor* CopyOf(AActor* Actor)
{
    // For an actor without a copy of its own this returns the actor itself, since CreateDuplicate
    // links it to itself.
    return Actor ? Actor->CopyLink : nullptr;
}

bool IsEmptyBox(const FBox& Box)
{
    // The empty marker is a box inverted by exactly one unit on X, such as Min.X 0 and Max.X -1. A
    // box of zero size is not empty by this test.
    return Box.Min.X - Box.Max.X == 1.0f;
}

// Two opposite corners are enough because the boxes are axis-aligned, and touching the border
// counts as inside. Inner is not tested for emptiness; UpdateZoneLinks does that beforehand.
bool BoxInside(const FBox& Inner, const FBox& Outer)
{
    if (IsEmptyBox(Outer))
        return false;
    auto Inside = [&](const FVector& P)
    {
        return P.X >= Outer.Min.X && P.X <= Outer.Max.X && P.Y >= Outer.Min.Y && P.Y <= Outer.Max.Y &&
               P.Z >= Outer.Min.Z && P.Z <= Outer.Max.Z;
    };
    return Inside(Inner.Min) && Inside(Inner.Max);
}

uint8_t SaturatingAdd(uint8_t A, int32_t B)
{
    // 200 plus 100 gives 255 rather than wrapping to 44. Only the upper end is clamped, so B must
    // not take the sum below zero.
    return uint8_t(std::min(255, int32_t(A) + B));
}

template <class T>
void ClearDestroyedEntries(TArray<T*>& List, int32_t& Cleared)
{
    // Entry is a reference, so a pointer is cleared in its place and the list keeps its length and
    // order.
    for (T*& Entry : List)
        ClearIfDestroyed(Entry, Cleared);
}
} // namespace

void ReleaseReferencedRecord(FReferencedRecord* Record)
{
    // The count drops first: a record held twice survives this call at 1, and the last holder's
    // call deletes it.
    if (Record && --Record->RefCount <= 0)
        delete Record;
}

// ---------------------------------------------------------------------------
// Destruction.

AActor::~AActor()
{
    TearDownOnceInDestructor();
    // The lists, the records of the physics module and the rest go with
    // their members.
}

void AActor::TearDown()
{
    if (CopyState != COPY_Copy)
    {
        RemoveFromNamedEventListeners(this);
        RemoveFromNamedEventEntries(this);
    }
    // IsLive is asked before the level is used, because an actor can outlast its level and
    // OwningLevel may then point at freed memory.
    if (CopyState != COPY_Source)
    {
        // The records go with the actor; the level's registries forget them
        // while the level is alive.
        ULevel* Live = ULevel::IsLive(OwningLevel) ? OwningLevel : nullptr;
        if (Live)
        {
            // The level's collision object and physics scene hold this actor
            // by pointer: it leaves both before its memory goes.
            if (msPhysics.PhysicsObject && GEngineServices.Physics)
                GEngineServices.Physics->ReleaseActorBody(this);
            if (Live->CollisionHash)
                Live->CollisionHash->RemoveActor(this);
            // The registry holds the address of this actor's list, not the records, so the entry
            // must go before the actor's memory does.
            Live->RecordRegistries[0].RemoveItem(&ReferencedRecords);
        }
        for (FReferencedRecord* Record : ReferencedRecords)
            ReleaseReferencedRecord(Record);
        ReferencedRecords.Empty();
        if (Live)
            Live->RecordRegistries[1].RemoveItem(&ComponentRecords);
        for (FComponentRecord* Record : ComponentRecords)
        {
            if (!Record)
                continue;
            // Shared is counted and may have other holders, so it is released rather than deleted,
            // and before the record that points to it goes.
            ReleaseReferencedRecord(Record->Shared);
            for (TArray<int32_t>& List : Record->Lists)
                List.Empty();
            delete Record;
        }
        ComponentRecords.Empty();
        // The projector records on the actor drop their references.
        if (ProjectorRecords.Num())
            ForgetActorProjectorArray(Live, &ProjectorRecords);
    }
    // These three objects belong to each record separately, copies included. They must be deleted
    // before ReleaseDuplicate zeroes the pointers to them.
    if (RenderObject)
    {
        delete RenderObject;
        RenderObject = nullptr;
    }
    if (RenderData)
    {
        delete RenderData;
        RenderData = nullptr;
    }
    if (LightRecord)
    {
        delete LightRecord;
        LightRecord = nullptr;
    }
    // Zeroing comes after the copy's own objects and records are freed, and before the members are
    // destroyed, so that list headers shared with the source free nothing.
    if (CopyState == COPY_Copy)
        ReleaseDuplicate();
    UObject::TearDown();
}

// ---------------------------------------------------------------------------
// Loading and saving.

void AActor::AfterLoad()
{
    UObject::AfterLoad();
    if ((ObjectFlags & OF_PerObjectLocalized) || (Class && (Class->ClassBits & CLASS_Config)))
        ReadConfig();
    if (msVisual.Brush)
        msVisual.Brush->SetFlags(0x1);
    // Going backwards keeps the indexes still to be visited valid after a removal. Null entries
    // go, and so do actors that no longer name this one as their base.
    for (int32_t Index = AttachedActors.Num() - 1; Index >= 0; --Index)
        if (!AttachedActors[Index] || AttachedActors[Index]->GetBase() != this)
            AttachedActors.Remove(Index);
    RefreshOpenPhysicsEntriesFlag(this);
}

void AActor::SerializeContents(FSerializer& Ar)
{
    // Saving rewrites these fields for the stream, so their values are kept here and put back once
    // the write is done.
    UObject* SavedA = msVisual.VisualRefA;
    UObject* SavedB = msVisual.VisualRefB;
    UObject* SavedVisual = SavedVisualRef;
    SavedVisualStamp = 0;
    // The stamp is the first four bytes behind the object header of SavedVisualRef. The size test
    // keeps the read inside the object, and the stamp stays 0 when there is nothing to read.
    if (SavedVisualRef && SavedVisualRef->GetClass() &&
        SavedVisualRef->GetClass()->GetAllocationSize() >= int32_t(sizeof(UObject) + sizeof(int32_t)))
        std::memcpy(&SavedVisualStamp, reinterpret_cast<const uint8_t*>(SavedVisualRef) + sizeof(UObject),
                    sizeof(int32_t));

    if (Ar.IsSaving())
    {
        // Mode 0 writes only VisualRefB, filled from VisualRefA when Count is zero or less. Mode 1
        // writes only VisualRefA, taken from VisualRefB when Count is positive, and drops
        // SavedVisualRef as well.
        if (GVisualVariant.Mode == 0)
        {
            if (GVisualVariant.Count <= 0)
                msVisual.VisualRefB = msVisual.VisualRefA;
            msVisual.VisualRefA = nullptr;
        }
        else if (GVisualVariant.Mode == 1)
        {
            if (GVisualVariant.Count > 0)
                msVisual.VisualRefA = msVisual.VisualRefB;
            msVisual.VisualRefB = nullptr;
            SavedVisualRef = nullptr;
        }
    }

    UObject::SerializeContents(Ar);

    // An archive that neither loads nor saves is walking references or counting memory, so nothing
    // in this branch reaches a stream.
    if (!Ar.IsLoading() && !Ar.IsSaving())
    {
        Ar.AccountMemory(ReferencedRecords.Num() * int32_t(sizeof(void*)),
                         ReferencedRecords.Capacity() * int32_t(sizeof(void*)));
        Ar.AccountMemory(ComponentRecords.Num() * int32_t(sizeof(void*)),
                         ComponentRecords.Capacity() * int32_t(sizeof(void*)));
        // The references of the record that live in C++ members only are
        // walked here too, so collections keep what the actor holds.
        ObjStream::TypedRef(Ar, Owner);
        ObjStream::TypedRef(Ar, Level);
        ObjStream::TypedRef(Ar, Instigator);
        ObjStream::TypedRef(Ar, msPhysics.Base);
        ObjStream::TypedRef(Ar, CopyLink);
        ObjStream::TypedRef(Ar, ActorSound);
        for (AActor*& Attached : AttachedActors)
            ObjStream::TypedRef(Ar, Attached);
        for (AActor*& Shown : msDisplay.DisplayActors)
            ObjStream::TypedRef(Ar, Shown);
        for (UObject*& Skin : msVisual.Skins)
            ObjStream::TypedRef(Ar, Skin);
        // The actor's own mesh instance is held by nothing else: left out of
        // the walk, a collection (the one at travel) would free it under an
        // actor that lives on.
        ObjStream::TypedRef(Ar, msVisual.MeshInstance);
    }

    if (Ar.IsSaving())
    {
        msVisual.VisualRefA = SavedA;
        msVisual.VisualRefB = SavedB;
        SavedVisualRef = SavedVisual;
    }
    if (Ar.IsLoading() && Ar.Version > 150)
    {
        // Loading leaves the usable reference in VisualRefA. Mode 0 takes whatever VisualRefB
        // holds, even null; the other modes use VisualRefB only when VisualRefA came in empty.
        if (GVisualVariant.Mode == 0)
        {
            if (GVisualVariant.Selector == 1 || msVisual.VisualRefB)
                msVisual.VisualRefA = msVisual.VisualRefB;
            else
                msVisual.VisualRefA = nullptr;
        }
        else if (!msVisual.VisualRefA)
        {
            msVisual.VisualRefA = msVisual.VisualRefB;
        }
    }
}

// ---------------------------------------------------------------------------
// The render copy.

void AActor::NoteChange()
{
    // An actor without a copy leaves its zone lists at once, as no later sync would do it. For the
    // others the raised ChangeCount makes the next SyncDuplicate copy the record.
    ++RenderStamp;
    if (CopyState == COPY_None)
        UnlinkFromZones();
    else
        ++ChangeCount;
}

int32_t AActor::CreateDuplicate()
{
    // The decision is made once; later calls change nothing. The result is 1 on every path, even
    // when no copy could be made.
    if (CopyState != COPY_Undecided)
        return 1;
    if (!(ActorFlags3 & AF3_NeedsRenderCopy))
    {
        CopyState = COPY_None;
        CopyLink = this;
        return 1;
    }
    AActor* Copy = static_cast<AActor*>(UObject::MakeObject(Class, Outer, FName(), 0, this));
    if (!Copy)
    {
        // Without a copy object the actor carries on as one that needs none, linked to itself.
        CopyState = COPY_None;
        CopyLink = this;
        return 1;
    }
    // The values the new object received are destroyed here, because SyncDuplicate later lays the
    // source's bytes over them.
    UStruct::DestroyPropertyValues(Class, reinterpret_cast<uint8_t*>(Copy));
    CopyLink = Copy;
    CopyState = COPY_Source;
    Copy->CopyState = COPY_Copy;
    Copy->CopyLink = this;
    Copy->ChangeCount = 0;
    return 1;
}

int32_t AActor::SyncDuplicate()
{
    // Returns 1 when the copy is current or none is needed, and 0 when there is nothing to sync:
    // the choice is still open, this is itself a copy, or the link is missing.
    if (CopyState == COPY_Undecided || CopyState == COPY_Copy)
        return 0;
    if (CopyState == COPY_None)
        return 1;
    AActor* Copy = CopyLink;
    if (!Copy)
        return 0;
    // With the source at 5 changes and the copy at 3 the record is copied, which also brings the
    // copy's count to 5, so the next call can stop here. The owner is compared through CopyOf
    // because the copy's Owner points at the owner's copy.
    if (!(msLight.LightFlags & LF_LightChanged) && Copy->ChangeCount >= ChangeCount &&
        Copy->GetHidden() == GetHidden() && Copy->Owner == CopyOf(Owner))
        return 1;

    // What the copy keeps of its own.
    FActorRenderData* KeptRenderData = Copy->RenderData;
    FActorRenderObject* KeptRenderObject = Copy->RenderObject;
    FActorLightRecord* KeptLightRecord = Copy->LightRecord;
    const int32_t KeptStamp = Copy->ZoneLinkStamp;
    const float KeptDrawn = Copy->LastDrawnTime;
    // Moving these lists out saves their storage from the byte copy below, which overwrites the
    // headers in the copy.
    TArray<int32_t> KeptZones(std::move(Copy->Zones));
    TArray<FReferencedRecord*> KeptReferenced(std::move(Copy->ReferencedRecords));
    TArray<FComponentRecord*> KeptComponents(std::move(Copy->ComponentRecords));
    // Storage the copy owns is freed now; once the byte copy has replaced these headers, nothing
    // would point to it any more.
    Copy->msVisual.Skins.Empty();
    Copy->msDisplay.DisplayActors.Empty();
    Copy->msCollision.TouchingActors.Empty();
    Copy->msCollision.PhysicsContacts.Empty();
    Copy->AttachedActors.Empty();
    Copy->Constraints.Empty();
    Copy->NoCollisionActors.Empty();

    // The smaller of the two sizes limits the copy, so neither record is read or written past its
    // end.
    std::memcpy(RecordStart(Copy), RecordStart(this), std::min(RecordBytes(this), RecordBytes(Copy)));

    // The lists the copy owns get their own storage; the rest of the copy's
    // lists are forgotten (they are the source's) or emptied.
    ForgetList(Copy->msVisual.Skins);
    // Safe to assign only after ForgetList: until then the header points at the source's storage,
    // and assigning would work on that storage.
    Copy->msVisual.Skins = msVisual.Skins;
    ForgetList(Copy->msDisplay.DisplayActors);
    Copy->msDisplay.DisplayActors = msDisplay.DisplayActors;
    ForgetList(Copy->ReferencedRecords);
    Copy->ReferencedRecords = std::move(KeptReferenced);
    ForgetList(Copy->ComponentRecords);
    Copy->ComponentRecords = std::move(KeptComponents);
    ForgetList(Copy->msCollision.TouchingActors);
    ForgetList(Copy->msCollision.PhysicsContacts);
    ForgetList(Copy->msPhysics.PhysicsEntries[0]);
    ForgetList(Copy->msNetwork.DelayedEvents);
    ForgetList(Copy->ProjectorRecords);
    for (TArray<int32_t>& List : Copy->BookLists)
        ForgetList(List);
    ForgetList(Copy->AttachedActors);
    Copy->AttachedActors = AttachedActors;
    // The copy exists for drawing, so it must not take part in collision beside its source.
    Copy->msCollision.CollisionFlags &= ~CF_CollideActors;
    // The byte copy brought in the source's pointers. Leaving them would make both records delete
    // the same objects in TearDown.
    Copy->RenderData = KeptRenderData;
    Copy->RenderObject = KeptRenderObject;
    Copy->LightRecord = KeptLightRecord;
    Copy->ZoneLinkStamp = KeptStamp;
    Copy->LastDrawnTime = KeptDrawn;
    ForgetList(Copy->Zones);
    Copy->Zones = std::move(KeptZones);
    // The copy never makes joints of its own.
    ForgetList(Copy->Constraints);
    ForgetList(Copy->NoCollisionActors);

    // The byte copy also overwrote CopyState and CopyLink with the source's values, so the links
    // are restored before the copy is used as one.
    LinkDuplicate(Copy);
    // This works on the copy's own kept Zones and the OwningLevel just copied, so it has to follow
    // both.
    Copy->UnlinkFromZones();
    return 1;
}

void AActor::LinkDuplicate(AActor* Copy)
{
    Copy->CopyState = COPY_Copy;
    Copy->CopyLink = this;
    Copy->Owner = CopyOf(Owner);
    // AttachedActors and DisplayActors must already have storage of their own here, otherwise this
    // would rewrite the source's lists. An entry whose actor has no link becomes null.
    for (AActor*& Attached : Copy->AttachedActors)
        Attached = CopyOf(Attached);
    for (AActor*& Shown : Copy->msDisplay.DisplayActors)
        Shown = CopyOf(Shown);
    Copy->msPhysics.Base = CopyOf(msPhysics.Base);
}

void AActor::UnlinkDuplicate()
{
    CopyLink = nullptr;
    Owner = nullptr;
    AttachedActors.Empty();
    msDisplay.DisplayActors.Empty();
}

void AActor::RemapCopyReferences()
{
    if (CopyState != COPY_Source && CopyState != COPY_None)
        return;
    // Source and copy link to each other, so a second call would turn entries that have copies
    // back into their sources.
    for (AActor*& Shown : msDisplay.DisplayActors)
        Shown = CopyOf(Shown);
}

int32_t AActor::ReleaseDuplicate()
{
    // The lists the copy owns are emptied while their headers are intact; the zeroing afterwards
    // makes the shared ones look empty.
    Zones.Empty();
    msVisual.Skins.Empty();
    msCollision.TouchingActors.Empty();
    msCollision.PhysicsContacts.Empty();
    UnlinkDuplicate();
    std::memset(RecordStart(this), 0, RecordBytes(this));
    return 1;
}

// ---------------------------------------------------------------------------
// Zone links.

void AActor::UnlinkFromZones()
{
    // The stamp rises even when the actor is in no zone list and the function returns early.
    ++ZoneLinkStamp;
    if (!msDisplay.DisplayPrimitive || !OwningLevel)
        return;
    for (int32_t Leaf : Zones)
    {
        const int32_t Zone = GEngineServices.World->GetLeafZone(OwningLevel, Leaf);
        // Leaves without a zone and zones beyond the level's table are passed over. Zones itself
        // is left as it is; only the level's lists change.
        if (Zone >= 0 && Zone < OwningLevel->ZoneActorLists.Num())
            OwningLevel->ZoneActorLists[Zone].RemoveItem(this);
    }
}

void AActor::UpdateZoneLinks()
{
    if (IsBeingDeleted() || !RenderData || !OwningLevel)
        return;
    FWorldServices& World = *GEngineServices.World;
    FActorRenderData& Render = *RenderData;
    Render.RefreshBounds(this);
    const FBox Bounds = Render.Bounds;
    if (IsEmptyBox(Bounds))
    {
        Zones.Empty(Zones.Capacity());
        return;
    }
    // Leaves are looked up again only when the bounds leave the box used for the last lookup, so
    // small movements cost no query.
    if (!BoxInside(Bounds, Render.LinkBox))
    {
        FBox Link = Bounds;
        if (msPhysics.Physics == PHYS_Stationary)
        {
            const FVector Centre = (Bounds.Min + Bounds.Max) * 0.5f;
            // Half the diagonal plus a fifth makes a cube around the centre. Bounds of 60 by 80 by
            // 0 have a half diagonal of 50, so the cube reaches 60 each way.
            const float Half = ((Bounds.Max - Bounds.Min) * 0.5f).Length() * 1.2f;
            Link = FBox(Centre - FVector(Half, Half, Half), Centre + FVector(Half, Half, Half));
        }
        else if (msPhysics.Physics != PHYS_None)
        {
            // Moving actors get 128 units of slack on each side. With PHYS_None the link box stays
            // equal to the bounds.
            Link = FBox(Bounds.Min - FVector(128.0f, 128.0f, 128.0f), Bounds.Max + FVector(128.0f, 128.0f, 128.0f));
        }
        Render.LinkBox = Link;
        // The top twelve bits of ActorFlags2 move to bits 8 to 19, and bit 0 marks an actor that
        // is not static. Top bits equal to 3 on such an actor give 0x301.
        const uint32_t Query = ((ActorFlags2 >> 20) << 8) | ((ActorFlags2 & AF2_Static) ? 0u : 1u);
        Zones.Empty();
        World.FindLeavesTouchingBox(OwningLevel, Link, Query, Zones);
        // A zone tag limits the actor to leaves whose zone actor carries that tag; leaves without
        // a zone actor are dropped as well.
        if (!msDisplay.ZoneTag.IsNone())
            for (int32_t Index = Zones.Num() - 1; Index >= 0; --Index)
            {
                AActor* Zone = OwningLevel->GetZoneActor(World.GetLeafZone(OwningLevel, Zones[Index]));
                if (!Zone || Zone->Tag != msDisplay.ZoneTag)
                    Zones.Remove(Index);
            }
        // Each channel takes its highest value over the touched zones: (10, 80, 0) and (50, 20, 0)
        // give (50, 80, 0). The result is kept until the next leaf lookup.
        FColor Colour(0, 0, 0, 255);
        for (int32_t Leaf : Zones)
        {
            AActor* Zone = OwningLevel->GetZoneActor(World.GetLeafZone(OwningLevel, Leaf));
            if (AZoneInfo* Info = Cast<AZoneInfo>(Zone))
            {
                Colour.R = std::max(Colour.R, Info->ZoneColor.R);
                Colour.G = std::max(Colour.G, Info->ZoneColor.G);
                Colour.B = std::max(Colour.B, Info->ZoneColor.B);
            }
        }
        Render.ZoneColor = Colour;
    }

    AActor* Bright = this;
    // Actors drawn with their base take the brightness of the first one up the chain without that
    // flag. The step limit ends the walk if bases form a loop.
    for (int32_t Steps = 0;
         (Bright->msDisplay.DisplayFlags & DF_RenderWithBase) && Bright->msPhysics.Base && Steps < 1024; ++Steps)
        Bright = Bright->msPhysics.Base;
    int32_t Grey = Bright->msDisplay.AmbientBrightness;
    // 255 selects a pulse instead of a fixed brightness. The factor swings between 0.05 and 0.45,
    // so Grey runs from 12 to 114 and is 63 at level time 0.
    if (Grey == 255)
        Grey = int32_t((std::sin(OwningLevel->LevelTime * 8.0) * 0.2 + 0.25) * 255.0);
    const FColor Zone = Render.ZoneColor;
    Render.AmbientColor = FColor(SaturatingAdd(Zone.R, Grey), SaturatingAdd(Zone.G, Grey), SaturatingAdd(Zone.B, Grey),
                                 SaturatingAdd(Zone.A, 255));

    if (msVisual.DrawType == DT_ZoneListed && msDisplay.DisplayPrimitive)
        for (int32_t Leaf : Zones)
        {
            const int32_t ZoneNumber = World.GetLeafZone(OwningLevel, Leaf);
            // Several leaves can lie in one zone and this runs repeatedly, so the actor is added
            // only if it is not yet listed.
            if (ZoneNumber >= 0)
                OwningLevel->GetZoneActorList(ZoneNumber).AddUniqueItem(this);
        }
}

// ---------------------------------------------------------------------------
// Meshes and skins in use.

void AActor::RegisterStaticMeshUse()
{
    if (!Level)
        return;
    // Only actors that are neither static nor marked no-delete register their static mesh; the
    // Mesh below is registered regardless of those flags.
    if (msVisual.DrawType == DT_StaticMesh && !(ActorFlags2 & (AF2_Static | AF2_NoDelete)))
        Level->UsedStaticMeshes.AddUniqueItem(msVisual.StaticMesh);
    if (msVisual.Mesh)
        Level->UsedMeshes.AddUniqueItem(msVisual.Mesh);
}

void AActor::RegisterSkinUse()
{
    // A dedicated server draws nothing, so it keeps no list of skins.
    if (!Level || Level->NetMode == NetMode_DedicatedServer)
        return;
    for (UObject* Skin : msVisual.Skins)
        if (Skin)
            Level->UsedSkins.AddItem(Skin);
}

void AActor::CollectReferencedMeshes(TArray<UObject*>& List)
{
    // List is added to, not cleared, so one list can gather the meshes of many actors.
    List.AddUniqueItem(msVisual.StaticMesh);
    List.AddUniqueItem(msLightBeam.LightBeamMesh);
}

// ---------------------------------------------------------------------------

int32_t AActor::ClearDestroyedNativeReferences()
{
    // One counter runs through the single pointers and the four lists, so the result is the total
    // for the whole actor.
    int32_t Cleared = 0;
    ClearIfDestroyed(Owner, Cleared);
    ClearIfDestroyed(Instigator, Cleared);
    ClearIfDestroyed(msPhysics.Base, Cleared);
    ClearDestroyedEntries(AttachedActors, Cleared);
    ClearDestroyedEntries(msDisplay.DisplayActors, Cleared);
    ClearDestroyedEntries(msCollision.TouchingActors, Cleared);
    ClearDestroyedEntries(msCollision.PhysicsContacts, Cleared);
    return Cleared;
}
