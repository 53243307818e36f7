/*
 * Decides whether an item is drawn for a viewport, answering 1 or 0. One test turns the viewport
 * into its player controller and looks for it in a list; the other starts from the item's own
 * controller or viewport index.
 */
#include "engine/level/ViewerFilters.h"

#include "engine/Engine.h"
#include "engine/EngineSubsystems.h"
#include "engine/actor/InfoActors.h"
#include "engine/level/Level.h"

AActor* ViewerOfViewport(ULevel* Level, int32_t ViewportIndex)
{
    if (!Level)
        return nullptr;
    UClient* Client = Level->Engine ? Level->Engine->Client : nullptr;
    if (Client && ViewportIndex >= 0 && ViewportIndex < Client->Viewports.Num())
        if (UViewport* Viewport = Client->Viewports[ViewportIndex]; Viewport && Viewport->Actor)
            return Viewport->Actor;
    ALevelInfo* Info = Level->GetLevelInfoActor();
    if (!Info)
        return nullptr;
    return Info->LocalPlayerController ? Info->LocalPlayerController : Info->CacheLocalController();
}

int32_t IsListedViewer(ULevel* Level, const TArray<AActor*>& List, int32_t ViewportIndex)
{
    // Tested before the viewer lookup, so an unrestricted item shows even with a null level or no
    // controller.
    if (List.Num() == 0)
        return 1;
    AActor* Viewer = ViewerOfViewport(Level, ViewportIndex);
    return Viewer && List.ContainsItem(Viewer) ? 1 : 0;
}

int32_t IsVisibleToViewerController(const FViewerItem& Item, const FViewerOptions& Options, int32_t ViewportIndex)
{
    // The flag decides alone: the viewer list is not read.
    if (Options.Flags & ViewerOption_OwnViewportOnly)
        return ViewportIndex == Item.ViewportIndex ? 1 : 0;
    if (Options.Viewers.Num() == 0)
        return 1;
    return Item.Controller && Options.Viewers.ContainsItem(Item.Controller) ? 1 : 0;
}
