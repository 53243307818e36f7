// The actor record: the layout check against Actor's script side, the
// defaults the class gives a new actor, the small operations of the base
// class, the module natives (with the skin index checks), the render copy and
// the zone links, and the special decal actor and polygon records.

#include "LevelTestSupport.h"

#include "engine/Polygon.h"
#include "engine/SpecialDecalActor.h"
#include "engine/actor/ActorNatives.h"
#include "object/objects/ObjectNames.h"
#include "object/objects/ObjectTable.h"
#include "object/script/ScriptEvents.h"

#include <cmath>
#include <cstring>

using namespace ScriptAsm;

namespace
{
// Each test starts with a running level, since SetUp calls MakeLevel; Level and Info, used
// throughout, come from the base fixture. Most tests spawn an actor into that level and then call
// its methods or its natives directly, so no script has to be compiled for them.
class ActorTest : public LevelTest
{
protected:
    void SetUp() override
    {
        // The base fixture has to be ready before MakeLevel, which belongs to it, can build the
        // level.
        LevelTest::SetUp();
        MakeLevel();
    }

    // Calls a native of the actor with a block laid out by hand.
    template <class TResult>
    TResult CallNative(AActor* Actor, int32_t Index, void* Params = nullptr, uint32_t Bits = 0)
    {
        // Value-initialised, so a native that leaves its result alone reads as 0 or null. TResult
        // must match the type the native writes: GetUnlit writes a float, and reading it as an
        // int32_t would give the bits of 1.0f rather than 1.
        TResult Result{};
        // Params goes through untouched, so the caller's block must have the native's own
        // parameter layout, padding included. Bits is passed as the address of the local copy, so
        // nothing the native writes there comes back to the test.
        GetNativeEntry(Index)(Actor, Params, &Result, &Bits);
        return Result;
    }
};

// A render record with fixed bounds.
class FFixedRenderData final : public FActorRenderData
{
public:
    // The actor is ignored, which lets the zone link test expect an exact link box whatever the
    // actor looks like.
    void RefreshBounds(AActor*) override { Bounds = FBox(FVector(-1, -1, -1), FVector(1, 1, 1)); }
};
} // namespace

TEST_F(ActorTest, TheScriptSideOfActorLinksAtTheOffsetsOfTheRecord)
{
    UClass* Actor = AActor::StaticClass();
    // The check must pass without raising a fatal report, so the single report counted further
    // down can only come from the moved module.
    EXPECT_TRUE(VerifyNativeLayout(Actor));
    EXPECT_EQ(Actor->GetValueBlockSize(), int32_t(sizeof(AActor)));
    EXPECT_EQ(Fatal.FatalCount, 0);

    // A module moved by one member is caught.
    UProperty* Network = FindNamedProperty(Actor, u"msNetwork");
    ASSERT_NE(Network, nullptr);
    // The offset is changed on the live property of the Actor class, so it has to be put back at
    // once; otherwise later users of the class would read the module 8 bytes too far on.
    Network->ValueOffset += 8;
    EXPECT_FALSE(VerifyNativeLayout(Actor));
    Network->ValueOffset -= 8;
    // Exactly one report: the failed check raised it and the successful one before it raised none.
    EXPECT_EQ(Fatal.FatalCount, 1);
    EXPECT_TRUE(VerifyNativeLayout(Actor));

    // A script class below Actor lays its members after the whole record.
    UClass* Scripted =
        MakeActorClass(u"WithMember", {}, [](FScriptClassBuilder& B) { B.Member<UIntProperty>(u"Extra"); });
    // A member placed below sizeof(AActor) would overlap fields of the native record. The check
    // allows a larger offset, since alignment may leave a gap.
    EXPECT_GE(FindNamedProperty(Scripted, u"Extra")->ValueOffset, int32_t(sizeof(AActor)));
}

TEST_F(ActorTest, ANewActorTakesItsClassDefaultsThroughTheModules)
{
    UClass* Class = MakeActorClass(u"Defaulted", {});
    // The defaults are edited before the spawn because the new actor takes its values from this
    // object when it is made. The edits cover fields inside several modules and one field of the
    // actor itself.
    auto* Defaults = static_cast<AActor*>(Class->GetDefaultObject());
    Defaults->msCollision.CollisionRadius = 25.0f;
    Defaults->msSound.SoundVolume = 190;
    Defaults->msVisual.Skins.AddItem(Class); // an owned list is copied, not shared
    Defaults->LifeSpan = 3.0f;

    AActor* Actor = Spawn(Class, nullptr, FVector(1, 2, 3));
    ASSERT_NE(Actor, nullptr);
    EXPECT_EQ(Actor->msNetwork.Role, ROLE_Authority);
    EXPECT_FLOAT_EQ(Actor->msCollision.CollisionRadius, 25.0f);
    EXPECT_EQ(Actor->msSound.SoundVolume, 190);
    EXPECT_FLOAT_EQ(Actor->LifeSpan, 3.0f);
    ASSERT_EQ(Actor->msVisual.Skins.Num(), 1);
    // Different data pointers prove a deep copy. With a shared buffer, a skin added to one actor
    // could change or free the list of the class defaults.
    EXPECT_NE(Actor->msVisual.Skins.GetData(), Defaults->msVisual.Skins.GetData());
    EXPECT_EQ(Actor->msPosition.Location, FVector(1, 2, 3));
    EXPECT_EQ(Actor->Tag, Class->GetFName());
    EXPECT_EQ(Actor->Level, Info);
    EXPECT_EQ(Actor->OwningLevel, Level);
    EXPECT_EQ(Actor->msPosition.ZoneRegion.Zone, Info);
    EXPECT_EQ(Actor->msPosition.ZoneRegion.iLeaf, -1);
    // The six connection slots were made empty.
    EXPECT_EQ(Actor->msNetwork.SlotBits, 0x3F);
    // The expected 0x3F has its six low bits set, one for each slot, so a set bit stands for an
    // empty slot. NF_SlotsUnused must be clear once the slots are made.
    EXPECT_EQ(Actor->msNetwork.NetFlags & NF_SlotsUnused, 0u);
    EXPECT_NE(Actor->StateFrame, nullptr);
}

TEST_F(ActorTest, TheSmallOperationsOfTheBase)
{
    AActor* Actor = Spawn(AActor::StaticClass());
    ASSERT_NE(Actor, nullptr);
    EXPECT_EQ(Actor->GetCollisionExtent(), FVector(1, 1, 1));
    Actor->msCollision.CollisionRadius = 3.0f;
    Actor->msCollision.CollisionHeight = 4.0f;
    // The bounding radius covers the corner of the collision cylinder: sqrt(3 * 3 + 4 * 4) = 5.
    EXPECT_FLOAT_EQ(Actor->GetCollisionBoundingRadius(), 5.0f);
    EXPECT_EQ(std::u16string(Actor->GetAlertMessage()), u"[AActor::GetAlertMessage] not overloaded in class Actor");
    // An index outside the list gives null instead of a read past the data: first 0 on an empty
    // list, then below 1 on a list of one.
    EXPECT_EQ(Actor->GetSkinChecked(0), nullptr);
    Actor->msVisual.Skins.AddItem(Actor);
    EXPECT_EQ(Actor->GetSkinChecked(0), Actor);
    EXPECT_EQ(Actor->GetSkinChecked(1), nullptr);
    Actor->msSound.SoundVolume = 255;
    // A volume byte of 255 counts as full volume, so the result is the scale itself: 255 / 255 *
    // 0.5 = 0.5.
    EXPECT_FLOAT_EQ(Actor->GetScaledSoundVolume(0.5f), 0.5f);
    EXPECT_EQ(Actor->GetCollisionCategory(), CAT_Ordinary);
    EXPECT_EQ(Info->GetCollisionCategory(), CAT_LevelInfo);

    // A property change drops the empty attachments and notes the change.
    Actor->AttachedActors.AddItem(nullptr);
    // Read before the notification, so the check below can ask for a rise of exactly one.
    const int32_t Changes = Actor->ChangeCount;
    Actor->NotifyPropertyChanged(0, nullptr, 0, -1);
    EXPECT_EQ(Actor->AttachedActors.Num(), 0);
    // Only an actor with a render copy counts its changes; one without a copy unlinks its zones
    // instead, so for COPY_None the counter proves nothing.
    EXPECT_TRUE(Actor->CopyState == COPY_None || Actor->ChangeCount == Changes + 1);

    // A replicated property marks the actor dirty; another does not.
    Actor->msNetwork.NetFlags = 0;
    UProperty* Tag = FindNamedProperty(AActor::StaticClass(), u"Tag");
    Actor->MarkPropertyModified(Tag);
    EXPECT_EQ(Actor->msNetwork.NetFlags & NF_NetDirty, 0u);
    // The flag is set on the property shared by every actor, so it is taken away again right after
    // the call. NetFlags was cleared beforehand, so the dirty bit can come only from this second
    // call.
    Tag->PropFlags |= PropReplicated;
    Actor->MarkPropertyModified(Tag);
    Tag->PropFlags &= ~PropReplicated;
    EXPECT_NE(Actor->msNetwork.NetFlags & NF_NetDirty, 0u);
}

TEST_F(ActorTest, StartupStateEntersAutoWhenNoneIsNamed)
{
    UClass* Class = MakeActorClass(u"WithStates", {},
                                   [](FScriptClassBuilder& B)
                                   {
                                       // STATE_Automatic makes Idle the state to enter when the
                                       // actor's StartupState names none.
                                       B.State(u"Idle", nullptr, STATE_Automatic);
                                       B.State(u"Named");
                                   });
    AActor* Actor = Spawn(Class);
    ASSERT_NE(Actor, nullptr);
    // The level has begun play: spawning entered the start-up state.
    EXPECT_NE(Actor->ActorFlags3 & AF3_StartupStateEntered, 0u);
    // No StartupState was set on the class, so the automatic state was chosen.
    EXPECT_EQ(CurrentStateName(Actor), FName(u"Idle"));

    // A named state wins over the automatic one. The call also works a second time, although the
    // actor was already marked as having entered its start-up state.
    Actor->StartupState = FName(u"Named");
    Actor->GotoStartupState();
    EXPECT_EQ(CurrentStateName(Actor), FName(u"Named"));
}

TEST_F(ActorTest, ScriptCallsWaitForTheLevelToBeginPlay)
{
    // The listed event gives the class a Timer handler that records its calls, which CountEvents
    // then reads.
    UClass* Class = MakeActorClass(u"Caller", {EActorEvent::Timer});
    AActor* Actor = Spawn(Class);
    ASSERT_NE(Actor, nullptr);
    // Clearing the flag puts the level back to before play, with the actor already spawned.
    Info->LevelFlags &= ~LevelInfoFlag_PlayBegun;
    SendActorEvent(Actor, ActorEvents::Timer);
    EXPECT_EQ(CountEvents(Actor, u"Timer"), 0);
    Info->LevelFlags |= LevelInfoFlag_PlayBegun;
    SendActorEvent(Actor, ActorEvents::Timer);
    // One call, not two: the event sent before play was dropped, not kept for later delivery.
    EXPECT_EQ(CountEvents(Actor, u"Timer"), 1);
}

TEST_F(ActorTest, ModuleNativesReadAndWriteTheirMembers)
{
    AActor* Actor = Spawn(AActor::StaticClass());
    ASSERT_NE(Actor, nullptr);
    // The native takes the cone as a byte and stores it as a float; the getter hands back a byte,
    // so 200 survives the round trip.
    uint8_t Cone = 200;
    CallNative<int32_t>(Actor, 1741, &Cone); // msLight.SetCone
    EXPECT_FLOAT_EQ(Actor->msLight.LightCone, 200.0f);
    EXPECT_EQ(CallNative<uint8_t>(Actor, 1750), 200); // GetCone

    EXPECT_EQ(CallNative<float>(Actor, 1146), 0.0f); // GetUnlit is a float
    uint32_t True = 1;
    // The setter takes a 32-bit boolean while the getter returns a float, so true comes back as
    // 1.0f.
    CallNative<int32_t>(Actor, 1151, &True); // SetUnlit
    EXPECT_EQ(CallNative<float>(Actor, 1146), 1.0f);

    // The index is printed on a failure, since the loop would otherwise not tell which native gave
    // the wrong answer.
    for (int32_t IsValid : {1028, 1139, 1591, 1737, 1754, 1779, 1809, 1810})
        EXPECT_EQ(CallNative<int32_t>(Actor, IsValid), 1) << IsValid;

    FVector Velocity(1, 2, 3);
    CallNative<int32_t>(Actor, 1755, &Velocity); // msPhysics.SetVelocity
    EXPECT_EQ(CallNative<FVector>(Actor, 1773), Velocity);
    float Z = 9.0f;
    // Only the Z component is written; X and Y keep the 1 and 2 set by the whole-vector call
    // above.
    CallNative<int32_t>(Actor, 1764, &Z);
    EXPECT_EQ(Actor->msPhysics.Velocity, FVector(1, 2, 9));

    uint32_t Priority = 0x40490FDB; // a float's bits, stored as they are
    CallNative<int32_t>(Actor, 1178, &Priority);
    uint32_t Stored;
    // The bits are compared through memcpy, since a native that converted the integer to a float
    // value would store a different pattern.
    std::memcpy(&Stored, &Actor->msNetwork.NetPriority, 4);
    EXPECT_EQ(Stored, Priority);

    CallNative<int32_t>(Actor, 1233, &True); // SetTearOff
    EXPECT_EQ(CallNative<int32_t>(Actor, 1055), 1);
    // The flag bit is checked as well as the getter, so a setter and getter that agreed on the
    // wrong bit would still be caught.
    EXPECT_NE(Actor->msNetwork.NetFlags & NF_TearOff, 0u);
}

TEST_F(ActorTest, SkinNativesGrowTheListAndRefuseIndicesOutsideIt)
{
    AActor* Actor = Spawn(AActor::StaticClass());
    ASSERT_NE(Actor, nullptr);
    Actor->msVisual.Skins.AddItem(nullptr);
    Actor->msVisual.Skins.AddItem(nullptr);
    struct
    {
        int32_t Index;
        // The padding puts the skin pointer at offset 8, where a 64-bit parameter block aligns it
        // after the index.
        int32_t Pad;
        UObject* Skin;
    } Set{5, 0, Actor};
    // Writing index 5 into a list of two grows it to 5 + 1 = 6 entries; the new entries 2 to 4 in
    // between must be null, not left uninitialised.
    CallNative<int32_t>(Actor, 1789, &Set);
    ASSERT_EQ(Actor->msVisual.Skins.Num(), 6);
    for (int32_t I = 2; I < 5; ++I)
        EXPECT_EQ(Actor->msVisual.Skins[I], nullptr);
    EXPECT_EQ(Actor->msVisual.Skins[5], Actor);
    EXPECT_EQ(CallNative<int32_t>(Actor, 1728), 6);

    int32_t Index = -1;
    EXPECT_EQ(CallNative<UObject*>(Actor, 1787, &Index), nullptr);
    // 6 equals the number of entries, so it is the first index past the end; 5 is the last one
    // allowed.
    Index = 6;
    EXPECT_EQ(CallNative<UObject*>(Actor, 1787, &Index), nullptr);
    Index = 5;
    EXPECT_EQ(CallNative<UObject*>(Actor, 1787, &Index), Actor);

    // A negative index writes nothing, before the list or anywhere.
    const size_t WarningsBefore = Warnings.Messages.size();
    Set = {-1, 0, Level};
    CallNative<int32_t>(Actor, 1789, &Set);
    EXPECT_EQ(Actor->msVisual.Skins.Num(), 6);
    // The refused write gives exactly one warning, and the next line checks that it names the
    // native. The count was taken after the getter calls, so only what follows adds to it.
    EXPECT_EQ(Warnings.Messages.size(), WarningsBefore + 1);
    EXPECT_NE(Warnings.Messages.back().find(u"msVisual.SetSkin"), std::u16string::npos);

    // Insertions and removals inside the list work; outside it they are refused.
    const struct
    {
        int32_t Index;
        int32_t Count;
        bool Insert;
        // The cases run in order on one list, so each number builds on the case before. From 6
        // entries: 6 + 2 = 8, 8 + 1 = 9, three refusals leave 9, 9 - 2 = 7, and the rest leave 7.
        // Moving or inserting a case changes every expected value below it.
        int32_t NumAfter;
    } Cases[] = {
        {6, 2, true, 8},   // at the end
        {0, 1, true, 9},   // at the front
        {10, 1, true, 9},  // beyond the end: refused
        {-1, 1, true, 9},  // refused
        {0, -2, true, 9},  // refused
        {7, 2, false, 7},  // the last two
        {6, 2, false, 7},  // runs past the end: refused
        {-1, 1, false, 7}, // refused
        {0, 0, false, 7},  // nothing
    };
    for (const auto& Case : Cases)
    {
        // Both natives take the same two integers, index then count.
        int32_t Block[2] = {Case.Index, Case.Count};
        CallNative<int32_t>(Actor, Case.Insert ? 1792 : 1793, Block);
        EXPECT_EQ(Actor->msVisual.Skins.Num(), Case.NumAfter) << Case.Index << " " << Case.Count;
    }
    EXPECT_EQ(Actor->msVisual.Skins[6], Actor); // the skin at 5 moved one up with the insertion at the front
    // Six warnings: one from the refused SetSkin and five from the refused cases. The removal of
    // zero entries counts as valid and gives none.
    EXPECT_EQ(Warnings.Messages.size(), WarningsBefore + 6);
}

TEST_F(ActorTest, AnActorWithoutTheRenderCopyFlagHasNoCopy)
{
    AActor* Actor = Spawn(AActor::StaticClass());
    ASSERT_NE(Actor, nullptr);
    EXPECT_EQ(Actor->CopyState, COPY_None);
    // Without a copy the link leads back to the actor itself, so code that replaces a reference by
    // its CopyLink needs no special case for such actors.
    EXPECT_EQ(Actor->CopyLink, Actor);
    // Having nothing to synchronise still counts as success.
    EXPECT_EQ(Actor->SyncDuplicate(), 1);
    const int32_t Stamp = Actor->ZoneLinkStamp;
    const int32_t Changes = Actor->ChangeCount;
    Actor->NoteChange(); // unlinks its zones instead of counting
    EXPECT_EQ(Actor->ZoneLinkStamp, Stamp + 1);
    EXPECT_EQ(Actor->ChangeCount, Changes);
}

TEST_F(ActorTest, TheRenderCopyFollowsItsSourceAndOwnsItsOwnLists)
{
    UClass* Class = MakeActorClass(u"Drawn", {});
    // The flag is set on the class defaults, since the copy is already there when Spawn returns.
    static_cast<AActor*>(Class->GetDefaultObject())->ActorFlags3 |= AF3_NeedsRenderCopy;
    AActor* Owner = Spawn(AActor::StaticClass());
    AActor* Actor = Spawn(Class, Owner);
    ASSERT_NE(Actor, nullptr);
    ASSERT_EQ(Actor->CopyState, COPY_Source);
    AActor* Copy = Actor->CopyLink;
    ASSERT_NE(Copy, nullptr);
    EXPECT_EQ(Copy->CopyState, COPY_Copy);
    EXPECT_EQ(Copy->CopyLink, Actor);

    Actor->msVisual.Skins.AddItem(Owner);
    Actor->msCollision.TouchingActors.AddItem(Owner);
    Actor->AttachedActors.AddItem(Owner);
    Actor->msCollision.CollisionFlags |= CF_CollideActors;
    Actor->msPosition.Location = FVector(7, 8, 9);
    // This call is what makes the next SyncDuplicate copy the record. Writing a field alone does
    // not, as the unchanged case below shows.
    Actor->NoteChange();
    EXPECT_EQ(Actor->SyncDuplicate(), 1);
    EXPECT_EQ(Copy->msPosition.Location, FVector(7, 8, 9));
    // The copying must leave the copy's own state and link alone; taken from the source, they
    // would make the copy a source that links to itself.
    EXPECT_EQ(Copy->CopyState, COPY_Copy);
    EXPECT_EQ(Copy->CopyLink, Actor);
    ASSERT_EQ(Copy->msVisual.Skins.Num(), 1);
    // Each side owns its list, so the source can change its skins without touching the copy's.
    EXPECT_NE(Copy->msVisual.Skins.GetData(), Actor->msVisual.Skins.GetData());
    // The copy takes over neither the touch list nor the collision flag, although the source has
    // both set.
    EXPECT_EQ(Copy->msCollision.TouchingActors.Num(), 0);
    EXPECT_EQ(Copy->msCollision.CollisionFlags & CF_CollideActors, 0u);
    // References become the copies of what they name (the owner has no copy: itself).
    EXPECT_EQ(Copy->Owner, Owner);
    ASSERT_EQ(Copy->AttachedActors.Num(), 1);
    EXPECT_EQ(Copy->AttachedActors[0], Owner);

    // Unchanged: nothing is copied.
    Actor->msPosition.Location = FVector(1, 1, 1);
    // The result is 1 even when nothing was copied, so it does not tell whether the copy is up to
    // date.
    EXPECT_EQ(Actor->SyncDuplicate(), 1);
    EXPECT_EQ(Copy->msPosition.Location, FVector(7, 8, 9));
    // A light that changed is always copied.
    Actor->msLight.LightFlags |= LF_LightChanged;
    Actor->SyncDuplicate();
    // The location written earlier without a NoteChange now arrives too: a changed light brings
    // the rest of the record across with it.
    EXPECT_EQ(Copy->msPosition.Location, FVector(1, 1, 1));

    // Destroyed and freed: the copy goes with it.
    const int32_t CopyIndex = Copy->GetIndex();
    // The index was read while the copy still existed. After the cleanup, Copy may only be
    // compared as a pointer, never followed.
    Level->DestroyLevelActor(Actor);
    Level->CleanupDestroyedActors(1);
    EXPECT_NE(GetObjectAt(CopyIndex), Copy);
}

TEST_F(ActorTest, ZoneLinksGiveTheAmbientColourOfThePulsingBrightness)
{
    AActor* Actor = Spawn(AActor::StaticClass());
    ASSERT_NE(Actor, nullptr);
    Actor->RenderData = new FFixedRenderData();
    Actor->msDisplay.AmbientBrightness = 255;
    // The pulse depends on the level time, so the time is fixed before the colour is compared.
    Level->LevelTime = 0.0;
    Actor->UpdateZoneLinks();
    // A brightness of 255 is the pulsing case, giving 63 at time 0; a plain value such as 10 goes
    // into the colour unchanged.
    EXPECT_EQ(Actor->RenderData->AmbientColor, FColor(63, 63, 63, 255));
    Actor->msDisplay.AmbientBrightness = 10;
    Actor->UpdateZoneLinks();
    EXPECT_EQ(Actor->RenderData->AmbientColor, FColor(10, 10, 10, 255));
    // The link box was made around the bounds (no physics: the bounds themselves).
    EXPECT_EQ(Actor->RenderData->LinkBox, FBox(FVector(-1, -1, -1), FVector(1, 1, 1)));
}

TEST_F(ActorTest, ReferencedMeshesAreCollectedOnce)
{
    AActor* Actor = Spawn(AActor::StaticClass());
    ASSERT_NE(Actor, nullptr);
    // Two different mesh fields name the same object, so a collector that did not look for
    // duplicates would return two entries. Level serves as the mesh only because it is an object
    // at hand.
    Actor->msVisual.StaticMesh = Level;
    Actor->msLightBeam.LightBeamMesh = Level;
    TArray<UObject*> Meshes;
    Actor->CollectReferencedMeshes(Meshes);
    ASSERT_EQ(Meshes.Num(), 1);
    EXPECT_EQ(Meshes[0], Level);
}

TEST_F(ActorTest, TheSpecialDecalActorMirrorsItsSettings)
{
    RegisterNativeClass<ASpecialDecalActor>(FName(u"Engine"), 0, UObject::StaticClass());
    // The registration is only pending until this call, so it must run before the class is used to
    // spawn.
    ProcessPendingRegistrations();
    auto* Decal = static_cast<ASpecialDecalActor*>(Spawn(ASpecialDecalActor::StaticClass()));
    ASSERT_NE(Decal, nullptr);
    // Two entries, so that the shrinking of the list to a single null entry can be seen.
    Decal->msDisplay.DisplayActors.AddItem(Decal);
    Decal->msDisplay.DisplayActors.AddItem(Decal);
    Decal->DecalObject = Level;
    Decal->DecalValue = 2.5f;
    Decal->DecalVector = FVector(1, 2, 3);
    // The decal settings reach the display module through this notification: the object becomes
    // the primitive, the value DisplayValueB and the vector the pivot offset.
    Decal->NotifyPropertyChanged(0, nullptr, 0, -1);
    ASSERT_EQ(Decal->msDisplay.DisplayActors.Num(), 1);
    EXPECT_EQ(Decal->msDisplay.DisplayActors[0], nullptr);
    EXPECT_EQ(Decal->msDisplay.DisplayPrimitive, Level);
    EXPECT_FLOAT_EQ(Decal->msDisplay.DisplayValueB, 2.5f);
    EXPECT_EQ(Decal->msDisplay.PivotOffset, FVector(1, 2, 3));
}

// A polygon needs no level or object table, so this test runs without a fixture.
TEST(PolygonTest, ReversalAndArea)
{
    FPoly Triangle;
    Triangle.Normal = FVector(0, 0, 1);
    Triangle.Vertices[0] = FVector(0, 0, 0);
    Triangle.Vertices[1] = FVector(1, 0, 0);
    Triangle.Vertices[2] = FVector(0, 1, 0);
    Triangle.NumVertices = 3;
    FPoly Reversed = Triangle;
    // Reversal has to turn the vertex order and the normal together, or the winding would
    // contradict the normal. With three vertices the middle one stays in place.
    Reversed.Reverse();
    EXPECT_EQ(Reversed.Normal, FVector(0, 0, -1));
    EXPECT_EQ(Reversed.Vertices[0], Triangle.Vertices[2]);
    EXPECT_EQ(Reversed.Vertices[1], Triangle.Vertices[1]);
    EXPECT_EQ(Reversed.Vertices[2], Triangle.Vertices[0]);
    Reversed.Reverse();
    for (int32_t I = 0; I < 3; ++I)
        EXPECT_EQ(Reversed.Vertices[I], Triangle.Vertices[I]);

    FPoly Square;
    Square.Vertices[0] = FVector(0, 0, 0);
    Square.Vertices[1] = FVector(1, 0, 0);
    Square.Vertices[2] = FVector(1, 1, 0);
    Square.Vertices[3] = FVector(0, 1, 0);
    Square.NumVertices = 4;
    // The expected 2 is twice the geometric area of this unit square: its two triangles give a
    // cross product of length 1 each, and the sum is not halved. Callers that need true area must
    // allow for the factor.
    EXPECT_FLOAT_EQ(Square.Area(), 2.0f);
    // Fewer than three vertices enclose nothing. The old vertices are still stored, so NumVertices
    // alone decides what is counted.
    Square.NumVertices = 2;
    EXPECT_FLOAT_EQ(Square.Area(), 0.0f);
}
