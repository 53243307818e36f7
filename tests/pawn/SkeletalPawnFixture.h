#pragma once
// Pawn tests on a pawn that draws the synthetic skeletal mesh (its "Walk" and
// "Idle" sequences) on the pawn course.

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
        Mesh->DefaultAnimation = MakeTestAnimation(Mesh->Skeleton);
        InstallMeshServices();
    }
    void TearDown() override
    {
        UninstallMeshServices();
        PawnTest::TearDown();
    }
    // A spy standing at (X, Y) drawing the mesh.
    APawn* MeshPawn(float X, float Y)
    {
        APawn* Pawn = SpawnPawn(true, X, Y);
        Pawn->SetDrawType(DT_Mesh);
        Pawn->SetMesh(Mesh);
        Pawn->msDisplay.DrawScale = 1.0f;
        Pawn->msDisplay.DrawScale3D = FVector(1, 1, 1);
        return Pawn;
    }

    USkeletalMesh* Mesh = nullptr;
};
