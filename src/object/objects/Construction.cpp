// Object construction: the one routine that makes every object.

#include "object/objects/Object.h"

#include "core/Memory.h"
#include "object/objects/Class.h"
#include "object/objects/ObjectLog.h"
#include "object/objects/ObjectNames.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"

#include <cstring>

namespace
{
// What a class object keeps when it is rebuilt in place.
struct FKeptClassState
{
    // A default state leaves this false, so RestoreClassState does nothing for a brand new object
    // or a rebuilt one that is not a class.
    bool Kept = false;
    // Holds CLASS_Abstract itself or 0, not a yes/no value, so that it can be ORed straight back
    // into ClassBits.
    uint32_t AbstractBit = 0;
    UClass* Within = nullptr;
    FConstructorThunk Thunk = nullptr;
    bool BaseWalksOnly = false; // goes with Thunk
    // Native records also keep what only native registration can give.
    bool Native = false;
    int32_t InstanceSize = 0;
    FConstructorThunk ObjectVtable = nullptr;
    const FNativeMember* NativeMembers = nullptr;
    int32_t NativeMemberCount = 0;
};

// Must run while Existing is still alive, because it reads the fields that the teardown and the
// memset in MakeObject wipe out.
FKeptClassState KeepClassState(UObject* Existing)
{
    FKeptClassState State;
    if (!Existing->IsA(UClass::StaticClass()))
        return State;
    UClass* OldClass = static_cast<UClass*>(Existing);
    State.Kept = true;
    State.AbstractBit = OldClass->ClassBits & CLASS_Abstract;
    State.Within = OldClass->WithinClass;
    State.Thunk = OldClass->ConstructorThunk;
    State.BaseWalksOnly = OldClass->BaseWalksOnly;
    // For a class without OF_Native the native fields stay at their defaults and RestoreClassState
    // leaves the rebuilt class's own values alone.
    if (OldClass->ObjectFlags & OF_Native)
    {
        State.Native = true;
        State.InstanceSize = OldClass->InstanceSize;
        State.ObjectVtable = OldClass->ObjectVtable;
        State.NativeMembers = OldClass->NativeMembers;
        State.NativeMemberCount = OldClass->NativeMemberCount;
    }
    return State;
}

// Copies the kept fields over whatever construction and the property values put there, so it has
// to come after both.
void RestoreClassState(UObject* Object, const FKeptClassState& State)
{
    if (!State.Kept || !Object->IsA(UClass::StaticClass()))
        return;
    UClass* NewClass = static_cast<UClass*>(Object);
    // ORed in, so the kept bit can make the rebuilt class abstract but never clears a bit it
    // already has.
    NewClass->ClassBits |= State.AbstractBit;
    NewClass->WithinClass = State.Within;
    // A null thunk is copied as null; MakeObject then calls BindNativeCode the next time an object
    // of this class is made.
    NewClass->ConstructorThunk = State.Thunk;
    NewClass->BaseWalksOnly = State.BaseWalksOnly;
    if (State.Native)
    {
        NewClass->InstanceSize = State.InstanceSize;
        NewClass->ObjectVtable = State.ObjectVtable;
        NewClass->NativeMembers = State.NativeMembers;
        NewClass->NativeMemberCount = State.NativeMemberCount;
    }
}
} // namespace

// Every check that can refuse comes before an existing object is torn down, so a null result
// leaves that object intact. Memory is used only when no object of that name is replaced, and must
// then hold at least GetAllocationSize() bytes.
UObject* UObject::MakeObject(UClass* ObjectClass, UObject* InOuter, FName ObjectName, uint32_t Flags, UObject* Template,
                             void* Memory, UObject* SubobjectRoot)
{
    if (!ObjectClass)
    {
        ObjectWarning(NAME_Log, u"Empty class for object %s", ObjectName.GetText());
        return nullptr;
    }
    // Index -1 means the class has no slot in the object table; that is accepted only while
    // registration is under way.
    if (ObjectClass->ObjectIndex == -1 && GetRegistrationNesting() == 0)
    {
        ObjectWarning(NAME_Log, u"Unregistered class for %s", ObjectName.GetText());
        return nullptr;
    }
    // Storage and property values of a class that is not a registered native
    // one (one read from a file above all) must fit the C++ object built in it.
    if (!(ObjectClass->ObjectFlags & OF_Native) || ObjectClass->GetLinker())
    {
        FString Problem;
        if (!CheckClassFitsNativeAncestor(ObjectClass, &Problem))
        {
            ObjectWarning(NAME_Warning, u"Can't create object %s: class %s does not fit its native class: %s",
                          ObjectName.GetText(), ObjectClass->GetName(), *Problem);
            return nullptr;
        }
    }
    if (ObjectClass->ClassBits & CLASS_Abstract)
    {
        ObjectWarning(NAME_Log, u"Can't create object %s: class %s is abstract", ObjectName.GetText(),
                      ObjectClass->GetName());
        return nullptr;
    }
    // A null outer passes this test and is left to the next one, which lets only packages through.
    if (InOuter && ObjectClass->WithinClass && !InOuter->IsA(ObjectClass->WithinClass))
    {
        ObjectWarning(NAME_Log, u"Object %s %s created in %s instead of %s", ObjectClass->GetName(),
                      ObjectName.GetText(), InOuter->Class ? InOuter->Class->GetName() : u"None",
                      ObjectClass->WithinClass->GetName());
        return nullptr;
    }
    if (!InOuter && ObjectClass != UPackage::StaticClass())
    {
        ObjectWarning(NAME_Log, u"Object is not packaged: %s %s", ObjectClass->GetName(), ObjectName.GetText());
        return nullptr;
    }
    // The C++ type of every object comes from its nearest native ancestor.
    if (!ObjectClass->ConstructorThunk)
        ObjectClass->BindNativeCode();
    // Read after BindNativeCode, which may just have filled it in.
    const FConstructorThunk Thunk = ObjectClass->ConstructorThunk;
    if (!Thunk)
    {
        ObjectWarning(NAME_Log, u"Can't create object %s: class %s has no native constructor", ObjectName.GetText(),
                      ObjectClass->GetName());
        return nullptr;
    }

    // Every unnamed object is called "DynamicObject" and replaces nothing;
    // neither does an object given that name explicitly.
    const FName DynamicName(NAME_DynamicObject);
    const bool Unnamed = ObjectName.IsNone() || ObjectName == DynamicName;
    if (ObjectName.IsNone())
        ObjectName = DynamicName;
    UObject* Existing = Unnamed ? nullptr : FindObjectByName(ObjectClass, InOuter, FName(), FName(), ObjectName, false);
    // Replacing destroys the old object first, yet the class is still needed to build the new one
    // and the outer to hold it.
    if (Existing && (Existing == ObjectClass || Existing == InOuter))
    {
        ObjectWarning(NAME_Log, u"Can't replace object %s while it is in use", GetClassAndPath(Existing));
        return nullptr;
    }

    const int32_t AllocationSize = ObjectClass->GetAllocationSize();
    int32_t KeptIndex = -1;
    int32_t KeptSerial = 0;
    FKeptClassState KeptClass;
    void* Storage = nullptr;
    // The old block is reused and never grown: an object of 96 bytes cannot make way for one of
    // 128, while 128 can make way for 96.
    if (Existing && Existing->Class && Existing->Class->GetAllocationSize() < AllocationSize)
    {
        ObjectWarning(NAME_Log, u"Can't replace object %s: its storage is too small", GetClassAndPath(Existing));
        return nullptr;
    }
    if (Existing)
    {
        // Rebuilt in place: same address, slot and serial.
        KeptIndex = Existing->ObjectIndex;
        KeptSerial = GetObjectSerial(Existing);
        // Only these two flags survive from the old object; the others come from the caller and
        // the class.
        Flags |= Existing->ObjectFlags & (OF_Native | OF_PerObjectLocalized);
        KeptClass = KeepClassState(Existing);
        if (Template == Existing)
            Template = nullptr;   // its values go with it
        Existing->TearDownOnce(); // while its C++ members are alive
        Existing->~UObject();
        if (KeptIndex != -1)
            TakeFreeIndex(KeptIndex);
        // With serial -1 the old slot is not asked for again: RegisterObjectSlot gets index -1, as
        // it does for a new object.
        if (KeptSerial == -1)
            KeptIndex = -1;
        Storage = Existing;
    }
    else if (Memory)
    {
        Storage = Memory;
    }
    else
    {
        // Unnamed objects are labelled with their class name, since the shared name would not tell
        // them apart.
        Storage = AllocateMemory(size_t(AllocationSize),
                                 ObjectName == DynamicName ? ObjectClass->GetName() : ObjectName.GetText());
        if (!Storage)
        {
            ObjectWarning(NAME_Log, u"Can't create object %s: out of memory", ObjectName.GetText());
            return nullptr;
        }
    }
    // Must precede the thunk, or it would wipe what the C++ constructor sets up. It also clears
    // the old values when rebuilding in place.
    std::memset(Storage, 0, size_t(AllocationSize));
    Thunk(Storage);
    // A cast from void* adjusts nothing, so the UObject part has to sit at the very start of the
    // block.
    UObject* Object = static_cast<UObject*>(Storage);

    if (ObjectClass->ClassBits & CLASS_Transient)
        Flags |= OF_Transient;
    // The header is written after the constructor has run, so these values win over its member
    // initialisers.
    Object->ObjectFlags = Flags;
    Object->ObjectIndex = -1;
    Object->ChainNext = nullptr;
    Object->StateFrame = nullptr;
    Object->ObjectLinker = nullptr;
    Object->LinkerIndex = -1;
    Object->Outer = InOuter;
    Object->Name = ObjectName;
    Object->Class = ObjectClass;

    const int32_t BlockSize = ObjectClass->GetValueBlockSize();
    // Template can be null here, either as passed in or because it was the object just replaced.
    InitializePropertyValues(BlockSize, Object, ObjectClass, Template, BlockSize,
                             (Flags & OF_DataPending) ? nullptr : Object, SubobjectRoot);
    // An object that held slot 57 with serial 3 passes both on; a new one passes -1 and 0.
    RegisterObjectSlot(KeptIndex, Object, KeptSerial);

    // Read after the property values are set, which would otherwise overwrite what was loaded
    // here.
    if (ObjectClass->ClassBits & CLASS_PerObjectConfig)
    {
        Object->ReadLocalizedText();
        Object->ReadConfig();
    }
    RestoreClassState(Object, KeptClass);
    return Object;
}

// Passes no memory, so the storage is either the replaced object's or freshly allocated. A refusal
// by MakeObject comes back as null.
UObject* UObject::CreateAndConstruct(UClass* ObjectClass, UObject* InOuter, FName ObjectName, uint32_t Flags,
                                     UObject* Template, UObject* SubobjectRoot)
{
    UObject* Object = MakeObject(ObjectClass, InOuter, ObjectName, Flags, Template, nullptr, SubobjectRoot);
    if (Object)
        RunNativeConstructor(Object);
    return Object;
}

void UObject::RunNativeConstructor(UObject*)
{
    // MakeObject constructs the C++ object before it fills the header and the
    // values, so nothing is left to do here.
}
