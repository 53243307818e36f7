// The dispatch points of the glue pages not built yet (see the header). Each
// body is empty on purpose: the action or event changes no state until its
// page is built.

#include "menus/glue/MenuPendingHandlers.h"

void RunVideoPageAction(FMenuManagerBase&, int32_t, FMenuRequest&) {}
void RunControlsPageAction(FMenuManagerBase&, int32_t, FMenuRequest&) {}
void RunProgressionAction(FMenuManagerBase&, int32_t, FMenuRequest&) {}
void RunBoardAction(FMenuManagerBase&, int32_t, FMenuRequest&) {}
void PollDeviceSave(FMenuManagerBase&) {}
void HandleBoardEvent(FMenuManagerBase&, int32_t) {}
