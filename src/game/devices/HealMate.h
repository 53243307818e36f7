#pragma once
// The heal point that follows a wounded pawn (its owner): a team-mate uses
// it to heal the pawn with health needles. It offers one of its two heal
// interactions while the owner is alive and hurt, and each step of a heal
// interaction gives the owner health.

#include "engine/actor/PlayerInteractions.h"
#include "object/objects/NativeTables.h"

class APawn;

// The heal interactions: the plain one and the one the statistics count.
inline constexpr uint8_t HealInteraction_Heal = 41;
inline constexpr uint8_t HealInteraction_Counted = 42;
// Health a step gives, and the full health it stops at.
inline constexpr int32_t HealAmount = 40;
inline constexpr int32_t HealFullHealth = 100;
// The progression counter of group C a counted heal adds to.
inline constexpr int32_t HealStat_Counted = 2;

class AHealMate : public APlayerInteractions
{
    MG_DECLARE_CLASS(AHealMate, APlayerInteractions, u"HealMate")

public:
    AHealMate() = default;
    static void StaticConstructor(UObject* DefaultObject);
    // The base tick; then the heal offer by the owner's health, and the
    // point moves with its owner.
    int32_t TickActor(float DeltaSeconds, int32_t TickType) override;
    // A heal step heals a hurt owner before the base step runs.
    int32_t NextInteractionStep(AActor* User, int32_t Type) override;
    void PostNetBeginPlay();
    // The interaction point's list, then on the server the owner when it
    // changed (one the connection cannot name yet waits).
    int32_t* BuildReplicationList(const uint8_t* Recent, int32_t* Cursor, FRepReferenceContext* Context) override;
    // The pawn to heal (the owner), or none.
    APawn* OwnerPawn() const;

    UObject* m_HealSound = nullptr;
};

const FNativeFunctionRow* GetHealMateNativeRows(int32_t& Count);
