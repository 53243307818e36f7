// The server commandlet.

#include "engine/ServerCommandlet.h"

#include "core/LogOutput.h"
#include "core/PlatformServices.h"
#include "engine/Engine.h"
#include "engine/EngineGlobals.h"
#include "object/objects/Class.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"
#include "object/packages/ObjectLoad.h"
#include "platform/win32/Clock.h"

MG_IMPLEMENT_CLASS(UServerCommandlet)

namespace
{
constexpr uint32_t ServerCommandletFlags =
    CommandletFlag_LogToStdout | CommandletFlag_IsServer | CommandletFlag_LazyLoad;
}

UServerCommandlet::UServerCommandlet() : CommandletFlags(ServerCommandletFlags)
{
}

void UServerCommandlet::StaticConstructor(UObject* Defaults)
{
    // The constructor gives each instance these bits, and this puts the same ones on the class
    // defaults, so the two agree.
    static_cast<UServerCommandlet*>(Defaults)->CommandletFlags = ServerCommandletFlags;
}

int32_t UServerCommandlet::Main(const char16_t*)
{
    UClass* EngineClass =
        LoadClassByName(UEngine::StaticClass(), nullptr, FName(u"Engine"), FName(), FName(u"GameEngine"), nullptr, 0);
    UEngine* Engine = EngineClass
                          ? static_cast<UEngine*>(UObject::MakeObject(EngineClass, GetTransientPackage(), FName(), 0))
                          : nullptr;
    // A class that fails to load and an object that cannot be made both end here, before the main
    // loop is marked as running.
    if (!Engine)
    {
        FLogOutput::WriteLine(GLogOutput, u"The server commandlet cannot create the game engine");
        return 1;
    }
    Engine->StartUp();

    SetMainLoopRunning(true);
    const double Frequency = double(plat::PerformanceFrequency);
    // The clock is read after start-up, so the first frame's step does not include the start-up
    // time.
    int64_t Previous = plat::ReadPerformanceCounter();
    int64_t MeasureStart = Previous;
    int32_t Frames = 0;
    // Exit is tested only between frames, so a request made during a frame lets that frame finish.
    while (!RequestingExit.load())
    {
        const int64_t Now = plat::ReadPerformanceCounter();
        Engine->AdvanceFrame(float(double(Now - Previous) / Frequency));
        // Reusing the same reading, not taking a new one, counts the time spent inside a frame in
        // the next step.
        Previous = Now;
        ++Frames;
        const double Elapsed = double(Now - MeasureStart) / Frequency;
        // A window closes at the first frame past one second, so the count is divided by the real
        // length: 63 frames in 1.05 seconds give 60.
        if (Elapsed > 1.0)
        {
            Engine->CurrentFrameRate = float(Frames / Elapsed);
            Frames = 0;
            MeasureStart = Now;
        }
    }
    SetMainLoopRunning(false);
    return 0;
}
