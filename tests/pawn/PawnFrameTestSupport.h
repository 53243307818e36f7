#pragma once
// The course fixture with the pawns' side records of frame values forgotten
// before and after each test.

#include "PawnTestSupport.h"

#include "pawn/core/PawnFrameState.h"

class PawnFrameTest : public PawnTest
{
protected:
    void SetUp() override
    {
        PawnTest::SetUp();
        ResetPawnFrameStates();
        BuildCourse();
    }
    void TearDown() override
    {
        ResetPawnFrameStates();
        PawnTest::TearDown();
    }
};
