// The script machine against Lua 5.4 on the same three programs: an integer
// loop with arithmetic and comparisons, recursive fib(27) through script
// function calls, and a string built by concatenation in a loop. The
// machine runs hand-assembled bytecode (the tests' assembler); Lua runs the
// same programs written the same way.

#include "object/ScriptAssembler.h"

#include "core/Names.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"
#include "object/script/ScriptVM.h"
#include "object/startup/CoreClasses.h"
#include "object/startup/CoreNatives.h"

#include <benchmark/benchmark.h>

extern "C"
{
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace ScriptAsm;

namespace
{
constexpr int32_t LoopCount = 1000000;
constexpr int32_t FibArgument = 27;
constexpr int32_t ConcatCount = 20000;

// --- The script machine -------------------------------------------------------

struct FScriptPrograms
{
    UObject* Object = nullptr;
    UFunction* Loop = nullptr;
    UFunction* Fib = nullptr;
    UFunction* Concat = nullptr;
};

FScriptPrograms BuildScriptPrograms()
{
    UPackage* Package = FindOrMakePackage(nullptr, FName(u"BenchScript"));
    FScriptClassBuilder B(Package, u"Programs");

    // int Loop(int N): I = 0; S = 0;
    //   while (I < N) { S = S + (I & 255); if (S > 100000) S = S - 100000; I++; }
    //   return S;
    FScriptFunctionBuilder& Loop = B.Function(u"Loop");
    UIntProperty* N = Loop.Param<UIntProperty>(u"N");
    Loop.Return<UIntProperty>();
    UIntProperty* I = Loop.Local<UIntProperty>(u"I");
    UIntProperty* S = Loop.Local<UIntProperty>(u"S");

    // int Fib(int N): if (N < 2) return N; return Fib(N - 1) + Fib(N - 2);
    FScriptFunctionBuilder& Fib = B.Function(u"Fib");
    UIntProperty* FibN = Fib.Param<UIntProperty>(u"N");
    Fib.Return<UIntProperty>();

    // int Concat(int N): Text = ""; I = 0; while (I < N) { Text = Text $ "x"; I++; } return Len(Text);
    FScriptFunctionBuilder& Len = B.NativeFunction(u"Len", 196);
    Len.Param<UStrProperty>(u"S");
    Len.Return<UIntProperty>();
    FScriptFunctionBuilder& Concat = B.Function(u"Concat");
    UIntProperty* ConcatN = Concat.Param<UIntProperty>(u"N");
    Concat.Return<UIntProperty>();
    UStrProperty* Text = Concat.Local<UStrProperty>(u"Text");
    UIntProperty* ConcatI = Concat.Local<UIntProperty>(u"I");
    UClass* Class = B.Finish();

    FScriptAssembler LoopCode;
    const auto Top = LoopCode.NewLabel();
    const auto Skip = LoopCode.NewLabel();
    const auto Done = LoopCode.NewLabel();
    LoopCode.Assign().Local(I).IntZero();
    LoopCode.Assign().Local(S).IntZero();
    LoopCode.Bind(Top).JumpUnless(Done).Operator(EOperator::Less_IntInt).Local(I).Local(N).End();
    LoopCode.Assign().Local(S).Operator(EOperator::Add_IntInt).Local(S);
    LoopCode.Operator(EOperator::And_IntInt).Local(I).IntByte(255).End().End();
    LoopCode.JumpUnless(Skip).Operator(EOperator::Greater_IntInt).Local(S).IntConst(100000).End();
    LoopCode.Assign().Local(S).Operator(EOperator::Subtract_IntInt).Local(S).IntConst(100000).End();
    LoopCode.Bind(Skip).Operator(EOperator::AddAdd_Int).Local(I).End();
    LoopCode.Jump(Top);
    LoopCode.Bind(Done).Return().Local(S);
    Loop.Code(LoopCode);

    FScriptAssembler FibCode;
    const auto Recurse = FibCode.NewLabel();
    FibCode.JumpUnless(Recurse).Operator(EOperator::Less_IntInt).Local(FibN).IntByte(2).End();
    FibCode.Return().Local(FibN);
    FibCode.Bind(Recurse).Return().Operator(EOperator::Add_IntInt);
    FibCode.CallDirect(Fib.Function).Operator(EOperator::Subtract_IntInt).Local(FibN).IntOne().End().End();
    FibCode.CallDirect(Fib.Function).Operator(EOperator::Subtract_IntInt).Local(FibN).IntByte(2).End().End();
    FibCode.End();
    Fib.Code(FibCode);

    FScriptAssembler ConcatCode;
    const auto ConcatTop = ConcatCode.NewLabel();
    const auto ConcatDone = ConcatCode.NewLabel();
    ConcatCode.Assign().Local(ConcatI).IntZero();
    ConcatCode.Bind(ConcatTop)
        .JumpUnless(ConcatDone)
        .Operator(EOperator::Less_IntInt)
        .Local(ConcatI)
        .Local(ConcatN)
        .End();
    ConcatCode.Assign().Local(Text).Operator(EOperator::Concat_StrStr).Local(Text).StringConst("x").End();
    ConcatCode.Operator(EOperator::AddAdd_Int).Local(ConcatI).End();
    ConcatCode.Jump(ConcatTop);
    ConcatCode.Bind(ConcatDone).Return().Native(196).Local(Text).End();
    Concat.Code(ConcatCode);

    FScriptPrograms Programs;
    Programs.Object = UObject::MakeObject(Class, Package, FName(u"Runner"), 0);
    Programs.Loop = Loop.Function;
    Programs.Fib = Fib.Function;
    Programs.Concat = Concat.Function;
    return Programs;
}

FScriptPrograms GPrograms;

// Calls a function of one int parameter that answers an int.
int32_t RunScript(UFunction* Function, int32_t Argument)
{
    alignas(16) uint8_t Block[64] = {};
    std::memcpy(Block, &Argument, 4);
    GPrograms.Object->CallScriptFunction(Function, Block, 0);
    int32_t Answer;
    std::memcpy(&Answer, Block + Function->ReturnOffset, 4);
    return Answer;
}

// --- Lua ---------------------------------------------------------------------------

const char* const LuaSource = R"(
function Loop(n)
  local s = 0
  local i = 0
  while i < n do
    s = s + (i & 255)
    if s > 100000 then s = s - 100000 end
    i = i + 1
  end
  return s
end

function Fib(n)
  if n < 2 then return n end
  return Fib(n - 1) + Fib(n - 2)
end

function Concat(n)
  local text = ""
  local i = 0
  while i < n do
    text = text .. "x"
    i = i + 1
  end
  return #text
end
)";

lua_State* GLua = nullptr;

int64_t RunLua(const char* Function, int32_t Argument)
{
    lua_getglobal(GLua, Function);
    lua_pushinteger(GLua, Argument);
    lua_call(GLua, 1, 1);
    const int64_t Answer = lua_tointeger(GLua, -1);
    lua_pop(GLua, 1);
    return Answer;
}

// --- Benchmarks ------------------------------------------------------------------------

void ScriptLoop(benchmark::State& State)
{
    for (auto _ : State)
        benchmark::DoNotOptimize(RunScript(GPrograms.Loop, LoopCount));
}
void LuaLoop(benchmark::State& State)
{
    for (auto _ : State)
        benchmark::DoNotOptimize(RunLua("Loop", LoopCount));
}
void ScriptFib(benchmark::State& State)
{
    for (auto _ : State)
        benchmark::DoNotOptimize(RunScript(GPrograms.Fib, FibArgument));
}
void LuaFib(benchmark::State& State)
{
    for (auto _ : State)
        benchmark::DoNotOptimize(RunLua("Fib", FibArgument));
}
void ScriptConcat(benchmark::State& State)
{
    for (auto _ : State)
        benchmark::DoNotOptimize(RunScript(GPrograms.Concat, ConcatCount));
}
void LuaConcat(benchmark::State& State)
{
    for (auto _ : State)
        benchmark::DoNotOptimize(RunLua("Concat", ConcatCount));
}

BENCHMARK(ScriptLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(LuaLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(ScriptFib)->Unit(benchmark::kMillisecond);
BENCHMARK(LuaFib)->Unit(benchmark::kMillisecond);
BENCHMARK(ScriptConcat)->Unit(benchmark::kMillisecond);
BENCHMARK(LuaConcat)->Unit(benchmark::kMillisecond);

// The best of several alternating runs of each side, and their ratio (the
// best time is the one least disturbed by other work on the machine).
void PrintBestRatios()
{
    struct FCase
    {
        const char* Name;
        UFunction* Script;
        const char* Lua;
        int32_t Argument;
    };
    const FCase Cases[] = {{"loop", GPrograms.Loop, "Loop", LoopCount},
                           {"fib", GPrograms.Fib, "Fib", FibArgument},
                           {"concat", GPrograms.Concat, "Concat", ConcatCount}};
    using FClock = std::chrono::steady_clock;
    std::printf("\n%-8s %12s %12s %8s\n", "program", "script (ms)", "Lua (ms)", "ratio");
    for (const FCase& Case : Cases)
    {
        double BestScript = 1e30;
        double BestLua = 1e30;
        for (int32_t Round = 0; Round < 15; ++Round)
        {
            const auto ScriptStart = FClock::now();
            benchmark::DoNotOptimize(RunScript(Case.Script, Case.Argument));
            const auto LuaStart = FClock::now();
            benchmark::DoNotOptimize(RunLua(Case.Lua, Case.Argument));
            const auto LuaEnd = FClock::now();
            BestScript =
                std::min(BestScript, std::chrono::duration<double, std::milli>(LuaStart - ScriptStart).count());
            BestLua = std::min(BestLua, std::chrono::duration<double, std::milli>(LuaEnd - LuaStart).count());
        }
        std::printf("%-8s %12.3f %12.3f %8.2f\n", Case.Name, BestScript, BestLua, BestScript / BestLua);
    }
}

// Both sides must compute the same answers.
bool CheckAnswers()
{
    struct FCase
    {
        UFunction* Script;
        const char* Lua;
        int32_t Argument;
    };
    const FCase Cases[] = {{GPrograms.Loop, "Loop", LoopCount},
                           {GPrograms.Fib, "Fib", FibArgument},
                           {GPrograms.Concat, "Concat", ConcatCount}};
    bool Same = true;
    for (const FCase& Case : Cases)
    {
        const int32_t Script = RunScript(Case.Script, Case.Argument);
        const int64_t Lua = RunLua(Case.Lua, Case.Argument);
        std::printf("%-7s script %d, Lua %lld\n", Case.Lua, Script, static_cast<long long>(Lua));
        Same = Same && Script == Lua;
    }
    return Same;
}
} // namespace

int main(int argc, char** argv)
{
    if (!NamesInitialized())
        RegisterBuiltInNames();
    RegisterCorePackage();
    InitObjectSystem(u"");
    RegisterCoreNatives();
    ScriptsEnabled = 1;
    GPrograms = BuildScriptPrograms();

    GLua = luaL_newstate();
    luaL_openlibs(GLua);
    if (luaL_dostring(GLua, LuaSource) != LUA_OK)
    {
        std::fprintf(stderr, "Lua: %s\n", lua_tostring(GLua, -1));
        return 1;
    }
    if (!CheckAnswers())
    {
        std::fprintf(stderr, "the script machine and Lua disagree\n");
        return 1;
    }

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintBestRatios();

    lua_close(GLua);
    ShutdownObjectSystem();
    return 0;
}
