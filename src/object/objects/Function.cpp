// UFunction: parameter geometry, binding and the function's stream format.

#include "object/objects/Field.h"

#include "core/Serializer.h"
#include "object/objects/Class.h"
#include "object/objects/NativeTables.h"
#include "object/objects/Property.h"
#include "object/objects/StreamForms.h"

// Derives a function's parameter layout from its property fields, finds the function that decides
// its replication, and streams its record. Loading recounts the layout from the child fields, so
// those must already carry their flags and offsets. Binding is a separate step that looks up the
// native entry and then refreshes the replicated root.
MG_IMPLEMENT_CLASS(UFunction)

int32_t UFunction::GetStructAlignment(int32_t)
{
    // Parameter blocks hold pointers (object references, out parameters).
    return int32_t(alignof(void*));
}

void UFunction::RecountParameters()
{
    ParamCount = 0;
    ParamBlockSize = 0;
    ReturnOffset = 0xFFFF;
    // Parameters must lead the child list: the first property without PropParameter ends the
    // count.
    for (UField* Child = FirstChild; Child && IsPropertyField(Child); Child = Child->NextField)
    {
        UProperty* Property = static_cast<UProperty*>(Child);
        if (!(Property->PropFlags & PropParameter))
            break;
        ++ParamCount;
        // Out parameters and arrays occupy one pointer. With 8-byte pointers, an array of three
        // 4-byte elements at offset 8 ends at 16, not 20.
        const bool ByAddress = ((Property->PropFlags & PropOutParameter) && !(Property->PropFlags & PropReturnValue)) ||
                               Property->ElementCount > 1;
        const int64_t Bytes =
            ByAddress ? int64_t(sizeof(void*)) : int64_t(Property->ElementCount) * Property->ElementBytes;
        const int64_t End = Property->ValueOffset + Bytes;
        ParamBlockSize = uint16_t(End > 0xFFFF ? 0xFFFF : End);
        // 0xFFFF means no return value, so a real offset is capped at 0xFFFE.
        if (Property->PropFlags & PropReturnValue)
            ReturnOffset = uint16_t(Property->ValueOffset > 0xFFFE ? 0xFFFE : Property->ValueOffset);
    }
}

void UFunction::ComputeReplicatedRoot()
{
    ReplicatedRoot = nullptr;
    UClass* Owner = FindOwningClass();
    if (!Owner)
        return;
    UFunction* First = nullptr;
    for (TFieldIterator<UFunction> It(Owner); It; ++It)
        if (It->GetFName() == Name)
        {
            First = *It;
            break;
        }
    if (!First)
        return;
    UFunction* Top = First;
    // The depth limit ends the climb even if the base chain loops.
    for (int32_t Depth = 0; Top->BaseField && Depth < 4096; ++Depth)
    {
        UFunction* Base = Cast<UFunction>(Top->BaseField);
        if (!Base)
            break;
        Top = Base;
    }
    // Only the topmost declaration counts; a replicated flag on an override alone leaves the root
    // null.
    if (Top->FuncFlags & FUNC_Replicated)
        ReplicatedRoot = Top;
}

void UFunction::BindNativeCode()
{
    NativeEntry = (FuncFlags & FUNC_Native) ? LookupNativeEntry(this) : nullptr;
    ComputeReplicatedRoot();
}

void UFunction::SerializeContents(FSerializer& Ar)
{
    UStruct::SerializeContents(Ar);
    if (Ar.Version < 64)
        ObjStream::Number(Ar, ParamBlockSize);
    ObjStream::Number(Ar, NativeIndex);
    if (Ar.Version < 64)
        ObjStream::Number(Ar, ParamCount);
    ObjStream::Number(Ar, OperatorPrecedence);
    if (Ar.Version < 64)
        ObjStream::Number(Ar, ReturnOffset);
    ObjStream::Number(Ar, FuncFlags);
    // FuncFlags must be streamed first, because it decides whether this offset is present.
    if (FuncFlags & FUNC_Replicated)
        ObjStream::Number(Ar, ReplicationOffset);
    // Replaces the sizes and offset that streams before version 64 supplied.
    if (Ar.IsLoading())
        RecountParameters();
}
