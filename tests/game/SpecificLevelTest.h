#pragma once
// A level built in code with the game's MGXSpecific records registered (the
// versus game actors: game infos, objectives, display actors).

#include "engine/LevelTestSupport.h"

#include "game/GameClasses.h"
#include "object/objects/NativeClassTable.h"

class SpecificLevelTest : public LevelTest
{
protected:
    void SetUp() override
    {
        LevelTest::SetUp();
        int32_t Count = 0;
        const FNativeClassRow* Rows = GetSpecificNativeRecords(Count);
        RegisterNativeClassRows(FName(u"LevelTests", FNAME_Add), Rows, Count);
        ProcessPendingRegistrations();
        MakeLevel();
    }
};
