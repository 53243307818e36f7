#pragma once
// Pawns drawing the synthetic skeletal mesh of the skeletal tests, with root-
// keyed sequences, their movement tree made and their four movement sets
// named: for the tests of what the pawn plays and how animation moves it.

#include "PawnTestSupport.h"

#include "../mesh_anim/skeletal/SkeletalFixture.h"
#include "mesh_anim/MeshAnimClasses.h"
#include "mesh_anim/MeshServices.h"
#include "mesh_anim/skeletal/SkeletalMeshInstance.h"
#include "mesh_anim/skeletal/anim/AnimChannel.h"
#include "mesh_anim/skeletal/asset/MeshAnimation.h"
#include "mesh_anim/skeletal/asset/SkeletalMesh.h"
#include "object/objects/NativeClassTable.h"
#include "pawn/actions/MoveAnimSets.h"
#include "render_base/RenderBaseClasses.h"

#include <string>

inline FName N(const char16_t* Name)
{
    return FName(Name, FNAME_Add);
}

class MeshPawnTest : public PawnTest
{
protected:
    void SetUp() override
    {
        PawnTest::SetUp();
        int32_t Count = 0;
        const FNativeClassRow* Rows = GetRenderBaseNativeRecords(Count);
        RegisterNativeClassRows(N(u"Engine"), Rows, Count);
        Rows = GetMeshAnimNativeRecords(Count);
        RegisterNativeClassRows(N(u"Engine"), Rows, Count);
        ProcessPendingRegistrations();
        BuildCourse();
        Mesh = MakeTestSkeletalMesh();
        Animation = MakeTestAnimation(Mesh->Skeleton);
        // "Walk" moves its root 120 units in a second; "Run" 300, "Crawl" 60.
        AddSequence(u"Run", 300.0f);
        AddSequence(u"Crawl", 60.0f);
        for (const char16_t* Name : {u"Base", u"Upper", u"Weapon2", u"Weapon3", u"SpyUpper", u"MercUpper"})
            AddSequence(Name, 0.0f);
        Mesh->DefaultAnimation = Animation;
        InstallMeshServices();
    }
    void TearDown() override
    {
        UninstallMeshServices();
        PawnTest::TearDown();
    }

    void AddSequence(const char16_t* Name, float Forward)
    {
        FSequenceRecord Seq;
        Seq.Name = N(Name);
        Seq.NumFrames = 30;
        Seq.Rate = 30.0f;
        Seq.StartFrame = 40 + 30 * Animation->Data.Sequences.Num();
        Animation->Data.Sequences.AddItem(Seq);
        Animation->Data.MotionChunks.AddItem(MakeTestChunk(Mesh->Skeleton, 30, 5, 0.0f, Forward));
    }

    // A pawn drawing the test mesh, its tree made and its four sets named:
    // base "Base", layers "Walk" (first) and "Crawl" (second), the spy stand
    // layer "Run", the rest by their channel.
    APawn* MeshPawn(bool bSpy, float Y)
    {
        APawn* Pawn = SpawnPawn(bSpy, -1500, Y);
        Pawn->SetDrawType(DT_Mesh);
        Pawn->SetMesh(Mesh);
        Pawn->msDisplay.DrawScale = 1.0f;
        Pawn->msDisplay.DrawScale3D = FVector(1, 1, 1);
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
    USkeletalMesh* Mesh = nullptr;
    UMeshAnimation* Animation = nullptr;
};
