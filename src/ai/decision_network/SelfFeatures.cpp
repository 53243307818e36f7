// The self cache's groups, recomputed whole when stale.

#include "ai/decision_network/SelfFeatures.h"

#include "ai/decision_network/AIBrain.h"
#include "ai/decision_network/Q15.h"
#include "ai/controller/NPCPawn.h"
#include "ai/knowledge/KnowledgeBase.h"
#include "ai/perception/AIPerception.h"
#include "ai/nav/NavMesh.h"

#include <algorithm>
#include <iterator>

// Out has to be the same struct from pass to pass: the condition value and zero time left by the
// last pass are inputs here. A fresh struct each time would lose the moment the condition fell to
// 0.
void ReadSelfKnowledge(const UAIKnowledgeBase& Kb, FSelfKnowledge& Out)
{
    Out.TimeNow = Kb.Now;
    Out.NavCell = Kb.Snapshot.NavTriangle;
    // While the condition stays at 0, the quiet time counts from the pass
    // that first found it there.
    const float Previous = Out.ConditionValue;
    // The old value is saved before this overwrite, because both tests below compare the two. With
    // 40 in one pass and 0 at time 12, the zero time becomes 12 and the quiet time is 0; a pass at
    // 12.5 that still finds 0 gives 0.5.
    Out.ConditionValue = float(Kb.Snapshot.Health);
    if (Previous > 0.0f && Out.ConditionValue == 0.0f)
        Out.ConditionZeroTime = Kb.Now;
    Out.QuietTime = Previous == 0.0f && Out.ConditionValue == 0.0f ? Kb.Now - Out.ConditionZeroTime : 0.0f;
    const FAIKBEntry* Focus = Kb.Order.LookAt;
    const FAIPathInfo* FocusPath = Focus ? Focus->PathInfo.get() : nullptr;
    // Three cases: -1 without a focus, 0 for a focus that has no path info, otherwise the length
    // cut to a whole number.
    Out.FocusPathLength = !Focus ? -1 : FocusPath ? TruncateToInt(double(FocusPath->PathLength)) : 0;
    for (int32_t I = 0; I < 14; ++I)
        Out.SlotWeight[I] = Kb.LookDirections[I].Weight;
    Out.EyeLocation = Kb.Snapshot.EyeLocation;
    Out.ViewDirection = Kb.Snapshot.ViewDirection;
    Out.RivalClaimMax = Kb.HighestForeignClaim;
    Out.MultipleThreats = Kb.SeveralAlertedEnemies;
    Out.WeaponClipFill = Kb.Snapshot.WeaponClipFill;
    Out.WeaponAmmoFill = Kb.Snapshot.WeaponAmmoFill;
    Out.GrenadeCount = Kb.Snapshot.GrenadeCount;
    Out.SelfCountAC = Kb.Snapshot.NavCellState;
    Out.TorchOn = Kb.Snapshot.TorchOn;
    Out.VisionMode = Kb.Snapshot.VisionMode;
    Out.PawnMode23 = Kb.Snapshot.PawnMode23;
    Out.StanceReady = Kb.Snapshot.StanceReady;
    Out.TeamZeroWithLives = Kb.Snapshot.TeamZeroWithLives;
    // With the threats uncounted this is 0, so the team group then takes every team-0 player with
    // lives as unaccounted.
    Out.OpenThreatCount = Kb.Snapshot.ThreatsUncounted ? 0 : Kb.UntrustedActors;
    Out.ChallengeTwoFlag = Kb.Snapshot.ChallengeTwoFlag;
    Out.CooldownStamp = Kb.Snapshot.CooldownStamp;
    Out.StampA = Kb.Snapshot.ModeChangeTime;
}

// When the own pawn is not an ANPCPawn, Out keeps what it held, such as the default maximum of 100
// and the absent curve. The curve is taken as a bare pointer, so it must live as long as the brain
// reads it.
void ReadSelfBody(const UAIKnowledgeBase& Kb, FSelfKnowledge& Out)
{
    if (const auto* Pawn = Cast<ANPCPawn>(Kb.OwnPawn()))
    {
        Out.HalfFovYaw = Pawn->ViewHalfYaw;
        Out.HalfFovPitch = Pawn->ViewHalfPitch;
        // The copy runs to the end of the pawn's array, which therefore must not hold more than
        // the 18 weights of Out.
        std::copy(std::begin(Pawn->NPCTuning), std::end(Pawn->NPCTuning), std::begin(Out.Tuning));
        Out.UseAltPeriod = Pawn->UseAltPeriod;
        Out.ConditionMax = Pawn->ConditionMax;
        Out.GlanceMemory = Pawn->GlanceMemory;
        Out.AmmoCurve = Pawn->AmmoCurve;
    }
}

// The means of three slot ranges are weighted 2/3 (5 to 7), 1 (10 to 12) and 1/3 (1 and 2). The
// weights add up to 2, so the upper clamp is reached in ordinary use. Slots 5 to 7 at 0.6 with the
// rest at 0 give 0.4, or 13107.
uint32_t SelfSlotMixQ15(const float (&S)[14])
{
    const float Mix = (S[5] + S[6] + S[7]) * 0.33333334f * 0.6666667f + (S[10] + S[11] + S[12]) * 0.33333334f +
                      (S[1] + S[2]) * 0.5f * 0.33333334f;
    if (Mix >= 1.0f)
        return Q15One;
    // Written as a negation so that NaN, which fails every comparison, also ends as 0.
    if (!(Mix >= 0.0f))
        return 0;
    return FloatToQ15(Mix);
}

// Group must be a single bit. A combination would match no case below, yet its stale bits would
// already be cleared, leaving old values that pass for fresh ones.
void RefreshSelfGroup(FSelfFeatures& F, const FAIBrain& Brain, uint8_t Group)
{
    if (!(F.Stale[0] & Group))
        return;
    F.Stale[0] = uint8_t(F.Stale[0] & ~Group);
    const FSelfKnowledge& K = Brain.Self;
    const float Now = K.TimeNow;
    switch (Group)
    {
    case SG_Cooldown:
        F.CooldownUnset = Q15Flag(K.CooldownStamp == -1.0f);
        // -1 marks a stamp not yet set, so a reader can tell it from a real elapsed time, which
        // starts at 0.
        F.CooldownElapsed = K.CooldownStamp > -1.0f ? Now - K.CooldownStamp : -1.0f;
        break;
    case SG_Tuning:
        for (int32_t I = 0; I < 18; ++I)
            F.Tuning[I] = FloatToQ15(K.Tuning[I]);
        break;
    case SG_Weapon:
        // The clip fill comes first because the curve below is sampled at it, converted back from
        // Q15.
        F.ClipFill = FloatToQ15(K.WeaponClipFill);
        F.AmmoFill = K.WeaponAmmoFill;
        F.GrenadeCount = float(K.GrenadeCount);
        // Without a curve on the body the fire gain follows the magazine
        // fill itself.
        F.AmmoCurve = K.AmmoCurve ? FloatToQ15(CurveAt(K.AmmoCurve, float(F.ClipFill) / 32768.0f, 0.0f)) : F.ClipFill;
        break;
    case SG_Count:
    {
        F.SelfCountB = float(K.SelfCountAC);
        const UNavMesh* Mesh = Brain.KnowledgeBase.NavMesh;
        // The cell is checked against -1 and the mesh before it indexes the triangles; a failed
        // check gives a flag of 0.
        F.SelfCellFlag = Q15Flag(K.NavCell != -1 && Mesh && Mesh->IsValidTriangle(K.NavCell) &&
                                 (Mesh->Triangles[K.NavCell].Flags & 0x80) != 0);
        break;
    }
    case SG_Condition:
        // A maximum of 0 gives 0 instead of a division by zero. 25 of 100 gives 0x2000; a value
        // above the maximum is not clamped and exceeds 0x8000.
        F.ConditionRatio = K.ConditionMax != 0.0f ? FloatToQ15(K.ConditionValue / K.ConditionMax) : 0u;
        F.FocusPathLength = K.FocusPathLength > 0 ? float(K.FocusPathLength) : 0.0f;
        F.QuietTime = K.QuietTime;
        F.PawnMode23 = Q15Flag(K.PawnMode23 != 0);
        // This keeps counting after the condition has recovered, since the zero time changes only
        // at the next fall to 0.
        F.SinceConditionZero = Now - K.ConditionZeroTime;
        break;
    case SG_Senses:
        F.SelfLevelB = FloatToQ15(K.SmoothedViewScore);
        // The product is a Q15 flag only while the source is 0 or 1. Kernels subtract such flags
        // from 0x8000, and a larger one would wrap.
        F.SelfFlagB = uint32_t(K.TorchOn) * 32768u;
        F.SinceTimeB = Now - K.StampA;
        F.SelfBit1 = Q15Flag((K.VisionMode & 0x02) != 0);
        F.SelfBit2 = Q15Flag((K.VisionMode & 0x04) != 0);
        F.SelfSlotMix = SelfSlotMixQ15(K.SlotWeight);
        F.SinceTimeC = Now - K.StampB;
        F.SinceTimeD = Now - K.StampC;
        F.SelfWordB = Q15Flag(K.AuxFlag != 0);
        F.SelfFlagC = uint32_t(K.SelfMarkP) * 32768u;
        F.SelfFlagD = uint32_t(K.SelfMarkQ) * 32768u;
        F.SelfState2 = Q15Flag(K.PawnStateB == 2);
        break;
    case SG_Stance:
        F.SelfCode = float(K.SelfCode);
        F.StanceReady = Q15Flag(K.StanceReady != 0);
        break;
    case SG_Level:
        F.SelfLevelA = K.KbLevelA;
        break;
    default:
        break;
    }
}

void RefreshSelfTeamGroup(FSelfFeatures& F, const FAIBrain& Brain)
{
    if (!(F.Stale[1] & 0x01))
        return;
    F.Stale[1] = uint8_t(F.Stale[1] & ~0x01);
    const FSelfKnowledge& K = Brain.Self;
    F.TeamZeroWithLives = float(K.TeamZeroWithLives);
    F.OpenThreats = float(K.OpenThreatCount);
    // May be negative: 2 players with lives against 3 open threats give -1. Readers compare it
    // with 0.
    F.UnaccountedTeamZero = F.TeamZeroWithLives - F.OpenThreats;
    F.RivalClaimMax = FloatToQ15(K.RivalClaimMax);
    F.MultipleThreats = uint32_t(TruncateToInt(double(float(K.MultipleThreats) * 32768.0f)));
    F.ChallengeTwo = uint32_t(TruncateToInt(double(float(K.ChallengeTwoFlag) * 32768.0f)));
    F.MarkedItemCount = K.MarkedItemCount;
}

// A set bit 0x04 means the word is still to be computed in this pass. The senses group is
// refreshed first because the word derives from SelfState2, and the bit is then cleared so later
// calls return the stored word.
uint32_t ReadSelfCalm(FSelfFeatures& F, FAIBrain& Brain)
{
    if (Brain.PassCacheFlags & 0x04)
    {
        RefreshSelfGroup(F, Brain, SG_Senses);
        Brain.PassCacheWords[2] = 0x8000u - F.SelfState2;
        Brain.PassCacheFlags = uint8_t(Brain.PassCacheFlags & ~0x04);
    }
    return Brain.PassCacheWords[2];
}
