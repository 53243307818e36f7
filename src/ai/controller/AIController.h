#pragma once
// The AI controller's game-thread half: its set-up with the two knowledge
// bases, the skill curves, the aim error, the tick's request to think and
// the game-thread synchronisation that hands the controller to the thinking
// thread.

#include <cstdint>
#include <vector>

class AAIController;
class UAIKnowledgeBase;
class ULevel;
class UNavMesh;

// The pawn's tuned values that the skill curves give (one record; the
// pawn's tuning and the knowledge's skill values).
struct FAINPCTuning
{
    float Values[22] = {}; // by curve order 1..22 at index 0..21; integer curves hold whole numbers
};

// The skill curves of a pawn, in evaluation order 1..22 (curves 1, 12 and
// 16-22 give integers).
struct FAISkillCurves
{
    std::vector<float> Curves[22];
};

// The value of a skill curve at Skill: linear between the samples of the
// four skill steps. One sample: that sample. No samples: Current stays.
float EvaluateSkillCurve(const std::vector<float>& Samples, float Skill, float Current);

// Skill in [0, 1] from the bot difficulty (0..3).
float SkillForDifficulty(int32_t Difficulty);

// Stores Skill and evaluates the curves into Tuning; a negative Skill only
// takes and releases the thinking lock. Resets and recomputes the aim error.
void ApplyAISkill(AAIController& Controller, float Skill, const FAISkillCurves& Curves, FAINPCTuning& Tuning);
// The same with the pawn's own curves into the pawn's tuned values and its
// AimErrorMax (curve 12); a pawn without curves keeps its values.
void ApplyAISkill(AAIController& Controller, float Skill);

// A new aim error of at most AimErrorMax (rotation units): full amplitude,
// or a random one that moves at most 100 units a call and stays off zero.
void ComputeAimError(AAIController& Controller, bool FullAmplitude, int32_t AimErrorMax);
// The same with the pawn's AimErrorMax (nothing for a pawn without one).
void ComputeAimError(AAIController& Controller, bool FullAmplitude);
// Keeps NavTriangle on the triangle under the living pawn: near the last
// one first, then anywhere, then the nearest point of the mesh.
void UpdatePawnNavTriangle(AAIController& Controller);
// The label of the AI's player name at a count of AI controllers (a cycle of eight).
const char16_t* AIPlayerLabel(int32_t Counter);

// The set-up native: knowledge bases, the level's decision network, the
// order, the skill.
void InitAIController(AAIController& Controller, int32_t BotDifficulty);
// The level-start reset of a controller: the pawn's replication record and
// first action, the walking state, the team, the player name, the
// knowledge's population, the combat timers and the view cone.
void ResetAIControllerForLevel(AAIController& Controller);
// The tick's request: a controller with a pawn that is idle asks to think.
void RequestThink(AAIController& Controller);
// The game-thread half; 0 when nothing was done (lock busy, no request).
int32_t UpdateAIFromGameThread(AAIController& Controller);

// The slot of the level's stored objects (ULevel::LevelObjects) that holds
// its navigation mesh: stored with the level, loaded with it and kept alive
// by it.
inline constexpr int32_t LevelObjectSlot_NavMesh = 0;

// The level's navigation mesh as the AI uses it (null: none): the one set,
// else the level's stored one, else the first mesh with triangles in the
// level's package.
void SetLevelNavMesh(ULevel* Level, UNavMesh* Mesh);
UNavMesh* GetLevelNavMesh(const ULevel* Level);
// Drops the AI data of every level but this one (a new map took over: the
// old levels' objects are gone).
void KeepOnlyLevelAIData(const ULevel* Level);
// Frees the level's AI data (decision network, navigation binding).
void ReleaseLevelAIData(ULevel* Level);
