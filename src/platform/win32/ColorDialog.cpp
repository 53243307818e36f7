/*
 * Answers each colour dialog from scripted state under one mutex and logs it, accepted or
 * cancelled, until a test takes the log.
 */
#include "platform/win32/ColorDialog.h"

#include <mutex>

namespace plat
{
namespace
{

struct FColorDialogState
{
    std::mutex Mutex;
    bool Ok = false;
    COLORREF Answer = 0;
    std::vector<ChooseColorRecord> Shown;
};

// Never destroyed, so calls during static destruction still find a live mutex.
FColorDialogState& State()
{
    static FColorDialogState* const Instance = new FColorDialogState;
    return *Instance;
}

} // namespace

int32_t ChooseColorA(CHOOSECOLORA& Choose)
{
    FColorDialogState& S = State();
    std::lock_guard<std::mutex> Lock(S.Mutex);
    // Without CC_RGBINIT rgbResult is not an input, so 0 is recorded as the initial colour.
    S.Shown.push_back({Choose.hwndOwner, (Choose.Flags & CC_RGBINIT) ? Choose.rgbResult : 0, Choose.Flags});
    // Keeps the newest 64, so a run that never takes the records stays bounded.
    if (S.Shown.size() > 64)
        S.Shown.erase(S.Shown.begin());
    // A cancel leaves Choose untouched.
    if (!S.Ok)
        return 0;
    Choose.rgbResult = S.Answer;
    if (Choose.lpCustColors)
        Choose.lpCustColors[0] = S.Answer;
    return 1;
}

void SetChooseColorAnswerForTests(bool Ok, COLORREF Color)
{
    FColorDialogState& S = State();
    std::lock_guard<std::mutex> Lock(S.Mutex);
    S.Ok = Ok;
    S.Answer = Color;
}

std::vector<ChooseColorRecord> TakeShownColorDialogs()
{
    FColorDialogState& S = State();
    std::lock_guard<std::mutex> Lock(S.Mutex);
    std::vector<ChooseColorRecord> Out;
    Out.swap(S.Shown);
    return Out;
}

void ResetColorDialogForTests()
{
    FColorDialogState& S = State();
    std::lock_guard<std::mutex> Lock(S.Mutex);
    S.Ok = false;
    S.Answer = 0;
    S.Shown.clear();
}

} // namespace plat
