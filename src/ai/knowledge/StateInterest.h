#pragma once
// Interest in the states of devices. A device entry remembers, per state
// number, when its thing was last noted in that state (a positive stamp) or
// in another one (minus that time); how recently a state was seen, weighed
// by a decay curve of the pawn, gives an interest between 0 and 1. The
// interest in the states a mercenary wants of a thing is spread backwards
// through the thing's transition tables to the interactions that lead
// there (which collect interest amounts) and through the events its
// actions send to the devices that listen for them.

#include "core/Names.h"

#include <cstdint>
#include <vector>

class FAIKBDeviceEntry;
class FAIKBInteractionEntry;

// Interest amounts below this stop the spreading on their branch.
inline constexpr float AIMinInterest = 0.01f;

// Every stamp becomes Time for State and -Time for the others (a negative
// Time means the knowledge's Now).
void StampStates(FAIKBDeviceEntry& Entry, int32_t State, float Time);
// The largest absolute stamp (0 without stamps).
float LatestStamp(const FAIKBDeviceEntry& Entry);
// With L the latest stamp, N the stamps and C those above -L: when one of
// those C is of a state in States, (N - C) / (N - 1); else 0.
float RecentShare(const FAIKBDeviceEntry& Entry, const std::vector<uint8_t>& States);
// The pawn's decay curve at the age of the latest stamp; 0 without a curve.
float AgeWeight(const FAIKBDeviceEntry& Entry);
// (RecentShare of the state - 0.5) x AgeWeight + 0.5.
float StateInterest(const FAIKBDeviceEntry& Entry, int32_t State);
float OwnRecentShare(const FAIKBDeviceEntry& Entry);

// The device was noted in State (Mode's low byte 1: in use). With the
// controller's device-memory option every entry of the same thing is
// stamped.
void NoteDeviceState(FAIKBDeviceEntry& Entry, int32_t Mode, int32_t State);
// InterestSum / InterestCount, 0 without a positive sum and count.
void UpdateInterestAverage(FAIKBInteractionEntry& Entry);
// The thing's interest weight (its "InterestWeight" property, 1 without one).
float GetInterestWeight(const FAIKBDeviceEntry& Entry);
// Whether every transition of the thing's current state leads back to its
// home state (true without a current state or its table entry).
bool OnlyReturnsHome(const FAIKBDeviceEntry& Entry);

// One action of the thing with the states from which it leads into the
// states asked about.
struct FLeadingAction
{
    int32_t Kind = 0;
    int32_t Value = 0;
    std::vector<FName> Sources;
};
std::vector<FLeadingAction> CollectLeadingActions(const FAIKBDeviceEntry& Entry, const std::vector<FName>& Names);

// Spreads the interest in every wanted state the thing is not in.
void SpreadInterest(FAIKBDeviceEntry& Entry);
void SpreadFromStateNumber(FAIKBDeviceEntry& Entry, int32_t State, float Amount);
// Kind 3: the interaction of the thing with that value collects
// Amount x Scale; kind 1: the devices listening for the events the action
// sends spread it on.
void ReceiveInterest(FAIKBDeviceEntry& Entry, int32_t Kind, int32_t Value, float Amount, float Scale);
void SpreadFromUseAction(FAIKBDeviceEntry& Entry, int32_t Id, float Amount);
