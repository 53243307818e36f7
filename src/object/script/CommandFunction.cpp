// Console command functions: a script function marked as a console command,
// called by name with its parameters read from the rest of the command line.

#include "object/objects/Object.h"

#include "core/CommandParse.h"
#include "core/LogOutput.h"
#include "core/Memory.h"
#include "object/objects/Class.h"
#include "object/objects/ObjectLog.h"
#include "object/objects/Property.h"
#include "object/objects/StateFrame.h"
#include "object/script/ScriptVM.h"

#include <cstring>

namespace
{
// Runs a script function named by the first word of a console command. ExecCommandFunction finds
// the function, fills an FCommandParameters block from the rest of the text in declaration order
// and passes that block to the script call. The block owns the values and the separate storage of
// by-address parameters, so it has to outlive the call. A result of 0 means that no command
// function was run or recognised; 1 means that one was found, even if a bad parameter kept it from
// being called.
constexpr int32_t CommandWordChars = 64;

bool IsParameter(const UProperty* Property)
{
    return (Property->PropFlags & PropParameter) && !(Property->PropFlags & PropReturnValue);
}

// A parameter that occupies a pointer to its value in the parameter block.
bool PassedByAddress(const UProperty* Property)
{
    return IsParameter(Property) && ((Property->PropFlags & PropOutParameter) || Property->ElementCount > 1);
}

// Bit 16 + n for each optional parameter n among the leading parameters.
uint32_t OptionalParameterBits(UFunction* Function)
{
    // For one required parameter followed by two optional ones, the result is 0x20000 | 0x40000 =
    // 0x60000. The limit of 16 keeps the highest shift at bit 31.
    uint32_t Bits = 0;
    int32_t N = 0;
    for (UField* Child = Function->FirstChild; Child && IsPropertyField(Child) && N < 16; Child = Child->NextField, ++N)
    {
        const UProperty* Property = static_cast<UProperty*>(Child);
        if (!IsParameter(Property))
            break;
        if (Property->PropFlags & PropOptional)
            Bits |= 0x10000u << N;
    }
    return Bits;
}

// The current state is searched before the class, so a state's own version wins. The class is
// tried only when the state has no field of that name at all; a field found there that is no
// console command gives null.
UFunction* FindCommandFunction(UObject* Object, FName FunctionName)
{
    UField* Field = nullptr;
    if (Object->StateFrame && Object->StateFrame->CurrentState)
        Field = UState::FindFieldInStructChain(Object->StateFrame->CurrentState, FunctionName);
    if (!Field && Object->GetClass())
        Field = UState::FindFieldInStructChain(Object->GetClass(), FunctionName);
    // The class bit is tested before the downcast, because the name may belong to a field of
    // another kind.
    if (!Field || !Field->GetClass() || !(Field->GetClass()->ClassBits & CLASS_FunctionClass))
        return nullptr;
    UFunction* Function = static_cast<UFunction*>(Field);
    return (Function->FuncFlags & FUNC_ConsoleCommand) ? Function : nullptr;
}

// The parameter block of one call; parameters passed by address get storage
// of their own. Destroys every value it holds when it goes.
class FCommandParameters
{
public:
    explicit FCommandParameters(UFunction* InFunction) : Function(InFunction)
    {
        // A function without parameters still gets one byte, so the allocation is never asked for
        // zero bytes.
        const int32_t Size = Function->ParamBlockSize > 0 ? Function->ParamBlockSize : 0;
        Block = static_cast<uint8_t*>(AllocateMemory(size_t(Size > 0 ? Size : 1), u"CommandParameters"));
        // The zero fill matters for by-address slots: a null pointer there means that no storage
        // has been made yet, both to ValueOf and to the destructor.
        std::memset(Block, 0, size_t(Size > 0 ? Size : 1));
    }
    ~FCommandParameters()
    {
        for (TFieldIterator<UProperty> It(Function); It; ++It)
        {
            // The test is on PropParameter alone, not IsParameter, so a return value left in the
            // block by the call is destroyed as well.
            if (!(It->PropFlags & PropParameter) || !FitsBlock(*It))
                continue;
            if (PassedByAddress(*It))
            {
                // The slot is still null when parsing stopped before this parameter.
                if (uint8_t* Storage = *reinterpret_cast<uint8_t**>(Block + It->ValueOffset))
                {
                    It->DestroyElements(Storage);
                    FreeMemory(Storage);
                }
            }
            else
                It->DestroyElements(Block + It->ValueOffset);
        }
        FreeMemory(Block);
    }
    // A copy would destroy the same values and free the same block twice.
    FCommandParameters(const FCommandParameters&) = delete;
    FCommandParameters& operator=(const FCommandParameters&) = delete;

    // Element 0 of the parameter's value (made on first use for parameters
    // passed by address); null when the block cannot hold it.
    uint8_t* ValueOf(UProperty* Property)
    {
        if (!FitsBlock(Property))
            return nullptr;
        if (PassedByAddress(Property))
        {
            // Storage is a reference to the slot itself, so assigning it also puts the pointer
            // where the called function looks for it.
            uint8_t*& Storage = *reinterpret_cast<uint8_t**>(Block + Property->ValueOffset);
            if (!Storage)
            {
                const size_t Bytes = size_t(Property->GetValueBytes() > 0 ? Property->GetValueBytes() : 1);
                Storage = static_cast<uint8_t*>(AllocateMemory(Bytes, u"CommandParameters"));
                std::memset(Storage, 0, Bytes);
            }
            return Storage;
        }
        return Block + Property->ValueOffset;
    }

    uint8_t* GetBlock() { return Block; }

private:
    // The parameter's slot (its value, or the pointer to it) lies inside the block.
    bool FitsBlock(const UProperty* Property) const
    {
        // The sum is done in 64 bits so that a large size cannot wrap. With 8-byte pointers, an
        // array parameter at offset 8 needs a block of 16 bytes, however many elements it has.
        const int64_t Bytes = PassedByAddress(Property) ? int64_t(sizeof(void*)) : int64_t(Property->GetValueBytes());
        return Property->ValueOffset >= 0 && Property->ValueOffset + Bytes <= Function->ParamBlockSize;
    }

    UFunction* Function;
    uint8_t* Block = nullptr;
};
} // namespace

int32_t UObject::ExecCommandFunction(const char16_t* Command, FLogOutput& Output, UObject* Executor)
{
    if (!ScriptsEnabled || !Command)
        return 0;
    const char16_t* Stream = Command;
    char16_t Word[CommandWordChars];
    // Reading the word moves Stream past it, so the parameters are read from what follows.
    if (!ReadNextToken(Stream, Word, CommandWordChars, false))
        return 0;
    const FName FunctionName(Word, FNAME_Find);
    if (FunctionName.IsNone())
        return 0;
    UFunction* Function = FindCommandFunction(this, FunctionName);
    if (!Function)
        return 0;

    FCommandParameters Params(Function);
    bool Call = true;
    bool First = true;
    for (UField* Child = Function->FirstChild; Child && IsPropertyField(Child); Child = Child->NextField)
    {
        UProperty* Property = static_cast<UProperty*>(Child);
        if (!IsParameter(Property))
            continue;
        uint8_t* Value = Params.ValueOf(Property);
        const bool IsFirst = First;
        First = false;
        // A first parameter that can refer to the executor takes it without using any text. For a
        // function taking an object and an int, the text "5" then goes to the int. If the executor
        // does not fit, the first parameter is read from the text like the others.
        if (IsFirst && Executor && Value)
            if (UObjectProperty* Reference = Cast<UObjectProperty>(Property))
                if (!Reference->ObjectClass || Executor->IsA(Reference->ObjectClass))
                {
                    *reinterpret_cast<UObject**>(Value) = Executor;
                    continue;
                }
        SkipBlanksAndComments(Stream);
        // A parameter that does not fit the block is treated like unreadable text.
        const char16_t* After = Value ? Property->ImportValueText(Stream, Value, 1) : nullptr;
        if (After)
        {
            Stream = After;
            continue;
        }
        // The first optional parameter that cannot be read ends the parsing, and the call still
        // goes ahead; the values after it keep their zero bytes.
        if (Property->PropFlags & PropOptional)
            break;
        ObjectWarning(NAME_Error, u"'%s': Bad or missing property '%s'\n", Word, Property->GetName());
        FLogOutput::WriteFormatted(&Output, u"'%s': Bad or missing property '%s'", Word, Property->GetName());
        Call = false;
        break;
    }
    if (Call)
        CallScriptFunction(Function, Params.GetBlock(), OptionalParameterBits(Function));
    return 1;
}
