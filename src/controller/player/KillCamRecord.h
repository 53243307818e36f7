#pragma once
// The kill-cam record between the native controller and the script's call
// that carries it to the owning client. Script declares the record as the
// struct "KillCamInfos" (its views as "KillCamView"); its parameter block is
// read and written through the members of that struct, found by name on the
// script function, so the native record keeps its own layout (64-bit actor
// references) and each reference goes on the wire as an object member, that
// is, as the connection's handle of the actor. The animation arrays never
// travel: the client fills its own from the puppets' pawns.
//
// Members, in the script's order: KillKind (byte), Killer (object),
// Victim and KillerView (KillCamView: Location, Rotation, Puppet,
// WeaponPuppet, PawnKind, WeaponLoaded, Variant), KillerVisionMode (int),
// KillCam (object), HitLocation (vector). A member the struct lacks keeps
// its default.

#include <cstdint>

class AController;
class APlayerController;
class UClass;
class UStruct;
struct FKillCamInfos;

void ReadKillCamInfos(const UStruct* Layout, const uint8_t* Value, FKillCamInfos& Out);
void WriteKillCamInfos(const FKillCamInfos& In, const UStruct* Layout, uint8_t* Value);

// What a client keeps of a record it received: everything but the
// animation arrays, which stay as they were.
void TakeReceivedKillCamInfos(AController* C, const FKillCamInfos& Received);

// Raises "clientGetKillCamInfos" on the player controller with a copy of the
// record; false when the controller's class has no such function.
bool SendClientGetKillCamInfos(APlayerController* P, const FKillCamInfos& Record);

// The native body of "clientGetKillCamInfos": the record of the parameter
// block (laid out as the controller's script function declares it) becomes
// the controller's LastKillCamInfos.
void ReceiveKillCamInfosBlock(AController* C, const uint8_t* Params);

// The record's struct ("KillCamInfos", its views "KillCamView") as script
// declares it, declared natively on Class when the class has none, so the
// record's call can travel without script.
UStruct* KillCamInfosLayout(UClass* Class);
