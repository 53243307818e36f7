#pragma once
// The headless render device: what a dedicated server and the tools draw
// with. Its frames go to the null render interface, which draws nothing.
// Tests switch on recording (EnableRecording): the frames then go to a
// recording render interface (every call of the frame is kept until the next
// frame starts) that paints a colour buffer of the viewport's size, which
// CapturePixels reads back. It keeps the gamma ramp it was asked for and the
// cache ids it was asked to drop.

#include "engine/EngineSubsystems.h"
#include "render_base/device/NullRenderInterface.h"
#include "render_base/device/RecordingRenderInterface.h"

#include <cstdint>

class UNullRenderDevice : public URenderDevice
{
    MG_DECLARE_CLASS(UNullRenderDevice, URenderDevice, u"NullRenderDevice")

public:
    UNullRenderDevice() = default;

    // ProbeHardware: the scratch block of transient streams, 65,536 bytes.
    // Logs that the device started (a dedicated server's log shows it).
    int32_t Init() override;
    void LoadDefaultResources() override {}
    void CheckDeviceLost(UViewport*) override {}
    void BeforeRepaint() override {}
    void AfterRepaint() override {}
    void SetMapName(const char16_t*) override {}

    void SetDeviceMode(UViewport* Viewport, int32_t Width, int32_t Height, int32_t Fullscreen, int32_t ColorBits,
                       int32_t Flag) override;
    void ShutdownDevice(UViewport* Viewport) override;
    void FlushAll(UViewport* Viewport) override;
    void FlushResource(uint64_t CacheId) override;
    // The ramp of the viewport's client settings (identity without a client).
    void ApplyGammaRamp(UViewport* Viewport) override;
    void ResetGammaRamp() override;
    // The null interface; with recording on, the recording interface sized
    // to the viewport (none without a viewport). Null while Lost is set.
    FRenderInterface* BeginFrame(UViewport* Viewport, int32_t HitTesting, void* HitData) override;
    void EndFrame(UViewport* Viewport) override;
    void CapturePixels(UViewport* Viewport, FColor* Pixels) override;
    int32_t GetFogDetail() override { return FogDetail; }

    // Frames from now on are recorded and painted (tests).
    void EnableRecording(bool On = true) { RecordingOn = On ? 1 : 0; }

    FNullScratchBlock Scratch;
    FNullRenderInterface Interface{&Scratch};
    FRecordingRenderInterface Recorder;
    int32_t RecordingOn = 0;
    TArray<FColor> ColorBuffer; // Width * Height of the last frame
    int32_t Width = 0;
    int32_t Height = 0;
    uint16_t GammaRamp[256] = {};
    TArray<uint64_t> FlushedIds; // kept while recording is on
    int32_t FramesBegun = 0;
    int32_t FramesPresented = 0;
    int32_t FlushAllCount = 0;
    int32_t ModeChanges = 0;
    int32_t Lost = 0;      // BeginFrame answers none while set
    int32_t FogDetail = 2; // what the world render reads
};

// One entry of the gamma ramp for the display settings:
// floor(pow(i / 255, 1 / Gamma) * (Contrast + 0.5) * 65535 + (Brightness - 0.5) * 32768
//       - Contrast * 32768 + 16384 + 0.5), clamped to 0..65535.
uint16_t GammaRampEntry(int32_t Index, float Brightness, float Contrast, float Gamma);
