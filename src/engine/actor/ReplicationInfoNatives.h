#pragma once
// The natives of the replication infos and the zone info: teams taking and
// losing members, the game replication info's list of players and its
// count-down, the zone's link to its sky zone, and the actor's clearing of
// its visual data. The replication infos' members are
// declared by script: the natives find them by name on the object's class,
// so an object whose class lacks one is left alone.

#include "object/objects/NativeTables.h"

#include <cstdint>

class AActor;
class AController;
class UObject;

const FNativeFunctionRow* GetReplicationInfoNativeRows(int32_t& Count);

// Whole seconds left in the match (a client's answer never grows between calls).
int32_t RemainingSeconds(AActor* GameReplicationInfo);
// The values of a game replication info arrived (a client remembers when).
void NoteReplicatedValuesArrived(AActor* GameReplicationInfo);
// Team membership through the controller's player replication info: true
// when the controller is in the team afterwards / was in it and left.
bool AddToTeam(AActor* Team, AController* Controller);
bool RemoveFromTeam(AActor* Team, AController* Controller);
// The zone's sky zone: its preset one, else the last sky zone info of the level.
void LinkToSkybox(AActor* Zone);
// The actor's damage native does no damage of its own: it completes the
// optional byte (the sixth parameter, 0 when left out) and clears that
// parameter's optional flag.
void CompleteTakeDamageParameters(UObject* Object, uint8_t* Params, uint32_t* Bits);
