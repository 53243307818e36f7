// The headless render device.

#include "render_base/device/NullRenderDevice.h"
#include "core/LogOutput.h"
#include "object/objects/Class.h"

#include <algorithm>
#include <cmath>

// Stands in for a drawing device: it counts frames, mode changes and flushes and computes the
// gamma ramp, but normally hands out an interface that draws nothing. With recording on,
// BeginFrame sizes ColorBuffer to the viewport and gives it to the recorder, and CapturePixels
// copies it out afterwards. Width and Height must always match that buffer, since they index it.
MG_IMPLEMENT_CLASS(UNullRenderDevice)

uint16_t GammaRampEntry(int32_t Index, float Brightness, float Contrast, float Gamma)
{
    // With Brightness and Contrast 0.5 and Gamma 1 the offsets cancel, leaving Index * 257: 128
    // gives 32896 and 255 gives 65535.
    const double Value =
        std::floor(std::pow(double(Index) / 255.0, 1.0 / double(Gamma)) * (double(Contrast) + 0.5) * 65535.0 +
                   (double(Brightness) - 0.5) * 32768.0 - double(Contrast) * 32768.0 + 16384.0 + 0.5);
    // Written as a negated test so that NaN also gives 0 instead of reaching the integer
    // conversion.
    if (!(Value > 0.0))
        return 0;
    return uint16_t(std::min(Value, 65535.0));
}

int32_t UNullRenderDevice::Init()
{
    Scratch.Reset();
    FLogOutput::WriteLine(GLogOutput, u"NullRenderDevice: started; frames draw nothing");
    return 1;
}

void UNullRenderDevice::SetDeviceMode(UViewport*, int32_t, int32_t, int32_t, int32_t, int32_t)
{
    ++ModeChanges;
}

void UNullRenderDevice::ShutdownDevice(UViewport*)
{
    ResetGammaRamp();
    ColorBuffer.Empty();
    // Cleared together with the buffer, so CapturePixels does not index an empty array.
    Width = Height = 0;
}

void UNullRenderDevice::FlushAll(UViewport*)
{
    ++FlushAllCount;
}

void UNullRenderDevice::FlushResource(uint64_t CacheId)
{
    // Only a test reads the list: a server that runs for days keeps nothing.
    if (RecordingOn)
        FlushedIds.AddItem(CacheId);
}

void UNullRenderDevice::ApplyGammaRamp(UViewport* Viewport)
{
    UClient* Client = Viewport ? Viewport->Client : nullptr;
    if (!Client)
    {
        ResetGammaRamp();
        return;
    }
    for (int32_t I = 0; I < 256; ++I)
        GammaRamp[I] = GammaRampEntry(I, Client->Brightness, Client->Contrast, Client->Gamma);
}

void UNullRenderDevice::ResetGammaRamp()
{
    // The identity ramp ends at 255 * 256 = 65280, not at 65535.
    for (int32_t I = 0; I < 256; ++I)
        GammaRamp[I] = uint16_t(I * 256);
}

FRenderInterface* UNullRenderDevice::BeginFrame(UViewport* Viewport, int32_t, void*)
{
    if (Lost)
        return nullptr;
    if (!RecordingOn)
    {
        ++FramesBegun;
        return &Interface;
    }
    if (!Viewport)
        return nullptr;
    const int32_t NewWidth = std::max(Viewport->SizeX, 0);
    const int32_t NewHeight = std::max(Viewport->SizeY, 0);
    // The buffer is replaced only when the size changes, and this must come before the recorder
    // receives its raw pointer below.
    if (NewWidth != Width || NewHeight != Height)
    {
        Width = NewWidth;
        Height = NewHeight;
        ColorBuffer.Empty();
        if (Width * Height > 0)
            ColorBuffer.AddZeroed(Width * Height);
    }
    ++FramesBegun;
    Recorder.BeginRecording(ColorBuffer.GetData(), Width, Height);
    return &Recorder;
}

void UNullRenderDevice::EndFrame(UViewport*)
{
    ++FramesPresented;
}

void UNullRenderDevice::CapturePixels(UViewport* Viewport, FColor* Pixels)
{
    if (!Viewport || !Pixels)
        return;
    // Pixels must have room for SizeX * SizeY entries. Where the viewport is now larger than the
    // recorded frame, the rest gets the fixed fill colour.
    for (int32_t Y = 0; Y < Viewport->SizeY; ++Y)
        for (int32_t X = 0; X < Viewport->SizeX; ++X)
            Pixels[Y * Viewport->SizeX + X] =
                X < Width && Y < Height ? ColorBuffer[Y * Width + X] : FColor(0, 0, 0, 255);
}
