// The breakable window: damage wears it down, a crack breaks it after its
// delay, a break request breaks it at once and aims a burst along the
// breaker's motion, and a broken window ignores everything and leaves the
// collision.

#include "game/devices/BreakableWindow.h"

#include "game/GameClasses.h"
#include "game/gadgets/Drone.h"

#include "engine/collision/CheckHit.h"
#include "mesh_anim/particles/Emitter.h"
#include "mesh_anim/particles/ParticleClasses.h"

#include "DeviceTestSupport.h"

namespace
{
class WindowTest : public DeviceLevelTest
{
protected:
    void SetUp() override
    {
        DeviceLevelTest::SetUp();
        int32_t Count = 0;
        const FNativeClassRow* Rows = GetParticleNativeRecords(Count);
        RegisterNativeClassRows(FName(u"Engine"), Rows, Count);
        ProcessPendingRegistrations();
        // The glass classes, as the game's package declares them.
        MakeActorClass(u"WindowParticles", {}, {}, AEmitter::StaticClass());
        MakeActorClass(u"WindowExplodeParticles", {}, {}, AEmitter::StaticClass());
        Pane = SpawnDevice<ABreakableWindow>(
            [](ABreakableWindow& W)
            {
                W.iMaxHealth = 30;
                W.iSpecialHitDamage = 100;
                W.aOutputBroken = Sends({u"Glass"});
            },
            FVector(10, 20, 30));
        ASSERT_NE(Pane, nullptr);
    }
    void Hit(int32_t Amount, uint8_t Type)
    {
        Pane->ReceiveImpulse(Amount, nullptr, FCheckHit(), FVector(), Type, 0, 0, nullptr);
    }
    void TickFor(int32_t Ticks)
    {
        for (int32_t I = 0; I < Ticks; ++I)
            Tick(0.25f);
    }

    ABreakableWindow* Pane = nullptr;
};

TEST_F(WindowTest, DamageWearsThePaneDownAndBreaksItWithPlainGlass)
{
    EXPECT_EQ(Pane->iHealth, 30);
    EXPECT_TRUE(Pane->IsValidDeviceTarget());
    Hit(20, 0);
    EXPECT_EQ(State(Pane), FName(u"sBW_Entire"));
    EXPECT_EQ(Pane->iHealth, 10);
    Hit(20, 0);
    EXPECT_EQ(State(Pane), FName(u"sBW_Break"));
    EXPECT_EQ(Pane->iOutputEventCount, 1);
    EXPECT_FLOAT_EQ(Pane->GetPortalOcclusion(), 0.0f);
    ASSERT_NE(Pane->m_Particles, nullptr);
    EXPECT_EQ(Pane->m_Particles->msPosition.Location, Pane->msPosition.Location);
    EXPECT_EQ(Pane->m_Burst, nullptr) << "damage carries no motion: no burst";
    TickFor(2);
    EXPECT_EQ(State(Pane), FName(u"sBW_Breaked"));
    // Broken: nothing moves it any more.
    Hit(100, 0);
    Pane->ReplicateInteractionTable(FVector(1, 0, 0));
    EXPECT_EQ(State(Pane), FName(u"sBW_Breaked"));
    EXPECT_EQ(Pane->iOutputEventCount, 1);
}

TEST_F(WindowTest, ASpecialHitCracksThePaneWhichBreaksAfterItsDelayOrAtABreakRequest)
{
    Hit(1, WindowSpecialDamageType);
    EXPECT_EQ(State(Pane), FName(u"sBW_EntireToBreak"));
    EXPECT_FLOAT_EQ(Pane->GetPortalOcclusion(), 1.0f);
    TickFor(1);
    EXPECT_EQ(State(Pane), FName(u"sBW_EntireToBreak"));
    TickFor(1); // half a second
    EXPECT_EQ(State(Pane), FName(u"sBW_Break"));

    // Another pane, cracked then asked to break: at once.
    auto* Other = SpawnDevice<ABreakableWindow>();
    Other->ReceiveImpulse(1, nullptr, FCheckHit(), FVector(), WindowSpecialDamageType, 0, 0, nullptr);
    ASSERT_EQ(State(Other), FName(u"sBW_EntireToBreak"));
    Other->ReplicateInteractionTable(FVector(0, 5, 0));
    EXPECT_EQ(State(Other), FName(u"sBW_Break"));
}

TEST_F(WindowTest, ABreakThroughThePaneAimsTheBurstAlongTheBreakersMotion)
{
    const FVector Motion(0, 300, 0); // moving along +Y
    Pane->ReplicateInteractionTable(Motion);
    EXPECT_EQ(State(Pane), FName(u"sBW_Break"));
    EXPECT_EQ(Pane->BreakLocation, Motion);
    ASSERT_NE(Pane->m_Particles, nullptr);
    ASSERT_NE(Pane->m_Burst, nullptr);
    EXPECT_EQ(Pane->m_Burst->msPosition.Location, Pane->msPosition.Location);
    EXPECT_NEAR(Pane->m_Burst->msPosition.Rotation.Yaw & 0xFFFF, 16384, 2);
}

TEST_F(WindowTest, APaneWithoutHealthBreaksAtAnyDamageAndOnlyTheServerDecides)
{
    auto* Weak = SpawnDevice<ABreakableWindow>();
    EXPECT_EQ(Weak->iHealth, 0);
    Weak->ReceiveImpulse(1, nullptr, FCheckHit(), FVector(), 0, 0, 0, nullptr);
    EXPECT_EQ(State(Weak), FName(u"sBW_Break"));

    auto* Copy = SpawnDevice<ABreakableWindow>();
    Copy->msNetwork.Role = ROLE_SimulatedProxy;
    Copy->ReceiveImpulse(1000, nullptr, FCheckHit(), FVector(), 0, 0, 0, nullptr);
    EXPECT_EQ(State(Copy), FName(u"sBW_Entire"));
}
} // namespace

// A client's copy that hears of the break only once the server's pane is
// already broken follows it straight into the broken state: it still shows
// the glass, and a pane that went through its break shows it only once.
TEST_F(WindowTest, ACopyThatSkipsTheBreakStillShowsItOnce)
{
    Pane->EnterStateAtLabel(FName(u"sBW_Breaked"), FName(), 0);
    EXPECT_EQ(State(Pane), FName(u"sBW_Breaked"));
    EXPECT_NE(Pane->m_Particles, nullptr) << "the copy shows the glass it never saw break";

    auto* Other = SpawnDevice<ABreakableWindow>([](ABreakableWindow&) {}, FVector(300, 20, 30));
    ASSERT_NE(Other, nullptr);
    Other->ReplicateInteractionTable(FVector());
    AActor* Glass = Other->m_Particles;
    ASSERT_NE(Glass, nullptr);
    for (int32_t I = 0; I < 2; ++I)
        Tick(0.25f);
    EXPECT_EQ(State(Other), FName(u"sBW_Breaked"));
    EXPECT_EQ(Other->m_Particles, Glass) << "no second glass on entering the broken state";
}

// The server's drone, moved by its pilot's reports, breaks the pane it
// comes to touch (once), and only that: a pane beside, above or ahead of
// it stays whole, as does one it rests against without moving.
TEST_F(WindowTest, AServersDroneBreaksThePaneItsMoveTouchesOnce)
{
    // The drone's classes: the cameras' and the inventory's.
    for (const auto Records : {&GetCameraNativeRecords, &GetInventoryNativeRecords})
    {
        int32_t Count = 0;
        const FNativeClassRow* Rows = Records(Count);
        RegisterNativeClassRows(FName(u"LevelTests", FNAME_Add), Rows, Count);
    }
    ProcessPendingRegistrations();
    auto* Drone = static_cast<ADrone*>(Spawn(ADrone::StaticClass(), nullptr, FVector(200, 20, 30)));
    ASSERT_NE(Drone, nullptr);
    // The pane (at 10, 20, 30) faces along X; the drone's box reaches 14 out.
    struct
    {
        const char* Name;
        FVector From, To;
        int32_t Broken;
    } const Cases[] = {
        {"ahead of the pane", FVector(60, 20, 30), FVector(40, 20, 30), 0},
        {"beside the pane", FVector(30, 100, 30), FVector(10, 90, 30), 0},
        {"above the pane", FVector(30, 20, 100), FVector(10, 20, 95), 0},
        {"resting against it", FVector(20, 20, 30), FVector(20, 20, 30), 0},
        {"moving into it", FVector(40, 20, 30), FVector(26, 20, 30), 1},
        {"again, once broken", FVector(40, 20, 30), FVector(20, 20, 30), 0},
    };
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        EXPECT_EQ(Drone->BreakWindowsOnTheWay(Case.From, Case.To), Case.Broken);
    }
    EXPECT_EQ(State(Pane), FName(u"sBW_Break"));
    EXPECT_EQ(Pane->BreakLocation, FVector(-14, 0, 0)) << "the burst flies along the drone's move";
}

