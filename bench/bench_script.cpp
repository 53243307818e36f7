// The script machine against Lua 5.4 and LuaJIT (its compiler off) on the
// same five programs, whose Lua text is bench_script.lua beside this file:
// an integer loop with `%`, recursive fib(27) through a local function,
// concatenation that copies, a float loop and a call by name through the
// object's class. The machine runs the same programs as hand-assembled
// bytecode (the tests' assembler), once with its precompiled form and once
// through the plain interpreter; every side must give the same answers.
//
// Lua 5.4 is embedded; LuaJIT runs as a child process (`luajit -joff`) timing
// itself with os.clock, when the build found it, once per round. Times are
// CPU time of the running thread; the table shows the median of alternating
// rounds and the ratio to Lua 5.4 (below 1 the machine is faster).

#include "object/ScriptAssembler.h"

#include "core/Names.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"
#include "object/script/ScriptCompiledCode.h"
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
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

using namespace ScriptAsm;

namespace
{
// Cast codes of the machine (its table of conversions).
constexpr uint8_t CastIntToFloat = 6;
constexpr uint8_t CastFloatToInt = 11;
constexpr int32_t LenNative = 196;

// One program: its function, its arguments and the Lua function of the same name.
struct FProgram
{
    const char* Name = "";
    UFunction* Script = nullptr;
    std::vector<UProperty*> Params;
    std::vector<int32_t> Arguments;
};

UObject* GRunner = nullptr;
std::vector<FProgram> GPrograms;

// I = I + 1 as the Lua text writes it.
void Increment(FScriptAssembler& A, UProperty* Counter)
{
    A.Assign().Local(Counter).Operator(EOperator::Add_IntInt).Local(Counter).IntOne().End();
}

void BuildScriptPrograms()
{
    UPackage* Package = FindOrMakePackage(nullptr, FName(u"BenchScript"));
    FScriptClassBuilder B(Package, u"Programs");

    // Step(V) first: Calls finds it by name.
    FScriptFunctionBuilder& Step = B.Function(u"Step");
    UIntProperty* StepV = Step.Param<UIntProperty>(u"V");
    Step.Return<UIntProperty>();

    FScriptFunctionBuilder& Loop = B.Function(u"Loop");
    UIntProperty* Outer = Loop.Param<UIntProperty>(u"Outer");
    UIntProperty* Inner = Loop.Param<UIntProperty>(u"Inner");
    Loop.Return<UIntProperty>();
    UIntProperty* LoopS = Loop.Local<UIntProperty>(u"S");
    UIntProperty* LoopJ = Loop.Local<UIntProperty>(u"J");
    UIntProperty* LoopI = Loop.Local<UIntProperty>(u"I");

    FScriptFunctionBuilder& Fib = B.Function(u"Fib");
    UIntProperty* FibN = Fib.Param<UIntProperty>(u"N");
    Fib.Return<UIntProperty>();

    FScriptFunctionBuilder& Len = B.NativeFunction(u"Len", LenNative);
    Len.Param<UStrProperty>(u"S");
    Len.Return<UIntProperty>();
    FScriptFunctionBuilder& Concat = B.Function(u"Concat");
    UIntProperty* ConcatN = Concat.Param<UIntProperty>(u"N");
    Concat.Return<UIntProperty>();
    UStrProperty* Text = Concat.Local<UStrProperty>(u"Text");
    UIntProperty* ConcatI = Concat.Local<UIntProperty>(u"I");

    FScriptFunctionBuilder& FloatLoop = B.Function(u"FloatLoop");
    UIntProperty* FloatN = FloatLoop.Param<UIntProperty>(u"N");
    FloatLoop.Return<UIntProperty>();
    UFloatProperty* X = FloatLoop.Local<UFloatProperty>(u"X");
    UIntProperty* FloatI = FloatLoop.Local<UIntProperty>(u"I");

    FScriptFunctionBuilder& Calls = B.Function(u"Calls");
    UIntProperty* CallsN = Calls.Param<UIntProperty>(u"N");
    Calls.Return<UIntProperty>();
    UIntProperty* CallsS = Calls.Local<UIntProperty>(u"S");
    UIntProperty* CallsI = Calls.Local<UIntProperty>(u"I");
    UClass* Class = B.Finish();

    // return V + 1;
    FScriptAssembler StepCode;
    StepCode.Return().Operator(EOperator::Add_IntInt).Local(StepV).IntOne().End();
    Step.Code(StepCode);

    // S = 0; J = 0;
    // while (J < Outer) { I = 0; while (I < Inner) { S = S + int(float(I) % 3.0); I = I + 1; } J = J + 1; }
    // return S;
    FScriptAssembler LoopCode;
    const auto OuterTop = LoopCode.NewLabel();
    const auto OuterDone = LoopCode.NewLabel();
    const auto InnerTop = LoopCode.NewLabel();
    const auto InnerDone = LoopCode.NewLabel();
    LoopCode.Assign().Local(LoopS).IntZero();
    LoopCode.Assign().Local(LoopJ).IntZero();
    LoopCode.Bind(OuterTop).JumpUnless(OuterDone).Operator(EOperator::Less_IntInt).Local(LoopJ).Local(Outer).End();
    LoopCode.Assign().Local(LoopI).IntZero();
    LoopCode.Bind(InnerTop).JumpUnless(InnerDone).Operator(EOperator::Less_IntInt).Local(LoopI).Local(Inner).End();
    LoopCode.Assign().Local(LoopS).Operator(EOperator::Add_IntInt).Local(LoopS);
    LoopCode.Cast(CastFloatToInt).Operator(EOperator::Percent_FloatFloat);
    LoopCode.Cast(CastIntToFloat).Local(LoopI).FloatConst(3.0f).End().End();
    Increment(LoopCode, LoopI);
    LoopCode.Jump(InnerTop);
    LoopCode.Bind(InnerDone);
    Increment(LoopCode, LoopJ);
    LoopCode.Jump(OuterTop);
    LoopCode.Bind(OuterDone).Return().Local(LoopS);
    Loop.Code(LoopCode);

    // if (N < 2) return N; return Fib(N - 1) + Fib(N - 2);
    FScriptAssembler FibCode;
    const auto Recurse = FibCode.NewLabel();
    FibCode.JumpUnless(Recurse).Operator(EOperator::Less_IntInt).Local(FibN).IntByte(2).End();
    FibCode.Return().Local(FibN);
    FibCode.Bind(Recurse).Return().Operator(EOperator::Add_IntInt);
    FibCode.CallDirect(Fib.Function).Operator(EOperator::Subtract_IntInt).Local(FibN).IntOne().End().End();
    FibCode.CallDirect(Fib.Function).Operator(EOperator::Subtract_IntInt).Local(FibN).IntByte(2).End().End();
    FibCode.End();
    Fib.Code(FibCode);

    // Text = ""; I = 0; while (I < N) { Text = "x" $ Text; I = I + 1; } return Len(Text);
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
    ConcatCode.Assign().Local(Text).Operator(EOperator::Concat_StrStr).StringConst("x").Local(Text).End();
    Increment(ConcatCode, ConcatI);
    ConcatCode.Jump(ConcatTop);
    ConcatCode.Bind(ConcatDone).Return().Native(LenNative).Local(Text).End();
    Concat.Code(ConcatCode);

    // X = 0.0; I = 0; while (I < N) { X = X * 0.5 + 1.25; I = I + 1; } return int(X * 1000.0);
    FScriptAssembler FloatCode;
    const auto FloatTop = FloatCode.NewLabel();
    const auto FloatDone = FloatCode.NewLabel();
    FloatCode.Assign().Local(X).FloatConst(0.0f);
    FloatCode.Assign().Local(FloatI).IntZero();
    FloatCode.Bind(FloatTop).JumpUnless(FloatDone).Operator(EOperator::Less_IntInt).Local(FloatI).Local(FloatN).End();
    FloatCode.Assign().Local(X).Operator(EOperator::Add_FloatFloat);
    FloatCode.Operator(EOperator::Multiply_FloatFloat).Local(X).FloatConst(0.5f).End().FloatConst(1.25f).End();
    Increment(FloatCode, FloatI);
    FloatCode.Jump(FloatTop);
    FloatCode.Bind(FloatDone).Return().Cast(CastFloatToInt);
    FloatCode.Operator(EOperator::Multiply_FloatFloat).Local(X).FloatConst(1000.0f).End();
    FloatLoop.Code(FloatCode);

    // S = 0; I = 0; while (I < N) { S = Step(S); I = I + 1; } return S;
    FScriptAssembler CallsCode;
    const auto CallsTop = CallsCode.NewLabel();
    const auto CallsDone = CallsCode.NewLabel();
    CallsCode.Assign().Local(CallsS).IntZero();
    CallsCode.Assign().Local(CallsI).IntZero();
    CallsCode.Bind(CallsTop).JumpUnless(CallsDone).Operator(EOperator::Less_IntInt).Local(CallsI).Local(CallsN).End();
    CallsCode.Assign().Local(CallsS).CallByName(FName(u"Step")).Local(CallsS).End();
    Increment(CallsCode, CallsI);
    CallsCode.Jump(CallsTop);
    CallsCode.Bind(CallsDone).Return().Local(CallsS);
    Calls.Code(CallsCode);

    GRunner = UObject::MakeObject(Class, Package, FName(u"Runner"), 0);
    GPrograms = {
        {"Loop", Loop.Function, {Outer, Inner}, {50, 1000000}}, {"Fib", Fib.Function, {FibN}, {27}},
        {"Concat", Concat.Function, {ConcatN}, {20000}},        {"FloatLoop", FloatLoop.Function, {FloatN}, {10000000}},
        {"Calls", Calls.Function, {CallsN}, {5000000}},
    };
}

// Runs a program on the machine, with or without the precompiled form.
int32_t RunScript(const FProgram& Program, bool Compiled)
{
    GScriptCompiledCodeEnabled = Compiled;
    alignas(16) uint8_t Block[128] = {};
    for (size_t I = 0; I < Program.Params.size(); ++I)
        std::memcpy(Block + Program.Params[I]->ValueOffset, &Program.Arguments[I], 4);
    GRunner->CallScriptFunction(Program.Script, Block, 0);
    int32_t Answer;
    std::memcpy(&Answer, Block + Program.Script->ReturnOffset, 4);
    GScriptCompiledCodeEnabled = true;
    return Answer;
}

// --- Lua 5.4 ----------------------------------------------------------------------

lua_State* GLua = nullptr;
int GLuaPrograms = LUA_NOREF; // the table bench_script.lua answers

int64_t RunLua(const FProgram& Program)
{
    lua_rawgeti(GLua, LUA_REGISTRYINDEX, GLuaPrograms);
    lua_getfield(GLua, -1, Program.Name);
    for (int32_t Argument : Program.Arguments)
        lua_pushinteger(GLua, Argument);
    lua_call(GLua, int(Program.Arguments.size()), 1);
    const int64_t Answer = lua_tointeger(GLua, -1);
    lua_pop(GLua, 2);
    return Answer;
}

bool StartLua()
{
    GLua = luaL_newstate();
    luaL_openlibs(GLua);
    if (luaL_dofile(GLua, MG_BENCH_SCRIPT_LUA) != LUA_OK || !lua_istable(GLua, -1))
    {
        std::fprintf(stderr, "Lua: %s\n", lua_tostring(GLua, -1));
        return false;
    }
    GLuaPrograms = luaL_ref(GLua, LUA_REGISTRYINDEX);
    return true;
}

// --- LuaJIT ------------------------------------------------------------------------

struct FPeerFigure
{
    bool Present = false;
    int64_t Answer = 0;
    double Milliseconds = 0;
};

// Runs every program in `luajit -joff` for Rounds rounds; the median CPU time
// of each, as the child measured it.
std::vector<FPeerFigure> RunLuaJit(int32_t Rounds)
{
    std::vector<FPeerFigure> Figures(GPrograms.size());
#ifdef MG_LUAJIT_PATH
    std::string Code = "local P = dofile(\"" MG_BENCH_SCRIPT_LUA "\") local Cases = {";
    for (const FProgram& Program : GPrograms)
    {
        Code += "{\"" + std::string(Program.Name) + "\"";
        for (int32_t Argument : Program.Arguments)
            Code += "," + std::to_string(Argument);
        Code += "},";
    }
    Code += "} for _, C in ipairs(Cases) do local T = {} local R for K = 1, " + std::to_string(Rounds) +
            " do local S = os.clock() R = P[C[1]](C[2], C[3]) T[K] = os.clock() - S end table.sort(T) "
            "print(C[1], string.format(\"%d\", R), T[math.floor((#T + 1) / 2)] * 1000) end";
    const std::string Command = std::string(MG_LUAJIT_PATH) + " -joff -e '" + Code + "'";
    FILE* Child = popen(Command.c_str(), "r");
    if (!Child)
        return Figures;
    char Line[256];
    while (std::fgets(Line, sizeof(Line), Child))
    {
        char Name[64];
        long long Answer = 0;
        double Milliseconds = 0;
        if (std::sscanf(Line, "%63s %lld %lf", Name, &Answer, &Milliseconds) != 3)
            continue;
        for (size_t I = 0; I < GPrograms.size(); ++I)
            if (std::strcmp(GPrograms[I].Name, Name) == 0)
                Figures[I] = {true, Answer, Milliseconds};
    }
    pclose(Child);
#else
    (void)Rounds;
#endif
    return Figures;
}

// --- Measuring ------------------------------------------------------------------------

double ThreadMilliseconds()
{
    timespec Now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &Now);
    return double(Now.tv_sec) * 1e3 + double(Now.tv_nsec) * 1e-6;
}

double Median(std::vector<double> Values)
{
    std::sort(Values.begin(), Values.end());
    return Values[Values.size() / 2];
}

template <class TRun>
double TimeOnce(TRun&& Run)
{
    const double Start = ThreadMilliseconds();
    benchmark::DoNotOptimize(Run());
    return ThreadMilliseconds() - Start;
}

// The table: alternating rounds, each running every program in the three
// in-process forms and then once in LuaJIT, so that a loaded machine slows
// all sides alike.
void PrintTable(int32_t Rounds)
{
    const size_t Count = GPrograms.size();
    std::vector<std::vector<double>> Compiled(Count), Plain(Count), Lua(Count), Jit(Count);
    for (int32_t Round = 0; Round < Rounds; ++Round)
    {
        for (size_t P = 0; P < Count; ++P)
        {
            const FProgram& Program = GPrograms[P];
            Compiled[P].push_back(TimeOnce([&] { return RunScript(Program, true); }));
            Plain[P].push_back(TimeOnce([&] { return RunScript(Program, false); }));
            Lua[P].push_back(TimeOnce([&] { return RunLua(Program); }));
        }
        const std::vector<FPeerFigure> Figures = RunLuaJit(1);
        for (size_t P = 0; P < Count; ++P)
            if (Figures[P].Present)
                Jit[P].push_back(Figures[P].Milliseconds);
    }
    std::printf("\nCPU ms, median of %d alternating rounds; ratio = script / Lua 5.4\n", Rounds);
    std::printf("%-10s %10s %10s %10s %12s %10s %10s %10s\n", "program", "compiled", "plain", "Lua 5.4", "LuaJIT -joff",
                "compiled", "plain", "vs LuaJIT");
    for (size_t P = 0; P < Count; ++P)
    {
        const char* Name = GPrograms[P].Name;
        const double C = Median(Compiled[P]), N = Median(Plain[P]), L = Median(Lua[P]);
        if (!Jit[P].empty())
        {
            const double J = Median(Jit[P]);
            std::printf("%-10s %10.1f %10.1f %10.1f %12.1f %10.2f %10.2f %10.2f\n", Name, C, N, L, J, C / L, N / L,
                        C / J);
        }
        else
            std::printf("%-10s %10.1f %10.1f %10.1f %12s %10.2f %10.2f %10s\n", Name, C, N, L, "-", C / L, N / L, "-");
    }
}

// Every side must compute the same answers.
bool CheckAnswers()
{
    const std::vector<FPeerFigure> Jit = RunLuaJit(1);
    bool Same = true;
    for (size_t P = 0; P < GPrograms.size(); ++P)
    {
        const FProgram& Program = GPrograms[P];
        const int32_t Compiled = RunScript(Program, true);
        const int32_t Plain = RunScript(Program, false);
        const int64_t Lua = RunLua(Program);
        std::printf("%-10s compiled %d, plain %d, Lua 5.4 %lld", Program.Name, Compiled, Plain,
                    static_cast<long long>(Lua));
        if (Jit[P].Present)
            std::printf(", LuaJIT %lld", static_cast<long long>(Jit[P].Answer));
        std::printf("\n");
        Same = Same && Compiled == Lua && Plain == Lua && (!Jit[P].Present || Jit[P].Answer == Lua);
    }
    return Same;
}

void RegisterBenchmarks()
{
    for (const FProgram& Program : GPrograms)
    {
        const std::string Name = Program.Name;
        benchmark::RegisterBenchmark(("Script/" + Name + "/compiled").c_str(),
                                     [&Program](benchmark::State& State)
                                     {
                                         for (auto _ : State)
                                             benchmark::DoNotOptimize(RunScript(Program, true));
                                     })
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("Script/" + Name + "/plain").c_str(),
                                     [&Program](benchmark::State& State)
                                     {
                                         for (auto _ : State)
                                             benchmark::DoNotOptimize(RunScript(Program, false));
                                     })
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("Lua54/" + Name).c_str(),
                                     [&Program](benchmark::State& State)
                                     {
                                         for (auto _ : State)
                                             benchmark::DoNotOptimize(RunLua(Program));
                                     })
            ->Unit(benchmark::kMillisecond);
    }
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
    // The loop of 5e7 steps is over the runaway guard's default limit: the
    // guard still counts every backward jump, against a higher limit.
    GScriptLoopLimit = 1000000000;
    BuildScriptPrograms();
    // MG_BENCH_SCALE: divides the loop counts (default 1), for runs under an
    // instruction counter; fib keeps its argument.
    if (const char* ScaleText = std::getenv("MG_BENCH_SCALE"))
        if (const int32_t Scale = std::atoi(ScaleText); Scale > 1)
            for (FProgram& Program : GPrograms)
                if (std::strcmp(Program.Name, "Fib") != 0)
                    Program.Arguments.back() = std::max(1, Program.Arguments.back() / Scale);
    if (!StartLua())
        return 1;
    if (!CheckAnswers())
    {
        std::fprintf(stderr, "the script machine and Lua disagree\n");
        return 1;
    }

    // MG_BENCH_ROUNDS: rounds of the table (default 5; 0 leaves it out); the
    // table alone with --table_only.
    const char* RoundsText = std::getenv("MG_BENCH_ROUNDS");
    const int32_t Rounds = RoundsText ? std::max(0, std::atoi(RoundsText)) : 5;
    bool TableOnly = false;
    for (int I = 1; I < argc; ++I)
        TableOnly = TableOnly || std::strcmp(argv[I], "--table_only") == 0;
    if (!TableOnly)
    {
        RegisterBenchmarks();
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    }
    if (Rounds > 0)
        PrintTable(Rounds);

    luaL_unref(GLua, LUA_REGISTRYINDEX, GLuaPrograms);
    lua_close(GLua);
    ShutdownObjectSystem();
    return 0;
}
