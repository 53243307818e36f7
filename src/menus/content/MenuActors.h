#pragma once
// The actors the menu scene places for its items and its cube: AMenuActor
// (class "MenuActor" of package MGXMenus), a mesh or static-mesh actor that
// knows the item it shows (mouse picking reads it), and AMenuLight (class
// "MenuLight"), the light of a light item, whose own brightness the item's
// fades drive next to its light brightness.

#include "engine/actor/Actor.h"
#include "game/devices/Light.h"

class FMenuDataElement;

class AMenuActor : public AActor
{
    MG_DECLARE_CLASS(AMenuActor, AActor, u"MenuActor")

public:
    AMenuActor() = default;
    // A menu actor is placed and moved by the menus and runs no script of
    // its own: its tick has nothing to do. Always 1 (handled).
    int32_t TickActor(float DeltaSeconds, int32_t TickType) override;

    FMenuDataElement* MenuItem = nullptr; // the item shown; not owned
};

// A light of the world classes that the menus drive: it keeps the
// controllable light's record but none of its device behaviour (no states,
// no messages, no level update), since the menus set its brightness.
class AMenuLight : public ALight
{
    MG_DECLARE_CLASS(AMenuLight, ALight, u"MenuLight")

public:
    AMenuLight() = default;
    void GotoStartupState() override { AInterestPoint::GotoStartupState(); }
    void TickScriptAndTimers(float DeltaSeconds) override { AInterestPoint::TickScriptAndTimers(DeltaSeconds); }
    bool IsNativeState(FName) const override { return false; }
    void NotifySMS(int32_t) override {}
    void NotifyTimer() override {}

    // The brightness the menus give the light (its fades and states).
    float MenuBrightness = 0.0f;
};

// The light brightness of a light actor (its light module's multiplier).
inline float LightBrightnessOf(const AActor* Light)
{
    return Light ? Light->msLight.LightMultiplier : 0.0f;
}
