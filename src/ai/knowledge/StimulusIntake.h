#pragma once
// Stimulus intake: a perceived or reported stimulus becomes, or refreshes,
// the knowledge entry of its source.

#include "core/math/Vector.h"

#include <cstdint>

class AActor;
class FAIKBEntry;
class UAIKnowledgeBase;
class UCurve;

// Stimulus flag bits.
inline constexpr int32_t StimulusFlag_Sight = 0x1;
inline constexpr int32_t StimulusFlag_Noise = 0x2;
inline constexpr int32_t StimulusFlag_Damage = 0x4;
inline constexpr int32_t StimulusFlag_Report = 0x10;
// A refresh of something already known (the refresh passes, a death).
inline constexpr int32_t StimulusFlag_Refresh = 0x20;
// Only these bits: an alarm of an area alert, not a sighting.
inline constexpr int32_t StimulusFlag_Alarms = 0x180;

// A noise heard further away than this is known by its place only.
inline constexpr float DistantNoiseRange = 200.0f;

// Ignored sources have no row.
inline constexpr int32_t StimulusRow_None = -1;

// The row a stimulus of Source belongs to in the knowledge base (gadgets,
// remote cameras, jammers, blasts; doors, objectives and consoles; enemy
// and friendly pawns; anything else the generic row); StimulusRow_None for
// an interest point the knowledge has no row for.
int32_t StimulusRowFor(const UAIKnowledgeBase& KnowledgeBase, const AActor* Source, int32_t Flags,
                       const FVector& Location);
// Finds or creates the entry of Source and refreshes it: intensities blend
// over time (a stronger past fades by at least a tenth a second), a
// confirmed entry ignores weak stimuli, the confirm threshold confirms, a
// noise far from the eye only refreshes the distant-noise row, interest
// points are only refreshed, and an enemy noticed anew is reported to the
// team. With a curve, the intensity is scaled by its value at the time the
// source has been perceived (CurveScale 0: its full value). Returns the
// entry refreshed (null when nothing was).
FAIKBEntry* TakeStimulus(UAIKnowledgeBase& KnowledgeBase, AActor* Source, const FVector& Location, float Intensity,
                         int32_t Flags, AActor* Instigator, const UCurve* Curve = nullptr, float CurveScale = 0.0f,
                         int32_t Extra = 0);
// Called when an enemy pawn's entry becomes confirmed (it is spotted), on
// the thread that took the stimulus (the program logs it).
using FAIEnemySpottedLog = void (*)(const UAIKnowledgeBase& KnowledgeBase, const AActor* Enemy, int32_t Flags);
extern FAIEnemySpottedLog GAIEnemySpottedLog;
// The pawn code announces an actor the mercenary should keep track of: it is
// queued (once) for a refresh stimulus at the next update and counted.
void QueuePendingStimulus(AActor* Actor, UAIKnowledgeBase& KnowledgeBase);
// A refresh stimulus at each queued actor's head unless the mercenary is
// blinded; the queue is emptied either way.
void FlushPendingStimuli(UAIKnowledgeBase& KnowledgeBase, bool Blinded = false);
// The refresh passes of the game-thread update that keep known things
// known: every teammate is refreshed at its head, then the queue is flushed.
void RefreshKnownStimuli(UAIKnowledgeBase& KnowledgeBase);
// The source is gone: its entries stop being refreshed from it.
void ForgetStimulusSource(UAIKnowledgeBase& KnowledgeBase, AActor* Source);
// Marks the ground around a point where a ledge catch or a fall happened
// as disturbed: an avoid zone of level 2 in the knowledge's cost map over
// the triangles within Radius (the pawn's own triangle when none is found
// and it is not costlier already), so that the next plan re-routes.
// Re-enters ThinkLock.
void MarkNoiseZone(UAIKnowledgeBase& KnowledgeBase, const FVector& Location, float Radius);
