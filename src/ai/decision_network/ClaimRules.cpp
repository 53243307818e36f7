// The shared shapes of the item and destination kernels.

#include "ai/decision_network/ClaimRules.h"

#include "ai/decision_network/Q15.h"

uint32_t WindowQ15(float A, float L, float Low, float High, float H, float Kr, float Kf)
{
    if (A <= L || A >= H)
        return 0;
    if (A < Low)
        return uint32_t(TruncateToInt(double((A - L) * Kr)));
    if (A <= High)
        return Q15One;
    return FloatToQ15((H - A) * Kf);
}

uint32_t AgeRampQ15(float A, float P)
{
    if (A < 0.0f || A <= 1.0f)
        return 0;
    if (A >= P)
        return Q15One;
    return uint32_t(TruncateToInt(double((A - 1.0f) / (P - 1.0f) * 32768.0f)));
}

namespace
{
// The falling ramp of the path factors, its product taken in double so that
// a length of 10,000 gives (20,000 - 10,000) * 1.6383999586 = 16383.9996,
// truncated to 16383, rather than the 16384 a float product rounds to.
uint32_t PathFall(float X, float Limit, float Slope)
{
    if (X <= 0.0f)
        return Q15One;
    if (X >= Limit)
        return 0;
    return uint32_t(TruncateToInt((double(Limit) - double(X)) * double(Slope)));
}
} // namespace

uint32_t PathLengthFactor(float PathLength)
{
    return PathFall(PathLength, 20000.0f, 1.6384f);
}

uint32_t PathCostFactor(float Limit, float Slope, int32_t PathCost)
{
    return PathFall(float(PathCost), Limit, Slope);
}

uint32_t ClaimRule(uint32_t D, uint32_t G, uint32_t ClaimScore, uint32_t ClaimIsMine)
{
    if (ClaimScore == 0)
        return D;
    const uint32_t E = Q15Mul(D, G);
    if (float(E) / 32768.0f > float(ClaimScore) / 32768.0f + 0.05f)
        return D;
    return ClaimIsMine == Q15One ? D : 0u;
}

uint32_t ProximityPayload(float DistLocation)
{
    if (DistLocation >= 200.0f)
        return Q15One;
    return uint32_t(TruncateToInt(double(DistLocation * 81.92f + 16384.0f)));
}

uint32_t ScaleDestination(uint32_t U, float Fraction)
{
    return uint32_t(TruncateToInt(double(float(U) * Fraction)));
}
