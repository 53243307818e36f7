// The actor's general script natives as compiled script calls them: spawning
// and destruction from script (also inside a loop over the level's actors),
// the error native, the collision switches, sounds offered to the listening
// controllers, traces and moves through the collision work, and the debug
// display's lines.

#include "HearingControllers.h"
#include "LevelTestSupport.h"

#include "engine/EngineServices.h"
#include "engine/actor/ActorNatives.h"
#include "engine/level/LevelHits.h"
#include "object/script/ScriptEvents.h"

using namespace ScriptAsm;

namespace
{
// Runs the actor's natives in two ways: from script functions assembled in the test, and directly
// from the native table with a parameter block and a word of bits that marks the parameters left
// out. Results are read back from the actor's members, the recorded events, the log or a
// controller service put in place for one test. The fixture makes a level and a class that records
// its Destroyed event, which the tests count to see that destruction ran once. The debug display
// test calls its C++ builder directly.
class ActorNativesTest : public LevelTest
{
protected:
    void SetUp() override
    {
        LevelTest::SetUp();
        MakeLevel();
        Member = MakeActorClass(u"Member", {EActorEvent::Destroyed});
    }

    // Calls a native with a block laid out by hand.
    template <class TResult>
    TResult CallNative(AActor* Actor, int32_t Index, void* Params = nullptr, uint32_t Bits = 0)
    {
        // Value-initialised, so a native that writes no result yields zero or null and not stray
        // stack data.
        TResult Result{};
        // Params must match the native's parameters in order and layout, since it is passed as a
        // bare pointer. Bits goes by address and lives only for this call.
        GetNativeEntry(Index)(Actor, Params, &Result, &Bits);
        return Result;
    }

    UClass* Member = nullptr;
};
} // namespace

TEST_F(ActorNativesTest, ScriptSpawnsWithItsOptionsAndDestroys)
{
    // A member and not a local of the script functions, so its value outlives each call and the
    // test can read it.
    UObjectProperty* Made = nullptr;
    UClass* Maker =
        MakeActorClass(u"Maker", {},
                       [&](FScriptClassBuilder& B)
                       {
                           Made = B.Member<UObjectProperty>(u"Made");
                           Made->ObjectClass = AActor::StaticClass();
                           // Build: Made = Spawn(class'Member', self, 'Tagged', vect(1,2,3));
                           FScriptAssembler Build;
                           // The assignment takes its target first and then the Spawn call as its
                           // source. The operands follow in the order class, owner, tag, location,
                           // and End closes the list; Plain below ends it right after the class to
                           // leave the rest out.
                           Build.Assign().Instance(Made).Native(278, FName(u"Spawn")).ObjectConst(Member).Self();
                           Build.NameConst(FName(u"Tagged")).VectorConst(1, 2, 3).End();
                           Build.ReturnNothing();
                           B.Function(u"Build").Code(Build);
                           // Plain: Made = Spawn(class'Member');   Nothing: Made = Spawn(None);
                           FScriptAssembler Plain;
                           Plain.Assign().Instance(Made).Native(278, FName(u"Spawn")).ObjectConst(Member).End();
                           Plain.ReturnNothing();
                           B.Function(u"Plain").Code(Plain);
                           FScriptAssembler Nothing;
                           Nothing.Assign().Instance(Made).Native(278, FName(u"Spawn")).NoObject().End();
                           Nothing.ReturnNothing();
                           B.Function(u"Nothing").Code(Nothing);
                           // Remove: Made.Destroy();
                           FScriptAssembler Remove;
                           // Context makes the enclosed call run on the actor in Made instead of
                           // on the Maker. The mark pairs MemberEnd with its MemberBegin.
                           Remove.Context().Instance(Made);
                           const int32_t Mark = Remove.MemberBegin(4);
                           Remove.Native(279, FName(u"Destroy")).End();
                           Remove.MemberEnd(Mark);
                           Remove.ReturnNothing();
                           B.Function(u"Remove").Code(Remove);
                       });
    AActor* Actor = Spawn(Maker, nullptr, FVector(9, 9, 9));
    // Set so that the check on Built's Instigator can tell an inherited value from null.
    Actor->Instigator = Actor;
    // Reads the pointer at the property's offset inside the actor. It is a lambda because each
    // script function that assigns Made changes the answer.
    auto MadeActor = [&] { return *reinterpret_cast<AActor**>(reinterpret_cast<uint8_t*>(Actor) + Made->ValueOffset); };

    Call(Actor, u"Build");
    AActor* Built = MadeActor();
    ASSERT_NE(Built, nullptr);
    EXPECT_EQ(Built->GetClass(), Member);
    EXPECT_EQ(Built->Owner, Actor);
    EXPECT_EQ(Built->Tag, FName(u"Tagged"));
    EXPECT_EQ(Built->msPosition.Location, FVector(1, 2, 3));
    EXPECT_EQ(Built->Instigator, Actor);

    Call(Actor, u"Plain");
    AActor* Plain = MadeActor();
    ASSERT_NE(Plain, nullptr);
    EXPECT_EQ(Plain->Tag, Member->GetFName());               // no tag given: its own
    EXPECT_EQ(Plain->msPosition.Location, FVector(9, 9, 9)); // the spawner's location
    EXPECT_EQ(Plain->Owner, nullptr);

    // Made was last set by Plain, so this destroys that actor and leaves Built alone. The
    // destroyed actor is only marked at this point, which is why it can still be queried.
    Call(Actor, u"Remove");
    EXPECT_TRUE(Plain->IsBeingDeleted());
    EXPECT_EQ(CountEvents(Plain, u"Destroyed"), 1);

    Call(Actor, u"Nothing");
    EXPECT_EQ(MadeActor(), nullptr);
}

TEST_F(ActorNativesTest, AScriptLoopDestroysAndSpawnsThroughTheNatives)
{
    UClass* Replacement = MakeActorClass(u"Replacement", {EActorEvent::BeginPlay});
    // Cull: foreach AllActors(class'Member', A) { A.Destroy(); Spawn(class'Replacement'); }
    UClass* Culler = MakeActorClass(
        u"Culler", {},
        [&](FScriptClassBuilder& B)
        {
            FScriptFunctionBuilder& Cull = B.Function(u"Cull");
            UObjectProperty* A = Cull.Local<UObjectProperty>(u"A");
            A->ObjectClass = AActor::StaticClass();
            FScriptAssembler Code;
            const auto Closing = Code.NewLabel();
            // The walk also meets matching actors spawned while it runs, so the class filter
            // matters: if the replacements were met, each would spawn another. The word after the
            // operands refers to the closing label at IteratorNext.
            Code.Op(OP_Iterator).Native(600, FName(u"AllActors")).ObjectConst(Member).Local(A).End().WordOf(Closing);
            Code.Context().Local(A);
            const int32_t Mark = Code.MemberBegin(4);
            Code.Native(279, FName(u"Destroy")).End();
            Code.MemberEnd(Mark);
            // After MemberEnd the code is back on the Culler, so the spawn does not depend on the
            // actor just destroyed.
            Code.Native(278, FName(u"Spawn")).ObjectConst(Replacement).End();
            Code.Bind(Closing).Op(OP_IteratorNext);
            Code.ReturnNothing();
            Cull.Code(Code);
        });
    std::vector<AActor*> Members;
    for (int32_t I = 0; I < 12; ++I)
        Members.push_back(Spawn(Member));
    AActor* Actor = Spawn(Culler);
    Call(Actor, u"Cull");
    // The victims must be inspected before any frame runs, because frames free destroyed actors.
    // After the frames below, the pointers in Members must not be followed.
    for (AActor* Victim : Members)
    {
        EXPECT_TRUE(Victim->IsBeingDeleted());
        EXPECT_EQ(CountEvents(Victim, u"Destroyed"), 1);
    }
    int32_t Replacements = 0;
    for (AActor* Listed : ListedActors())
        Replacements += Listed->GetClass() == Replacement ? 1 : 0;
    EXPECT_EQ(Replacements, 12);
    for (int32_t I = 0; I < 4; ++I)
        Frame(0.02f);
    EXPECT_EQ(Level->DestroyedActors, nullptr);
}

TEST_F(ActorNativesTest, TheErrorNativeLogsAndDestroys)
{
    AActor* Actor = Spawn(Member);
    FString Text(u"something broke");
    uint32_t Bits = 0;
    // The block is a single string, so its address serves as the whole block. The call goes
    // straight to the table because no result is wanted, while CallNative supplies one.
    GetNativeEntry(233)(Actor, &Text, nullptr, &Bits);
    EXPECT_TRUE(Log.Contains(u"something broke"));
    EXPECT_TRUE(Actor->IsBeingDeleted());
}

TEST_F(ActorNativesTest, CollisionSwitches)
{
    AActor* Actor = Spawn(Member);
    AActor* Other = Spawn(Member);
    Actor->msCollision.CollisionFlags = CF_CollideActors | CF_BlockActors;
    // Begun in both directions so that each actor has an entry in its own list to lose.
    AActor::BeginTouch(Actor, Other);
    AActor::BeginTouch(Other, Actor);

    // SetCollision(false) with the blocks left out keeps them and ends the touches.
    struct
    {
        uint32_t Collide, BlockActors, BlockPlayers;
    } Switches{0, 0, 0};
    // Bits 1 and 2 mark the second and third parameters as left out, and the same pair is repeated
    // 16 bits higher. The block holds zeros for both, so CF_BlockActors staying set shows that
    // those values were not applied.
    CallNative<int32_t>(Actor, 1076, &Switches, 0x6 | 0x60000);
    EXPECT_EQ(Actor->msCollision.CollisionFlags, CF_BlockActors);
    EXPECT_EQ(Actor->msCollision.TouchingActors.Num(), 0);
    EXPECT_EQ(Other->msCollision.TouchingActors.Num(), 0);

    // OnlyAffectPawns changes nothing while the actor does not collide.
    uint32_t True = 1;
    CallNative<int32_t>(Actor, 1119, &True);
    EXPECT_EQ(Actor->ActorFlags2 & AF2_OnlyAffectPawns, 0u);
    // The same call is repeated with only this bit changed, so the collision state alone explains
    // the different outcome.
    Actor->msCollision.CollisionFlags |= CF_CollideActors;
    CallNative<int32_t>(Actor, 1119, &True);
    EXPECT_NE(Actor->ActorFlags2 & AF2_OnlyAffectPawns, 0u);
    EXPECT_NE(Actor->msCollision.CollisionFlags & CF_CollideActors, 0u);

    float Size[2] = {12.0f, 34.0f};
    // Cleared so that a net-dirty bit found afterwards can only come from the resize.
    Actor->msNetwork.NetFlags = 0;
    EXPECT_EQ(CallNative<int32_t>(Actor, 283, Size), 1);
    EXPECT_FLOAT_EQ(Actor->msCollision.CollisionRadius, 12.0f);
    EXPECT_FLOAT_EQ(Actor->msCollision.CollisionHeight, 34.0f);
    EXPECT_NE(Actor->msNetwork.NetFlags & NF_NetDirty, 0u);
}

TEST_F(ActorNativesTest, SoundsAreOfferedToTheListeningControllers)
{
    FControllerServices* Saved = GEngineServices.Controllers;
    // Wraps the real service and records what controllers are offered. It is a local object, so
    // the global pointer must be put back before the test returns.
    FHearingControllers Hearing(*Saved);
    GEngineServices.Controllers = &Hearing;
    auto* Listening = static_cast<AController*>(Spawn(AController::StaticClass()));
    auto* Deaf = static_cast<AController*>(Spawn(AController::StaticClass()));
    Listening->ControllerFlags = ControllerFlag_HearSounds;
    // The list is linked by hand as Listening, then Deaf. Only the first is given the hearing
    // flag, so a single record shows that the second was passed over.
    Info->ControllerList = Listening;
    Listening->NextController = Deaf;
    AActor* Actor = Spawn(Member);
    Actor->msSound.SoundVolume = 100;
    Actor->msSound.SoundRadius = 0.0f;

    // The whole block: the natives write the defaults of what was left out.
    struct
    {
        UObject* Sound;
        uint8_t Slot;
        float Volume;
        uint32_t NoOverride;
        float Radius;
        float Pitch;
        uint32_t Attenuate;
        FName Bone;
    } Params{Level, 0, 0.0f, 0, 0.0f, 0.0f, 0, FName()};
    // Everything after the sound left out: slot 1, the actor's volume, its radius (0 gives 80 to the listener).
    CallNative<int32_t>(Actor, 264, &Params, 0xFE | 0xFE0000);
    ASSERT_EQ(Hearing.Heard.size(), 1u);
    EXPECT_EQ(Hearing.Heard[0].Controller, Listening);
    EXPECT_EQ(Hearing.Heard[0].Slot, 1);
    // Volume, radius and pitch: the actor's 100, its radius still 0, and a default pitch of 1.
    // Only the radius handed to the listener becomes 80.
    EXPECT_EQ(Hearing.Heard[0].Params, FVector(100.0f, 0.0f, 1.0f));
    EXPECT_FLOAT_EQ(Hearing.Heard[0].Radius, 80.0f);
    EXPECT_TRUE(Hearing.Heard[0].Attenuate);
    EXPECT_EQ(Hearing.Heard[0].Bone, -1);

    // No sound: nobody hears anything.
    Params.Sound = nullptr;
    CallNative<int32_t>(Actor, 264, &Params, 0xFE | 0xFE0000);
    EXPECT_EQ(Hearing.Heard.size(), 1u);

    // An owned sound carries the actor's sound identity.
    Params.Sound = Level;
    CallNative<int32_t>(Actor, 1136, &Params, 0xFE | 0xFE0000);
    ASSERT_EQ(Hearing.Heard.size(), 2u);
    // The slot is combined with the actor's index and then doubled: slot 1 on an actor with index
    // 5 gives (1 + 40) * 2 = 82. The call before it passed the plain slot, 1.
    EXPECT_EQ(Hearing.Heard[1].Slot, (1 + 8 * Actor->GetIndex()) * 2);
    GEngineServices.Controllers = Saved;
}

TEST_F(ActorNativesTest, TracesAndMovesGoThroughTheCollisionWork)
{
    AActor* Actor = Spawn(Member, nullptr, FVector(5, 0, 0));
    // Nothing blocks (no collision work yet): a fast trace is clear, a trace hits nothing.
    FVector End(100, 0, 0);
    // The block is the end followed by the start. Bit 1 marks the start as left out, so the zero
    // vector here is not used as one.
    FVector FastTrace[2] = {End, FVector()};
    EXPECT_EQ(CallNative<int32_t>(Actor, 548, FastTrace, 0x2 | 0x20000), 1);
    EXPECT_EQ(FastTrace[1], Actor->msPosition.Location); // the default start was filled in
    struct
    {
        FVector* HitLocation;
        FVector* HitNormal;
        FVector End;
        uint32_t Pad;
        UObject** Material;
        int32_t* Item;
        FVector Start;
        uint32_t TraceActors;
        FVector Extent;
    } Trace{};
    // The sevens are markers, so a value the native wrote can be told from one it left alone.
    FVector HitLocation(7, 7, 7), HitNormal(7, 7, 7);
    int32_t Item = 7;
    Trace.HitLocation = &HitLocation;
    Trace.HitNormal = &HitNormal;
    Trace.End = End;
    Trace.Item = &Item;
    // Bits 5, 6 and 7 leave out Start, TraceActors and Extent, counting the parameters without
    // Pad.
    EXPECT_EQ(CallNative<UObject*>(Actor, 277, &Trace, 0xE0 | 0xE00000), nullptr);
    EXPECT_EQ(HitLocation, FVector());
    EXPECT_EQ(Item, -1); // a miss names no BSP node
    FVector Delta(1, 0, 0);
    EXPECT_EQ(CallNative<int32_t>(Actor, 266, &Delta), 0); // the move is refused
}

TEST_F(ActorNativesTest, TheDebugDisplayLines)
{
    AActor* Actor = Spawn(Member, nullptr, FVector(1.5f, 2, 3));
    // One full turn is 65536 units, so 65546 is expected to print as 10 in the Rotation text.
    Actor->msPosition.Rotation = FRotator(65536 + 10, 20, 30);
    Actor->msDisplay.Style = STY_Translucent;
    Actor->msVisual.DrawType = DT_Mesh;
    TArray<FActorDebugLine> Lines;
    BuildActorDebugLines(Actor, Lines);
    ASSERT_EQ(Lines.Num(), 3); // standalone: no roles
    EXPECT_EQ(Lines[0].Text, FString(Actor->GetName()));
    EXPECT_EQ(Lines[0].Color, FColor(128, 0, 0, 255));
    EXPECT_EQ(Lines[1].Text, FString(u"Location: 1.50,2.00,3.00, Rotation=10,20,30"));
    EXPECT_EQ(Lines[2].Text, FString(u"Rendered: Translucent Mesh "));
    EXPECT_EQ(Lines[2].Color, FColor(0, 128, 128, 255));

    // Outside standalone play a role line comes second, which moves the others down and makes four
    // lines.
    Info->NetMode = NetMode_ListenServer;
    Actor->msNetwork.RemoteRole = ROLE_SimulatedProxy;
    Actor->msNetwork.NetFlags |= NF_TearOff;
    Level->DestroyLevelActor(Actor);
    // Emptied so that the count below belongs to the second call alone.
    Lines.Empty();
    BuildActorDebugLines(Actor, Lines);
    ASSERT_EQ(Lines.Num(), 4);
    // The actor is destroyed but not yet freed, as no frame has run, so its name can still be read
    // and the suffix checked.
    EXPECT_EQ(Lines[0].Text, FString(Actor->GetName()) + u" DELETED (bDeleteMe == true)");
    EXPECT_EQ(Lines[1].Text, FString(u"ROLE Authority REMOTE ROLE SimulatedProxy Tear Off"));
}
