#pragma once
// Stimulus intake: a perceived or reported stimulus becomes, or refreshes,
// the knowledge entry of its source. The row follows the source: pawns of
// another team are enemies, the own team's mercenaries and players friends,
// a noise far away a distant noise, anything else the generic row. An
// effective intensity at or above the knowledge base's confirm threshold
// confirms the entry.

#include "core/math/Vector.h"

#include <cstdint>

class AActor;
class FAIKBEntry;
class UAIKnowledgeBase;

// Stimulus flag bits.
inline constexpr int32_t StimulusFlag_Sight = 0x1;
inline constexpr int32_t StimulusFlag_Noise = 0x2;
inline constexpr int32_t StimulusFlag_Damage = 0x4;
inline constexpr int32_t StimulusFlag_Report = 0x10;
inline constexpr int32_t StimulusFlag_Death = 0x20;

// A noise heard further away than this is known by its place only.
inline constexpr float DistantNoiseRange = 200.0f;

// The row a stimulus of Source belongs to in the knowledge base.
int32_t StimulusRowFor(const UAIKnowledgeBase& KnowledgeBase, const AActor* Source, int32_t Flags,
                       const FVector& Location);
// Finds or creates the entry and refreshes it; returns it (null when the
// source cannot be known).
FAIKBEntry* TakeStimulus(UAIKnowledgeBase& KnowledgeBase, AActor* Source, const FVector& Location, float Intensity,
                         int32_t Flags, AActor* Instigator);
// The source is gone: its entries stop being refreshed from it.
void ForgetStimulusSource(UAIKnowledgeBase& KnowledgeBase, AActor* Source);
// Marks a zone of noise at a point (where a ledge catch or a fall happened):
// a disturbance entry the mercenary will consider. Re-enters ThinkLock.
void MarkNoiseZone(UAIKnowledgeBase& KnowledgeBase, const FVector& Location, float Radius);
