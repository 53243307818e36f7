// UObject: virtual operations of the base, tear-down, membership tests,
// streaming of the object part and the initialisation of new value blocks.

#include "object/objects/Object.h"

#include "core/Memory.h"
#include "core/Serializer.h"
#include "object/objects/Class.h"
#include "object/objects/GarbageCollection.h"
#include "object/objects/LoaderSeams.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/PlainValueRuns.h"
#include "object/objects/Property.h"
#include "object/objects/StateFrame.h"
#include "object/objects/StreamForms.h"

#include <cstring>

MG_IMPLEMENT_CLASS(UObject)
MG_IMPLEMENT_CLASS(USubsystem)

// ---------------------------------------------------------------------------
// Virtual operations with a plain base behaviour.

int32_t UObject::QueryInterface(const FGuid&, void**)
{
    return 0;
}

uint32_t UObject::AddRef()
{
    return 0;
}

uint32_t UObject::Release()
{
    return 0;
}

UObject::~UObject()
{
    UnregisterObject();
}

void UObject::operator delete(void* Memory)
{
    FreeMemory(Memory);
}

void UObject::RunStateCode(float)
{
}

int32_t UObject::InterceptFunctionCall(UFunction*, void*, void*)
{
    return 0;
}

void UObject::AfterLoad()
{
    ObjectFlags |= OF_BaseReached;
    if (ObjectFlags & OF_PerObjectLocalized)
        ReadLocalizedText();
}

int32_t UObject::IsBeingDestroyed()
{
    return 0;
}

void UObject::ReleaseAfterFailure()
{
}

void UObject::RefreshDerivedFlags(int32_t, int32_t, int32_t)
{
}

void UObject::NotifyPropertyChanged(int32_t, UObject*, int32_t, int32_t)
{
}

void UObject::RefreshLocalizedText()
{
    ReadLocalizedText();
}

void UObject::MarkPropertyModified(UProperty*)
{
}

// ---------------------------------------------------------------------------
// Membership.

bool UObject::IsA(const UClass* SomeClass) const
{
    for (const UClass* Candidate = Class; Candidate; Candidate = Candidate->GetSuperClass())
        if (Candidate == SomeClass)
            return true;
    return false;
}

bool UObject::IsAPrimeKeyed(const UClass* SomeClass) const
{
    if (!Class)
        return false;
    if (Class == SomeClass)
        return true;
    // A zero product (outside the root, overflow, or an ancestor without a
    // key) or a class without key cannot be tested arithmetically.
    if (SomeClass && SomeClass->PrimeKey > 0 && Class->PrimeKey > 0 && Class->AncestorProduct != 0)
        return Class->AncestorProduct % uint64_t(SomeClass->PrimeKey) == 0;
    return IsA(SomeClass);
}

bool UObject::IsValidObject(const UObject* Object)
{
    return Object && Object->ObjectIndex >= 0 && GetObjectAt(Object->ObjectIndex) == Object;
}

// ---------------------------------------------------------------------------
// Tear-down.

void UObject::BindToLinker(ULinkerLoad* Linker, int32_t Index)
{
    if (ObjectLinker)
        ClearLinkerExport(ObjectLinker, LinkerIndex);
    ObjectLinker = Linker;
    LinkerIndex = Index;
}

int32_t UObject::TearDownOnce()
{
    if (ObjectIndex == -1 || (ObjectFlags & OF_Destroyed))
        return 0;
    ObjectFlags &= ~OF_BaseReached;
    ObjectFlags |= OF_Destroyed;
    TearDown();
    return 1;
}

namespace
{
// Non-zero while a tear-down runs from a destructor (game thread only).
int32_t GTearDownInDestructor = 0;
} // namespace

int32_t UObject::TearDownOnceInDestructor()
{
    ++GTearDownInDestructor;
    const int32_t Result = TearDownOnce();
    --GTearDownInDestructor;
    return Result;
}

void UObject::DestroyPropertyValuesForTearDown()
{
    if (!Class)
        return;
    int32_t FirstOffset = 0;
    if (GTearDownInDestructor)
    {
        UClass* Native = Class->GetNativeAncestor();
        FirstOffset = Native ? Native->InstanceSize : int32_t(sizeof(UObject));
    }
    for (UProperty* Property = Class->DestroyChain; Property; Property = Property->NextConstructed)
        if (Property->ValueOffset >= FirstOffset)
            Property->DestroyElements(reinterpret_cast<uint8_t*>(this) + Property->ValueOffset);
}

void UObject::TearDown()
{
    ObjectFlags |= OF_BaseReached;
    DestroyPropertyValuesForTearDown();
    if (ObjectLinker)
        ClearLinkerExport(ObjectLinker, LinkerIndex);
    ObjectLinker = nullptr;
    LinkerIndex = Outer ? Outer->ObjectIndex : 0;
}

void UObject::ReleaseAfterFailureOnce()
{
    if (ObjectFlags & OF_ReleasedAfterFailure)
        return;
    ObjectFlags |= OF_ReleasedAfterFailure;
    try
    {
        ReleaseAfterFailure();
    }
    catch (...)
    {
    }
}

USubsystem::~USubsystem()
{
    TearDownOnceInDestructor();
}

// ---------------------------------------------------------------------------
// State frames.

ObjectStateFrame* UObject::CreateStateFrame()
{
    FreeStateFrame();
    void* Memory = AllocateMemory(sizeof(ObjectStateFrame), u"ObjectStateFrame");
    if (!Memory)
        return nullptr;
    StateFrame = ::new (Memory) ObjectStateFrame(this);
    ObjectFlags |= OF_HasStateFrame;
    return StateFrame;
}

void UObject::FreeStateFrame()
{
    if (StateFrame)
    {
        StateFrame->~ObjectStateFrame();
        FreeMemory(StateFrame);
        StateFrame = nullptr;
    }
    ObjectFlags &= ~OF_HasStateFrame;
}

bool UObject::IsInStateNamed(FName StateName) const
{
    if (!StateFrame)
        return false;
    for (const UStruct* State = StateFrame->CurrentState; State; State = State->GetSuperStruct())
        if (State->GetFName() == StateName)
            return true;
    return false;
}

// ---------------------------------------------------------------------------
// Streaming of the object part.

namespace
{
// An object reference that must be of a given class; a loaded reference of
// another class is refused (the stream's error is set and the reference cleared).
template <class TStream, class T>
void TransferTypedRef(TStream& Ar, T*& Reference)
{
    UObject* Object = Reference;
    Ar.TransferObjectRef(Object);
    if (Object && !Object->IsA(T::StaticClass()))
    {
        Ar.Error = 1;
        Object = nullptr;
    }
    Reference = static_cast<T*>(Object);
}
} // namespace

void UObject::SerializeContents(FSerializer& Ar)
{
    // The collector's walk calls its own transfers directly.
    if (FReachabilityStream* Collector = FReachabilityStream::Running(Ar))
        StreamObjectPart(*Collector);
    else
        StreamObjectPart(Ar);
}

template <class TStream>
void UObject::StreamObjectPart(TStream& Ar)
{
    ObjectFlags |= OF_BaseSerializeReached;
    UClass* ClassClass = UClass::StaticClass();
    if (Class != ClassClass)
        Ar.RequestObjectLoad(Class);

    if (!Ar.IsLoading() && !Ar.IsSaving())
    {
        Ar.TransferName(Name);
        Ar.TransferObjectRef(Outer);
        TransferTypedRef(Ar, Class);
        UObject* LinkerObject = LinkerToObject(ObjectLinker);
        Ar.TransferObjectRef(LinkerObject);
        ObjectLinker = ObjectToLinker(LinkerObject);
    }

    if (!Ar.SkipObjectData)
    {
        if (ObjectFlags & OF_HasStateFrame)
        {
            if (!StateFrame)
                CreateStateFrame();
            if (StateFrame)
            {
                ObjectStateFrame& Frame = *StateFrame;
                TransferTypedRef(Ar, Frame.CodeOwner);
                TransferTypedRef(Ar, Frame.CurrentState);
                ObjStream::Number(Ar, Frame.ActiveProbeBits);
                ObjStream::Number(Ar, Frame.PendingLatentNative);
                if (UStruct* Node = Frame.CodeOwner)
                {
                    Ar.RequestObjectLoad(Node);
                    int32_t Offset = Frame.CodePos ? int32_t(Frame.CodePos - Node->Bytecode.GetData()) : -1;
                    SerializeCompactIndex(Ar, Offset);
                    if (Ar.IsLoading())
                    {
                        if (Offset >= 0 && Offset < Node->Bytecode.Num())
                            Frame.CodePos = Node->Bytecode.GetData() + Offset;
                        else
                        {
                            if (Offset != -1)
                                Ar.Error = 1; // a position outside the code
                            Frame.CodePos = nullptr;
                        }
                    }
                }
                else
                {
                    Frame.CodePos = nullptr;
                }
            }
        }
        else if (StateFrame)
        {
            FreeStateFrame();
        }
    }

    if (!Class)
        return;
    if (Class != ClassClass)
    {
        if ((Ar.IsLoading() || Ar.IsSaving()) && !Ar.SkipObjectData)
            Class->SerializeTaggedValues(Ar, reinterpret_cast<uint8_t*>(this), Class);
        else
            Class->SerializeBinaryProperties(Ar, reinterpret_cast<uint8_t*>(this), 0);
    }
    Ar.AccountMemory(Class->GetValueBlockSize(), Class->GetValueBlockSize());
}

// ---------------------------------------------------------------------------
// Values of a new object.
//
// The object is already a constructed C++ object (its native members hold
// what their constructors gave them). Values described by properties are
// copied from the template: plain values byte for byte, values that own
// storage or instance sub-objects through CopyAllElements so the new object
// owns its own copies. Members no property describes keep their C++ values.

void UObject::InitializePropertyValues(int32_t Size, UObject* Object, UClass* ObjectClass, UObject* Template,
                                       int32_t TemplateSize, UObject* Context, UObject* SubobjectRoot)
{
    (void)Size;
    if (!Object || !ObjectClass)
        return;
    if (!Template)
    {
        Template = ObjectClass->GetDefaultObject();
        TemplateSize = Template ? ObjectClass->GetDefaultsCount() : 0;
    }
    else if (Template->Class)
    {
        // Never read beyond the template's own value block.
        UClass* TemplateClass = Template->Class;
        const int32_t Available = TemplateClass == ObjectClass && ObjectClass->GetDefaultObject() == Template
                                      ? ObjectClass->GetDefaultsCount()
                                      : TemplateClass->GetValueBlockSize();
        if (TemplateSize > Available)
            TemplateSize = Available;
    }
    uint8_t* Data = reinterpret_cast<uint8_t*>(Object);
    const uint8_t* TemplateData = reinterpret_cast<const uint8_t*>(Template);

    // Plain values from the template, neighbours in one copy.
    if (Template && Template != Object)
        PlainValueRuns::CopyPlainValues(ObjectClass, Data, TemplateData, TemplateSize);

    // With a sub-object root, transient values of the context come from its class's defaults.
    if (SubobjectRoot && Context && Context->Class)
    {
        UClass* ContextClass = Context->Class;
        const uint8_t* Defaults = ContextClass->GetDefaults();
        const int32_t DefaultsCount = ContextClass->GetDefaultsCount();
        uint8_t* ContextData = reinterpret_cast<uint8_t*>(Context);
        for (UProperty* Property = ContextClass->PropertyChain; Defaults && Property; Property = Property->NextLinked)
        {
            if (!(Property->PropFlags & PropTransient) ||
                Property->ValueOffset + Property->GetValueBytes() > DefaultsCount)
                continue;
            uint8_t* Dest = ContextData + Property->ValueOffset;
            const uint8_t* Source = Defaults + Property->ValueOffset;
            if (Property->IsA(UBoolProperty::StaticClass()))
                Property->CopyOneElement(Dest, Source, nullptr, -1);
            else if (Property->NeedsConstruct())
            {
                // Values of the construction chain below the template size are
                // copied again from the template below.
                if (!(Context == Object && Property->ValueOffset < TemplateSize))
                {
                    Property->DestroyElements(Dest);
                    std::memset(Dest, 0, size_t(Property->GetValueBytes()));
                    Property->CopyAllElements(Dest, Source, Context);
                }
            }
            else if (Property->HasPlainValue())
                std::memcpy(Dest, Source, size_t(Property->GetValueBytes()));
        }
    }

    // Values that need construction: owned copies, instanced sub-objects duplicated.
    if (Template && Template != Object)
    {
        UObject* Owner = SubobjectRoot ? SubobjectRoot : Context;
        for (UProperty* Property = ObjectClass->DestroyChain; Property; Property = Property->NextConstructed)
        {
            if (Property->ValueOffset >= TemplateSize ||
                Property->ValueOffset + Property->GetValueBytes() > TemplateSize)
                continue;
            uint8_t* Dest = Data + Property->ValueOffset;
            Property->DestroyElements(Dest);
            std::memset(Dest, 0, size_t(Property->GetValueBytes()));
            Property->CopyAllElements(Dest, TemplateData + Property->ValueOffset, Owner);
        }
    }
}
