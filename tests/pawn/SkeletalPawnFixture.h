#pragma once
// Pawn tests on pawns that draw the synthetic skeletal mesh of the skeletal
// tests (its "Walk" and "Idle" sequences, and whatever sequences a test adds)
// on the pawn course.

#include "PawnTestSupport.h"

#include "../mesh_anim/skeletal/SkeletalFixture.h"
#include "mesh_anim/MeshAnimClasses.h"
#include "mesh_anim/MeshServices.h"
#include "mesh_anim/skeletal/SkeletalMeshInstance.h"
#include "mesh_anim/skeletal/asset/MeshAnimation.h"
#include "mesh_anim/skeletal/asset/MotionTrack.h"
#include "mesh_anim/skeletal/asset/SkeletalMesh.h"
#include "object/objects/NativeClassTable.h"
#include "render_base/RenderBaseClasses.h"

class SkeletalPawnTest : public PawnTest
{
protected:
    void SetUp() override
    {
        PawnTest::SetUp();
        int32_t Count = 0;
        const FNativeClassRow* Rows = GetRenderBaseNativeRecords(Count);
        RegisterNativeClassRows(FName(u"Engine"), Rows, Count);
        Rows = GetMeshAnimNativeRecords(Count);
        RegisterNativeClassRows(FName(u"Engine"), Rows, Count);
        ProcessPendingRegistrations();
        BuildCourse();
        Mesh = MakeTestSkeletalMesh();
        Animation = MakeTestAnimation(Mesh->Skeleton);
        Mesh->DefaultAnimation = Animation;
        InstallMeshServices();
    }
    void TearDown() override
    {
        UninstallMeshServices();
        PawnTest::TearDown();
    }
    // The pawn draws the mesh at unit scale.
    APawn* DrawMesh(APawn* Pawn)
    {
        Pawn->SetDrawType(DT_Mesh);
        Pawn->SetMesh(Mesh);
        Pawn->msDisplay.DrawScale = 1.0f;
        Pawn->msDisplay.DrawScale3D = FVector(1, 1, 1);
        return Pawn;
    }
    // A spy standing at (X, Y) drawing the mesh.
    APawn* MeshPawn(float X, float Y) { return DrawMesh(SpawnPawn(true, X, Y)); }
    // A sequence of 30 frames whose root moves by Motion, all of it by its
    // last key (frame 25).
    void AddRootMotionSequence(const char16_t* Name, const FVector& Motion)
    {
        FSequenceRecord Seq;
        Seq.Name = FName(Name, FNAME_Add);
        Seq.NumFrames = 30;
        Seq.Rate = 30.0f;
        Seq.StartFrame = 40 + 30 * Animation->Data.Sequences.Num();
        Animation->Data.Sequences.AddItem(Seq);
        FCompressedMotionChunk Chunk = MakeTestChunk(Mesh->Skeleton, 30, 5, 0.0f, 0.0f);
        FMotionTrack& Root = Chunk.RootMotionTrack;
        for (int32_t Key = 0; Key < Root.PosKeys.Num(); ++Key)
            EncodePosKey(Motion * (float(Root.KeyTimes[Key]) / 25.0f), Root.PosKeys[Key]);
        Animation->Data.MotionChunks.AddItem(Chunk);
    }

    USkeletalMesh* Mesh = nullptr;
    UMeshAnimation* Animation = nullptr;
};
