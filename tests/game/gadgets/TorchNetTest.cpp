// A weapon torch between the server and its clients: the owning client's
// gauge steps reach the server as new light parameters, and the server's
// light parameters and on/off state reach the other machines' copies.

#include "engine/LevelTestSupport.h"
#include "game/gadgets/GadgetTestSupport.h"
#include "net/ReplicationTestSupport.h"

#include "controller/net/RemoteFunctions.h"
#include "engine/EngineGlobals.h"
#include "game/GameClasses.h"
#include "game/gadgets/GadgetClasses.h"
#include "game/gadgets/TorchLight.h"
#include "game/weapons/WeaponRemoteFunctions.h"
#include "net/Replication.h"
#include "object/objects/NativeClassTable.h"

#include <gtest/gtest.h>

namespace
{
class TorchNetTest : public ReplicationTest
{
protected:
    void SetUp() override
    {
        ReplicationTest::SetUp();
        RegisterGadgetClasses();
        RegisterNativeBodies(&GetGadgetsNativeBodies);
        TorchClass = MakeActorClass(
            u"NetTorch", {},
            [&](ScriptAsm::FScriptClassBuilder& B)
            {
                auto& Update =
                    B.NativeFunction(u"serverUpdateTorchParameters", 3606, FUNC_Replicated | FUNC_NetReliable);
                Update.Param<UFloatProperty>(u"Diameter");
                Update.Param<UFloatProperty>(u"Power");
                Update.Function->ReplicationOffset = NETCOND_NotAuthority;
            },
            AWeaponTorchLight::StaticClass());
        ReplicateAtOnce(TorchClass);
    }

    AWeaponTorchLight* SpawnTorch(AActor* Owner)
    {
        return static_cast<AWeaponTorchLight*>(
            Server.Level->SpawnActorOfClass(TorchClass, FName(), FVector(), FRotator(), nullptr, 0, Owner));
    }

    UClass* TorchClass = nullptr;
};
} // namespace

TEST_F(TorchNetTest, TheGaugeReachesTheServerAndTheLightReachesTheOtherMachines)
{
    MakeSides();
    ASSERT_TRUE(Connect());

    // A torch of another player: the server's light and state arrive.
    AWeaponTorchLight* Other = SpawnTorch(nullptr);
    ASSERT_NE(Other, nullptr);
    Other->ServerUpdateTorchParameters(64.0f, 700.0f);
    Other->ServerUseTorchLight(true);
    AWeaponTorchLight* OtherCopy = nullptr;
    ASSERT_TRUE(StepUntil(
        [&]
        {
            OtherCopy = static_cast<AWeaponTorchLight*>(ClientCopy(Other));
            return OtherCopy && OtherCopy->fpower == 700.0f && OtherCopy->fdiameter == 64.0f && OtherCopy->IsActive();
        }));
    Other->ServerUseTorchLight(false);
    ASSERT_TRUE(StepUntil([&] { return !OtherCopy->IsActive(); }, 100));

    // The client's own torch: its dimming is sent once it fell far enough.
    AWeaponTorchLight* Own = SpawnTorch(ServerPlayer);
    ASSERT_NE(Own, nullptr);
    AWeaponTorchLight* OwnCopy = nullptr;
    ASSERT_TRUE(StepUntil([&] { return (OwnCopy = static_cast<AWeaponTorchLight*>(ClientCopy(Own))) != nullptr; }));
    OwnCopy->fPowerAtMin = 100.0f;
    OwnCopy->fPowerAtMax = 1100.0f;
    OwnCopy->fGaugeStep = 10.0f;
    OwnCopy->fGauge = 100.0f;
    OwnCopy->fLastSentGauge = 100.0f;
    const auto Dim = [&]
    {
        GNetDriver = Client.Driver;
        OwnCopy->DimStep();
        GNetDriver = nullptr;
    };
    // A fall of 10, then of 20: nothing is sent.
    const float Unsent = Own->fpower;
    Dim();
    Dim();
    EXPECT_FALSE(StepUntil([&] { return Own->fpower != Unsent; }, 20));
    // A fall of 30: the blended power goes to the server.
    Dim();
    ASSERT_TRUE(StepUntil([&] { return Own->fpower == 800.0f; }, 100));
    EXPECT_FLOAT_EQ(OwnCopy->fLastSentGauge, 70.0f);
}

// The torch classes the program registers carry their own requests to the
// server: a torch subclass without any functions of its own still sends its
// owning client's switch and gauge to the server's copy.
TEST_F(TorchNetTest, TheProgramsTorchClassesSendTheOwnersSwitchAndGaugeToTheServer)
{
    const FDeclareRemoteFunctions Saved = GDeclareRemoteFunctions;
    GDeclareRemoteFunctions = &ControllerNet::DeclareNativeRemoteFunctions;
    DeclareAllInventoryRemoteFunctions();
    UClass* Bare = MakeActorClass(u"BareTorch", {}, {}, AWeaponTorchLight::StaticClass());
    ReplicateAtOnce(Bare);
    MakeSides();
    ASSERT_TRUE(Connect());

    auto* Own = static_cast<AWeaponTorchLight*>(
        Server.Level->SpawnActorOfClass(Bare, FName(), FVector(), FRotator(), nullptr, 0, ServerPlayer));
    ASSERT_NE(Own, nullptr);
    EXPECT_EQ(Own->ButtonMask, WeaponTorchButtonMask);
    EXPECT_FALSE(Own->IsPermanent()) << "a gadget of the selection wheel";
    AWeaponTorchLight* OwnCopy = nullptr;
    ASSERT_TRUE(StepUntil([&] { return (OwnCopy = static_cast<AWeaponTorchLight*>(ClientCopy(Own))) != nullptr; }));
    const auto OnClient = [&](auto Step)
    {
        GNetDriver = Client.Driver;
        Step();
        GNetDriver = nullptr;
    };
    // The owner's button: on, then off, each reaching the server.
    OnClient([&] { OwnCopy->OnButtonsPressed(WeaponTorchButtonMask); });
    EXPECT_TRUE(OwnCopy->IsActive());
    EXPECT_TRUE(StepUntil([&] { return Own->IsActive(); }, 100));
    OnClient([&] { OwnCopy->OnButtonsPressed(WeaponTorchButtonMask); });
    EXPECT_FALSE(OwnCopy->IsActive());
    EXPECT_TRUE(StepUntil([&] { return !Own->IsActive(); }, 100));

    // A dim far enough sends the blended power.
    OwnCopy->fPowerAtMin = 100.0f;
    OwnCopy->fPowerAtMax = 1100.0f;
    OwnCopy->fGaugeStep = 30.0f;
    OwnCopy->fGauge = 100.0f;
    OwnCopy->fLastSentGauge = 100.0f;
    OnClient([&] { OwnCopy->DimStep(); });
    EXPECT_TRUE(StepUntil([&] { return Own->fpower == 800.0f; }, 100)) << Own->fpower;
    GDeclareRemoteFunctions = Saved;
}
