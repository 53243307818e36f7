#pragma once
// The two sounds a hit on a pawn plays to the listeners around it: the human
// impact and the critical impact. A client loads them once at start-up and
// keeps them for the whole process; a name that does not resolve to a sound
// leaves its slot empty.

class UObject;

struct FImpactSounds
{
    UObject* Human = nullptr;
    UObject* Critical = nullptr;
};

inline constexpr const char16_t* HumanImpactSoundName = u"LD_Common.Group_Rivo.Play_Impact_Human";
inline constexpr const char16_t* CriticalImpactSoundName = u"LD_Common.Group_Rivo.Play_Impact_Cri";

// Loads both sounds (quietly: a missing package or sound is no error) and
// roots them; a second call reloads any slot still empty.
void LoadImpactSounds();
const FImpactSounds& GetImpactSounds();
// Back to empty slots, the sounds let go (tests).
void ResetImpactSounds();
