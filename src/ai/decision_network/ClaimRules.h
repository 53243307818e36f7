#pragma once
// The shared shapes of the item and destination kernels: the window and
// age ramps, the two path factors, the claim rule that keeps controllers
// off items another one holds, and the proximity payload of destination
// candidates.

#include <cstdint>

// 0 outside (L, H); rising (a - L) * Kr up to l; 0x8000 up to h; falling
// FloatToQ15((H - a) * Kf) up to H.
uint32_t WindowQ15(float A, float L, float Low, float High, float H, float Kr, float Kf);
// 0 up to an age of one second, 0x8000 from P, linear in between.
uint32_t AgeRampQ15(float A, float P);

// 1.0 at no path length (or none found, -1) falling to 0 at 20,000 units.
// Both path factors take their product in double before truncating.
uint32_t PathLengthFactor(float PathLength);
// 1.0 at no cost falling to 0 at the limit L (S = 32768 / L as stored).
uint32_t PathCostFactor(float Limit, float Slope, int32_t PathCost);

// Candidate value D of a destination kernel against the item's claim c
// (Q15) and the flag m that the claim is this controller's: kept unless
// another controller holds it and D * G does not beat c by more than 0.05.
uint32_t ClaimRule(uint32_t D, uint32_t G, uint32_t ClaimScore, uint32_t ClaimIsMine);

// The last scaling of the destination kernels: U * Fraction, truncated
// (Fraction is K / 32768 for the kernel's constant K, exact as a float).
uint32_t ScaleDestination(uint32_t U, float Fraction);

// Payload1 of destination candidates: 0x4000 at the item rising to 0x8000
// at 200 units and beyond.
uint32_t ProximityPayload(float DistLocation);
