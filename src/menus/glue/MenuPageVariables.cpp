// The menu variables of the video, controls, challenge and progression
// pages (see the header).

#include "menus/glue/MenuPageVariables.h"

#include "menus/glue/MenuProgressNotices.h"
#include "menus/glue/MenuProgressionPages.h"
#include "menus/glue/MenuVideoPage.h"
#include "menus/manager/MenuManagerBase.h"

// Routes a set request by its kind to the page function that carries it out and puts the outcome
// in Ok. A video slider answers 0, kinds 138, 98 and 99 pass on their function's result, and the
// other owned kinds answer 1. An unowned kind returns false and leaves Ok untouched.
bool SetPageVariable(FMenuManagerBase& Manager, const FMenuRequest& Request, int32_t& Ok)
{
    const int32_t Value = Request.Param1;
    // Zero steps back like a negative value: 0 gives -1, 1 gives 1.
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
    case 98: Answer = SetProgressSettingA(Manager, Value); break;
    case 99: Answer = SetProgressSettingB(Manager, Value); break;
    default: return false;
    }
    Ok = Answer;
    return true;
}
