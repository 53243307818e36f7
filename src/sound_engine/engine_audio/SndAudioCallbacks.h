#pragma once
// What the engine's audio tells the sound engine and sound propagation:
// where the listener is and how it faces (the local view), and where each
// actor that plays a sound is, how it moves and the motion values it feeds
// into sounds. Positions go out in metres with the Y axis mirrored:
// (X, Y, Z) engine units become (X * 0.01, Y * -0.01, Z * 0.01).
//
// The sound engine's objects are actors (addresses, in memory only);
// propagation keeps 32-bit object words, which are handles of the actor
// table here: a destroyed actor's handle is retired and never resolves.

#include "core/math/Vector.h"
#include "sound_engine/events/SndEventEngine.h"
#include "sound_engine/propagation/SndPropagationManager.h"

#include <cstdint>

class AActor;
class AController;
class UEngine;

namespace SndAudio
{
// The engine the callbacks read (null: every callback answers its default).
void SetEngine(UEngine* Engine);

_SND_tdstVectorFloat ToSoundUnits(const FVector& V);

// The sound object type table and the propagated type description.
SndObjectTypeCallbacks ObjectTypeTable();
SNDPropagatedTypeDescription PropagatedTypeDescription();
// The four listener callbacks and propagation's listener zone and
// orientation callbacks.
void ListenerCallbacks(SndListenerCallback (&Out)[4]);
void ListenerZone(float* XY, float* Z, SNDZone** Zone);
void ListenerOrientation(float* Front, float* Side);

// Motion values of an actor (MultiLayer indices): 0 and 1 from its speed,
// 2 its held object's level (the last one reported, at most 100), 3 a
// pawn's noise value, 4 its second noise value; others 0.
int32_t MotionValue(AActor* Actor, int32_t Index);
// The surface kind an actor feeds into sounds: a pawn's floor's, an impact
// effect's own; 0 without a local controller.
int32_t SurfaceKind(AActor* Actor);
// The actor the local view is taken from: the player's camera unless the
// menus hold the view; else the pawn, or the controller itself without a
// pawn or while spectating.
AActor* ViewActorOf(AController* Controller);

// Where the engine audio's records place a sound object: a destroyed
// actor's sounds stay where it was (frozen, never read again), a play may
// carry its own position.
class FPlayedPositions
{
public:
    virtual ~FPlayedPositions() = default;
    virtual bool PlayedPosition(const void* Object, FVector& Location, FVector& Velocity) const = 0;
    virtual bool IsFrozen(const void* Object) const = 0;
    // Propagation's zone of the sound object (null: none known).
    virtual SNDZone* ZoneOfActor(const void*) const { return nullptr; }
};
// The records the object callbacks consult (null: none).
void SetPlayedPositions(const FPlayedPositions* Positions);

// The 32-bit word propagation keeps for an actor (made on first use).
uint32_t ActorHandle(AActor* Actor);
AActor* ResolveActorHandle(uint32_t Handle);
// The actor goes: its handle is retired.
void ForgetActor(AActor* Actor);
void ResetActorHandles();
} // namespace SndAudio
