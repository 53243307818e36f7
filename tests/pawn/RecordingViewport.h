#pragma once
// A test player's viewport that keeps the force-feedback effects it is asked
// to start and stop. The test binary that uses it implements its class
// (MG_IMPLEMENT_CLASS(URecordingViewport)) in one of its files.

#include "engine/EngineSubsystems.h"
#include "object/objects/Class.h"

#include <cstdint>
#include <vector>

class URecordingViewport : public UViewport
{
    MG_DECLARE_CLASS(URecordingViewport, UViewport, u"RecordingViewport")

public:
    URecordingViewport() = default;
    int32_t StartForceFeedback(int32_t EffectIndex, uint8_t Intensity, int32_t Reuse) override
    {
        Started.push_back({EffectIndex, Intensity, Reuse});
        return int32_t(Started.size());
    }
    void StopForceFeedback(int32_t EffectIndex) override
    {
        Stopped.push_back(EffectIndex);
        for (int32_t I = ActiveForceEffects.Num() - 1; I >= 0; --I)
            if (ActiveForceEffects[I].Effect && ActiveForceEffects[I].Effect->Index == EffectIndex)
                ActiveForceEffects.Remove(I);
    }

    struct FStart
    {
        int32_t Index;
        uint8_t Intensity;
        int32_t Reuse;
    };
    std::vector<FStart> Started;
    std::vector<int32_t> Stopped;
};
