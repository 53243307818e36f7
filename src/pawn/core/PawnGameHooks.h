#pragma once
// What the pawn asks of the game classes above it: the held weapon's part
// of an aim grid and the controller's rule for a grab-from-ledge target.
// The game installs them at start-up; each stays empty until then (the
// aim grid plays without the weapon, every living enemy may be grabbed).

class AActor;
class AController;
class APawn;

struct FPawnGameHooks
{
    // An aim grid started with Weapon in hand: the first grid tells a gun
    // that aims by itself; the second has the weapon play its own aim.
    void (*AimGridStarted)(APawn* Pawn, AActor* Weapon, bool bSecondGrid) = nullptr;
    // Whether Controller's pawn may take Target in a grab from a ledge.
    bool (*MayGrabFromLedge)(AController* Controller, APawn* Target) = nullptr;
};

extern FPawnGameHooks GPawnGameHooks;
