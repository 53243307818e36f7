#pragma once
// The fixture of the script machine tests: the object system with the Core
// natives registered and scripts switched on, a recorder of the frames'
// reports, and helpers that build parameter blocks and run code.

#include "ObjectTestSupport.h"
#include "ScriptAssembler.h"

#include "object/objects/NativeTables.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"
#include "object/objects/StateFrame.h"
#include "object/script/ScriptCompiledCode.h"
#include "object/script/ScriptVM.h"
#include "object/startup/CoreNatives.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// A frame over a struct's bytecode (for running bare expressions).
class FTestFrame : public FScriptFrame
{
public:
    FTestFrame(UStruct* Owner, UObject* InSelf, uint8_t* Locals = nullptr, int32_t LocalsBytes = 0)
        : FScriptFrame(Owner, InSelf, Owner->Bytecode.GetData(), Owner->Bytecode.Num(), Locals, LocalsBytes)
    {
    }
    ~FTestFrame() = default;
};

// A zeroed parameter block of a function, with typed access by property.
class FParamBlock
{
public:
    explicit FParamBlock(UFunction* Function)
        : Bytes(size_t(Function->ValueBlockSize > 0 ? Function->ValueBlockSize : 8) + 16, 0)
    {
    }
    uint8_t* Data() { return Bytes.data(); }
    template <class T>
    void Set(const UProperty* Property, const T& Value)
    {
        std::memcpy(Bytes.data() + Property->ValueOffset, &Value, sizeof(T));
    }
    template <class T>
    T Get(const UProperty* Property) const
    {
        T Value;
        std::memcpy(&Value, Bytes.data() + Property->ValueOffset, sizeof(T));
        return Value;
    }
    // An out parameter: the slot holds a pointer to the variable.
    void SetOut(const UProperty* Property, void* Variable) { Set(Property, Variable); }
    FString& String(const UProperty* Property)
    {
        return *reinterpret_cast<FString*>(Bytes.data() + Property->ValueOffset);
    }

private:
    std::vector<uint8_t> Bytes;
};

// The native base of the script classes the tests build: it can take over
// calls (as actors send remote calls), records the properties it is told
// are about to change, can claim to be dying, and keeps the time left of a
// latent wait.
class UScriptTestObject : public UObject
{
    MG_DECLARE_CLASS(UScriptTestObject, UObject, u"ScriptTestObject")

public:
    UScriptTestObject() = default;
    int32_t InterceptFunctionCall(UFunction* Function, void* Params, void* Result) override;
    void MarkPropertyModified(UProperty* Property) override { Modified.push_back(Property); }
    int32_t IsBeingDestroyed() override { return Dying ? 1 : 0; }

    FName Intercepted; // calls of this function are taken over
    int32_t Taken = 0;
    bool Dying = false;
    float LatentTimeLeft = 0.0f;
    int32_t LatentPolls = 0;
    std::vector<UProperty*> Modified;
};

// The script machine for a test: the Core natives registered, scripts
// switched on, the test natives (SleepNativeIndex, CountIteratorIndex) in
// their slots, UScriptTestObject registered and the frames' reports
// recorded. The object system must be up.
class ScriptMachineSupport
{
public:
    static void SetUpScriptMachine();
    static void TearDownScriptMachine();

    struct FReport
    {
        int32_t Severity;
        std::u16string Text;
    };
    static std::vector<FReport>& Reports()
    {
        static std::vector<FReport> Recorded;
        return Recorded;
    }
    static void RecordReport(const FScriptFrame&, int32_t Severity, const char16_t* Text)
    {
        Reports().push_back({Severity, Text});
    }
    static bool Reported(const std::u16string& Text)
    {
        for (const FReport& Report : Reports())
            if (Report.Text == Text)
                return true;
        return false;
    }
};

// The test natives SetUpScriptMachine registers.
inline constexpr int32_t SleepNativeIndex = 3010;
inline constexpr int32_t CountIteratorIndex = 619;

// A latent wait on a UScriptTestObject: called from state code (a float of
// seconds in the block) it starts the wait; polled each tick (no block, the
// tick's delta at Result) it counts down and ends the wait.
void SleepNative(UObject* Object, void* Params, void* Result, uint32_t*);
// An iterator over 1..Limit: operands (int Limit, out int Item); runs the
// loop body for each item and clears Item at the end.
void CountIterator(UObject* Context, FScriptFrame& Frame, void*);

class ScriptMachineTest : public ObjectSystemTest, public ScriptMachineSupport
{
protected:
    void SetUp() override
    {
        ObjectSystemTest::SetUp();
        SetUpScriptMachine();
        Package = FindOrMakePackage(nullptr, FName(u"ScriptTests"));
    }
    void TearDown() override
    {
        TearDownScriptMachine();
        ObjectSystemTest::TearDown();
        ResetNativeTables();
    }

    // The value of a member in an object.
    template <class T>
    static T& MemberOf(UObject* Object, const UProperty* Property, int32_t Index = 0)
    {
        return *reinterpret_cast<T*>(
            const_cast<UProperty*>(Property)->ElementIn(reinterpret_cast<uint8_t*>(Object), Index));
    }

    // Evaluates one expression with Self as context (inside a script entry)
    // and gives its value.
    template <class T>
    T Evaluate(ScriptAsm::FScriptAssembler& Code, UObject* Self = nullptr)
    {
        if (!Scratch)
            Scratch = static_cast<UFunction*>(
                UObject::MakeObject(UFunction::StaticClass(), UObject::StaticClass(), FName(u"ScratchCode"), 0));
        Code.InstallInto(Scratch);
        FTestFrame Frame(Scratch, Self);
        FScriptEntry Entry;
        T Value{};
        EvaluateExpression(Frame, Self, &Value);
        return Value;
    }

    UObject* NewObject(UClass* Class, const char16_t* Name = nullptr)
    {
        return UObject::MakeObject(Class, Package, Name ? FName(Name) : FName(), 0);
    }

    // Runs Function on Object with Block (through CallScriptFunction).
    void Call(UObject* Object, UFunction* Function, FParamBlock& Block)
    {
        Object->CallScriptFunction(Function, Block.Data(), 0);
    }
    void Call(UObject* Object, UFunction* Function)
    {
        FParamBlock Block(Function);
        Object->CallScriptFunction(Function, Block.Data(), 0);
    }

    UPackage* Package = nullptr;
    UFunction* Scratch = nullptr;
};
