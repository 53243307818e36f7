// UField, UEnum and UConst.

#include "object/objects/Field.h"

#include "core/Serializer.h"
#include "object/objects/Class.h"
#include "object/objects/StreamForms.h"

MG_IMPLEMENT_CLASS(UField)
MG_IMPLEMENT_CLASS(UEnum)
MG_IMPLEMENT_CLASS(UConst)

namespace
{
// A loaded reference to a field; anything that is not a field is refused.
void TransferFieldRef(FSerializer& Ar, UField*& Field)
{
    UObject* Object = Field;
    Ar.TransferObjectRef(Object);
    if (Object && !Object->IsA(UField::StaticClass()))
    {
        Ar.Error = 1;
        Object = nullptr;
    }
    Field = static_cast<UField*>(Object);
}

// Bad data can make a walk of a chain as long as it likes; no struct has this many.
constexpr int32_t MaxFieldChainWalk = 1 << 16;

// Whether following NextField from Field comes back to it or runs on without
// end. Stops at a field whose data is still pending: its link is not known yet,
// and the check made when it is read covers the rest.
bool NextFieldChainLoops(const UField* Field)
{
    int32_t Steps = 0;
    for (const UField* Next = Field->NextField; Next; Next = Next->NextField)
    {
        if (Next == Field || ++Steps > MaxFieldChainWalk)
            return true;
        if (Next->HasAnyFlags(OF_DataPending))
            return false;
    }
    return false;
}
} // namespace

void UField::SerializeContents(FSerializer& Ar)
{
    UObject::SerializeContents(Ar);
    UField* const PreviousBase = BaseField;
    TransferFieldRef(Ar, BaseField);
    // A struct's base is checked before anything more is read: reading on can
    // make objects of classes below this one, whose layout walks the chain.
    if (IsA(UStruct::StaticClass()))
        static_cast<UStruct*>(this)->CheckLoadedBase(Ar, PreviousBase);
    TransferFieldRef(Ar, NextField);
    // The fields of a struct all lie inside it and never come round again.
    // Checked at once, like the base: what a subclass reads next can make
    // objects whose class walks a chain that runs through this field.
    if (Ar.IsLoading() && NextField && (NextField->Outer != Outer || NextFieldChainLoops(this)))
    {
        Ar.Error = 1;
        NextField = nullptr;
    }
}

void UField::CompleteRegistration()
{
    UObject::CompleteRegistration();
    RegisterIfPending(BaseField);
}

void UField::AfterLoad()
{
    UObject::AfterLoad();
    BindNativeCode();
}

void UField::AddChild(UField*)
{
}

bool UField::CanHaveDefaults()
{
    return true;
}

void UField::BindNativeCode()
{
}

UClass* UField::FindOwningClass()
{
    UClass* ClassClass = UClass::StaticClass();
    for (UObject* Object = this; Object; Object = Object->Outer)
        if (Object->Class == ClassClass)
            return static_cast<UClass*>(Object);
    return nullptr;
}

int32_t UField::GetValueBlockSize()
{
    return 0;
}

bool IsPropertyField(const UField* Field)
{
    return Field && Field->Class && (Field->Class->ClassBits & CLASS_PropertyClass);
}

UClass* CastToClass(UObject* Object)
{
    return Cast<UClass>(Object);
}

UFunction* CastToFunction(UObject* Object)
{
    return Cast<UFunction>(Object);
}

// ---------------------------------------------------------------------------
// Enumerations and constants stream only the field part of UField.

void UEnum::SerializeContents(FSerializer& Ar)
{
    UField::SerializeContents(Ar);
    int32_t Count = EnumNames.Num();
    SerializeCompactIndex(Ar, Count);
    if (Ar.IsLoading())
    {
        // Each name takes at least one byte; no enumeration is anywhere near this long.
        constexpr int32_t MaxEnumNames = 65536;
        const int64_t Left = ObjStream::BytesLeft(Ar);
        if (Count < 0 || Count > MaxEnumNames || (Left >= 0 && Count > Left) || Ar.Error)
        {
            Ar.Error = 1;
            EnumNames.Empty();
            return;
        }
        EnumNames.Empty(Count);
        if (Count > 0)
            EnumNames.AddZeroed(Count);
    }
    for (FName& EnumName : EnumNames)
    {
        Ar.TransferName(EnumName);
        if (Ar.Error)
            break;
    }
    if (Ar.IsLoading() && Ar.Error)
        EnumNames.Empty();
}

void UConst::SerializeContents(FSerializer& Ar)
{
    UField::SerializeContents(Ar);
    Ar << ConstText;
    if (Ar.Version >= 187)
    {
        // A word kept for the writers' use; readers skip it.
        uint32_t Reserved = 0;
        ObjStream::Number(Ar, Reserved);
    }
}
