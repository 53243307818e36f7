// Viewports and clients: the frame on the recording render interface, the
// frame's lock and unlock, vision hooks, hit proxies, force feedback, the
// console commands and the display settings.

#include "RenderBaseTestSupport.h"

#include "core/PlatformServices.h"
#include "engine/Engine.h"
#include "engine/EngineGlobals.h"
#include "engine/LevelRecords.h"
#include "object/objects/Class.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"
#include "render_base/canvas/Canvas.h"
#include "render_base/canvas/CanvasBatch.h"
#include "render_base/materials/Material.h"
#include "render_base/materials/Texture.h"
#include "render_base/scene/FrameScratch.h"
#include "render_base/scene/SceneNode.h"
#include "render_base/scene/SceneRenderSteps.h"

#include <algorithm>
#include <cstring>
#include <thread>

namespace
{
// Gives each test a 1024 by 768 viewport whose drawing goes to the device's recorder. A test sets
// answers in World, draws a frame or runs a command, then reads the recorded calls, the viewport's
// fields or the text reply. The log is expected to hold just the latest frame, so tests that draw
// several frames check each one before drawing the next.
class ViewportTest : public RenderBaseTest
{
protected:
    void SetUp() override
    {
        RenderBaseTest::SetUp();
        // The render steps are global and some tests replace the world render, so they are kept
        // here and put back in TearDown; otherwise a replacement would leak into the next test.
        SavedSteps = GSceneRenderSteps;
        Viewport = MakeViewport(1024, 768);
        Interface = &Device->Recorder;
    }
    void TearDown() override
    {
        GSceneRenderSteps = SavedSteps;
        RenderBaseTest::TearDown();
    }

    // One frame of the viewport from Location, presented.
    void DrawFrame(const FVector& Location = FVector(), const FRotator& Rotation = FRotator())
    {
        // Locking comes first because it supplies the RenderInterface used below. A failed
        // assertion here leaves this helper but not the calling test, which then goes on to check
        // a frame that was never drawn.
        ASSERT_TRUE(Viewport->Lock(0, nullptr));
        FViewportSceneNode Frame(&Viewport->RenderTarget, Viewport, Viewport->Actor, Location, Rotation, 90.0f);
        Frame.RenderFrame(Viewport->RenderInterface);
        Viewport->Present();
    }
    int32_t Find(const char16_t* Name, const char16_t* Args = nullptr, int32_t From = 0)
    {
        // Returns the first match at or after From, or -1. The lower bound of 0 matters when From
        // is itself the -1 of an earlier failed search. Args has to match the whole recorded text,
        // and null accepts any arguments.
        for (int32_t I = std::max(From, 0); I < Interface->GetCalls().Num(); ++I)
        {
            const FRenderCall& Call = Interface->GetCalls()[I];
            if (Call.Name == Name && (!Args || Call.Args == Args))
                return I;
        }
        return -1;
    }
    std::vector<std::u16string> FogCalls()
    {
        // Returns the argument texts in call order, so comparing with a list of one also proves
        // that the fog was set exactly once in the frame.
        std::vector<std::u16string> Result;
        for (const FRenderCall& Call : Interface->GetCalls())
            if (Call.Name == u"SetDistanceFog")
                Result.push_back(Str(Call.Args));
        return Result;
    }
    FForceEffect* AddEffect(int32_t Index)
    {
        // Comes from the engine's allocator because the viewport takes the effect over: its
        // teardown is expected to empty the slot. Index is used unchecked, so it has to be one of
        // the 14 slots, 0 to 13.
        auto* Effect = static_cast<FForceEffect*>(AllocateMemory(sizeof(FForceEffect), u"ForceEffect"));
        *Effect = FForceEffect();
        Effect->Index = Index;
        Viewport->ForceEffects[Index] = Effect;
        return Effect;
    }
    FString Run(const char16_t* Command, int32_t* Handled = nullptr)
    {
        // Collects what the command prints and returns it as one text. Whether the command was
        // recognised is separate and goes to Handled when the caller passes it, since a handled
        // command may print nothing.
        FStringLogOutput Reply(u"");
        const int32_t Result = Viewport->Exec(Command, Reply);
        if (Handled)
            *Handled = Result;
        return Reply.Collected;
    }

    UTestViewport* Viewport = nullptr;
    FRecordingRenderInterface* Interface = nullptr;
    FSceneRenderSteps SavedSteps;
};

// The world render of the tests: it fills its viewport with blue.
void PaintWorldBlue(FWorldSceneNode&, FRenderInterface* RenderInterface)
{
    // Clears colour and depth. The pixel checks of the screenshot test rely on this clear staying
    // inside the current viewport, so that the letterbox bars remain black.
    RenderInterface->Clear(1, FColor(0, 0, 255, 255), 1, 1.0f, 0, 0);
}

// Makes an enabled fog record. A default record is the opposite case, a zone without fog, so
// bEnabled has to be set here for the range and colour to count.
FZoneFog Fog(float Start, float End, FColor Color, float BlendTime)
{
    FZoneFog Result;
    Result.bEnabled = true;
    Result.Start = Start;
    Result.End = End;
    Result.Color = Color;
    Result.BlendTime = BlendTime;
    return Result;
}
} // namespace

// Checks the order of a whole frame by comparing positions in the call log. The world is drawn in
// the letterbox band, the scene is composed, and the flash comes last over the full target. A
// wrong order could still produce every call, which is why positions are compared and not just
// presence.
TEST_F(ViewportTest, FrameDrawsLetterboxFogAndFlashInOrder)
{
    Viewport->CinematicsMode = 1;
    Viewport->CinematicsRatio = 2.0f;
    Client->ScreenFlashes = 1;
    World.FlashScale = -0.5f; // drawn as 0: the opaque fog colour
    World.FlashFog = FVector(1.0f, 0.5f, 2.0f);
    World.Zone = 2;
    World.ZoneFog[2] = Fog(100.0f, 1000.0f, FColor(255, 0, 0), 2.0f);
    DrawFrame();

    // The letterbox: the whole target black, then the level in the band.
    const int32_t LetterboxClear = Find(u"Clear", u"1 FF000000 0 0 0 0");
    // The band is the full height divided by the ratio: 768 / 2 = 384 rows, centred with (768 -
    // 384) / 2 = 192 rows of black above and below.
    const int32_t Band = Find(u"SetViewport", u"0 192 1024 384");
    const int32_t FogSet = Find(u"SetDistanceFog", u"1 100 1000 255 0 0 0");
    const int32_t Compose = Find(u"ComposeNormal");
    const int32_t Final = Find(u"BindFinalTarget", u"1024 768");
    const int32_t DepthClear = Find(u"Clear", u"0 00000000 1 1 1 0");
    const int32_t Whole = Find(u"SetViewport", u"0 0 1024 768");
    // Searching from the full-size viewport skips materials and draws that belong to the scene, so
    // what is found is the flash.
    const int32_t FlashDraw = Find(u"DrawPrimitive", nullptr, Whole);
    const int32_t FlashMaterial = Find(u"SetMaterial", nullptr, Whole);
    for (int32_t Index : {LetterboxClear, Band, FogSet, Compose, Final, DepthClear, Whole, FlashDraw})
        ASSERT_GE(Index, 0);
    EXPECT_LT(LetterboxClear, Band);
    EXPECT_LT(Band, FogSet);
    EXPECT_LT(FogSet, Compose);
    EXPECT_LT(Compose, Final);
    EXPECT_LT(Final, DepthClear);
    EXPECT_LT(DepthClear, Whole);
    EXPECT_LT(Whole, FlashMaterial);
    EXPECT_LT(FlashMaterial, FlashDraw);
    EXPECT_EQ(Interface->GetCalls()[0].Name, u"PushState");
    EXPECT_EQ(Interface->GetCalls().Last().Name, u"PopState");
    // Each saved state has to be restored, or the render state of one frame would carry over into
    // whatever is drawn next.
    EXPECT_EQ(Interface->CountCalls(u"PushState"), Interface->CountCalls(u"PopState"));

    // The flash: one full-screen tile in the fog colour, alpha 1 - scale.
    ASSERT_EQ(Interface->GetDraws().Num(), 1);
    const FRecordedDraw& Flash = Interface->GetDraws()[0];
    EXPECT_EQ(Flash.PrimitiveCount, 2);
    ASSERT_NE(Flash.Material, nullptr);
    // The recorder keeps the material as a bare pointer, so it is first viewed as an object and
    // then checked by the class-aware cast, which gives null for another class.
    auto* Blend = Cast<UFinalBlend>(reinterpret_cast<UObject*>(Flash.Material));
    ASSERT_NE(Blend, nullptr);
    EXPECT_EQ(Blend->FrameBlendMode, 2);
    FCanvasVertex Corner;
    // The vertices are recorded as raw bytes. Index 2 is the corner opposite the origin, so its
    // position proves that the tile covers the whole target and not just the band. Copying avoids
    // reading a vertex through a byte pointer.
    std::memcpy(&Corner, Flash.Vertices.GetData() + 2 * sizeof(FCanvasVertex), sizeof(Corner));
    EXPECT_FLOAT_EQ(Corner.X, 1024.0f);
    EXPECT_FLOAT_EQ(Corner.Y, 768.0f);
    // Each fog component is scaled by 255 and held to the byte range: 1.0 gives 255, 0.5 gives
    // 127.5 cut to 127, and 2.0 stops at 255. The scale of -0.5 counts as 0, so alpha is 255.
    EXPECT_EQ(Corner.Color, FColor(255, 127, 255, 255));

    // The view scale is back and the frame was presented.
    EXPECT_FLOAT_EQ(Viewport->ViewScaleY, 1.0f);
    EXPECT_EQ(Device->FramesPresented, 1);

    // No flash at a scale of 1 or more.
    World.FlashScale = 1.0f;
    DrawFrame();
    EXPECT_EQ(Interface->GetDraws().Num(), 0);
}

// Follows one fog blend state through a series of frames. Level time moves only where the test
// advances it, so each expected value is an exact point on the blend and does not depend on how
// fast the test runs.
TEST_F(ViewportTest, FogBlendsBetweenZonesOverTheBlendTime)
{
    World.ZoneFog[2] = Fog(100.0f, 1000.0f, FColor(255, 0, 0), 2.0f);
    World.ZoneFog[3] = Fog(200.0f, 2000.0f, FColor(0, 0, 255), 2.0f);
    World.Zone = 2;
    DrawFrame(FVector(0, 0, 0));
    EXPECT_EQ(FogCalls(), std::vector<std::u16string>{u"1 100 1000 255 0 0 0"});

    // A small step into the next zone blends over its blend time.
    World.Zone = 3;
    // The frame in which the zone changes still shows the old fog, because the blend starts here
    // with no time elapsed.
    DrawFrame(FVector(50, 0, 0));
    EXPECT_EQ(FogCalls(), std::vector<std::u16string>{u"1 100 1000 255 0 0 0"});
    World.LevelTime += 1.0;
    DrawFrame(FVector(50, 0, 0));
    // One second of a two second blend is halfway: start (100 + 200) / 2 = 150, end (1000 + 2000)
    // / 2 = 1500, and red and blue at 127.5 each.
    EXPECT_EQ(FogCalls(), std::vector<std::u16string>{u"1 150 1500 127.5 0 127.5 0"});
    World.LevelTime += 1.0;
    DrawFrame(FVector(50, 0, 0));
    EXPECT_EQ(FogCalls(), std::vector<std::u16string>{u"1 200 2000 0 0 255 0"});

    // A jump of more than 100 units switches at once.
    World.Zone = 2;
    // The eye moves from 50 to 500, which is 450 units, so the new zone's fog applies in this very
    // frame without any level time passing.
    DrawFrame(FVector(500, 0, 0));
    EXPECT_EQ(FogCalls(), std::vector<std::u16string>{u"1 100 1000 255 0 0 0"});

    // Into a zone without fog: fog fades out over the blend time, then is off.
    FZoneFog Clear;
    // The record stays disabled but has a blend time, which is what makes the old fog fade instead
    // of vanishing.
    Clear.BlendTime = 2.0f;
    World.ZoneFog[4] = Clear;
    World.Zone = 4;
    DrawFrame(FVector(520, 0, 0));
    World.LevelTime += 1.0;
    DrawFrame(FVector(520, 0, 0));
    // Fading out moves the range towards 32764 and 32765 and keeps the colour. Halfway, the start
    // is (100 + 32764) / 2 = 16432 and the end is (1000 + 32765) / 2 = 16882.5. Only when the
    // blend is complete does the first argument turn 0.
    EXPECT_EQ(FogCalls(), std::vector<std::u16string>{u"1 16432 16882.5 255 0 0 0"});
    World.LevelTime += 1.0;
    DrawFrame(FVector(520, 0, 0));
    EXPECT_EQ(FogCalls(), std::vector<std::u16string>{u"0 32764 32765 255 0 0 0"});
}

// Checks finished pixels instead of calls: a blue world in the band, black bars, and a red flash
// over everything. The frame has to be drawn before the command runs, since the shot saves what
// that frame left in the colour buffer.
TEST_F(ViewportTest, ShotWritesTheFramesColourBuffer)
{
    Viewport->CinematicsMode = 1;
    Viewport->CinematicsRatio = 2.0f;
    Client->ScreenFlashes = 1;
    World.FlashScale = 0.5f;
    World.FlashFog = FVector(1.0f, 0.0f, 0.0f);
    GSceneRenderSteps.RenderWorld = &PaintWorldBlue;
    DrawFrame();
    int32_t Handled = 0;
    Run(u"SHOT", &Handled);
    EXPECT_EQ(Handled, 1);

    const FMemoryFileService::FBytes* Bitmap = nullptr;
    // The shot picks its own file name, so the file is found by its beginning and its extension.
    // The length test keeps the substring start from going below zero.
    for (const auto& [Name, Bytes] : Files.Files)
        if (Name.rfind(u"SHOT", 0) == 0 && Name.size() > 4 && Name.substr(Name.size() - 4) == u".BMP")
            Bitmap = &Bytes;
    ASSERT_NE(Bitmap, nullptr);
    // Puts a little-endian number together byte by byte, which works at any alignment and on any
    // host byte order.
    auto U32 = [&](size_t At)
    {
        return uint32_t((*Bitmap)[At]) | uint32_t((*Bitmap)[At + 1]) << 8 | uint32_t((*Bitmap)[At + 2]) << 16 |
               uint32_t((*Bitmap)[At + 3]) << 24;
    };
    ASSERT_EQ((*Bitmap)[0], 'B');
    EXPECT_EQ(U32(18), 1024u);
    EXPECT_EQ(U32(22), 768u);
    // Rows are stored bottom up, three bytes (blue, green, red) a pixel.
    auto Pixel = [&](int32_t X, int32_t Y)
    {
        // Pixels begin after 54 bytes of headers. A row takes 1024 * 3 = 3072 bytes, already a
        // multiple of 4, so no padding has to be skipped; another width might need it. The top
        // row, Y 0, is stored last, at row 767. The file's blue, green, red order is swapped back
        // for FColor.
        const size_t At = 54 + size_t(767 - Y) * 1024 * 3 + size_t(X) * 3;
        return FColor((*Bitmap)[At + 2], (*Bitmap)[At + 1], (*Bitmap)[At], 255);
    };
    // The bars: the half-strength red flash over black; the band: over blue.
    EXPECT_EQ(Pixel(10, 10), FColor(127, 0, 0));
    EXPECT_EQ(Pixel(1000, 760), FColor(127, 0, 0));
    // Half of the blue below survives under the flash, giving 128, while the red adds 127. Over
    // the black bars only the red part remains.
    EXPECT_EQ(Pixel(512, 384), FColor(127, 0, 128));
    // These four rows pin the edges of the band: it starts at 192 and, with 384 rows, ends at 575,
    // so 191 and 576 are already bars.
    EXPECT_EQ(Pixel(0, 191), FColor(127, 0, 0));
    EXPECT_EQ(Pixel(0, 192), FColor(127, 0, 128));
    EXPECT_EQ(Pixel(0, 575), FColor(127, 0, 128));
    EXPECT_EQ(Pixel(0, 576), FColor(127, 0, 0));
}

// Separates locking, which starts and counts a frame, from presenting, which finishes it. The last
// frame time and the repaint request may change only when a frame is really presented.
TEST_F(ViewportTest, LockTimesFramesAndUnlockPresentsThem)
{
    const double Constructed = Viewport->LastFrameTime;
    ASSERT_TRUE(Viewport->Lock(1, nullptr));
    EXPECT_EQ(Viewport->FrameCount, 1);
    EXPECT_EQ(Viewport->HitTesting, 1);
    EXPECT_EQ(Viewport->Locked, 1);
    EXPECT_EQ(Viewport->RenderInterface, Interface);
    // Without a pending frame unlocking changes nothing.
    Viewport->RepaintRequest = 1;
    Viewport->Unlock();
    EXPECT_EQ(Device->FramesPresented, 0);
    EXPECT_DOUBLE_EQ(Viewport->LastFrameTime, Constructed);
    EXPECT_EQ(Viewport->RepaintRequest, 1);
    Viewport->Present();
    EXPECT_EQ(Device->FramesPresented, 1);
    EXPECT_EQ(Viewport->RepaintRequest, 0);
    EXPECT_EQ(Viewport->PresentPending, 0);
    EXPECT_DOUBLE_EQ(Viewport->LastFrameTime, Viewport->CurrentTime);
    // A device that cannot draw: no frame.
    Device->Lost = 1;
    // A lost device makes the lock fail and leaves no interface to draw with, so callers have to
    // check the result. The frame counter still advances, from 1 to 2, even though nothing is
    // drawn.
    EXPECT_FALSE(Viewport->LockForDrawing());
    EXPECT_EQ(Viewport->RenderInterface, nullptr);
    EXPECT_EQ(Viewport->FrameCount, 2);
}

// Runs the begin and end hooks alone, without a scene between them, so the log holds just the
// target bindings and compose steps that each render mode adds.
TEST_F(ViewportTest, VisionHooksFrameTheSceneByRenderMode)
{
    UTexture* Vision = MakeTexture(4, 4, nullptr, u"VisionTexture");
    World.VisionTexture = Vision;
    ASSERT_TRUE(Viewport->Lock(0, nullptr));
    struct FCase
    {
        int32_t Mode;
        std::vector<std::u16string> Calls;
        int32_t ModeAfter;
    };
    // Modes 34, 37 and 5 draw into the main target, 36 and 38 into the vision target, and 12 into
    // the alternate one with no compose step. Whatever the mode, the final target is bound last.
    const FCase Cases[] = {
        {34, {u"SetCaptureFlag", u"BindMainTarget", u"ComposeVisionA", u"SetCaptureFlag", u"BindFinalTarget"}, 34},
        {37, {u"BindMainTarget", u"ComposeVisionB", u"BindFinalTarget"}, 37},
        {5, {u"BindMainTarget", u"ComposeNormal", u"BindFinalTarget"}, 5},
        {36, {u"BindVisionTarget", u"ComposeVisionC", u"BindFinalTarget"}, 36},
        {38, {u"BindVisionTarget", u"ComposeVisionD", u"BindFinalTarget"}, 38},
        {12, {u"BindAlternateTarget", u"BindFinalTarget"}, 12},
    };
    for (const FCase& Case : Cases)
    {
        // Clearing the log for each case keeps the calls of the previous mode out of the
        // comparison.
        Interface->ForgetCalls();
        World.RenderMode = Case.Mode;
        Viewport->BeginVisionFrame();
        if (Case.Mode == 34 || Case.Mode == 37)
        {
            // For these two modes the scene itself is drawn in mode 5. The begin hook swaps the
            // mode and the end hook has to put it back, or the next frame would lose the vision
            // mode.
            EXPECT_EQ(World.RenderMode, 5);
        }
        Viewport->EndVisionScene(nullptr);
        EXPECT_EQ(CallNames(*Interface), Case.Calls) << Case.Mode;
        EXPECT_EQ(World.RenderMode, Case.ModeAfter) << Case.Mode;
        EXPECT_EQ(Interface->CaptureFlagA, 0);
        EXPECT_EQ(Interface->CaptureFlagB, 0);
    }
    Interface->ForgetCalls();
    World.RenderMode = 36;
    Viewport->BeginVisionFrame();
    Viewport->EndVisionScene(nullptr);
    // Call 0 binds the vision target, so call 1 is the compose step. Its arguments show that the
    // world's vision texture is handed on together with the viewport size.
    EXPECT_EQ(Str(Interface->GetCalls()[1].Args), u"1024 768 VisionTexture");
    // Nothing while hit testing or once the frame is done.
    Interface->ForgetCalls();
    Viewport->FrameDone = 1;
    Viewport->BeginVisionFrame();
    Viewport->EndVisionScene(nullptr);
    EXPECT_EQ(Interface->GetCalls().Num(), 0);
}

// Hit records nest like a stack, and each pop has to report the size of the record pushed last.
// The test also checks that pushing writes into a record only where its head has the fields for
// it.
TEST_F(ViewportTest, HitProxiesNestTheirSizes)
{
    ASSERT_TRUE(Viewport->Lock(1, nullptr));
    // The size goes into the proxy's named field; its table of operations
    // and the actor pointer stay whole.
    auto* Actor = reinterpret_cast<AActor*>(uintptr_t(0x1234567890ABCDE8ull));
    // The actor pointer is an arbitrary value that is only compared, never followed. Both of its
    // halves are nonzero, so a size written over either one would show up below.
    HActor Proxy(Actor);
    Viewport->PushHit(16, &Proxy);
    EXPECT_EQ(Proxy.Size, 16);
    EXPECT_EQ(Proxy.Actor, Actor);
    EXPECT_TRUE(Proxy.IsA(u"HActor"));
    const auto* Bytes = reinterpret_cast<const uint8_t*>(&Proxy);
    // The push works on raw bytes at fixed offsets, so the offsets have to agree with where the
    // compiler really places the fields of the proxy.
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(&Proxy.Size) - Bytes, ptrdiff_t(HitRecordSizeOffset));
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(&Proxy.Colour) - Bytes, ptrdiff_t(HitRecordColourOffset));
    // A record too short for the head keeps its bytes.
    uint8_t Short[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    Viewport->PushHit(8, Short);
    EXPECT_EQ(Short[7], 8);
    // The record of 8 bytes went in last and comes out first, then the one of 16. The argument of
    // the pop is passed on after the size, giving 8 1 and then 16 0. A third pop on the empty
    // stack records nothing.
    Viewport->PopHit(1);
    Viewport->PopHit(0);
    Viewport->PopHit(0); // nothing left to pop
    EXPECT_EQ(CallNames(*Interface), (std::vector<std::u16string>{u"PushHit", u"PushHit", u"PopHit", u"PopHit"}));
    EXPECT_EQ(Str(Interface->GetCalls()[2].Args), u"8 1");
    EXPECT_EQ(Str(Interface->GetCalls()[3].Args), u"16 0");
}

// Fills two of the 14 slots, one of them the last valid index, 13, so the refusal of 14 below
// tests the exact edge. A refused start returns -2, while a started effect returns a handle of 0
// or more.
TEST_F(ViewportTest, ForceFeedbackPlaysOnlyDefinedEffects)
{
    AddEffect(3);
    AddEffect(13);
    // Outside the 14 definitions: refused, no memory read.
    EXPECT_EQ(Viewport->StartForceFeedback(-1, 50, 0), -2);
    EXPECT_EQ(Viewport->StartForceFeedback(14, 50, 0), -2);
    EXPECT_EQ(Viewport->StartForceFeedback(1000000, 50, 0), -2);
    EXPECT_EQ(Viewport->StartForceFeedback(4, 50, 0), -2); // no definition

    const int32_t First = Viewport->StartForceFeedback(3, 50, 0);
    EXPECT_GE(First, 0);
    // With a last argument of 1 the running effect is reused: the handle stays the same and its
    // intensity goes from 50 to 80. With 0, as below, a second copy of the same effect starts
    // under its own handle.
    EXPECT_EQ(Viewport->StartForceFeedback(3, 80, 1), First);
    ASSERT_EQ(Viewport->ActiveForceEffects.Num(), 1);
    EXPECT_EQ(Viewport->ActiveForceEffects[0].Intensity, 80);
    const int32_t Second = Viewport->StartForceFeedback(3, 20, 0);
    EXPECT_NE(Second, First);
    Viewport->StartForceFeedback(13, 20, 0);
    EXPECT_EQ(Viewport->ActiveForceEffects.Num(), 3);
    // Stopping goes by effect index and not by handle, so both running copies of effect 3 end and
    // only effect 13 is left.
    Viewport->StopForceFeedback(3);
    ASSERT_EQ(Viewport->ActiveForceEffects.Num(), 1);
    EXPECT_EQ(Viewport->ActiveForceEffects[0].Effect->Index, 13);
    Viewport->StopForceFeedback(99);

    // The off flag refuses even a defined effect, with the same -2 as a missing definition.
    Viewport->FeedbackFlags |= FeedbackFlag_Off;
    EXPECT_EQ(Viewport->StartForceFeedback(13, 20, 0), -2);
}

TEST_F(ViewportTest, ViewportCommandsAnswer)
{
    int32_t Handled = 0;
    EXPECT_EQ(Str(Run(u"ISFULLSCREEN", &Handled)), u"false");
    EXPECT_EQ(Handled, 1);
    Viewport->Fullscreen = 1;
    EXPECT_EQ(Str(Run(u"isfullscreen")), u"true");
    EXPECT_EQ(Str(Run(u"GETPING")), u"0");
    // Reported as not handled, yet it is not passed to the player either: the chain checked at the
    // end of this test holds a single command.
    Run(u"REND", &Handled);
    EXPECT_EQ(Handled, 0);

    // Without a number the command toggles between 0 and 1; with one it stores that number as the
    // mode.
    Run(u"CINEMATICS");
    EXPECT_EQ(Viewport->CinematicsMode, 1);
    Run(u"CINEMATICS");
    EXPECT_EQ(Viewport->CinematicsMode, 0);
    Run(u"CINEMATICS 5");
    EXPECT_EQ(Viewport->CinematicsMode, 5);
    Run(u"CINEMATICSRATIO 2.35");
    EXPECT_FLOAT_EQ(Viewport->CinematicsRatio, 2.35f);

    Run(u"SHOWALL");
    EXPECT_EQ(World.ShowAllCount, 1);
    Run(u"FIXEDVISIBILITY");
    EXPECT_EQ(World.FixedVisibilityToggles, 1);
    Run(u"NETSPEED 5000", &Handled); // no network driver: nothing
    EXPECT_EQ(Handled, 1);
    EXPECT_EQ(World.NetSpeed, 0);
    EXPECT_EQ(Str(Run(u"INJECT hello")), u"");
    // Switching has to reach the device as one mode change, not just flip the flag on the
    // viewport.
    Run(u"TOGGLEREFRAST");
    EXPECT_EQ(Viewport->RefRastEnabled, 1);
    EXPECT_EQ(Device->ModeChanges, 1);

    // The report goes to the clipboard rather than to the reply, so it is read back from there.
    Run(u"REPORT");
    const std::u16string Report = Str(PasteTextFromClipboard());
    EXPECT_EQ(Report.rfind(u"Report:\r\n   Version: Nov 28 2006 13:26:38\r\n   Player class: Actor\r\n", 0), 0u)
        << std::string(Report.begin(), Report.end());
    EXPECT_NE(Report.find(u"   Location: 0 0 0\r\n   Network client\r\n"), std::u16string::npos);

    // Anything else goes to the player's command chain.
    Run(u"SUMMON Thing", &Handled);
    EXPECT_EQ(Handled, 0);
    // The chain's answer becomes the result of the whole command, so the fake's false shows up as
    // 0. The text arrives unchanged, including the argument.
    ASSERT_EQ(World.ChainedCommands.size(), 1u);
    EXPECT_EQ(World.ChainedCommands[0], u"SUMMON Thing");
}

// "DRAWNVIEW" answers the view the last frame handed its render interface:
// the eye and rotation its camera transform came from, and the actor.
TEST_F(ViewportTest, TheDrawnViewIsTheLastFramesCamera)
{
    int32_t Handled = 0;
    // Before any frame there is no camera to report, but the command still counts as handled and
    // says so in words.
    EXPECT_EQ(Str(Run(u"DRAWNVIEW", &Handled)), u"DrawnView: no frame drawn yet");
    EXPECT_EQ(Handled, 1);

    // Built from the live actor, because the name given to an object can differ from one run to
    // the next.
    const std::u16string Through =
        u" through " + std::u16string(Viewport->Actor->GetName()) + u" (" +
        std::u16string(Viewport->Actor->GetClass()->GetName()) + u")";
    // The coordinates are exact in binary, so the six printed decimals carry no rounding and the
    // reply can be compared as plain text.
    DrawFrame(FVector(100.0f, -200.5f, 300.0f), FRotator(-1024, 16384, 0));
    const int32_t Transform = Find(u"SetTransform");
    ASSERT_GE(Transform, 0) << "the frame gives its interface the camera";
    EXPECT_EQ(Str(Run(u"DRAWNVIEW")), u"DrawnView: frame 1 at (X=100.000000,Y=-200.500000,Z=300.000000) "
                                      u"rotation (Pitch=-1024,Yaw=16384,Roll=0)" + Through);
    // The next frame's view replaces it.
    DrawFrame(FVector(-5.0f, 0.0f, 0.25f));
    // Commands match in either case. The number is the viewport's frame count, so a second draw
    // reads as frame 2.
    EXPECT_EQ(Str(Run(u"drawnview")), u"DrawnView: frame 2 at (X=-5.000000,Y=0.000000,Z=0.250000) "
                                      u"rotation (Pitch=0,Yaw=0,Roll=0)" + Through);
}

// Covers the missing file, the missing name, the syntax of a command file, and recursion. A file
// that cannot be found is answered with a message and still counts as handled.
TEST_F(ViewportTest, CommandFilesRunLineByLineAndCannotNestForever)
{
    int32_t Handled = 0;
    EXPECT_EQ(Str(Run(u"EXEC missing.txt", &Handled)), u"Can't find file 'missing.txt'");
    EXPECT_EQ(Handled, 1);
    Run(u"EXEC", &Handled);
    EXPECT_EQ(Handled, 1);

    // Stores the text in the in-memory file service without its closing zero, as a file on disk
    // would hold it.
    auto Write = [&](const char16_t* Path, const char* Text)
    { Files.Bytes(Path) = FMemoryFileService::FBytes(Text, Text + std::strlen(Text)); };
    // One file tries three rules: lines end in carriage return and line feed, the rest of a line
    // after two slashes is ignored, and a bar splits a line into two commands, so SHOWALL runs
    // twice.
    Write(u"setup.txt", "CINEMATICS 3\r\nCINEMATICSRATIO 1.5 // a comment\r\nSHOWALL | SHOWALL\r\n");
    Run(u"EXEC setup.txt");
    EXPECT_EQ(Viewport->CinematicsMode, 3);
    EXPECT_FLOAT_EQ(Viewport->CinematicsRatio, 1.5f);
    EXPECT_EQ(World.ShowAllCount, 2);

    // A file that runs itself stops at the nesting cap with a warning.
    Write(u"loop.txt", "SHOWALL\r\nEXEC loop.txt\r\n");
    World.ShowAllCount = 0;
    const std::u16string Reply = Str(Run(u"EXEC loop.txt"));
    // Each level runs SHOWALL once before it opens the file again, so the count equals the number
    // of levels that were let in. The reply then has to say why the chain stopped.
    EXPECT_EQ(World.ShowAllCount, MaxExecFileNesting);
    EXPECT_NE(Reply.find(u"nest deeper"), std::u16string::npos);
}

TEST_F(ViewportTest, TearDownReleasesWhatTheViewportOwns)
{
    // The addresses are kept because teardown clears the fields. Afterwards they are only
    // compared, never followed, as the objects behind them are gone.
    UObject* Canvas = Viewport->Canvas;
    UObject* Input = Viewport->Input;
    ASSERT_NE(Canvas, nullptr);
    ASSERT_NE(Input, nullptr);
    AddEffect(2);
    EXPECT_EQ(Client->Viewports.Num(), 1);
    Viewport->TearDownOnce();
    EXPECT_EQ(Viewport->WindowsClosed, 1);
    EXPECT_EQ(Viewport->Canvas, nullptr);
    EXPECT_EQ(Viewport->Input, nullptr);
    EXPECT_EQ(Viewport->RenderDevice, nullptr);
    EXPECT_EQ(Viewport->ForceEffects[2], nullptr);
    // The client's list has to drop the viewport as well, or it would go on handing settings and
    // flushes to a viewport that is closed.
    EXPECT_EQ(Client->Viewports.Num(), 0);
    // The canvas and the device are gone from the object system.
    for (FAllObjectsIterator It; It; ++It)
    {
        // Cleared fields alone would not prove destruction, so every object still registered is
        // compared with the two old addresses.
        EXPECT_NE(*It, Canvas);
        EXPECT_NE(*It, static_cast<UObject*>(Device));
    }
}

// ---------------------------------------------------------------------------
// The client.

TEST_F(ViewportTest, DisplaySettingsStepClampAndApplyTheGamma)
{
    struct FCase
    {
        const char16_t* Command;
        // A pointer to a member lets one loop set and read whichever setting the command of that
        // row changes.
        float UClient::*Setting;
        float Before;
        float After;
    };
    // Stepping past the top wraps to the bottom, while a typed number is clamped: GAMMA + from 2.4
    // reaches 2.5 and wraps to 0.5, but GAMMA 3 stops at 2.5. A command without an argument
    // restores the default, such as 1.7 for gamma. Brightness and contrast wrap to 0 instead.
    const FCase Cases[] = {
        {u"GAMMA +", &UClient::Gamma, 2.4f, 0.5f},
        {u"GAMMA +", &UClient::Gamma, 1.0f, 1.1f},
        {u"GAMMA 3", &UClient::Gamma, 1.0f, 2.5f},
        {u"GAMMA", &UClient::Gamma, 1.0f, 1.7f},
        {u"BRIGHTNESS -1", &UClient::Brightness, 0.5f, 0.0f},
        {u"BRIGHTNESS +", &UClient::Brightness, 0.95f, 0.0f},
        {u"BRIGHTNESS", &UClient::Brightness, 0.1f, 0.5f},
        {u"CONTRAST +", &UClient::Contrast, 1.9f, 0.0f},
        {u"CONTRAST 7", &UClient::Contrast, 0.5f, 2.0f},
    };
    FStringLogOutput Reply(u"");
    for (const FCase& Case : Cases)
    {
        Client->*Case.Setting = Case.Before;
        EXPECT_EQ(Client->Exec(Case.Command, Reply), 1);
        EXPECT_NEAR(Client->*Case.Setting, Case.After, 1e-5f) << std::string(Case.Command, Case.Command + 0);
    }
    EXPECT_EQ(Client->Exec(u"FOV 90", Reply), 0);

    // The ramp of the settings reached the viewport's device.
    Client->Brightness = 0.5f;
    Client->Contrast = 0.5f;
    Client->Gamma = 1.0f;
    // Writing the fields above does not touch the device. Running a settings command does, and the
    // ramp it sends is built from all three settings, not just from the one named.
    Client->Exec(u"GAMMA 1", Reply);
    EXPECT_EQ(Device->GammaRamp[0], 0);
    EXPECT_EQ(Device->GammaRamp[255], 65535);
    EXPECT_EQ(Device->GammaRamp[128], GammaRampEntry(128, 0.5f, 0.5f, 1.0f));
    Client->ResetGammaAll();
    // The reset sends a plain ramp of index times 256, so its last entry is 65280 and not the full
    // 65535 of the adjusted one.
    EXPECT_EQ(Device->GammaRamp[255], 255 * 256);

    // Only an argument of 0 leads to a full flush on the device; with 1 the count stays where it
    // was.
    Client->FlushAllDevices(1);
    EXPECT_EQ(Device->FlushAllCount, 0);
    Client->FlushAllDevices(0);
    EXPECT_EQ(Device->FlushAllCount, 1);

    // An edit of the settings clamps them and marks every texture for the device.
    UTexture* Texture = MakeTexture(4, 4);
    Client->Gamma = 9.0f;
    Client->Brightness = -3.0f;
    // Edited values arrive unchecked, so the notification brings them back into range: 9 becomes
    // 2.5 and -3 becomes 0. The texture has to exist before the call to be marked.
    Client->NotifyPropertyChanged(0, nullptr, 0, -1);
    EXPECT_FLOAT_EQ(Client->Gamma, 2.5f);
    EXPECT_FLOAT_EQ(Client->Brightness, 0.0f);
    EXPECT_EQ(Texture->TextureFlags & TextureFlag_Changed, TextureFlag_Changed);
}

TEST_F(ViewportTest, TheRenderTargetIsTheViewport)
{
    FViewportRenderTarget& Target = Viewport->RenderTarget;
    // The id is worked out in 32 bits and then widened, with the viewport's index above the low
    // byte. Index 3, for example, gives 3 * 256 + 221 = 989, so two viewports do not share an id.
    EXPECT_EQ(Target.GetCacheId(), uint64_t(uint32_t(Viewport->GetIndex()) * 256u + 0xDDu));
    EXPECT_EQ(Target.GetWidth(), 1024);
    EXPECT_EQ(Target.GetFormat(), 5);
    Viewport->ColorBytes = 2;
    // The format is read from the viewport's colour depth on each call, so a change shows at once
    // without rebuilding the target.
    EXPECT_EQ(Target.GetFormat(), 2);
    EXPECT_EQ(Target.GetRenderTargetInterface(), &Target);
    EXPECT_EQ(GetViewportRenderTarget(Viewport), &Target);
    EXPECT_FLOAT_EQ(Viewport->CinematicsRatio, 1.66f);
    EXPECT_EQ(Viewport->ColorBytes, 2);
    EXPECT_NE(Cast<UCanvas>(Viewport->Canvas), nullptr);
    EXPECT_EQ(Cast<UCanvas>(Viewport->Canvas)->Viewport, Viewport);
}

// A world point on the viewport's canvas, as the interactions' WorldToScreen asks.
TEST_F(ViewportTest, WorldPointsLandOnTheCanvasThroughTheCamera)
{
    FVector Screen;
    // Straight ahead: the middle of the canvas.
    Viewport->ProjectToScreen(FVector(100.0f, 0.0f, 0.0f), FVector(), FRotator(), Screen);
    // A tolerance of one pixel leaves room for rounding at the centre, 1024 / 2 and 768 / 2.
    EXPECT_NEAR(Screen.X, 512.0f, 1.0f);
    EXPECT_NEAR(Screen.Y, 384.0f, 1.0f);
    // Right of the camera lands right of the middle, above it higher up.
    FVector Right, Up;
    Viewport->ProjectToScreen(FVector(100.0f, 50.0f, 0.0f), FVector(), FRotator(), Right);
    Viewport->ProjectToScreen(FVector(100.0f, 0.0f, 50.0f), FVector(), FRotator(), Up);
    // The wide margin checks the direction without fixing an exact projection. Screen Y grows
    // downwards, so a point higher in the world has a smaller Y.
    EXPECT_GT(Right.X, Screen.X + 100.0f);
    EXPECT_LT(Up.Y, Screen.Y - 100.0f);
    // The camera's turn moves the point: a quarter turn of yaw puts +Y ahead.
    FVector Turned;
    Viewport->ProjectToScreen(FVector(0.0f, 100.0f, 0.0f), FVector(), FRotator(0, 16384, 0), Turned);
    EXPECT_NEAR(Turned.X, 512.0f, 1.0f);
    EXPECT_NEAR(Turned.Y, 384.0f, 1.0f);
}

TEST_F(ViewportTest, TheHudDrawsWithTheFramesInterfaceAndView)
{
    // The HUD actor has to be in place before the frame, as this test relies on the frame finding
    // it there and drawing it exactly once.
    Viewport->HudActor =
        static_cast<AHUD*>(UObject::MakeObject(AHUD::StaticClass(), GetTransientPackage(), FName(), 0));
    DrawFrame();
    EXPECT_EQ(World.HudDraws, 1);
    EXPECT_EQ(World.HudRenderInterface, Interface);
    EXPECT_NE(World.HudView, nullptr);
}

// The viewports are drawn on the rendering task's worker while the game
// thread ticks with the engine's memory stack: whatever the game thread takes
// from that stack during a frame is still taken after it, and each thread's
// frame scratch is its own.
TEST_F(ViewportTest, AFrameLeavesTheEnginesMemoryStackToTheGameThread)
{
    // Static, because a lambda can be stored as a plain function pointer only when it captures
    // nothing. It is cleared again on the next line so that a repeated run does not see an old
    // address.
    static uint8_t* Taken = nullptr;
    Taken = nullptr;
    // Stands for the game thread allocating while the frame is drawn.
    GSceneRenderSteps.RenderWorld = [](FWorldSceneNode&, FRenderInterface*)
    { Taken = GEngineMemoryStack.AllocateAligned(64, 1, 8); };
    // Opened before the frame, so the bytes taken during drawing lie above this mark and Outer.Pop
    // gives them back at the end of the test.
    FMemoryStackMark Outer(GEngineMemoryStack);
    DrawFrame();
    ASSERT_NE(Taken, nullptr);
    EXPECT_GE(GEngineMemoryStack.GetTop(), Taken + 64) << "the frame's mark must not give those bytes back";
    // Taking a shot needs a large pixel buffer, and an unchanged top shows that none of it was
    // left on the engine's stack.
    uint8_t* const TopBeforeShot = GEngineMemoryStack.GetTop();
    int32_t Handled = 0;
    Run(u"SHOT", &Handled);
    EXPECT_EQ(GEngineMemoryStack.GetTop(), TopBeforeShot) << "the shot's pixels come from the frame scratch";
    Outer.Pop();

    FMemoryStack* Other = nullptr;
    // Joining at once makes Other readable here without a race. Only the address is compared,
    // since the scratch stack of a finished thread must not be used.
    std::thread([&] { Other = &FrameScratchStack(); }).join();
    EXPECT_NE(Other, &FrameScratchStack());
    EXPECT_NE(&FrameScratchStack(), &GEngineMemoryStack);
}
