#pragma once
// The objective (package MGXSpecific): an interaction point whose server copy
// tells the clients which objective manager it belongs to. Its replicated
// list is the interaction point's plus its objective manager "OM" when it
// changed; the secret and recovery objectives build on this list.

#include "engine/actor/PlayerInteractions.h"

#include <cstdint>

class AObjective : public APlayerInteractions
{
    MG_DECLARE_CLASS(AObjective, APlayerInteractions, u"Objective")

public:
    AObjective() = default;
    // Forgets the property looked up by name (each start of the object system).
    static void StaticConstructor(UObject* DefaultObject);
    void SerializeContents(FSerializer& Ar) override;

    // The interaction point's list, then on the authority "OM" when it differs
    // from Recent: a manager the connection cannot name yet keeps the channel
    // dirty and is listed only when Recent still names one.
    int32_t* BuildReplicationList(const uint8_t* Recent, int32_t* Cursor, FRepReferenceContext* Context) override;

    // The number that orders the mission's objectives (none here).
    virtual int32_t GetObjectiveNumber() const { return 0; }
    // A mission of another mode turns the objective off (nothing here).
    virtual void Deactivate() {}

    AActor* OM = nullptr; // the objective manager (replicated)
};
