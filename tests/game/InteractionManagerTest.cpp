// The interaction manager: detection keeps up to four objects with the
// actions the player may use and prunes those the pawn left; the held button
// opens the choice, the stick picks an action and the release performs it;
// choices that become unavailable or objects destroyed during the choice
// leave nothing to perform.

#include "../engine/EngineTestClient.h"
#include "engine/HearingControllers.h"
#include "engine/LevelTestSupport.h"

#include "controller/player/InputBytes.h"
#include "engine/Engine.h"
#include "engine/EngineGlobals.h"
#include "engine/LevelRecords.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/PlayerInteractions.h"
#include "engine/actor/ScriptMembers.h"
#include "game/actors/InteractionManager.h"
#include "game/actors/InteractionMenuElement.h"
#include "object/objects/Package.h"

#include <cmath>
#include <memory>
#include <numbers>
#include <utility>
#include <vector>

using namespace ScriptAsm;

namespace
{
// A point that records the actions performed on it and may refuse pawns.
class ATestInteractive : public APlayerInteractions
{
    MG_DECLARE_CLASS(ATestInteractive, APlayerInteractions, u"TestInteractive")

public:
    ATestInteractive() = default;
    void DoPlayerAction(AController* User, uint8_t Action) override { Performed.push_back({User, Action}); }
    bool AcceptsPawn(APawn*) override { return bAccepts; }

    std::vector<std::pair<AController*, uint8_t>> Performed;
    bool bAccepts = true;
};
MG_IMPLEMENT_CLASS(ATestInteractive)

class InteractionManagerTest : public LevelTest
{
protected:
    void SetUp() override
    {
        LevelTest::SetUp();
        RegisterNativeClass<AInteractionManager>(FName(u"LevelTests"), 0, UObject::StaticClass());
        RegisterNativeClass<ATestInteractive>(FName(u"LevelTests"), 0, UObject::StaticClass());
        ProcessPendingRegistrations();
        Saved = GEngineServices.Controllers;
        Controllers = std::make_unique<FHearingControllers>(*Saved);
        GEngineServices.Controllers = Controllers.get();
        MakeLevel();
        ManagerClass = MakeActorClass(
            u"ScriptInteractionManager", {},
            [](FScriptClassBuilder& B)
            {
                B.State(InteractionDetectState);
                B.State(InteractionSelectState);
                B.State(InteractionPerformState);
            },
            AInteractionManager::StaticClass());
        Player = static_cast<APlayerController*>(Spawn(APlayerController::StaticClass()));
        UClass* PawnClass = MakeActorClass(
            u"LockablePawn", {},
            [](FScriptClassBuilder& B)
            {
                B.Member<UByteProperty>(InteractionLockMember);
                B.Member<UByteProperty>(InteractionLockOverrideMember);
            },
            APawn::StaticClass());
        Pawn = static_cast<APawn*>(Spawn(PawnClass));
        ASSERT_TRUE(Player && Pawn);
        Player->Pawn = Pawn;
        Manager = static_cast<AInteractionManager*>(Spawn(ManagerClass, Player));
        ASSERT_NE(Manager, nullptr);
        BeginInteractionManager(Manager);
        Manager->EnterStateAtLabel(FName(InteractionDetectState), FName(), 0);
    }
    void TearDown() override
    {
        GEngine = nullptr;
        GEngineServices.Controllers = Saved;
        LevelTest::TearDown();
    }

    // A point the pawn touches, with its enabled actions.
    ATestInteractive* Point(std::initializer_list<uint8_t> Actions)
    {
        auto* Made = static_cast<ATestInteractive*>(Spawn(ATestInteractive::StaticClass()));
        for (uint8_t Action : Actions)
            Made->EnabledActions.AddItem(Action);
        Made->msCollision.PhysicsContacts.AddItem(Pawn);
        return Made;
    }
    FName State() const
    {
        const ObjectStateFrame* Frame = Manager->StateFrame;
        return Frame && Frame->CurrentState ? Frame->CurrentState->GetFName() : FName();
    }
    // The stick at angle B (degrees) of the choice's circle.
    void Stick(float B)
    {
        const float Radians = std::numbers::pi_v<float> - B * std::numbers::pi_v<float> / 180.0f;
        Player->LookX = std::cos(Radians);
        Player->LookY = std::sin(Radians);
    }
    void Button(uint8_t Value) { Player->InputBytes[PIB_ButtonInteract] = Value; }
    uint8_t& PawnByte(const char16_t* Name) { return *ScriptMembers::MemberOf<UByteProperty, uint8_t>(Pawn, Name); }
    // One tick of the manager's current state, as its script runs it.
    void Step()
    {
        if (State() == FName(InteractionSelectState))
            TickSelection(Manager);
        else
            TickDetection(Manager);
    }
    void EnterSelection()
    {
        Button(1);
        TickDetection(Manager);
        ASSERT_EQ(State(), FName(InteractionSelectState));
        BeginSelection(Manager);
    }

    FControllerServices* Saved = nullptr;
    std::unique_ptr<FHearingControllers> Controllers;
    UClass* ManagerClass = nullptr;
    APlayerController* Player = nullptr;
    APawn* Pawn = nullptr;
    AInteractionManager* Manager = nullptr;
};
} // namespace

TEST_F(InteractionManagerTest, DetectionKeepsFourUsableObjectsAndDropsThoseThePawnLeft)
{
    Controllers->AllowedActions = {1, 2, 3};
    ATestInteractive* Points[5] = {Point({1, 9, 2}), Point({3}), Point({9}), Point({1}), Point({2})};
    EXPECT_TRUE(AddDetectedInteraction(Manager, Points[0]));
    EXPECT_FALSE(AddDetectedInteraction(Manager, Points[0])); // already listed
    EXPECT_TRUE(AddDetectedInteraction(Manager, Points[1]));
    EXPECT_FALSE(AddDetectedInteraction(Manager, Points[2])); // nothing the player may use
    EXPECT_TRUE(AddDetectedInteraction(Manager, Points[3]));
    EXPECT_TRUE(AddDetectedInteraction(Manager, Points[4]));
    EXPECT_FALSE(AddDetectedInteraction(Manager, Point({1}))); // a fifth
    ASSERT_EQ(Manager->Detected.Num(), 4);
    ASSERT_EQ(Manager->Detected[0].Choices.Num(), 2); // the refused action is left out
    EXPECT_EQ(Manager->Detected[0].Choices[1].Action, 2);
    EXPECT_EQ(Manager->TotalActions, 5);
    EXPECT_EQ(Manager->TotalAvailable, 5);

    // The pawn leaves one, another refuses it, a third loses its actions.
    Points[1]->msCollision.PhysicsContacts.Empty();
    Points[3]->bAccepts = false;
    Points[4]->EnabledActions.Empty();
    Points[0]->SetOffered(true);
    RefreshDetectedInteractions(Manager);
    ASSERT_EQ(Manager->Detected.Num(), 1);
    EXPECT_EQ(Manager->Detected[0].Point, Points[0]);
    EXPECT_TRUE(Points[0]->IsOffered());
    EXPECT_FALSE(Points[3]->IsOffered());
    EXPECT_EQ(Manager->TotalActions, 2);
    EXPECT_EQ(Manager->TotalAvailable, 2);
}

TEST_F(InteractionManagerTest, TheHeldButtonChoosesAndTheReleasePerforms)
{
    ATestInteractive* Door = Point({5, 6});
    ATestInteractive* Panel = Point({7});
    ASSERT_TRUE(AddDetectedInteraction(Manager, Door));
    ASSERT_TRUE(AddDetectedInteraction(Manager, Panel));

    // A locked pawn opens no choice; the override lets it.
    PawnByte(InteractionLockMember) = 1;
    Button(1);
    TickDetection(Manager);
    EXPECT_EQ(State(), FName(InteractionDetectState));
    Button(0);
    TickDetection(Manager);
    PawnByte(InteractionLockOverrideMember) = 1;
    EnterSelection();
    EXPECT_EQ(Manager->ManagerFlags & IMF_SingleChoice, 0u);

    // Upper left belongs to the first object: its second action under 45 degrees.
    Stick(100.0f);
    Step();
    EXPECT_EQ(State(), FName(InteractionSelectState));
    EXPECT_EQ(Manager->SelectedRecord, 0);
    EXPECT_EQ(Manager->SelectedAction, 1);
    // Upper right: the second object.
    Stick(30.0f);
    Step();
    EXPECT_EQ(Manager->SelectedRecord, 1);
    EXPECT_EQ(Manager->SelectedAction, 0);
    Stick(100.0f);
    Button(0);
    Step();
    ASSERT_EQ(State(), FName(InteractionPerformState));
    PerformSelectedInteraction(Manager);
    ASSERT_EQ(Door->Performed.size(), 1u);
    EXPECT_EQ(Door->Performed[0].first, Player);
    EXPECT_EQ(Door->Performed[0].second, 6);
    EXPECT_TRUE(Panel->Performed.empty());
    EXPECT_EQ(Manager->Detected.Num(), 0);
    EXPECT_EQ(Manager->TotalActions, 0);
    EXPECT_EQ(Manager->SelectedRecord, -1);
    EXPECT_FALSE(Door->IsOffered());
}

TEST_F(InteractionManagerTest, ASingleActionIsChosenWithoutDirectionUntilTheStickCancelsIt)
{
    ATestInteractive* Lever = Point({4});
    ASSERT_TRUE(AddDetectedInteraction(Manager, Lever));
    EnterSelection();
    EXPECT_NE(Manager->ManagerFlags & IMF_SingleChoice, 0u);
    Player->LookX = Player->LookY = 0.0f;
    Step();
    EXPECT_EQ(Manager->SelectedRecord, 0);
    EXPECT_EQ(Manager->SelectedAction, 0);
    Stick(270.0f); // the lower half cancels for the rest of the choice
    Step();
    Player->LookX = Player->LookY = 0.0f;
    Button(0);
    Step();
    EXPECT_EQ(State(), FName(InteractionDetectState));
    EXPECT_TRUE(Lever->Performed.empty());
}

TEST_F(InteractionManagerTest, ChoicesLostDuringTheChoiceLeaveNothingToPerform)
{
    ATestInteractive* Door = Point({5});
    ATestInteractive* Panel = Point({7, 8});
    ASSERT_TRUE(AddDetectedInteraction(Manager, Door));
    ASSERT_TRUE(AddDetectedInteraction(Manager, Panel));
    EnterSelection();

    // The door's action becomes forbidden: the record stays but cannot be chosen.
    Controllers->AllowedActions = {7, 8};
    Stick(100.0f);
    Step();
    ASSERT_EQ(Manager->Detected.Num(), 2);
    EXPECT_EQ(Manager->Detected[0].RecordFlags & 1u, 0u);
    EXPECT_EQ(Manager->Detected[0].AvailableCount, 0);
    EXPECT_EQ(Manager->TotalAvailable, 2);
    EXPECT_EQ(Manager->SelectedRecord, 0);

    // The panel is destroyed while chosen: its record goes, the selection resets.
    Stick(30.0f);
    Step();
    EXPECT_EQ(Manager->SelectedRecord, 1);
    ASSERT_TRUE(Level->DestroyLevelActor(Panel));
    Level->CleanupDestroyedActors(1);
    EXPECT_EQ(Manager->Detected.Num(), 1);
    EXPECT_EQ(Manager->SelectedRecord, -1);
    EXPECT_EQ(Manager->TotalActions, 1);

    Stick(100.0f);
    Button(0);
    Step();
    EXPECT_EQ(State(), FName(InteractionDetectState));
    EXPECT_TRUE(Door->Performed.empty());
}

TEST_F(InteractionManagerTest, TheFirstViewportsHudShowsTheChoiceUntilEitherSideGoes)
{
    // No engine, no viewport: nothing to show on.
    CreateInteractionMenuElement(Manager);
    EXPECT_EQ(Manager->MenuElement, nullptr);

    GEngine = MakeEngine();
    auto* Client = static_cast<UClient*>(
        UObject::MakeObject(UEngineTestClient::StaticClass(), GetTransientPackage(), FName(), 0));
    GEngine->Client = Client;
    auto* Viewport =
        static_cast<UViewport*>(UObject::MakeObject(UEngineTestViewport::StaticClass(), Client, FName(), 0));
    Client->Viewports.AddItem(Viewport);
    Viewport->Actor = Player;
    CreateInteractionMenuElement(Manager); // a viewport without a HUD
    EXPECT_EQ(Manager->MenuElement, nullptr);

    UClass* HudClass = MakeActorClass(
        u"ChoiceHud", {}, [](FScriptClassBuilder& B) { B.Member<UByteProperty>(HudInteractionFlagsMember); },
        AHUD::StaticClass());
    auto* Hud = static_cast<AHUD*>(Spawn(HudClass));
    ASSERT_NE(Hud, nullptr);
    Viewport->HudActor = Hud;
    Player->Player = Viewport;
    uint8_t& Flags = *ScriptMembers::MemberOf<UByteProperty, uint8_t>(Hud, HudInteractionFlagsMember);
    Flags = 0x7;
    CreateInteractionMenuElement(Manager);
    auto* Element = static_cast<FInteractionMenuElement*>(Manager->MenuElement);
    ASSERT_NE(Element, nullptr);
    EXPECT_EQ(FindHudElement(Hud, HudElement_InteractionMenu), Element);
    EXPECT_EQ(Flags, 0x1); // the choice's two flags cleared, the rest kept
    CreateInteractionMenuElement(Manager);
    EXPECT_EQ(Manager->MenuElement, Element); // one element per manager

    // The element reads the records and the mode the manager is in.
    ASSERT_TRUE(AddDetectedInteraction(Manager, Point({5})));
    BeginDetection(Manager);
    EXPECT_EQ(Element->RecordCount(), 1);
    EXPECT_EQ(Element->DisplayMode(), 1);
    EnterSelection();
    EXPECT_EQ(Element->DisplayMode(), 2);
    EXPECT_EQ(Flags & (HIF_Choosing | HIF_Directions), HIF_Choosing); // a single action needs no stick

    // The manager going first leaves the element reading nothing; the
    // element going first leaves the manager without one.
    DetachInteractionMenuElement(Manager);
    EXPECT_EQ(Manager->MenuElement, nullptr);
    EXPECT_EQ(Element->RecordCount(), 0);
    EXPECT_EQ(Element->DisplayMode(), 0);
    CreateInteractionMenuElement(Manager);
    auto* Second = Manager->MenuElement;
    ASSERT_NE(Second, nullptr);
    TArray<FHudElement*>& Elements = GetHudElements(*Hud).Elements;
    Elements.RemoveItem(Second);
    delete Second;
    EXPECT_EQ(Manager->MenuElement, nullptr);
}
