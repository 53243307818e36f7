// The engine's command services: each link of the engine's chain that
// leads out of the engine reaches its owner.

#include "LevelTestSupport.h"

#include "core/LogOutput.h"
#include "engine/Engine.h"
#include "engine/EngineCommandServices.h"
#include "engine/EngineGlobals.h"
#include "engine/level/Level.h"
#include "object/config/SystemObject.h"
#include "object/objects/Class.h"
#include "object/objects/Package.h"

#include <functional>
#include <string>

namespace
{

// Puts a bare game engine, made but not started, in front of the base fixture's level, so the
// services can find a current level through GEngine.
class EngineCommandServicesTest : public LevelTest
{
protected:
    void SetUp() override
    {
        LevelTest::SetUp();
        MakeLevel();
        // The global is kept and put back in TearDown, so the engine made here does not stay
        // visible to later tests.
        Previous = GEngine;
        Engine = static_cast<UGameEngine*>(
            UObject::MakeObject(UGameEngine::StaticClass(), GetTransientPackage(), FName(), 0));
        ASSERT_NE(Engine, nullptr);
        Engine->CurrentLevel = Level;
        GEngine = Engine;
    }
    void TearDown() override
    {
        GEngine = Previous;
        // The level comes from the base fixture, so the engine drops its pointer before the base
        // tears down.
        Engine->CurrentLevel = nullptr;
        LevelTest::TearDown();
    }

    UEngine* Previous = nullptr;
    UGameEngine* Engine = nullptr;
    FStringLogOutput Log;
};

} // namespace

TEST_F(EngineCommandServicesTest, EachLinkReachesItsOwner)
{
    // A game object with a console command function.
    UClass* Commanded = MakeActorClass(u"Commanded", {},
                                       [](ScriptAsm::FScriptClassBuilder& B)
                                       {
                                           auto& Function = B.Function(u"Greet", FUNC_ConsoleCommand);
                                           ScriptAsm::FScriptAssembler Code;
                                           // The body records its own name, which lets the test
                                           // count the calls instead of trusting the return value
                                           // alone.
                                           EmitRecord(Code, u"Greet");
                                           Code.ReturnNothing();
                                           Function.Code(Code);
                                       });
    AActor* Game = Spawn(Commanded);
    ASSERT_NE(Game, nullptr);
    // The object has a fixed name so the SET3 line can address it; the line spells it in lower
    // case, so the lookup must ignore case.
    auto* Named = Cast<USystem>(
        UObject::CreateAndConstruct(USystem::StaticClass(), GetTransientPackage(), FName(u"NamedSystem"), 0));
    ASSERT_NE(Named, nullptr);

    // Installed services win over the global ones. The check after this makes sure that both
    // routes end at the engine's own object, so a replacement left behind by another test would
    // show.
    FCommandServices& Services = GEngineServices.Commands ? *GEngineServices.Commands : GEngineCommandServices;
    EXPECT_EQ(&Services, static_cast<FCommandServices*>(&GEngineCommandServices));
    struct FLink
    {
        const char* Name;
        std::function<int32_t()> Run;
        // The expected return value: 1 when the line was taken, 0 when the next handler may still
        // try it.
        int32_t Handled;
    };
    const FLink Links[] = {
        {"objects", [&] { return Services.ExecObjectCommand(u"OBJ MARKCHECK", Log); }, 1},
        {"actor properties",
         [&] { return Services.ExecActorPropertyCommand(u"SET3 System namedsystem PurgeCacheDays 12", Log); }, 1},
        {"memory cache", [&] { return Services.ExecMemoryCacheCommand(u"DUMPCACHE", Log); }, 1},
        // The launcher routes its own hook over these services.
        {"launcher", [&] { return Services.ExecLauncherCommand(u"SHOWLOG", Log); }, 0},
        {"game script", [&] { return Services.ExecScriptCommand(Game, u"Greet", Log); }, 1},
        {"unknown script word", [&] { return Services.ExecScriptCommand(Game, u"NoSuchWord", Log); }, 0},
        {"unknown property word", [&] { return Services.ExecActorPropertyCommand(u"NOSUCHWORD", Log); }, 0},
    };
    for (const FLink& Link : Links)
        EXPECT_EQ(Link.Run(), Link.Handled) << Link.Name;
    // A result of 1 shows only that the line was accepted; the new value shows that it reached the
    // named object.
    EXPECT_EQ(Named->PurgeCacheDays, 12);
    // Exactly one run: the unknown script word must not have called the function as well.
    EXPECT_EQ(CountEvents(Game, u"Greet"), 1);

    // Without a running level no actor-property command is taken.
    Engine->CurrentLevel = nullptr;
    // The refusal comes back as 0, so the line could still travel on to other handlers.
    EXPECT_EQ(Services.ExecActorPropertyCommand(u"GETACTORS LevelInfo TimeDilation", Log), 0);
}
