#include "game/versus/ToolTips.h"

#include "engine/actor/ControllerRecords.h"
#include "engine/actor/ScriptMembers.h"
#include "game/actors/LocalPlayer.h"
#include "object/objects/Class.h"
#include "object/objects/Property.h"
#include "pawn/core/PawnClasses.h"

#include <cmath>

MG_IMPLEMENT_CLASS(AToolTips)

namespace
{
const FNativeMember ToolTipMembers[] = {
    MG_NATIVE_MEMBER(AToolTips, TooltipLevel, u"TooltipLevel"),
    MG_NATIVE_MEMBER(AToolTips, HintFlags, u"HintFlags"),
    MG_NATIVE_MEMBER(AToolTips, HintLevel, u"HintLevel"),
};

int32_t ModeNumber(UObject* Info, const char16_t* Name)
{
    if (const int32_t* Value = ScriptMembers::IntMember(Info, Name))
        return *Value;
    if (const uint8_t* Value = ScriptMembers::MemberOf<UByteProperty, uint8_t>(Info, Name))
        return *Value;
    return 0;
}

bool InRange(int32_t I)
{
    return I >= 0 && I < ToolTipEntryCount;
}

// The two file hints share the value bits; each clears its own set first.
void ShowFileHint(AToolTips& Tips, int32_t A, int32_t B, uint32_t Cleared, uint32_t Set)
{
    Tips.HintLevel = 1.0f;
    const uint32_t Value = (uint32_t(A & 1) << 1) | uint32_t(B & 1);
    Tips.HintFlags = (Tips.HintFlags & ~Cleared) | Set | (Value << 10);
}
} // namespace

FMatchModes ReadMatchModes(const AActor* Actor)
{
    FMatchModes Modes;
    AActor* Local = LocalPlayerControllerOf(Actor);
    UObject** Replication = Local ? ScriptMembers::ObjectMember(Local, u"GameReplicationInfo") : nullptr;
    if (!Replication || !*Replication)
        return Modes;
    Modes.GameMode = ModeNumber(*Replication, u"GameMode");
    Modes.ChallengeMode = ModeNumber(*Replication, u"ChallengeMode");
    return Modes;
}

bool ToolTipAllowedInModes(const FToolTipEntry& Entry, const FMatchModes& Modes)
{
    if (Modes.GameMode == 1)
        return (Entry.ModeMask & 0x1) != 0;
    if (Modes.GameMode != 2)
        return false;
    static constexpr int32_t ChallengeBits[6] = {1, 4, 2, 3, 6, 5};
    if (Modes.ChallengeMode < 0 || Modes.ChallengeMode > 5)
        return false;
    return (Entry.ModeMask >> ChallengeBits[Modes.ChallengeMode] & 1) != 0;
}

void AToolTips::StaticConstructor(UObject* DefaultObject)
{
    if (DefaultObject->IsA(StaticClass()))
        DefaultObject->GetClass()->SetNativeMembers(ToolTipMembers);
}

bool AToolTips::TooltipAllowedInMode(int32_t I) const
{
    return InRange(I) && ToolTipAllowedInModes(Entries[I], ReadMatchModes(this));
}

void AToolTips::ActivateEntries(bool bKindOne)
{
    auto* Local = Cast<APlayerController>(LocalPlayerControllerOf(this));
    const bool bMerc = Local && Local->Pawn && Local->Pawn->IsA(APawnMerc::StaticClass());
    ActivateEntries(bKindOne, ReadMatchModes(this), bMerc);
}

void AToolTips::ActivateEntries(bool bKindOne, const FMatchModes& Modes, bool bMerc)
{
    for (FToolTipEntry& Entry : Entries)
    {
        if ((Entry.Kind == 1) != bKindOne)
            continue;
        const bool bSide = Entry.Side == ToolTipSide_Both || Entry.Side == (bMerc ? 1 : 0);
        if (ToolTipAllowedInModes(Entry, Modes) && Entry.MinLevel >= TooltipLevel && bSide)
        {
            Entry.EntryFlags |= ToolTipFlag_Active;
            Entry.CurrentId = Entry.HintId;
            Entry.CurrentData = 0;
        }
        else
            Entry.EntryFlags &= ~ToolTipFlag_Active;
    }
}

int32_t AToolTips::ShowTooltip(int32_t I, bool bConsume)
{
    if (!InRange(I))
        return 0;
    FToolTipEntry& Entry = Entries[I];
    Entry.CurrentId = Entry.HintId;
    Entry.CurrentData = Entry.HintData;
    if (bConsume && --Entry.ShowsLeft <= 0)
        Entry.EntryFlags &= ~ToolTipFlag_Active;
    return Entry.HintId;
}

float AToolTips::DistanceFromStart() const
{
    auto* Local = Cast<APlayerController>(LocalPlayerControllerOf(this));
    if (!Local || !Local->StartSpot || !Local->Pawn)
        return 0.0f;
    return std::sqrt((Local->Pawn->msPosition.Location - Local->StartSpot->msPosition.Location).SizeSquared());
}

void AToolTips::ShowEntireFileHint(int32_t A, int32_t B)
{
    ShowFileHint(*this, A, B, (1u << 6) | (1u << 7) | (1u << 8) | (3u << 10), 1u << 9);
}

void AToolTips::ShowFileSecuredHint(int32_t A, int32_t B)
{
    ShowFileHint(*this, A, B, (1u << 6) | (1u << 8) | (1u << 9) | (3u << 10), 1u << 7);
}
