// The dispatch points of the glue pages not built yet (see the header). Each
// body is empty on purpose: the action or event changes no state until its
// page is built.

#include "menus/glue/MenuPendingHandlers.h"

void RunChatQuitAction(FMenuManagerBase&, int32_t, FMenuRequest&) {}
void RunTeamFriendAction(FMenuManagerBase&, int32_t, FMenuRequest&) {}
void RunMessageAction(FMenuManagerBase&, int32_t, FMenuRequest&) {}
void RequestMenuMovie(FMenuManagerBase&, const char16_t*, int32_t, int32_t, int32_t, int32_t) {}
void CancelMenuMovie(FMenuManagerBase&) {}
void PollDeviceSave(FMenuManagerBase&) {}
void HandleTeamAnswer(FMenuManagerBase&, int32_t) {}
void FinishMessageRequest(FMenuManagerBase&, int32_t) {}
void FinishMessagingRequest(FMenuManagerBase&, int32_t) {}
int32_t GetTeamValidity(FMenuManagerBase&)
{
    return 0;
}
