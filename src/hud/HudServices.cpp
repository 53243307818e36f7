/*
 * Serves the engine's HUD calls with the element set of the HUD actor. Each tick records the
 * camera view, builds the scene if that has not happened, empties the actor lists and lets the
 * elements fill them; drawing then renders those lists and runs the elements' own Draw. The lists
 * and the HUD's State carry the result from tick to draw. One Services object stands in
 * GEngineServices.Hud and remembers the service it replaced, to put it back on removal.
 */
#include "hud/HudServices.h"

#include "core/LogOutput.h"
#include "engine/EngineServices.h"
#include "engine/EngineSubsystems.h"
#include "engine/LevelRecords.h"
#include "hud/HudElements.h"
#include "hud/HudScene.h"
#include "hud/items/HudMath.h"
#include "object/objects/Class.h"
#include "render_base/scene/SceneNode.h"
#include "render_base/scene/SceneRenderSteps.h"

namespace
{
// Answers requests this HUD has no feature for: they leave a log line and change no state.
void Report(const char16_t* Step)
{
    FLogOutput::WriteFormatted(GLogOutput, u"HUD: %s has nothing to change in this HUD", Step);
}

class FHudGameServices final : public FHudServices
{
public:
    void SetupHud() override { FLogOutput::WriteLine(GLogOutput, u"HUD: ready"); }

    void TickElements(AHUD* Hud, UViewport* Viewport, float DeltaSeconds, ULevel* Level) override
    {
        if (!Hud || !Level || Hud->IsBeingDeleted())
            return;
        AActor* Player = Viewport ? Viewport->Actor : nullptr;
        // Null when the viewport's actor is not a player controller; the view below still uses the
        // plain actor.
        Hud->PlayerOwner = Cast<APlayerController>(Player);
        Hud->HudCanvas = Viewport ? Viewport->Canvas : nullptr;
        if (Player)
        {
            // The view the frame's camera step recorded.
            FPlayerView View = GetPlayerViewOf(Player);
            // Must come before the elements tick, since items are placed relative to this view.
            // Without a separate view actor the player stands in.
            SetHudView(View.ViewActor ? View.ViewActor : Player, View.Location, View.Rotation);
        }
        else
            ResetHudView();

        // The HUD's items live in the HUD actor's own level.
        FHudElementSet& Set = GetHudElements(*Hud);
        // For another level the view and the player are updated, but the elements do not tick and
        // the actor lists keep their contents.
        if (Level != Hud->OwningLevel)
            return;
        // BuiltLevel makes this a one-time step. The items must be added before BuildScene, which
        // creates the elements of just those items already in the list.
        if (!Set.BuiltLevel)
        {
            // The static cast relies on the number: FHudItemElement is the class constructed with
            // HudElement_Items.
            if (auto* Items = static_cast<FHudItemElement*>(Set.Find(HudElement_Items)))
                BuildHudScene(*Items, *Hud);
            for (FHudElement* Element : Set.Elements)
                Element->BuildScene(*Hud, *Level);
            Set.BuiltLevel = Level;
            const auto* Items = static_cast<FHudItemElement*>(Set.Find(HudElement_Items));
            UObject* Package = Level->GetOuter();
            FLogOutput::WriteFormatted(GLogOutput, u"HUD: %i items run on %s", Items ? Items->Items.Num() : 0,
                                       Package ? Package->GetName() : u"a level");
        }
        // The lists hold exactly what is visible this frame.
        Hud->HudFirstActorList.Empty(Hud->HudFirstActorList.Capacity());
        Hud->HudSecondActorList.Empty(Hud->HudSecondActorList.Capacity());
        for (FHudElement* Element : Set.Elements)
            Element->Tick(*Hud, *Level, DeltaSeconds);
    }

    void DrawHud(UViewport*, AHUD* Hud, UObject* Canvas, FRenderInterface* RenderInterface,
                 FSceneNodeBase* View) override
    {
        if (!Hud || Hud->IsBeingDeleted())
            return;
        Hud->HudCanvas = Canvas;
        Hud->FrameRenderInterface = RenderInterface;
        Hud->FrameView = View;
        // Without a view node the actor lists are not rendered, but the elements still draw.
        FViewSceneNode* Camera = View ? View->AsViewNode() : nullptr;
        if (Camera && RenderInterface && GSceneRenderSteps.RenderActorList)
        {
            if (Hud->HudFirstActorList.Num())
                GSceneRenderSteps.RenderActorList(Hud->HudFirstActorList, *Camera, RenderInterface);
            if (Hud->HudSecondActorList.Num())
                GSceneRenderSteps.RenderActorList(Hud->HudSecondActorList, *Camera, RenderInterface);
        }
        // GetHudElements would make a set if there were none; the check keeps drawing from
        // creating one.
        if (Hud->State)
            for (FHudElement* Element : GetHudElements(*Hud).Elements)
                Element->Draw(*Hud);
        // The render interface and view are valid for this call only, so they are cleared once the
        // elements have used them.
        Hud->FrameRenderInterface = nullptr;
        Hud->FrameView = nullptr;
    }

    bool HasHudPage(AActor*) override { return false; }
    void UpdateHudPage(AActor*, UViewport*) override {}
    void ToggleShown() override { Report(u"HUD_TOGGLE"); }
    void ToggleSafeArea() override { Report(u"the safe area"); }
    void ToggleHidePercentage() override { Report(u"HUD_HIDE_PERCENTAGE"); }
    void ToggleHideDistance() override { Report(u"HUD_HIDE_DISTANCE"); }
    void ReloadCoordinates() override { Report(u"reloading the coordinates"); }
    void SetModeHidden(const char16_t* ModeName, bool Hidden) override
    {
        FLogOutput::WriteFormatted(GLogOutput, u"HUD: no mode '%s' to %s in this HUD", ModeName,
                                   Hidden ? u"hide" : u"show");
    }
    void SetHudMode(AHUD* Hud, int32_t Mode) override
    {
        // The cast keeps the low eight bits, so a mode of 256 would become 0.
        if (Hud && !Hud->IsBeingDeleted())
            Hud->HudMode = uint8_t(Mode);
    }

    void SetScreenEffect(AHUD* Hud, int32_t Effect, bool bOn) override
    {
        // Each effect is one bit of a 32-bit mask, and a shift outside 0 to 31 is undefined.
        // Effect 3 sets or clears the value 8 and leaves the other bits alone.
        if (!Hud || Hud->IsBeingDeleted() || Effect < 0 || Effect >= 32)
            return;
        if (bOn)
            Hud->ScreenEffects |= 1u << Effect;
        else
            Hud->ScreenEffects &= ~(1u << Effect);
    }

    FHudServices* Previous = nullptr;
};

FHudGameServices Services;
} // namespace

void InstallHudServices()
{
    // A second install would store Services as its own Previous and lose the service to restore.
    if (GEngineServices.Hud == &Services)
        return;
    Services.Previous = GEngineServices.Hud;
    GEngineServices.Hud = &Services;
}

void UninstallHudServices()
{
    // If another service has been installed on top, it stays and Previous is kept.
    if (GEngineServices.Hud != &Services)
        return;
    GEngineServices.Hud = Services.Previous;
    Services.Previous = nullptr;
    ResetHudView();
}
