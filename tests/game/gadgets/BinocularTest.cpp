// Binoculars on the owning player's machine: the camera of the pawn's side,
// the start that switches state and view, the zoom through its three stops
// (end stops change nothing, both buttons held step in), the release of the
// binocular button that ends the view, and a mercenary whose gun forbids
// them; the two camera variants; the kill camera's pawns' skins.

#include "engine/LevelTestSupport.h"
#include "game/gadgets/GadgetTestSupport.h"
#include "game/BoxCollisionHash.h"

#include "engine/actor/ControllerRecords.h"
#include "engine/actor/ScriptMembers.h"
#include "game/GameClasses.h"
#include "game/gadgets/Binocular.h"
#include "game/gadgets/KillCamPawns.h"
#include "object/packages/ObjectLoad.h"
#include "object/objects/Package.h"
#include "game/weapons/InventoryManager.h"
#include "object/objects/NativeClassTable.h"

using namespace ScriptAsm;

namespace
{
// Builds the owning player's side by hand: a controller class with the members and states the
// binoculars work with, one pawn class for each side, and an inventory manager tied to the player.
// A test calls Equip to hang binoculars on that player, then drives the camera through Zoom or
// TickActor.
class BinocularTest : public GadgetBoxLevelTest
{
protected:
    void SetUp() override
    {
        GadgetBoxLevelTest::SetUp();
        // The log outlives a single test, and the eavesdropping test counts its records exactly,
        // so it is emptied both here and in TearDown.
        VoiceListenLog().clear();
        UClass* PlayerClass = MakeActorClass(
            u"BinocularPlayer", {},
            [](FScriptClassBuilder& B)
            {
                // SetByte looks these up by name as byte properties and writes through the result
                // at once, so a name passed to it must be declared here with this type.
                for (const char16_t* Name : {u"bBinocularButton", u"bZoomIn", u"bZoomOut"})
                    B.Member<UByteProperty>(Name);
                B.Member<UIntProperty>(u"BinocularActionFlags");
                B.Member<UObjectProperty>(u"m_RemoteCamera");
                for (const char16_t* State : {u"SpyWalking", u"SpyBinocular", u"MercWalking", u"MercBinocular"})
                    B.State(State);
            },
            APlayerController::StaticClass());
        // Both classes add nothing to APawn: the class itself is all that tells a spy from a
        // mercenary, and the camera's variant has to follow from it.
        SpyPawnClass = MakeActorClass(u"PawnSpy", {}, {}, APawn::StaticClass());
        MercPawnClass = MakeActorClass(u"PawnMerc", {}, {}, APawn::StaticClass());
        Player = static_cast<APlayerController*>(Spawn(PlayerClass));
        ASSERT_NE(Player, nullptr);
        Info->LocalPlayerController = Player;
        Manager = static_cast<AInventoryManager*>(Spawn(AInventoryManager::StaticClass()));
        Manager->OwnerController = Player;
        Manager->OwnerPlayer = Player;
    }

    void TearDown() override
    {
        VoiceListenLog().clear();
        GadgetBoxLevelTest::TearDown();
    }

    // Puts a pawn on the X axis and in the collision hash. Its box reaches 10 towards the origin,
    // so one at 300 is met at 290. A health of 0 makes a dead target.
    APawn* Target(UClass* PawnClass, float X, int32_t Health)
    {
        const FVector At(X, 0.0f, 0.0f);
        auto* Pawn = static_cast<APawn*>(PlaceBox(Hash, Spawn(PawnClass, nullptr, At), At, 10.0f, 50.0f));
        Pawn->Health = Health;
        return Pawn;
    }

    // Pawn, controller and manager are linked before InitItem, since the camera is looked for
    // right after it. A second call gives the player a new pawn and the manager new binoculars,
    // while the earlier pair stays usable through the pointer returned before.
    ABinocular* Equip(UClass* PawnClass)
    {
        auto* Pawn = static_cast<APawn*>(Spawn(PawnClass));
        Pawn->Health = 100;
        Pawn->Controller = Player;
        Player->Pawn = Pawn;
        Manager->OwnerPawn = Pawn;
        auto* Binocular = static_cast<ABinocular*>(Spawn(ABinocular::StaticClass(), Manager));
        Binocular->InventoryManager = Manager;
        Manager->myBinocular = Binocular;
        Binocular->InitItem();
        // Three distinct stops let a test tell from the field of view alone where the zoom stands.
        // Without a camera this is skipped, and the caller's own assertion reports it.
        if (ABinocularRemoteCam* Camera = Binocular->myRemoteCam)
        {
            Camera->fFovWide = 60.0f;
            Camera->fFovMid = 30.0f;
            Camera->fFovNarrow = 10.0f;
        }
        // The spy's state is entered whatever the pawn class; a mercenary test that starts the
        // view must enter MercWalking itself.
        Player->EnterStateAtLabel(FName(u"SpyWalking"), FName(), 0);
        return Binocular;
    }

    void SetByte(const char16_t* Name, uint8_t Value)
    {
        *ScriptMembers::MemberOf<UByteProperty, uint8_t>(Player, Name) = Value;
    }

    // One control update of the camera with the zoom buttons as given.
    void Zoom(ABinocularRemoteCam* Camera, bool bIn, bool bOut)
    {
        SetByte(u"bZoomIn", bIn);
        SetByte(u"bZoomOut", bOut);
        Camera->ProcessViewerInput(Player);
    }

    UObject* RemoteCamera() { return *ScriptMembers::ObjectMember(Player, u"m_RemoteCamera"); }

    UClass* SpyPawnClass = nullptr;
    UClass* MercPawnClass = nullptr;
    APlayerController* Player = nullptr;
    AInventoryManager* Manager = nullptr;
};
} // namespace

TEST_F(BinocularTest, ASpyLooksThroughTheCameraAndStepsThroughTheZoomStops)
{
    ABinocular* Binocular = Equip(SpyPawnClass);
    ABinocularRemoteCam* Camera = Binocular->myRemoteCam;
    ASSERT_NE(Camera, nullptr);
    EXPECT_TRUE(Camera->IsA(ABinocularSpyRemoteCam::StaticClass()));
    EXPECT_EQ(Camera->OwnerPlayerController, Player);
    ASSERT_TRUE(Binocular->CanStartBinocular());

    Binocular->StartBinocular();
    EXPECT_TRUE(Binocular->IsInBinocularState());
    EXPECT_FALSE(Binocular->CanStartBinocular());
    EXPECT_EQ(RemoteCamera(), Camera);
    EXPECT_FLOAT_EQ(Camera->fovReal, 60.0f);

    // Each press steps once; the hold and the release do not.
    const struct
    {
        // Read in order, each row depending on the one before: the first press goes from 60 to 30,
        // the same button still held stays at 30, and only after a release does the next press
        // reach 10. A further press at 10 changes nothing, one step out returns to 30, and both
        // buttons together go in to 10.
        bool bIn, bOut;
        float Fov;
    } Steps[] = {
        {true, false, 30.0f},  {true, false, 30.0f}, {false, false, 30.0f}, {true, false, 10.0f},
        {false, false, 10.0f}, {true, false, 10.0f}, {false, false, 10.0f}, {false, true, 30.0f},
        {false, false, 30.0f}, {true, true, 10.0f},  {false, false, 10.0f},
    };
    for (const auto& Step : Steps)
    {
        Zoom(Camera, Step.bIn, Step.bOut);
        EXPECT_FLOAT_EQ(Camera->fovReal, Step.Fov);
    }
    // The camera's zoom has to reach the player's own field of view, not just fovReal.
    EXPECT_FLOAT_EQ(Player->FieldOfView, 10.0f);

    // The binocular button held since the start, then released: the view ends.
    SetByte(u"bBinocularButton", 1);
    // The button was up during all the zoom steps and the view went on, so it takes a button seen
    // held and then up to end it. This update is the one that sees it held.
    Zoom(Camera, false, false);
    EXPECT_TRUE(Binocular->IsInBinocularState());
    SetByte(u"bBinocularButton", 0);
    Zoom(Camera, false, false);
    EXPECT_FALSE(Binocular->IsInBinocularState());
    EXPECT_TRUE(Player->IsInStateNamed(FName(u"SpyWalking")));
    EXPECT_EQ(RemoteCamera(), nullptr);
    EXPECT_EQ(Camera->CurrentUser, nullptr);
    EXPECT_FLOAT_EQ(Player->FieldOfView, Player->DefaultFOV);
}

TEST_F(BinocularTest, AMercenaryGetsHisCameraAndHisGunCanForbidTheBinoculars)
{
    ABinocular* Binocular = Equip(MercPawnClass);
    ASSERT_NE(Binocular->myRemoteCam, nullptr);
    EXPECT_TRUE(Binocular->myRemoteCam->IsA(ABinocularMercRemoteCam::StaticClass()));
    // The gun class declares the flags member itself, and the test sets it by name: 0 lets the
    // binoculars start, 1 forbids them.
    UClass* GunClass = MakeActorClass(u"BinocularGun", {}, [](FScriptClassBuilder& B)
                                      { B.Member<UIntProperty>(u"BinocularFlags"); }, AMGXWeapon::StaticClass());
    auto* Gun = static_cast<AMGXWeapon*>(Spawn(GunClass));
    Manager->Weapon = Gun;
    Player->EnterStateAtLabel(FName(u"MercWalking"), FName(), 0);
    EXPECT_TRUE(Binocular->CanStartBinocular());
    *ScriptMembers::IntMember(Gun, u"BinocularFlags") = 1;
    EXPECT_FALSE(Binocular->CanStartBinocular());
    // The camera goes with the binoculars.
    Binocular->BinocularDestroyed();
    EXPECT_EQ(Binocular->myRemoteCam, nullptr);
}

TEST_F(BinocularTest, TheSpyListensToOneLivingMercenaryAtATimeAndMeasuresTheDistance)
{
    ABinocular* Binocular = Equip(SpyPawnClass);
    auto* Camera = static_cast<ABinocularSpyRemoteCam*>(Binocular->myRemoteCam);
    ASSERT_NE(Camera, nullptr);
    // The player's own pawn leaves the hash so that the camera's sight can meet only the pawns
    // placed below.
    Hash.RemoveActor(Player->Pawn);
    Binocular->StartBinocular();
    ASSERT_TRUE(Binocular->IsInBinocularState());
    Camera->msPosition = FPositionModule{};
    Camera->msPosition.Location = FVector();

    APawn* First = Target(MercPawnClass, 300.0f, 100);
    // A tick returns 1 while the view is on; the end of the test expects 0 once it is off.
    EXPECT_EQ(Camera->TickActor(0.1f, 0), 1);
    EXPECT_NE(Camera->TargetFlags & BinocularTarget_InSight, 0u);
    EXPECT_EQ(Camera->EavesdropPawn, First);
    EXPECT_NEAR(Camera->TargetDistance, 290.0f, 0.5f);

    // A second mercenary in sight: the first one's voice stops before.
    Hash.RemoveActor(First);
    APawn* Second = Target(MercPawnClass, 400.0f, 100);
    Camera->TickActor(0.1f, 0);
    EXPECT_EQ(Camera->EavesdropPawn, Second);
    const std::vector<FVoiceListenRecord>& Log = VoiceListenLog();
    // Start of the first, stop of the first, start of the second: the stop must come before the
    // new start, so that two voices are never open together.
    ASSERT_EQ(Log.size(), 3u);
    EXPECT_EQ(Log[0].Pawn, First->GetFName());
    EXPECT_FALSE(Log[0].bStop);
    EXPECT_EQ(Log[1].Pawn, First->GetFName());
    EXPECT_TRUE(Log[1].bStop);
    EXPECT_EQ(Log[2].Pawn, Second->GetFName());
    EXPECT_FALSE(Log[2].bStop);

    // A dead mercenary keeps the last target and is not in sight.
    Hash.RemoveActor(Second);
    // Nearer than the others but with no health: the in-sight flag drops while the eavesdropped
    // pawn stays the second one.
    Target(MercPawnClass, 200.0f, 0);
    Camera->TickActor(0.1f, 0);
    EXPECT_EQ(Camera->EavesdropPawn, Second);
    EXPECT_EQ(Camera->TargetFlags & BinocularTarget_InSight, 0u);
    // Nothing in sight: the voice stops.
    Hash.Actors.clear();
    // With an empty hash the distance falls back to the full reach of the sight.
    Camera->TickActor(0.1f, 0);
    EXPECT_EQ(Camera->EavesdropPawn, nullptr);
    EXPECT_TRUE(VoiceListenLog().back().bStop);
    EXPECT_FLOAT_EQ(Camera->TargetDistance, SpySightReach);

    // Put away, the camera does nothing at all.
    Binocular->BinocularFlags |= BinocularFlag_StopRequested;
    Binocular->StopBinocular();
    EXPECT_EQ(Camera->TickActor(0.1f, 0), 0);
}

TEST_F(BinocularTest, TheHudZoomAndTheScopesViewOffset)
{
    // Over the same stops the two cameras report different ranges: 0.1 to 1.0 for the spy, 0.0 to
    // 0.9 for the mercenary.
    ABinocular* Spy = Equip(SpyPawnClass);
    ABinocularRemoteCam* SpyCamera = Spy->myRemoteCam;
    SpyCamera->fovReal = SpyCamera->fFovWide;
    EXPECT_FLOAT_EQ(SpyCamera->HudZoomLevel(), 0.1f);
    SpyCamera->fovReal = SpyCamera->fFovNarrow;
    EXPECT_FLOAT_EQ(SpyCamera->HudZoomLevel(), 1.0f);

    ABinocular* Merc = Equip(MercPawnClass);
    auto* Scope = static_cast<ABinocularMercRemoteCam*>(Merc->myRemoteCam);
    Scope->fovReal = Scope->fFovWide;
    EXPECT_FLOAT_EQ(Scope->HudZoomLevel(), 0.0f);
    Scope->fovReal = Scope->fFovNarrow;
    EXPECT_FLOAT_EQ(Scope->HudZoomLevel(), 0.9f);

    // The offset turns the view for the time of the view; the two
    // truncations leave it at most one unit off.
    Scope->ViewYawOffset = 1000.7f;
    Scope->ViewPitchOffset = -250.5f;
    Player->ViewRotation = FRotator(100, 2000, 0);
    Scope->StartView(Player);
    // 2000 + 1000.7 is cut to 3000, and 100 - 250.5 to -150, towards zero.
    EXPECT_EQ(Player->ViewRotation.Yaw, 3000);
    EXPECT_EQ(Player->ViewRotation.Pitch, -150);
    EXPECT_EQ(Scope->ScopeInventory, Manager);
    Scope->LeaveView(Player);
    // Taking 1000.7 back from 3000 gives 1999.3, cut to 1999: hence the tolerance of one unit.
    EXPECT_LE(std::abs(Player->ViewRotation.Yaw - 2000), 1);
    EXPECT_LE(std::abs(Player->ViewRotation.Pitch - 100), 1);
}

TEST_F(BinocularTest, KillCamPawnsPickTheirMeshBySkinNumber)
{
    // The numbers count from 0, and the two lists differ in length: 4 is already outside the
    // mercenaries' list, 6 outside the spies'. Outside a list, below zero included, the path is
    // null.
    EXPECT_EQ(std::u16string(KillCamSpyMeshPath(3)), u"MGX_PERSO.VELKA_01_MGX");
    EXPECT_EQ(std::u16string(KillCamMercMeshPath(3)), u"MGX_PERSO.SWAT_Q9");
    EXPECT_EQ(KillCamMercMeshPath(4), nullptr);
    EXPECT_EQ(KillCamSpyMeshPath(6), nullptr);
    EXPECT_EQ(KillCamSpyMeshPath(-1), nullptr);

    // A mesh the game has in memory is taken; a number outside the list keeps the mesh.
    UPackage* People = CreatePackageFromText(nullptr, u"MGX_PERSO");
    ASSERT_NE(People, nullptr);
    // Package and object name together form the path of spy skin 1, so a plain object is enough to
    // be found as the mesh.
    UObject* Body = UObject::MakeObject(UObject::StaticClass(), People, FName(u"SPY_02_MGX", FNAME_Add), 0);
    auto* Spy = static_cast<AKillCamPawnSpy*>(Spawn(AKillCamPawnSpy::StaticClass()));
    ASSERT_NE(Spy, nullptr);
    Spy->SetSkin(1);
    EXPECT_EQ(Spy->GetMesh(), Body);
    Spy->SetSkin(6);
    EXPECT_EQ(Spy->GetMesh(), Body);
}
