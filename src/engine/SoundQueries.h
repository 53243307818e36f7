#pragma once
// What the engine's audio reads of pawns, game actors and the menus beyond
// the actors' own fields: whether the menus hold the view, a pawn's floor
// sound kind and noise values, the pawn that carries an actor, an impact
// effect's surface kind and the level of an actor's held object. Those
// subsystems answer through one installed object; until one is installed
// every query gives the answer of a game without them.

#include <cstdint>

class AActor;
class APawn;

class FSoundQueries
{
public:
    // The menus are shown and hold the player's view (the listener stays).
    virtual bool MenusHoldView() { return false; }
    // The kind byte of the sound material of the pawn's current floor
    // surface; 0 without a surface or a material.
    virtual uint8_t GetFloorSoundKind(APawn* /*Pawn*/) { return 0; }
    // A noise value of the actor (Which 0: a pawn's noise, 1: the second).
    virtual float GetNoiseValue(AActor* /*Actor*/, int32_t /*Which*/) { return 0.f; }
    // The pawn carrying the actor (a weapon's holder, a grenade launcher's
    // item's holder); null otherwise.
    virtual APawn* GetCarrier(AActor* /*Actor*/) { return nullptr; }
    // An impact effect's own surface kind byte; 0 for other actors.
    virtual uint8_t GetImpactSurfaceKind(AActor* /*Actor*/) { return 0; }
    // The level the actor's held object reports; false when it holds none.
    virtual bool GetHeldObjectLevel(AActor* /*Actor*/, float& /*Level*/) { return false; }

protected:
    ~FSoundQueries() = default;
};

// The installed queries (the defaults when none is).
FSoundQueries& GetSoundQueries();
// Installs the queries; null puts the defaults back.
void SetSoundQueries(FSoundQueries* Queries);
