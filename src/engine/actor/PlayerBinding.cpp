#include "engine/actor/PlayerBinding.h"

#include "engine/Engine.h"
#include "engine/EngineGlobals.h"
#include "engine/EngineServices.h"
#include "engine/EngineSubsystems.h"
#include "engine/LevelRecords.h"
#include "engine/actor/ControllerHooks.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"

void BindPlayer(UPlayer* Player, APlayerController* Controller)
{
    if (!Player || !Controller)
        return;
    if (auto* Previous = Cast<APlayerController>(Player->Actor); Previous && Previous != Controller)
        Previous->Player = nullptr;
    Controller->Player = Player;
    Player->Actor = Controller;
    if (auto* Viewport = Cast<UViewport>(Player))
    {
        SendActorEvent(Controller, FName(u"InitInputSystem"));
        // The HUD belongs to the controller and draws for it (as its owner
        // it ticks after the controller).
        if (AHUD* Hud = Viewport->HudActor)
        {
            Hud->SetOwner(Controller);
            Hud->PlayerOwner = Controller;
            // The HUD starts as the player's own.
            if (GEngineServices.Hud)
                GEngineServices.Hud->SetHudMode(Hud, 1);
        }
        // The controller's side refreshes what the HUD shows of the player.
        if (GControllerHooks)
            GControllerHooks->BindViewport(Controller);
    }
    // Where sound is heard through this controller's viewport (a client or
    // a listen server), the listener follows the new binding.
    const ALevelInfo* Info = Controller->Level;
    const bool Hears = Info && (Info->NetMode == NetMode_Client || Info->NetMode == NetMode_ListenServer);
    UAudioSubsystem* Audio = GEngine ? GEngine->Audio : nullptr;
    if (Hears && Audio)
        if (UViewport* Heard = Audio->GetViewport(); Heard && Heard->Actor == Controller)
            Audio->SetViewport(Heard);
}
