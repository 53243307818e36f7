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

    USkeletalMesh* Mesh = nullptr;
    UMeshAnimation* Animation = nullptr;
};
