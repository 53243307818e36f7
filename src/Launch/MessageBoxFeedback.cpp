/*
 * Shows prompts and questions as blocking message boxes in a client process, and counts nested
 * slow tasks without drawing any progress.
 */
#include "Launch/MessageBoxFeedback.h"

#include "Launch/LaunchState.h"
#include "core/NoDestroy.h"
#include "platform/win32/Dialogs.h"

void FMessageBoxFeedback::WriteEvent(const char16_t* Text, FName Event)
{
    if (Event == NAME_UserPrompt && plat::IsClientProcess())
        plat::MessageBox(Text, u"Warning", plat::MB_OK | plat::MB_TASKMODAL);
}

int32_t FMessageBoxFeedback::AskYesNoV(const char16_t* Format, va_list Args)
{
    if (!plat::IsClientProcess())
        return 0;
    char16_t Question[QuestionChars];
    // A negative result is not treated as a failure: the last element is zeroed, so the box gets
    // terminated text of at most 4095 characters.
    if (FormatArgList(Question, QuestionChars, Format, Args) < 0)
        Question[QuestionChars - 1] = 0;
    return plat::MessageBox(Question, u"Question", plat::MB_YESNO | plat::MB_TASKMODAL) == plat::IDYES ? 1 : 0;
}

int32_t FMessageBoxFeedback::BeginSlowTask(const char16_t*)
{
    ++SlowTaskDepth;
    SlowTaskActive = SlowTaskDepth > 0 ? 1 : 0;
    return SlowTaskActive.load();
}

void FMessageBoxFeedback::EndSlowTask()
{
    if (SlowTaskDepth > 0)
        --SlowTaskDepth;
    // Derived from the depth, not simply cleared: closing an inner task (2 to 1) leaves the flag
    // at 1.
    SlowTaskActive = SlowTaskDepth > 0 ? 1 : 0;
}

int32_t FMessageBoxFeedback::ShowProgressV(int32_t, int32_t, const char16_t*, va_list)
{
    return 1; // no progress window to update
}

namespace
{
// constinit rules out a run-time constructor, so other static initialisers can already use the
// device.
constinit TNoDestroy<FMessageBoxFeedback> FeedbackStorage;
} // namespace

FMessageBoxFeedback& MessageBoxFeedbackDevice()
{
    return FeedbackStorage.Value;
}
