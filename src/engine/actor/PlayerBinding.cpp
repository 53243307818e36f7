#include "engine/actor/PlayerBinding.h"

#include "engine/EngineSubsystems.h"
#include "engine/LevelRecords.h"
#include "engine/actor/ControllerHooks.h"
#include "engine/actor/ControllerRecords.h"

void BindPlayer(UPlayer* Player, APlayerController* Controller)
{
    if (!Player || !Controller)
        return;
    if (auto* Previous = Cast<APlayerController>(Player->Actor); Previous && Previous != Controller)
        Previous->Player = nullptr;
    Controller->Player = Player;
    Player->Actor = Controller;
    auto* Viewport = Cast<UViewport>(Player);
    if (!Viewport)
        return;
    SendActorEvent(Controller, FName(u"InitInputSystem"));
    // The HUD draws for the controller. It is not made the HUD's owner:
    // ownership would make the HUD wait for the controller's tick every
    // frame, a change of tick order nothing here needs yet.
    if (AHUD* Hud = Viewport->HudActor)
        Hud->PlayerOwner = Controller;
    // The controller's side refreshes what the HUD shows of the player.
    if (GControllerHooks)
        GControllerHooks->BindViewport(Controller);
}
