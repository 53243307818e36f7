/*
 * Sets up and takes down the script machine for tests and supplies two natives for script code to
 * call. Setup registers the test class, fills the native slots and changes global switches;
 * teardown puts the switches back. The latent native works with the state frame over several
 * ticks, while the iterator runs its whole loop within one call.
 */
#include "ScriptTestSupport.h"

MG_IMPLEMENT_CLASS(UScriptTestObject)

int32_t UScriptTestObject::InterceptFunctionCall(UFunction* Function, void*, void*)
{
    if (Intercepted.IsNone() || Function->GetFName() != Intercepted)
        return 0;
    ++Taken;
    return 1;
}

void ScriptMachineSupport::SetUpScriptMachine()
{
    RegisterNativeClass<UScriptTestObject>(FName(u"ScriptTests"), 0, UObject::StaticClass());
    ProcessPendingRegistrations();
    // The tables are emptied before the core and test natives go in; afterwards it would wipe
    // them.
    ResetNativeTables();
    RegisterCoreNatives();
    UClass::RegisterNativeFunction(SleepNativeIndex, &SleepNative, u"UScriptTestObject", u"execSleep");
    UClass::RegisterIteratorFunction(CountIteratorIndex, &CountIterator, u"UScriptTestObject", u"execCount");
    ScriptsEnabled = 1;
    GScriptLoopLimit = 100000; // runaway loops are found sooner in tests
    // MG_SCRIPT_PLAIN=1 runs every body through the ordinary handlers.
    GScriptCompiledCodeEnabled = std::getenv("MG_SCRIPT_PLAIN") == nullptr;
    Reports().clear();
    GScriptReportObserver = &RecordReport;
}

void ScriptMachineSupport::TearDownScriptMachine()
{
    GScriptReportObserver = nullptr;
    ScriptsEnabled = 0;
    GScriptLoopLimit = 10000000;
    GScriptCompiledCodeEnabled = true;
}

void SleepNative(UObject* Object, void* Params, void* Result, uint32_t*)
{
    auto* Waiting = static_cast<UScriptTestObject*>(Object);
    // A null block means a poll, with the tick's delta at Result; otherwise the block holds the
    // seconds.
    if (!Params)
    {
        ++Waiting->LatentPolls;
        Waiting->LatentTimeLeft -= *static_cast<float*>(Result);
        if (Waiting->LatentTimeLeft <= 0.0f)
            Waiting->StateFrame->PendingLatentNative = 0;
        return;
    }
    std::memcpy(&Waiting->LatentTimeLeft, Params, sizeof(float));
    Waiting->StateFrame->PendingLatentNative = SleepNativeIndex;
}

void CountIterator(UObject* Context, FScriptFrame& Frame, void*)
{
    int32_t Limit = 0;
    EvaluateExpression(Frame, Frame.Self, &Limit);
    // Cleared first, so that an operand that is no variable leaves it null and the writes to Out
    // are skipped.
    LastVariableAddress = nullptr;
    EvaluateExpression(Frame, Frame.Self, nullptr);
    int32_t* Out = reinterpret_cast<int32_t*>(LastVariableAddress);
    ReadCodeByte(Frame); // end of the arguments
    const uint16_t End = ReadCodeWord(Frame);
    uint8_t* Body = Frame.CodePos;
    for (int32_t Item = 1; Item <= Limit; ++Item)
    {
        if (Out)
            *Out = Item;
        const uint8_t Marker = RunIteratorBody(Frame, Context);
        if (Marker != 47)
            return; // a break (or code that ended)
        // The body has moved the code position on, so each further item starts again from the
        // saved one.
        Frame.CodePos = Body;
    }
    if (Out)
        *Out = 0;
    JumpToCodeOffset(Frame, uint32_t(End) + 1);
}
