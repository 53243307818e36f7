// A world with its physics scene begun and the skeletal mesh actor's classes
// registered: where the rag-doll tests build and drop their figures.

#pragma once

#include "engine/world/WorldTestSupport.h"

#include "engine/EngineServices.h"
#include "mesh_anim/MeshAnimClasses.h"
#include "object/objects/Class.h"
#include "object/objects/NativeClassTable.h"
#include "physics/PhysicsServices.h"
#include "physics/actors/SkeletalMeshActor.h"
#include "physics/ragdoll/SkeletalPhysicsObject.h"
#include "physics/scene/PhysicsScene.h"
#include "render_base/RenderBaseClasses.h"

#include <gtest/gtest.h>

// Gives a derived test a level whose physics scene is already in its play stage, with the native
// classes it spawns registered. SetUp needs its order: the scene exists before its pointer is
// fetched, and the class rows are queued before the one call that processes them.
class RagdollWorldTest : public WorldTest
{
protected:
    void SetUp() override
    {
        WorldTest::SetUp();
        GEngineServices.Physics->CreateLevelScene(Level);
        GEngineServices.Physics->BeginPlayStage(Level, 1);
        Scene = GetLevelPhysicsScene(Level);
        ASSERT_NE(Scene, nullptr);
        int32_t Count = 0;
        const FNativeClassRow* Rows = GetRenderBaseNativeRecords(Count);
        RegisterNativeClassRows(FName(u"Engine"), Rows, Count);
        Rows = GetMeshAnimNativeRecords(Count);
        RegisterNativeClassRows(FName(u"Engine"), Rows, Count);
        // Registered after the engine rows and under another package name; nothing queued here
        // counts until ProcessPendingRegistrations runs, so a new class belongs above that call.
        RegisterNativeClass<ASkeletalMeshActor>(FName(u"LevelTests"), 0, UObject::StaticClass());
        ProcessPendingRegistrations();
        ForgetJointSetups(nullptr);
    }
    void TearDown() override
    {
        ForgetJointSetups(nullptr);
        WorldTest::TearDown();
    }

    FPhysicsScene* Scene = nullptr;
};
