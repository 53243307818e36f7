#pragma once
// The features of a knowledge entry about an actor (input 1) that the
// engage, search, grenade, fire, watch and contact kernels read beyond the
// shared path, distance, claim and direction groups: how sure and how
// strong the knowledge is, the actor's threat and alert status, the throw
// solution, where it stands relative to the controller's body, and whether
// a short walkable line leads to it.

#include <cstdint>

class FAIKBEntry;
struct FAIBrain;
struct FStimulusContext;

// The stale bits of input 1's cache that guard these features: the actor
// group in the first byte, the direct line in the second.
inline constexpr uint8_t ActorGroupBit = 0x08;
inline constexpr uint8_t DirectLineBit = 0x02;

struct FActorFeatures
{
    // Focus: the entry is the one the controller follows or looks at.
    uint32_t IsTargetEntry = 0;
    uint32_t IsFocusEntry = 0;
    // Knowledge.
    uint32_t MarkD = 0;     // confirmed
    uint32_t Intensity = 0;
    uint32_t Certainty = 0; // the entry's freshness
    // The grenade throw solution.
    float AimReach = 0.0f; // the launch speed; 0 without a solution
    uint32_t AimFlag = 0;  // the throw is aimed
    // Radians from the view to the throw's aim (yaw of the entry's place,
    // the solution's pitch); kept from the previous item when this one has
    // no solution.
    float AimYaw = 0.0f;
    float AimPitchOffset = 0.0f;
    // Status and threat.
    uint32_t MarkC = 0;  // a search hypothesis rather than the actor's own place
    uint32_t Status1 = 0;
    uint32_t Status2 = 0;
    uint32_t StatusNot3 = 0;
    uint32_t ThreatFull = 0;
    uint32_t ThreatLevel = 0; // 0x8000 at a full threat; -327 as unsigned without a record
    uint32_t ClaimScore2 = 0;
    uint32_t ClaimIsMine2 = 0;
    float Age = 0.0f;         // seconds since the entry was last perceived
    float SameLevel = 0.0f;   // 1.0 when its place is less than 100 units above or below the body
    int32_t DroppingOnMe = 0; // falls fast from above
    uint32_t Behind = 0;      // 120 degrees or more off the body's facing
    uint32_t MarkA = 0;
    uint32_t MarkB = 0;       // the actor carries a weapon
    uint32_t SubjectCode = 0; // an enemy the controller can take down (suspicious and within reach)
    uint32_t ModeIs1 = 0; // alerted
    uint32_t GroupOnly = 0;
};

// Computes every field for the entry against the brain's controller.
void ComputeActorFeatures(const FAIBrain& Brain, const FAIKBEntry& Entry, FActorFeatures& Out);

// The current input-1 item's features (recomputed when their stale bit is
// set by the fetch).
const FActorFeatures& ItemActor(FStimulusContext& Context);

// Whether a short, nearly level walkable line leads from the controller to
// the current item: a sure entry within 1,000 units whose place the
// navigation mesh connects to the controller's triangle, the smoothed path
// there turning at no corner. 0x8000 or 0; kept under the item's stale bit.
uint32_t TestDirectNavLine(FStimulusContext& Context);
