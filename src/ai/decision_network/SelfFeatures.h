#pragma once
// The self cache: values about the controller itself that the kernels
// derive from its knowledge at most once a pass. Each group has one stale
// bit; the pass marks every group stale and the first kernel that needs a
// value recomputes its whole group.

#include "core/math/Vector.h"

#include <cstdint>

class UAIKnowledgeBase;
class UCurve;
class UNavMesh;
struct FAIBrain;

// The controller quantities the self groups are computed from. The pass
// copies those the knowledge base keeps (ReadSelfKnowledge); the others
// keep the values the controller side (or a test) left in the brain.
struct FSelfKnowledge
{
    // Read from the knowledge base at every pass.
    float TimeNow = 0.0f;
    int32_t NavCell = -1;
    float ConditionValue = 0.0f;
    float SlotWeight[14] = {};
    FVector EyeLocation;
    FVector ViewDirection;
    float RivalClaimMax = 0.0f;  // the strongest claim of another controller on a contested spot
    int32_t MultipleThreats = 0; // more than one threat at once
    int32_t HalfFovYaw = 8192; // rotation units, the pawn's view cone
    int32_t HalfFovPitch = 5461;
    int32_t UseAltPeriod = 0; // the pawn's contested spots count by their second period
    float WeaponClipFill = 0.0f; // the held weapon's magazine and reserve fills
    float WeaponAmmoFill = 0.0f;
    int32_t GrenadeCount = 0; // frag grenades carried
    // From the knowledge at every pass: the focus entry's path length (-1
    // without a focus), and how long the condition has stayed at 0 (the
    // time it fell to 0 kept from pass to pass).
    int32_t FocusPathLength = -1;
    float ConditionZeroTime = 0.0f;
    float QuietTime = 0.0f;
    // From the mercenary's body (ReadSelfBody).
    float ConditionMax = 100.0f;
    const UCurve* AmmoCurve = nullptr; // none: the fire gain follows the magazine fill
    int32_t GlanceMemory = 20; // seconds a look at an objective counts as recent
    float Tuning[18] = {}; // the pawn's weights, read with the body
    // From the knowledge's snapshot of the controller and pawn at every pass.
    int32_t PawnMode23 = 0;     // the pawn's movement state is 23
    int32_t StanceReady = 0;    // neither crouched nor busy with its item
    int32_t SelfCountAC = 0;    // the cost class of the triangle underfoot
    int32_t TorchOn = 0;        // the controller's torch is on
    uint8_t VisionMode = 0;     // bit 1: the "MTV" mode, bit 2: the "EMF" mode
    int32_t TeamZeroWithLives = 0; // players of team 0 with lives left
    int32_t OpenThreatCount = 0;   // threats the knowledge has not settled
    int32_t ChallengeTwoFlag = 0;  // the match plays challenge 2 of game mode 2
    float CooldownStamp = -1.0f;   // the last rotative attack (-1: none yet)
    float StampA = 0.0f;           // the last torch or vision change
    // No controller, pawn or game state keeps these: they stay as set (the
    // nodes that read them take the values below).
    int32_t SelfCode = 0;
    float SmoothedViewScore = 0.0f;
    float StampB = 0.0f;
    float StampC = 0.0f;
    int32_t AuxFlag = 0;
    int32_t SelfMarkP = 0;
    int32_t SelfMarkQ = 0;
    int32_t PawnStateB = 0;
    float KbLevelA = 0.0f;
    int32_t MarkedItemCount = 0;
};

// Copies what the knowledge base keeps of the quantities above (the
// thinking thread, from the knowledge's own copies).
void ReadSelfKnowledge(const UAIKnowledgeBase& Kb, FSelfKnowledge& Out);
// Copies what the mercenary's body fixes (its view cone, its tuning weights,
// its period choice); on the game thread, when the brain is made.
void ReadSelfBody(const UAIKnowledgeBase& Kb, FSelfKnowledge& Out);

enum ESelfGroup : uint8_t
{
    SG_Cooldown = 0x01,
    SG_Tuning = 0x02,
    SG_Weapon = 0x04,
    SG_Count = 0x08,
    SG_Condition = 0x10,
    SG_Senses = 0x20,
    SG_Stance = 0x40,
    SG_Level = 0x80,
};

struct FSelfFeatures
{
    uint8_t Stale[2] = {0xFF, 0x01};

    // 0x01
    float CooldownElapsed = -1.0f;
    uint32_t CooldownUnset = 0;
    // 0x02
    uint32_t Tuning[18] = {};
    // 0x04
    uint32_t ClipFill = 0;
    float AmmoFill = 0.0f;
    float GrenadeCount = 0.0f;
    uint32_t AmmoCurve = 0;
    // 0x08
    float SelfCountB = 0.0f;
    uint32_t SelfCellFlag = 0;
    // 0x10
    uint32_t ConditionRatio = 0;
    float FocusPathLength = 0.0f;
    float QuietTime = 0.0f;
    uint32_t PawnMode23 = 0;
    float SinceConditionZero = 0.0f;
    // 0x20
    uint32_t SelfLevelB = 0;
    uint32_t SelfFlagB = 0;
    float SinceTimeB = 0.0f;
    uint32_t SelfBit1 = 0;
    uint32_t SelfBit2 = 0;
    uint32_t SelfSlotMix = 0;
    float SinceTimeC = 0.0f;
    float SinceTimeD = 0.0f;
    uint32_t SelfWordB = 0;
    uint32_t SelfFlagC = 0;
    uint32_t SelfFlagD = 0;
    uint32_t SelfState2 = 0;
    // 0x40
    float SelfCode = 0.0f;
    uint32_t StanceReady = 0;
    // 0x80
    float SelfLevelA = 0.0f;
    // bit 0x01 of the second stale byte: the teams and the threats
    float TeamZeroWithLives = 0.0f;
    float OpenThreats = 0.0f;
    float UnaccountedTeamZero = 0.0f;
    uint32_t RivalClaimMax = 0;
    uint32_t MultipleThreats = 0;
    uint32_t ChallengeTwo = 0;
    int32_t MarkedItemCount = 0;

    void MarkAllStale()
    {
        Stale[0] = 0xFF;
        Stale[1] |= 0x01;
    }
};

// Brings one group up to date for the brain's controller (only when its bit
// is set; then the bit is cleared and the whole group recomputed).
void RefreshSelfGroup(FSelfFeatures& Features, const FAIBrain& Brain, uint8_t Group);

// Brings the group of the second stale byte (teams and threats) up to date.
void RefreshSelfTeamGroup(FSelfFeatures& Features, const FAIBrain& Brain);

// The slot mix of the look-slot weights, clamped to [0, 1], as Q15.
uint32_t SelfSlotMixQ15(const float (&SlotWeight)[14]);

// The brain's pass-cached calm word (0x8000 - SelfState2), computed once a pass.
uint32_t ReadSelfCalm(FSelfFeatures& Features, FAIBrain& Brain);
