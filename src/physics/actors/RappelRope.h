#pragma once
// The rope players hang on and slide along: a simulated rope whose
// attachments tie points of the world, of actors or of a pawn's hands to
// places along it. Every tick the attachments are tied again, each one as
// far along the rope from the one before as the straight distance between
// their points (times its slack) gives, and taut stretches between them lose
// their weight and stiffen.

#include "core/Array.h"
#include "core/Names.h"
#include "physics/actors/RopeActor.h"

#include <cstdint>

struct FRappelAttachment
{
    FName BoneName;
    // Straight distance to rope length; 1 or less: taut.
    float Slack = 1.0f;
    int32_t Handle = -1; // the rope object's attachment, -1 when not tied
    uint32_t bActive = 0;
    // Target part 7: the left hand, 13: the right hand, another part of 0
    // or more: BoneName, negative: the target's location.
    FRopeAttachmentDef Def;
};

// The target parts that name a pawn's hands.
inline constexpr int32_t RappelPart_LeftHand = 7;
inline constexpr int32_t RappelPart_RightHand = 13;

class ARappelRope : public ARope
{
    MG_DECLARE_CLASS(ARappelRope, ARope, u"RappelRope")

public:
    ARappelRope() = default;

    int32_t TickActor(float DeltaSeconds, int32_t TickType) override;
    void SerializeContents(FSerializer& Ar) override;
    int32_t ClearDestroyedNativeReferences() override;

    virtual bool UpdateAttachments();
    // The attachment's point in the world (engine units).
    FVector GetAttachmentPoint(const FRappelAttachment& Attachment);

    TArray<FRappelAttachment> Attachments;
};
