#pragma once
// The tooltips manager: the hints the local player may see. Every versus
// game spawns one (the replication info's ToolTipsManager). Which hints are
// active follows the match's modes, the player's side and the manager's
// level; showing a hint may use up one of its showings. The file hints set
// bits of the manager's hint word for the HUD.

#include "engine/actor/Actor.h"

#include <cstdint>

// The game and challenge modes the match plays (its replication info's).
struct FMatchModes
{
    int32_t GameMode = 0;
    int32_t ChallengeMode = 0;
};
// Read through the level's local player controller's replication info
// (zeros without one).
FMatchModes ReadMatchModes(const AActor* Actor);

inline constexpr int32_t ToolTipEntryCount = 30;
// FToolTipEntry::EntryFlags.
inline constexpr uint32_t ToolTipFlag_Active = 0x1;
// FToolTipEntry::Side: both sides.
inline constexpr int32_t ToolTipSide_Both = 2;

struct FToolTipEntry
{
    int32_t HintId = 0;
    int32_t HintData = 0;
    int32_t MinLevel = 0;  // shown only while at least the manager's level
    int32_t ShowsLeft = 0; // remaining showings
    int32_t Side = 0;      // 0 spy, 1 mercenary, 2 both
    uint8_t Kind = 0;      // kind 1 and the others are activated apart
    uint8_t ModeMask = 0;  // the game and challenge modes it may show in
    int32_t CurrentId = 0;
    int32_t CurrentData = 0;
    uint32_t EntryFlags = 0;
};

// Whether an entry's mode bits allow it in the modes: game mode 1 by bit 0;
// game mode 2 by the challenge mode's bit (0:1, 1:4, 2:2, 3:3, 4:6, 5:5).
bool ToolTipAllowedInModes(const FToolTipEntry& Entry, const FMatchModes& Modes);

class AToolTips : public AActor
{
    MG_DECLARE_CLASS(AToolTips, AActor, u"ToolTips")

public:
    AToolTips() = default;
    static void StaticConstructor(UObject* DefaultObject);

    // Entry I may show in the match's current modes (false outside the table).
    bool TooltipAllowedInMode(int32_t I) const;
    // Activates the entries of kind 1 (bKindOne) or of the other kinds for
    // the local player's side; the match's modes and side are read.
    void ActivateEntries(bool bKindOne);
    void ActivateEntries(bool bKindOne, const FMatchModes& Modes, bool bMerc);
    // Entry I becomes the shown hint; consuming uses up one showing and the
    // last one deactivates it. The hint's id (0 outside the table).
    int32_t ShowTooltip(int32_t I, bool bConsume);
    // From the local player's start spot to its pawn (0 without either).
    float DistanceFromStart() const;
    // The whole-file and secured-file hints: the display level and two bits
    // (bit 0 of A, bit 0 of B) at bits 10 and 11 of HintFlags.
    void ShowEntireFileHint(int32_t A, int32_t B);
    void ShowFileSecuredHint(int32_t A, int32_t B);

    FToolTipEntry Entries[ToolTipEntryCount];
    int32_t TooltipLevel = 0;
    uint32_t HintFlags = 0;
    float HintLevel = 0.0f;
};
