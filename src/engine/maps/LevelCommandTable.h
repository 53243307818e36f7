#pragma once
// The level's console command table rows and the handlers that live in their
// own files (engine/maps).

#include <cstdint>

class AActor;
class AController;
class AInterestPoint;
class FLogOutput;
class FString;
class ULevel;

// A handler gets the text after its word; it answers 1 when the command is
// handled (the chain stops), else 0.
using FLevelCommand = int32_t (*)(ULevel& Level, const char16_t* Cursor, FLogOutput& Output);

struct FLevelCommandRow
{
    const char16_t* Name;
    FLevelCommand Handler;
    const char16_t* Help;
};

// The rows in the order they are tried (LevelCommands.cpp).
const FLevelCommandRow* GetLevelCommandRows(int32_t& Count);

// "NX_JOINT": the rag-dolls' joint tuning line, handed to the handler the
// physics service installs at start-up (the text after the word, as any
// row's handler gets it). Without one the line goes on down the chain.
extern FLevelCommand GLevelRagdollJointCommand;

// "LEVELCONTENTS VERBOSE": what the physics service adds to an actor's line
// (a soft body's or a particle emitter's state), installed at start-up;
// false when it has nothing to say of the actor.
using FLevelActorDetail = bool (*)(AActor& Actor, FString& Out);
extern FLevelActorDetail GLevelPhysicsActorDetail;
// "PAWNNET": what this machine received of a pawn's network updates,
// installed by the controllers' net play; false when nothing came of it.
extern FLevelActorDetail GLevelPawnNetDetail;

// "USEPOINT": starts the controller's interaction at the point as its
// player's choice would (the same checks), installed by the controllers at
// start-up; without one the console says nothing here carries it out.
using FLevelInteractionStart = void (*)(AController& User, AInterestPoint& Point, uint8_t Action);
extern FLevelInteractionStart GLevelInteractionStart;

// LevelCheatCommands.cpp.
int32_t LevelCheat(ULevel& Level, const char16_t* Cursor, FLogOutput& Output);
int32_t LevelTextureDependencies(ULevel& Level, const char16_t* Cursor, FLogOutput& Output);
int32_t LevelMapRules(ULevel& Level, const char16_t* Cursor, FLogOutput& Output);
int32_t LevelSetNet(ULevel& Level, const char16_t* Cursor, FLogOutput& Output);
// Answers 0: the command goes on down the chain.
int32_t LevelDebugPawns(ULevel& Level, const char16_t* Cursor, FLogOutput& Output);
int32_t LevelModelReplicationInfo(ULevel& Level, const char16_t* Cursor, FLogOutput& Output);
// Empties the debug pawn slots (tests).
void ForgetDebugPawns();

// LevelDebugCommands.cpp.
int32_t LevelSetAnimRate(ULevel& Level, const char16_t* Cursor, FLogOutput& Output);
// "NPC SPEC": the local player spectates the AI and back.
void LevelToggleAISpectating(ULevel& Level);
int32_t LevelDumpOffsets(ULevel& Level, const char16_t* Cursor, FLogOutput& Output);
int32_t LevelDumpMapToRaw(ULevel& Level, const char16_t* Cursor, FLogOutput& Output);
int32_t LevelTrackSize(ULevel& Level, const char16_t* Cursor, FLogOutput& Output);
int32_t LevelNetReplication(ULevel& Level, const char16_t* Cursor, FLogOutput& Output);
int32_t LevelGetStatPlayer(ULevel& Level, const char16_t* Cursor, FLogOutput& Output);
