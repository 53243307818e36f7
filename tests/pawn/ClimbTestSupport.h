#pragma once
// The climbing tests' fixture: the pawn test level with a spy and mercenary
// class whose script records the actions asked of it ("ChangeAction", the
// id as the value) and a controller class that also records the states
// asked of it ("ChangeState", the state name's index as the value); the
// level's element set grows by Add.

#include "ClimbScene.h"
#include "PawnTestSupport.h"

#include "core/math/Vector.h"
#include "engine/EngineServices.h"

#include <vector>

class ClimbTest : public PawnTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Two surface materials (stand-in objects): the fence's, which the scene
    // calls climbable, and a plain one.
    UObject* FenceMaterial = nullptr;
    UObject* PlainMaterial = nullptr;
    FClimbScene Scene;
    FSceneServices* SavedScene = nullptr;

    // Adds an element of a kind to the level's set; its combined index.
    int32_t Add(int32_t Kind, const FVector& A, const FVector& B, const FVector& C);
    // The action ids the pawn was asked to run and the states its
    // controller was asked to enter, in order.
    std::vector<int32_t> Actions(const APawn* Pawn) const;
    std::vector<FName> States(const APawn* Pawn) const;
    // The last of each (0 / none when there is none).
    int32_t LastAction(const APawn* Pawn) const;
    FName LastState(const APawn* Pawn) const;
};
