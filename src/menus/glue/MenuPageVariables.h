#pragma once
// The menu variables of the video, controls, challenge and progression
// pages: the variable glue asks here first, for the ids these pages own.

#include "menus/glue/MenuProgressNotices.h"
#include "menus/glue/MenuProgressionPages.h"
#include "menus/glue/MenuVideoPage.h"
#include "menus/manager/MenuManagerBase.h"

#include <cstdint>

struct FMenuRequest;

// The value of an id these pages own (the ids below; Test: the state of
// the row Arg); false for any other id. Inline, so that a caller asking
// for a constant id reaches its query without the switch.
inline constexpr int32_t PageVariableIds[] = {6,  42, 43, 61, 62,  63,  64,  65,  66,  73,  85,
                                               86, 87, 88, 89, 98, 99, 103, 111, 112, 128, 136};
inline bool GetPageVariable(FMenuManagerBase& Manager, int32_t Id, int32_t Arg, bool Test, int32_t& Out)
{
    switch (Id)
    {
    case 6: Out = Manager.ChallengeSlot; return true;
    case 61: Out = GetChallengeCategory(Manager, Arg); return true;
    case 62: Out = GetChallengeMedal(Manager, Arg); return true;
    case 63: Out = GetChallengeTime(Manager, Arg); return true;
    case 64: Out = Manager.ChallengePage; return true;
    case 65: Out = IsChallengePageUnlocked(Manager, Arg); return true;
    case 66: Out = IsChallengeAvailable(Manager, Arg, Manager.ChallengePage); return true;
    // The video rows' states: the test asks for the row Arg.
    case 73:
    case 103: Out = GetVideoOptionState(Manager, Test ? Arg : -1); return true;
    case 85: Out = Manager.ChallengeListMode; return true;
    case 86: Out = Manager.SessionChallengeIndex; return true;
    case 89: Out = Manager.SelectedAchievement; return true;
    case 111: Out = HasChallengeMedalType(Manager, Arg); return true;
    case 112: Out = GetChallengeMedalType(Manager, Arg); return true;
    case 136: Out = Manager.Browsing; return true;
    // Medals, achievements and the two progression settings.
    case 42: Out = GetMedalState(Arg); return true;
    case 43: Out = GetMedalCount(Arg); return true;
    case 87: Out = Arg < CountAchievements() ? 1 : 0; return true;
    case 88: Out = IsAchievementEarned(Arg); return true;
    case 98: Out = Arg == GetProgressSettingA() ? 1 : 0; return true;
    case 99: Out = Arg == GetProgressSettingB() ? 1 : 0; return true;
    case 128: Out = IsSaveDeviceReady(Manager); return true;
    default: return false;
    }
}

// Sets an id these pages own and gives the answer in Ok; false for any
// other id.
bool SetPageVariable(FMenuManagerBase& Manager, const FMenuRequest& Request, int32_t& Ok);
