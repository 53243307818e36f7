// The menu variables of the video, controls, challenge and progression
// pages (see the header).

#include "menus/glue/MenuPageVariables.h"

#include "menus/glue/MenuProgressionPages.h"
#include "menus/glue/MenuVideoPage.h"
#include "menus/manager/MenuManagerBase.h"

bool GetPageVariable(FMenuManagerBase& Manager, int32_t Id, int32_t Arg, bool Test, int32_t& Out)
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
    default: return false;
    }
}

bool SetPageVariable(FMenuManagerBase& Manager, const FMenuRequest& Request, int32_t& Ok)
{
    const int32_t Value = Request.Param1;
    const int32_t Step = Value < 1 ? -1 : 1;
    int32_t Answer = 1;
    switch (Request.Kind)
    {
    case 6:
        SetChallengeSlot(Manager, Value);
        Manager.MessageShown = 0;
        break;
    case 64: SetChallengePage(Manager, Value); break;
    case 85: SelectFirstAvailableChallenge(Manager, Value); break;
    case 86: StepSessionChallenge(Manager, Step); break;
    case 96: StepChallengeSlot(Manager, Value); break;
    case 103:
        SetVideoSlider(Manager, Request);
        Answer = 0;
        break;
    case 136: SetChallengeBrowsing(Manager, Value); break;
    case 137: StepBrowsePage(Manager, Step); break;
    case 138: Answer = ConfirmBrowsedChallenge(Manager); break;
    default: return false;
    }
    Ok = Answer;
    return true;
}
