// Player interaction points: the offer to the local player (contact, owner,
// allowed actions, facing, line of sight, the manager's answer), the point's
// placement, reach and facing answers, the names of its actions, the
// withdrawal when it is destroyed and the action sent to its script.

#include "../HearingControllers.h"
#include "WorldTestSupport.h"

#include "engine/EngineServices.h"
#include "engine/actor/PlayerInteractions.h"
#include "object/objects/Package.h"
#include "object/script/NativeParams.h"

#include <functional>
#include <vector>

using namespace ScriptAsm;

namespace
{
// These indices tie script to test code: SetUp registers a body under each number, and the test
// classes declare their native functions with the same number. A mismatch would leave the body
// below uncalled and its list empty.
constexpr int32_t AddInteractionNative = 4070;
constexpr int32_t DoActionNative = 4071;

// One recorded call into a test body. Value stays 0 for an offer, since addPlayerInteraction takes
// only an object.
struct FInteractionCall
{
    UObject* Receiver;
    UObject* Argument;
    int32_t Value;
};
// The recorded calls live at namespace scope because the native bodies are plain functions with no
// access to the fixture. SetUp therefore has to empty them, or calls would leak from one test into
// the next.
std::vector<FInteractionCall> GAdded;
std::vector<FInteractionCall> GActions;
// What the manager replies when it is offered a point. One case turns it to false, so it is set
// back to true both in SetUp and before each case.
bool GManagerAnswer = true;

// Stands in for the manager's script: Object is the manager that was asked and the single
// parameter is the point on offer.
void AddInteractionNativeBody(UObject* Object, void* Params, void* Result, uint32_t* Bits)
{
    FNativeParams P(Params, Bits);
    GAdded.push_back({Object, P.Get<UObject*>(), 0});
    // The caller may pass no result slot. A bool return is written as a full 32-bit 1 or 0.
    if (Result)
        *static_cast<uint32_t*>(Result) = GManagerAnswer ? 1u : 0u;
}

// Parameters are read in the order SetUp declares them, User and then Value; swapping the reads
// would misinterpret both.
void DoActionNativeBody(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    FNativeParams P(Params, Bits);
    UObject* User = P.Get<UObject*>();
    GActions.push_back({Object, User, P.Get<int32_t>()});
}

// Finds a native by its index in the interaction table and calls it directly. It passes null for
// the parameters, result and bits, so it suits only natives that use none of them. An index absent
// from the table calls nothing, and only the expectations after it would show that.
void RunNative(int32_t Index, UObject* Object)
{
    int32_t Count = 0;
    const FNativeFunctionRow* Rows = GetPlayerInteractionsNativeRows(Count);
    for (int32_t I = 0; I < Count; ++I)
        if (Rows[I].NativeIndex == Index)
            Rows[I].Entry(Object, nullptr, nullptr, nullptr);
}

// A point, the local player's controller with its interaction manager, and
// the player's pawn in contact with the point, facing it from 100 units.
struct FScene
{
    APlayerInteractions* Point = nullptr;
    APlayerController* Controller = nullptr;
    APawn* Pawn = nullptr;
    AActor* Manager = nullptr;
};

class PlayerInteractionsTest : public WorldTest
{
protected:
    void SetUp() override
    {
        WorldTest::SetUp();
        GAdded.clear();
        GActions.clear();
        GManagerAnswer = true;
        UClass::RegisterNativeFunction(AddInteractionNative, &AddInteractionNativeBody, u"ATestActor",
                                       u"execaddPlayerInteraction");
        UClass::RegisterNativeFunction(DoActionNative, &DoActionNativeBody, u"ATestActor", u"execIpDoAction");
        // The wrapper is built on the service it replaces, so the saved service must outlive it.
        // The global then points into this fixture until TearDown puts the old pointer back.
        Saved = GEngineServices.Controllers;
        Controllers = std::make_unique<FHearingControllers>(*Saved);
        GEngineServices.Controllers = Controllers.get();

        ManagerClass = MakeActorClass(u"TestInteractionManager", {},
                                      [](FScriptClassBuilder& B)
                                      {
                                          FScriptFunctionBuilder& F =
                                              B.NativeFunction(u"addPlayerInteraction", AddInteractionNative);
                                          F.Param<UObjectProperty>(u"Point")->ObjectClass = AActor::StaticClass();
                                          F.Return<UBoolProperty>();
                                      });
        // Deriving from APlayerInteractions is what makes the static_cast of spawned points valid
        // in MakeScene and the tests.
        PointClass = MakeActorClass(
            u"TestPoint", {},
            [](FScriptClassBuilder& B)
            {
                FScriptFunctionBuilder& F = B.NativeFunction(u"IpDoAction", DoActionNative);
                F.Param<UObjectProperty>(u"User")->ObjectClass = AActor::StaticClass();
                F.Param<UIntProperty>(u"Value");
            },
            APlayerInteractions::StaticClass());
        // The manager reference exists only as a script property of this class, with no C++ field,
        // so MakeScene has to look it up by name to fill it.
        ControllerClass = MakeActorClass(
            u"TestInteractingController", {},
            [](FScriptClassBuilder& B)
            { B.Member<UObjectProperty>(u"InteractionManager")->ObjectClass = AActor::StaticClass(); },
            APlayerController::StaticClass());
        FScriptClassBuilder Record(Package, u"TestInteractionRecord");
        Record.Member<UStrProperty>(u"InteractionName");
        RecordClass = Record.Finish();
    }

    void TearDown() override
    {
        // Restored before the fixture dies, since Controllers is freed with it and the global
        // would otherwise dangle.
        GEngineServices.Controllers = Saved;
        WorldTest::TearDown();
    }

    // Builds a scene in which every condition for an offer holds, so that a test can break just
    // one. Each call spawns a new set of actors and makes its controller the local player's,
    // replacing that of the scene before.
    FScene MakeScene()
    {
        FScene S;
        S.Point = static_cast<APlayerInteractions*>(Spawn(PointClass, nullptr, FVector(512.0f, 512.0f, 100.0f)));
        // Written directly, so the point stands exactly here whatever place the spawn settled on.
        // The pawn gets the same treatment, 100 units away along X.
        S.Point->msPosition.Location = FVector(512.0f, 512.0f, 100.0f);
        S.Point->Actions.AddItem(3);
        S.Controller = static_cast<APlayerController*>(Spawn(ControllerClass));
        S.Manager = Spawn(ManagerClass);
        *reinterpret_cast<UObject**>(FindNamedProperty(ControllerClass, u"InteractionManager")
                                         ->ElementIn(reinterpret_cast<uint8_t*>(S.Controller))) = S.Manager;
        S.Pawn = static_cast<APawn*>(Spawn(AProbePawn::StaticClass(), nullptr, FVector(412.0f, 512.0f, 100.0f)));
        S.Pawn->msPosition.Location = FVector(412.0f, 512.0f, 100.0f);
        Configure(S.Pawn, 20.0f, 40.0f);
        S.Pawn->Controller = S.Controller;
        S.Controller->Pawn = S.Pawn;
        // Contact is entered by hand in the point's own list; no move or overlap check has to
        // produce it.
        S.Point->msCollision.PhysicsContacts.AddItem(S.Pawn);
        Info->LocalPlayerController = S.Controller;
        return S;
    }

    // Makes a record whose InteractionName is Text, writing the string in place through the
    // property because the class has no C++ counterpart.
    UObject* MakeRecord(const char16_t* Text)
    {
        UObject* Made = UObject::MakeObject(RecordClass, Package, FName(), 0);
        *reinterpret_cast<FString*>(
            FindNamedProperty(RecordClass, u"InteractionName")->ElementIn(reinterpret_cast<uint8_t*>(Made))) =
            FString(Text);
        return Made;
    }

    FControllerServices* Saved = nullptr;
    std::unique_ptr<FHearingControllers> Controllers;
    UClass* ManagerClass = nullptr;
    UClass* PointClass = nullptr;
    UClass* ControllerClass = nullptr;
    UClass* RecordClass = nullptr;
};
} // namespace

// Each case starts from a full scene, changes one thing and notifies once. Asked and Offered are
// separate because they can differ: a refusing manager is asked but leaves the point unoffered,
// while a point already offered stays so without a second question.
TEST_F(PlayerInteractionsTest, OnlyAPawnThatTouchesSeesAndMayUseThePointIsOfferedIt)
{
    struct FCase
    {
        const char* Name;
        std::function<void(FScene&)> Change;
        bool Asked; // the manager was asked
        bool Offered;
    };
    // The numbers matter in three cases. The scene's action is 3, so allowing only 9 shuts it out.
    // Yaw 32768 is half a turn, facing the pawn away. The wall at X 462 stands midway between the
    // pawn at 412 and the point at 512.
    const FCase Cases[] = {
        {"every condition holds", [](FScene&) {}, true, true},
        {"the manager refuses", [](FScene&) { GManagerAnswer = false; }, true, false},
        {"no actions", [](FScene& S) { S.Point->Actions.Empty(); }, false, false},
        {"the pawn owns the point", [](FScene& S) { S.Point->Owner = S.Pawn; }, false, false},
        {"not in contact", [](FScene& S) { S.Point->msCollision.PhysicsContacts.Empty(); }, false, false},
        {"no local player", [this](FScene&) { Info->LocalPlayerController = nullptr; }, false, false},
        {"the action is not allowed", [this](FScene&) { Controllers->AllowedActions = {9}; }, false, false},
        {"looking away", [](FScene& S) { S.Controller->msPosition.Rotation = FRotator(0, 32768, 0); }, false, false},
        {"marked not visible", [](FScene& S) { S.Point->InteractionFlags2 = PIF2_NotVisible; }, false, false},
        {"a wall between", [this](FScene&) { SpawnMover(FVector(462.0f, 512.0f, 100.0f), 10.0f, 200.0f); }, false,
         false},
        {"already offered", [](FScene& S) { S.Point->SetOffered(true); }, false, true},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        // All cases share one SetUp, so these three resets stand in for it. They must come before
        // Change, which may set the answer or the allowed actions.
        GAdded.clear();
        GManagerAnswer = true;
        Controllers->AllowedActions.clear();
        FScene S = MakeScene();
        Case.Change(S);
        NotifyLocalPlayerController(S.Point);
        EXPECT_EQ(S.Point->IsOffered(), Case.Offered);
        // An assertion rather than an expectation, because GAdded[0] is read below.
        ASSERT_EQ(GAdded.size(), Case.Asked ? 1u : 0u);
        if (Case.Asked)
        {
            EXPECT_EQ(GAdded[0].Receiver, S.Manager);
            EXPECT_EQ(GAdded[0].Argument, S.Point);
        }
        // Clear the scene's wall and pawn from the next case's sight line.
        for (AActor* Actor : ListedActors())
            if (Actor && Actor->GetClass() == MoverClass)
                Level->DestroyLevelActor(Actor);
        // The pawn is not of MoverClass, so the loop above does not remove it.
        Level->DestroyLevelActor(S.Pawn);
    }
}

TEST_F(PlayerInteractionsTest, ThePointsTickOffersItOnceAndItsDestructionWithdrawsIt)
{
    FScene S = MakeScene();
    // The first tick makes the offer; the second finds the point already offered and does not ask
    // the manager again.
    S.Point->TickActor(0.1f, 0);
    S.Point->TickActor(0.1f, 0);
    EXPECT_TRUE(S.Point->IsOffered());
    EXPECT_EQ(GAdded.size(), 1u);

    RunNative(3048, S.Point);
    EXPECT_FALSE(S.Point->IsOffered());
    ASSERT_EQ(Controllers->Removed.size(), 1u);
    // The pair holds the manager first and the point second. The cast gives it the same type as
    // the recorded pairs, so the two compare.
    EXPECT_EQ(Controllers->Removed[0], std::make_pair(S.Manager, static_cast<AActor*>(S.Point)));
    // A point that was not offered has nothing to withdraw.
    RunNative(3048, S.Point);
    EXPECT_EQ(Controllers->Removed.size(), 1u);
}

// The answer runs opposite to the offered state: it is false while the point is offered to the
// touching pawn and true once contact is gone. The call also updates that state, so it is not a
// pure query. A null point answers true.
TEST_F(PlayerInteractionsTest, TheActionListQuestionNotesWhetherThePointIsOffered)
{
    FScene S = MakeScene();
    EXPECT_TRUE(IsActionInListAllowed(nullptr, S.Pawn));
    EXPECT_FALSE(IsActionInListAllowed(S.Point, S.Pawn));
    EXPECT_TRUE(S.Point->IsOffered());
    S.Point->msCollision.PhysicsContacts.Empty();
    EXPECT_TRUE(IsActionInListAllowed(S.Point, S.Pawn));
    EXPECT_FALSE(S.Point->IsOffered());
}

TEST_F(PlayerInteractionsTest, PlacementReachAndFacingFollowThePointsFrame)
{
    auto* Point = static_cast<APlayerInteractions*>(Spawn(PointClass));
    Point->msPosition.Location = FVector(100.0f, 200.0f, 300.0f);
    Point->msPosition.Rotation = FRotator(0, 16384, 0);
    Point->InteractionOffset = FVector(10.0f, 0.0f, 5.0f);
    // A yaw of 16384 is a quarter turn, which swings the offset's 10 units from X to Y: 200 + 10 =
    // 210. The height simply adds, 300 + 5 = 305.
    RunNative(1598, Point);
    EXPECT_TRUE(VectorsNearlyEqual(Point->InteractionLocation, FVector(100.0f, 210.0f, 305.0f), 0.01f));

    Point->InteractionLocation = FVector();
    Point->InteractionRadius = 50.0f;
    AActor* Near = Spawn(MoverClass);
    FVector Reach;
    struct FReach
    {
        FVector Actor;
        FVector Expected;
    };
    // The reach point is the actor's location, pulled in to the radius when it lies beyond. (30,
    // 40) is exactly 50 away and stays; (300, 400) is 500 away and is scaled by 50 / 500 to (30,
    // 40).
    for (const FReach& Case : {FReach{FVector(30.0f, 40.0f, 0.0f), FVector(30.0f, 40.0f, 0.0f)},
                               FReach{FVector(10.0f, 0.0f, 0.0f), FVector(10.0f, 0.0f, 0.0f)},
                               FReach{FVector(300.0f, 400.0f, 0.0f), FVector(30.0f, 40.0f, 0.0f)}})
    {
        Near->msPosition.Location = Case.Actor;
        EXPECT_TRUE(VectorsNearlyEqual(Point->GetReachPoint(Reach, 0, Near), Case.Expected, 0.001f));
    }
    EXPECT_TRUE(VectorsEqual(Point->GetReachPoint(Reach, 0, nullptr), FVector()));

    // Yaw toward the point's location, in the game's own angle units.
    Point->msPosition.Location = FVector();
    int32_t Yaw = -1;
    // Only 0.4 units away horizontally, the actor is practically above the point, and its 80 units
    // of height give no yaw, so the question is refused.
    Near->msPosition.Location = FVector(0.4f, 0.0f, 80.0f);
    EXPECT_FALSE(Point->GetYawToFrame(0, Near, Yaw));
    // From Y -100 the origin lies along +Y, a quarter turn or 16384 units. The expected 16383 is
    // one less, so a change in how the angle is rounded would show here.
    Near->msPosition.Location = FVector(0.0f, -100.0f, 0.0f);
    EXPECT_TRUE(Point->GetYawToFrame(0, Near, Yaw));
    EXPECT_EQ(Yaw, 16383);
    EXPECT_TRUE(VectorsEqual(Point->GetFrameVector(true), FVector()));
}

// Records pair with actions by position in the two lists, not by action number, and a missing name
// falls back to the common "none" text.
TEST_F(PlayerInteractionsTest, ActionsAreNamedByTheirRecordsAndSentToTheScript)
{
    auto* Point = static_cast<APlayerInteractions*>(Spawn(PointClass));
    const std::u16string None = GetNoInteractionNameText();
    EXPECT_EQ(Str(GetInteractionNameText(Point, 1)), None);
    EXPECT_EQ(Str(GetInteractionText(Point)), None);

    Point->Actions.AddItem(1);
    Point->Actions.AddItem(2);
    Point->Actions.AddItem(4); // a record list shorter than the actions is read within its bounds
    Point->ActionRecords.AddItem(MakeRecord(u"Hack"));
    Point->ActionRecords.AddItem(nullptr);
    Point->InteractionRecord = MakeRecord(u"Console");
    struct FName_
    {
        uint8_t Action;
        std::u16string Expected;
    };
    // Action 1 finds the first record. Action 2 finds a null record and action 4 lies past the end
    // of the records, so both give the fallback. Action 7 is not listed at all and gets the first
    // record's name. The cast to int prints the action as a number instead of a character.
    for (const FName_& Case : {FName_{1, u"Hack"}, FName_{2, None}, FName_{4, None}, FName_{7, u"Hack"}})
        EXPECT_EQ(Str(GetInteractionNameText(Point, Case.Action)), Case.Expected) << int(Case.Action);
    EXPECT_EQ(Str(GetInteractionText(Point)), u"Console");

    AActor* User = Spawn(MoverClass);
    // Action 5 is not among the point's actions, yet it reaches the script unchanged: DoAction
    // passes the number on without checking the list.
    Point->DoAction(User, 5);
    ASSERT_EQ(GActions.size(), 1u);
    EXPECT_EQ(GActions[0].Receiver, Point);
    EXPECT_EQ(GActions[0].Argument, User);
    EXPECT_EQ(GActions[0].Value, 5);
}
