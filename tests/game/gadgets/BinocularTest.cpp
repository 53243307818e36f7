// Binoculars on the owning player's machine: the camera of the pawn's side,
// the start that switches state and view, the zoom through its three stops
// (end stops change nothing, both buttons held step in), the release of the
// binocular button that ends the view, and a mercenary whose gun forbids them.

#include "engine/LevelTestSupport.h"

#include "engine/actor/ControllerRecords.h"
#include "engine/actor/ScriptMembers.h"
#include "game/GameClasses.h"
#include "game/gadgets/Binocular.h"
#include "game/weapons/InventoryManager.h"
#include "object/objects/NativeClassTable.h"

using namespace ScriptAsm;

namespace
{
class BinocularTest : public LevelTest
{
protected:
    void SetUp() override
    {
        LevelTest::SetUp();
        int32_t Count = 0;
        const FNativeClassRow* Cameras = GetCameraNativeRecords(Count);
        RegisterNativeClassRows(FName(u"LevelTests", FNAME_Add), Cameras, Count);
        const FNativeClassRow* Rows = GetInventoryNativeRecords(Count);
        RegisterNativeClassRows(FName(u"LevelTests", FNAME_Add), Rows, Count);
        ProcessPendingRegistrations();
        MakeLevel();
        UClass* PlayerClass = MakeActorClass(
            u"BinocularPlayer", {},
            [](FScriptClassBuilder& B)
            {
                for (const char16_t* Name : {u"bBinocularButton", u"bZoomIn", u"bZoomOut"})
                    B.Member<UByteProperty>(Name);
                B.Member<UIntProperty>(u"BinocularActionFlags");
                B.Member<UObjectProperty>(u"m_RemoteCamera");
                for (const char16_t* State : {u"SpyWalking", u"SpyBinocular", u"MercWalking", u"MercBinocular"})
                    B.State(State);
            },
            APlayerController::StaticClass());
        SpyPawnClass = MakeActorClass(u"PawnSpy", {}, {}, APawn::StaticClass());
        MercPawnClass = MakeActorClass(u"PawnMerc", {}, {}, APawn::StaticClass());
        Player = static_cast<APlayerController*>(Spawn(PlayerClass));
        ASSERT_NE(Player, nullptr);
        Info->LocalPlayerController = Player;
        Manager = static_cast<AInventoryManager*>(Spawn(AInventoryManager::StaticClass()));
        Manager->OwnerController = Player;
        Manager->OwnerPlayer = Player;
    }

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
        if (ABinocularRemoteCam* Camera = Binocular->myRemoteCam)
        {
            Camera->fFovWide = 60.0f;
            Camera->fFovMid = 30.0f;
            Camera->fFovNarrow = 10.0f;
        }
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
    EXPECT_FLOAT_EQ(Player->FieldOfView, 10.0f);

    // The binocular button held since the start, then released: the view ends.
    SetByte(u"bBinocularButton", 1);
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
