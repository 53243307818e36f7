// The horizontal pipe's mix: holding still puts the idle on the base
// channel and fades the shuffling layer; a shuffle installs the layer on
// channel 4 at the speed along the pipe, backward when the pawn moves
// against its facing; a recent hit plays the grab pair for the grab idle's
// length; the pipe's transitions and a pawn still pulled onto the pipe keep
// their channels. The four-limb grip starts its idle once per stop. The
// fire poses blend their aim grid toward the view (or a hacked device) once
// the weapon is half drawn. A pawn without script states (or whose state has no
// mix of its own) reaches these mixes by its state code.

#include "MeshPawnFixture.h"

#include "engine/actor/InfoActors.h"
#include "engine/geometry/GeometryElement.h"
#include "mesh_anim/skeletal/anim/AnimChannel.h"
#include "pawn/movement/PipeFireMix.h"
#include "pawn/movement/PipeHMix.h"
#include "pawn/movement/StateMixes.h"

#include <gtest/gtest.h>

namespace
{
class PipeHMixTest : public MeshPawnTest
{
protected:
    void SetUp() override
    {
        MeshPawnTest::SetUp();
        for (const char16_t* Name : {u"PHIdle", u"PHMove", u"PHGrabMove", u"PH4Idle", u"PH4Move", u"PH4GrabIdle",
                                     u"PH4GrabMove", u"PHCatch", u"PHHalfTurn", u"PHTo4P", u"PHDraw", u"PHFireIdle"})
            AddSequence(Name, 0.0f);
        for (int32_t I = 0; I < 9; ++I)
            AddSequence(Numbered(u"Aim", I).c_str(), 0.0f);
        // A grab idle of 62 frames at 30 a second: the grab pair lasts 2 s.
        AddSequence(u"PHGrabIdle", 0.0f, 62);
        FGeometrySet& Set = Level->GeometrySet;
        Set.Elements.AddItem(CreateGeometryElement(GEK_Pipe, {-2000, 0, 300}, {-1000, 0, 300}, {-2000, 10, 300}));
        Set.RebuildPartition();
    }
    void TearDown() override
    {
        Level->GeometrySet.Clear();
        MeshPawnTest::TearDown();
    }
    // A spy hanging under the pipe along x, facing +x, holding still.
    APawn* Hanger()
    {
        APawn* Pawn = MeshPawn(true, 0.0f);
        Pawn->iCurrentGE = 0;
        Pawn->AnimPipeHIdle = N(u"PHIdle");
        Pawn->AnimPipeHMove = N(u"PHMove");
        Pawn->AnimPipeHGrabIdle = N(u"PHGrabIdle");
        Pawn->AnimPipeHGrabMove = N(u"PHGrabMove");
        Pawn->AnimPipeH4PIdle = N(u"PH4Idle");
        Pawn->AnimPipeH4PMove = N(u"PH4Move");
        Pawn->AnimPipeH4PGrabIdle = N(u"PH4GrabIdle");
        Pawn->AnimPipeH4PGrabMove = N(u"PH4GrabMove");
        Pawn->Action87Anim = N(u"PHCatch");
        Pawn->AnimPipeHToPipeH4P = N(u"PHTo4P");
        Pawn->PipeHTransitionAnims[0] = N(u"PHHalfTurn");
        Pawn->PipeHTransitionAnims[1] = N(u"PHTo4P");
        Pawn->Action78Anim = N(u"PHDraw");
        Pawn->AnimPipeHFireIdle = Pawn->AnimPipeH4PFireIdle = N(u"PHFireIdle");
        for (int32_t I = 0; I < 9; ++I)
            Pawn->PipeHFireAimAnims[I] = Pawn->PipeH4PFireAimAnims[I] = N(Numbered(u"Aim", I).c_str());
        Pawn->AnimRates.PipeAnimRate = 1.0f;
        Pawn->msPosition.Rotation = FRotator();
        return Pawn;
    }
    // A hanger with its gun drawn, its aim set up and its view at (Pitch, Yaw).
    APawn* Gunner(int32_t Pitch, int32_t Yaw)
    {
        APawn* Pawn = Hanger();
        Pawn->WeaponLoaded = 2;
        SetupPipeChannelsB(Pawn);
        Pawn->Controller->msPosition.Rotation = FRotator(Pitch, Yaw, 0);
        return Pawn;
    }
    void Shuffle(APawn* Pawn, float VX)
    {
        Pawn->msPhysics.Velocity = FVector(VX, 0, 0);
        PawnOnPipeHMix(Pawn, 0.05f);
    }
};
} // namespace

TEST_F(PipeHMixTest, TheShuffleFollowsTheSpeedAlongThePipeAndHoldingStillFadesIt)
{
    APawn* Pawn = Hanger();
    FAnimChannels* Root = Channels(Pawn);
    Shuffle(Pawn, 0.0f);
    EXPECT_EQ(Playing(Root, 0), N(u"PHIdle"));
    struct FCase
    {
        float VX;
        float Rate;
        bool bReversed;
    };
    // The threshold itself shuffles; backward when moving against the facing.
    for (const FCase& C : {FCase{5.0f, 5.0f / 126.0f, false}, FCase{-63.0f, 0.5f, true}, FCase{252.0f, 2.0f, false}})
    {
        Shuffle(Pawn, C.VX);
        FAnimChannel* Layer = Root->GetChannel(4);
        ASSERT_EQ(Layer, Pawn->AuxAnimNodes[2]) << C.VX;
        EXPECT_EQ(Playing(Pawn->AuxAnimNodes[2], 0), N(u"PHMove")) << C.VX;
        EXPECT_EQ(Layer->TargetWeight, 1.0f) << C.VX;
        EXPECT_TRUE(Layer->IsPlaying()) << C.VX;
        FAnimChannel* Shuffling = Pawn->AuxAnimNodes[2]->IncomingChannel(0);
        ASSERT_NE(Shuffling, nullptr);
        EXPECT_NEAR(Shuffling->GetRate(), C.Rate, 1e-4f) << C.VX;
        EXPECT_EQ(Shuffling->IsReversed(), C.bReversed) << C.VX;
    }
    // Just under the threshold: the layer fades out over 0.1 s.
    Shuffle(Pawn, 4.9f);
    FAnimChannel* Layer = Root->GetChannel(4);
    EXPECT_EQ(Layer->TargetWeight, 0.0f);
    EXPECT_NEAR(Layer->BlendTimeLeft, 0.1f, 1e-6f);
    EXPECT_EQ(Playing(Root, 0), N(u"PHIdle"));
}

TEST_F(PipeHMixTest, AHitPlaysTheGrabPairForTheGrabIdlesLengthAndTransitionsKeepTheirChannels)
{
    APawn* Pawn = Hanger();
    FAnimChannels* Root = Channels(Pawn);
    Pawn->Level->TimeSeconds = 10.0f;
    Pawn->TraversalGrabTime = 9.0f; // 1 s into a 2 s grab idle
    Shuffle(Pawn, 0.0f);
    EXPECT_EQ(Playing(Root, 0), N(u"PHGrabIdle"));
    EXPECT_EQ(Playing(Pawn->AuxAnimNodes[2], 0), N(u"PHGrabMove"));
    Pawn->Level->TimeSeconds = 11.5f;
    Shuffle(Pawn, 0.0f);
    EXPECT_EQ(Playing(Root, 0), N(u"PHIdle")) << "the grab is over: the loop pair is back";
    EXPECT_EQ(Playing(Pawn->AuxAnimNodes[2], 0), N(u"PHMove"));
    EXPECT_EQ(Pawn->TraversalGrabTime, 0.0f);

    // A transition on the base channel, or a pawn still being pulled onto
    // the pipe by its own controller, keeps what plays.
    for (const bool bPulled : {false, true})
    {
        Root->PlayOnChannel(0, N(bPulled ? u"PHCatch" : u"PHHalfTurn"), 0, 0.0f, 1.0f, 0.0f, FName());
        Pawn->HangFlags = bPulled ? 1u : 0u;
        Shuffle(Pawn, 100.0f);
        EXPECT_EQ(Playing(Root, 0), N(bPulled ? u"PHCatch" : u"PHHalfTurn")) << bPulled;
    }
}

TEST_F(PipeHMixTest, TheFourLimbGripStartsItsIdleOncePerStopAndPacesItsShuffle)
{
    APawn* Pawn = Hanger();
    FAnimChannels* Root = Channels(Pawn);
    Pawn->msPhysics.Velocity = FVector();
    PawnOnPipeH4PMix(Pawn, 0.05f);
    EXPECT_EQ(Pawn->bIsStopped, 1);
    EXPECT_EQ(Playing(Root, 0), N(u"PH4Idle"));
    // Once: another sequence put on the base channel stays while still.
    Root->PlayOnChannel(0, N(u"PHCatch"), 0, 0.0f, 1.0f, 0.0f, FName());
    PawnOnPipeH4PMix(Pawn, 0.05f);
    EXPECT_EQ(Playing(Root, 0), N(u"PHCatch"));

    Pawn->msPhysics.Velocity = FVector(-126.0f, 0, 0);
    PawnOnPipeH4PMix(Pawn, 0.05f);
    EXPECT_EQ(Pawn->bIsStopped, 0);
    ASSERT_EQ(Root->GetChannel(4), Pawn->AuxAnimNodes[3]);
    EXPECT_EQ(Playing(Pawn->AuxAnimNodes[3], 0), N(u"PH4Move"));
    EXPECT_EQ(Root->GetChannel(4)->TargetWeight, 1.0f);
    ASSERT_NE(Pawn->AuxAnimNodes[3]->IncomingChannel(0), nullptr);
    EXPECT_NEAR(Pawn->AuxAnimNodes[3]->IncomingChannel(0)->GetRate(), 1.0f, 1e-4f);
    EXPECT_EQ(Playing(Root, 0), N(u"PH4Idle"));

    // The change of grip on the base channel is left alone.
    Root->PlayOnChannel(0, N(u"PHTo4P"), 0, 0.0f, 1.0f, 0.0f, FName());
    Pawn->msPhysics.Velocity = FVector();
    PawnOnPipeH4PMix(Pawn, 0.05f);
    EXPECT_EQ(Playing(Root, 0), N(u"PHTo4P"));
    EXPECT_EQ(Pawn->bIsStopped, 0);
}

TEST_F(PipeHMixTest, TheFirePoseBlendsItsAimGridTowardTheViewOnceTheGunIsHalfDrawn)
{
    struct FCase
    {
        const char* Name;
        int32_t Pitch, Yaw;
        bool bFourLimbs;
        int32_t Side, Centre, Corner; // grid elements on the three sub-channels
        float Y, X;
    };
    const FCase Cases[] = {
        {"up and left of the facing", 4096, -16384, false, 6, 1, 0, 0.5f, 0.25f},
        {"down and right", -8192, 8192, false, 8, 4, 5, 0.25f, 0.5f},
        // Lying along the pipe the aim is taken from behind the pawn.
        {"four limbs, just right of behind", 0, 32768 + 8192, true, 8, 1, 2, 0.25f, 0.0f},
    };
    for (const FCase& C : Cases)
    {
        SCOPED_TRACE(C.Name);
        APawn* Pawn = Gunner(C.Pitch, C.Yaw);
        FAnimChannels* Root = Channels(Pawn);
        if (C.bFourLimbs)
            PawnOnPipeH4PFireMix(Pawn, 0.05f);
        else
            PawnOnPipeHFireMix(Pawn, 0.05f);
        FAnimChannels* Aim = Pawn->AuxAnimNodes[2];
        FAnimChannels* Pitch = Pawn->AuxAnimNodes[4];
        ASSERT_EQ(Root->GetChannel(4), Aim);
        ASSERT_EQ(Aim->GetChannel(2), Pitch) << "the pitch node is the aim node's third sub-channel";
        EXPECT_EQ(Playing(Aim, 1), N(Numbered(u"Aim", C.Side).c_str()));
        EXPECT_EQ(Playing(Pitch, 0), N(Numbered(u"Aim", C.Centre).c_str()));
        EXPECT_EQ(Playing(Pitch, 1), N(Numbered(u"Aim", C.Corner).c_str()));
        EXPECT_NEAR(WeightOf(Aim, 1), C.Y, 1e-4f);
        EXPECT_NEAR(WeightOf(Pitch, 1), C.Y, 1e-4f);
        EXPECT_NEAR(WeightOf(Aim, 2), C.X, 1e-4f);
        EXPECT_NEAR(WeightOf(Root, 4), 0.25f, 1e-4f) << "the aim fades in by 5 a second";
        EXPECT_EQ(Playing(Root, 0), N(u"PHFireIdle")) << "held still: the pose's idle";
        EXPECT_EQ(Pawn->bIsStopped, 1);
    }

    // While the gun is drawn, the aim waits for half the drawing; no gun, no aim.
    for (const bool bArmed : {true, false})
    {
        APawn* Pawn = Gunner(0, 16384);
        Pawn->WeaponLoaded = bArmed ? 2 : 1;
        FAnimChannels* Root = Channels(Pawn);
        Root->PlayOnChannel(0, N(u"PHDraw"), 0, 0.0f, 1.0f, 0.0f, FName());
        Root->GetChannel(0)->SetPosition(0.3f);
        PawnOnPipeHFireMix(Pawn, 0.05f);
        EXPECT_EQ(Playing(Pawn->AuxAnimNodes[2], 1), N(u"Aim6")) << "the set-up's side aim stays";
        EXPECT_EQ(WeightOf(Pawn->AuxAnimNodes[2], 1), 0.0f);
        EXPECT_EQ(Pawn->AimSmoothedYaw, bArmed ? 16384 : 0);
    }
}

TEST_F(PipeHMixTest, AHackingSpysAimTurnsTowardTheDeviceSmoothly)
{
    APawn* Pawn = Gunner(0, 0);
    AActor* Device = Level->SpawnActorOfClass(AActor::StaticClass(), FName(),
                                              Pawn->msPosition.Location + FVector(0, 500, 0), FRotator());
    ASSERT_NE(Device, nullptr);
    Pawn->HackedActor = Device;
    Pawn->bIsHackingOnPipe = 1;
    Pawn->AimSmoothedYaw = 0;
    // 50 x 0.3 = 15: half the turn toward the device (yaw 16384) a step.
    PawnOnPipeHFireMix(Pawn, 0.3f);
    EXPECT_NEAR(Pawn->AimSmoothedYaw, 8192, 2);
    PawnOnPipeHFireMix(Pawn, 0.3f);
    EXPECT_NEAR(Pawn->AimSmoothedYaw, 12288, 3);
}

TEST_F(PipeHMixTest, APawnWithoutScriptStatesReachesThePipeMixesByItsStateCode)
{
    struct FCase
    {
        uint8_t State;
        bool bGunner;
        const char16_t* BaseIdle; // what the state's mix puts on the base channel
    };
    const FCase Cases[] = {
        {PawnStates::OnPipeH, false, u"PHIdle"},
        {PawnStates::OnPipeH4P, false, u"PH4Idle"},
        {PawnStates::OnPipeHFire, true, u"PHFireIdle"},
        {PawnStates::OnPipeH4PFire, true, u"PHFireIdle"},
        // Any other state code mixes nothing here.
        {PawnStates::OnFence, false, nullptr},
    };
    for (const FCase& C : Cases)
    {
        SCOPED_TRACE(C.State);
        APawn* Pawn = C.bGunner ? Gunner(0, 0) : Hanger();
        Pawn->PawnState = C.State;
        Pawn->msPhysics.Velocity = FVector();
        MixMovementAnimations(Pawn, 0.05f);
        FAnimChannels* Root = Channels(Pawn);
        if (C.BaseIdle)
            EXPECT_EQ(Playing(Root, 0), N(C.BaseIdle));
        else
            EXPECT_TRUE(Playing(Root, 0).IsNone());
    }
}
