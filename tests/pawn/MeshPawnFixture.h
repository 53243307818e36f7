#pragma once
// Pawns drawing the synthetic skeletal mesh of the skeletal tests, with root-
// keyed sequences, their movement tree made and their four movement sets
// named: for the tests of what the pawn plays and how animation moves it.

#include "SkeletalPawnFixture.h"

#include "engine/geometry/GeometryElement.h"
#include "engine/geometry/GeometrySet.h"
#include "mesh_anim/skeletal/anim/AnimChannel.h"
#include "pawn/actions/ActionDispatch.h"
#include "pawn/actions/BasicActions.h"
#include "pawn/actions/MoveAnimSets.h"

#include <string>

inline FName N(const char16_t* Name)
{
    return FName(Name, FNAME_Add);
}

// Prefix followed by the decimal digits of I ("L" and 12: "L12").
inline std::u16string Numbered(const char16_t* Prefix, int32_t I)
{
    std::u16string S(Prefix);
    for (char C : std::to_string(I))
        S += char16_t(C);
    return S;
}

class MeshPawnTest : public SkeletalPawnTest
{
protected:
    void SetUp() override
    {
        SkeletalPawnTest::SetUp();
        // "Walk" moves its root 120 units in a second; "Run" 300, "Crawl" 60.
        AddSequence(u"Run", 300.0f);
        AddSequence(u"Crawl", 60.0f);
        for (const char16_t* Name : {u"Base", u"Upper", u"Weapon2", u"Weapon3", u"SpyUpper", u"MercUpper"})
            AddSequence(Name, 0.0f);
    }

    // A sequence of Frames frames at 30 a second whose root moves Forward a second.
    void AddSequence(const char16_t* Name, float Forward, int32_t Frames = 30)
    {
        FSequenceRecord Seq;
        Seq.Name = N(Name);
        Seq.NumFrames = Frames;
        Seq.Rate = 30.0f;
        Seq.StartFrame = 40 + 30 * Animation->Data.Sequences.Num();
        Animation->Data.Sequences.AddItem(Seq);
        Animation->Data.MotionChunks.AddItem(MakeTestChunk(Mesh->Skeleton, Frames, 5, 0.0f, Forward));
    }

    // A pawn drawing the test mesh, its tree made and its four sets named:
    // base "Base", layers "Walk" (first) and "Crawl" (second), the spy stand
    // layer "Run", the rest by their channel.
    APawn* MeshPawn(bool bSpy, float Y)
    {
        APawn* Pawn = DrawMesh(SpawnPawn(bSpy, -1500, Y));
        for (int32_t Node = 0; Node < PAN_Count; ++Node)
            Pawn->AnimNodeNames[Node] = N((u"Node" + std::u16string(1, char16_t(u'A' + Node))).c_str());
        for (int32_t Set = 0; Set < 4; ++Set)
        {
            FMoveAnimSet& S = Pawn->MoveAnimSets[Set];
            for (FName& Name : S.BaseAnims)
                Name = N(u"Base");
            for (auto& Pair : S.LayerAnims)
            {
                Pair[0] = N(u"Walk");
                Pair[1] = N(u"Crawl");
            }
            S.WeaponChannelAnims[0] = N(u"Weapon2");
            S.WeaponChannelAnims[1] = N(u"Weapon3");
            S.SpyUpperAnim = N(u"SpyUpper");
            S.SpyStandLayerAnim = N(u"Run");
            for (FName& Name : S.MercUpperAnims)
                Name = N(u"MercUpper");
            S.SpeedThresholds[0] = 100.0f + float(Set);
            S.SpeedThresholds[1] = 300.0f + float(Set);
        }
        MakeMoveAnimNodes(Pawn);
        return Pawn;
    }

    // A pawn whose tree is installed (the upper node on channel 4) and whose
    // other channels up to Last play "Base": for the fades of whole layers.
    APawn* LayeredPawn(bool bSpy, float Y, int32_t Last = 9)
    {
        APawn* Pawn = MeshPawn(bSpy, Y);
        InstallMoveAnimSet(Pawn, MAS_Stand, false, false);
        for (int32_t I = 1; I <= Last; ++I)
            if (!Channels(Pawn)->GetChannel(I))
                Channels(Pawn)->PlayOnChannel(I, N(u"Base"), 0, 0.0f, 1.0f, 0.0f, FName());
        return Pawn;
    }

    static FAnimChannels* Channels(APawn* Pawn) { return Instance(Pawn)->RootNode; }
    static USkeletalMeshInstance* Instance(APawn* Pawn)
    {
        return static_cast<USkeletalMeshInstance*>(Pawn->GetMeshInstance());
    }
    static FName Playing(FAnimChannels* Group, int32_t Slot)
    {
        FAnimChannel* C = Group ? Group->IncomingChannel(Slot) : nullptr;
        return C ? C->GetSequenceName() : FName();
    }
    static float WeightOf(FAnimChannels* Group, int32_t Slot)
    {
        FAnimChannel* C = Group->GetChannel(Slot);
        return C ? C->Weight : 0.0f;
    }
};

// Pawns that act: the first action range installed, short one-shots (a
// third of a second) for the jump, landing and weapon sequences and a
// second-long fall loop, and a spy after its reset with them named.
class ActionPawnTest : public MeshPawnTest
{
protected:
    void SetUp() override
    {
        MeshPawnTest::SetUp();
        InstallBasicActions();
        for (const char16_t* Name : {u"JumpA", u"JumpB", u"JumpStand", u"Land", u"LandArmed", u"Draw", u"Holster"})
            AddSequence(Name, 0.0f, 10);
        AddSequence(u"Fall", 0.0f);
    }
    void TearDown() override
    {
        RemoveBasicActions();
        MeshPawnTest::TearDown();
    }
    // Adds an element of Kind to the level; its index.
    int32_t Add(int32_t Kind, const FVector& A, const FVector& B, const FVector& C)
    {
        FGeometrySet& Set = Level->GeometrySet;
        Set.Elements.AddItem(CreateGeometryElement(Kind, A, B, C));
        Set.RebuildPartition();
        return Set.Elements.Num() - 1;
    }
    APawn* ActingSpy(float Y)
    {
        APawn* Pawn = MeshPawn(true, Y);
        Pawn->JumpAnims[0] = N(u"JumpA");
        Pawn->JumpAnims[1] = N(u"JumpB");
        Pawn->JumpAnims[2] = N(u"JumpStand");
        Pawn->FallAnim = N(u"Fall");
        Pawn->LandAnims[0] = N(u"Land");
        Pawn->LandAnims[4] = N(u"LandArmed");
        Pawn->StandDrawAnim = Pawn->CrouchDrawAnim = N(u"Draw");
        Pawn->StandHolsterAnim = Pawn->CrouchHolsterAnim = N(u"Holster");
        Pawn->HighJumpHeight = 48.0f;
        DispatchAction(Pawn, 0);
        return Pawn;
    }
};
