#include "game/actors/InteractionChoice.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace
{
// The record slot of each quarter of the circle, and the records it needs.
constexpr int32_t QuarterRecord[4] = {1, 0, 3, 2};

// The action index of offset O (degrees into the quarter) for N choices.
int32_t ActionOf(int32_t Quarter, int32_t N, float O)
{
    // The right-hand quarters count their actions the other way round.
    const bool bForward = Quarter == 0 || Quarter == 3;
    if (N == 1)
        return 0;
    if (N == 2)
        return bForward ? int32_t(O / 45.0f) : (O < 45.0f ? 1 : 0);
    if (N == 3)
    {
        const int32_t G = std::min(int32_t(O / 30.0f), 2);
        static constexpr int32_t Forward[3] = {2, 0, 1};
        static constexpr int32_t Backward[3] = {1, 0, 2};
        return bForward ? Forward[G] : Backward[G];
    }
    return -1;
}
} // namespace

FInteractionSelection ComputeInteractionSelection(const TArray<FDetectedInteraction>& Records, int32_t TotalActions,
                                                  uint32_t& ManagerFlags, float X, float Y)
{
    FInteractionSelection None;
    if (TotalActions == 0)
        return None;
    if (TotalActions > 1)
        ManagerFlags &= ~IMF_SingleChoice;
    const bool bSingle = TotalActions == 1 && (ManagerFlags & IMF_SingleChoice);
    if (X * X + Y * Y < 0.5f)
        return bSingle ? FInteractionSelection{0, 0} : None;
    float Angle = (std::numbers::pi_v<float> - std::atan2(Y, X)) * 360.0f / (2.0f * std::numbers::pi_v<float>);
    if (Angle >= 360.0f)
        Angle -= 360.0f;
    if (bSingle)
    {
        if (int32_t(Angle / 180.0f) == 1)
        {
            ManagerFlags &= ~IMF_SingleChoice;
            return None;
        }
        return FInteractionSelection{0, 0};
    }
    const int32_t Quarter = std::min(int32_t(Angle / 90.0f), 3);
    const int32_t Record = QuarterRecord[Quarter];
    if (Record >= Records.Num())
        return None;
    const int32_t N = Records[Record].Choices.Num();
    if (N <= 0)
        return None;
    return FInteractionSelection{Record, ActionOf(Quarter, N, Angle - 90.0f * float(Quarter))};
}
