// UClass: the default object, completion of native registration, linking,
// after-load, tear-down and the class's stream format.

#include "object/objects/Class.h"

#include "core/LogOutput.h"
#include "core/Serializer.h"
#include "object/objects/ObjectLog.h"
#include "object/objects/ObjectNames.h"
#include "object/objects/Property.h"
#include "object/objects/StreamForms.h"
#include "platform/win32/TextFormat.h"

#include <algorithm>
#include <cstring>

// Builds and keeps the default object of a class and takes the class through registration,
// linking, loading and tear-down. CompleteRegistration makes the default object, lets native code
// declare properties on it, links them and reads the configuration. A class read from a stream
// goes through SerializeContents, which first checks that it fits its native ancestor. Both paths
// meet in PrepareDefaultObject, which constructs the C++ object inside DefaultImage;
// ReleaseDefaultObject undoes that. LinkProperties also derives the tables of replicated members
// from the super class and the class's own fields.
MG_IMPLEMENT_CLASS(UClass)

namespace
{
constexpr int32_t NativeTypeNameLength = 512;

// The export index of Object in its package's linker, or -1 (ordering of replicated members).
int32_t LinkerExportIndex(const UObject* Object)
{
    return Object && Object->GetLinker() ? Object->LinkerIndex : -1;
}
char16_t GClassTypeName[NativeTypeNameLength];

// Counts of stored arrays: every record takes at least one byte.
constexpr int32_t MaxStoredCount = 1 << 20;

bool ReadCount(FSerializer& Ar, int32_t& Count)
{
    SerializeCompactIndex(Ar, Count);
    if (!Ar.IsLoading())
        return true;
    const int64_t Left = ObjStream::BytesLeft(Ar);
    // Checked before the callers allocate: with 100 bytes left, a count of 101 is an error. With a
    // negative Left the remaining size is not compared, and the fixed limit of 1048576 applies
    // alone.
    if (Count < 0 || Count > MaxStoredCount || (Left >= 0 && Count > Left) || Ar.Error)
    {
        Ar.Error = 1;
        return false;
    }
    return true;
}

void SerializeNameArray(FSerializer& Ar, TArray<FName>& Names)
{
    int32_t Count = Names.Num();
    if (!ReadCount(Ar, Count))
    {
        Names.Empty();
        return;
    }
    if (Ar.IsLoading())
    {
        Names.Empty(Count);
        if (Count > 0)
            Names.AddZeroed(Count);
    }
    for (FName& Name : Names)
        Ar.TransferName(Name);
    if (Ar.IsLoading() && Ar.Error)
        Names.Empty();
}

void SerializeDependencies(FSerializer& Ar, TArray<FClassDependency>& Dependencies)
{
    int32_t Count = Dependencies.Num();
    if (!ReadCount(Ar, Count))
    {
        Dependencies.Empty();
        return;
    }
    if (Ar.IsLoading())
    {
        Dependencies.Empty(Count);
        if (Count > 0)
            Dependencies.AddZeroed(Count);
    }
    for (FClassDependency& Dependency : Dependencies)
    {
        UObject* Object = Dependency.Class;
        Ar.TransferObjectRef(Object);
        // A null reference is accepted; an object that is no class is an error.
        Dependency.Class = Cast<UClass>(Object);
        if (Object && !Dependency.Class)
            Ar.Error = 1;
        ObjStream::Number(Ar, Dependency.WordA);
        ObjStream::Number(Ar, Dependency.WordB);
    }
    if (Ar.IsLoading() && Ar.Error)
        Dependencies.Empty();
}
} // namespace

UClass::UClass() = default;

UClass::~UClass()
{
    TearDownOnceInDestructor();
    ReleaseDefaultObject();
}

UClass* UClass::GetNativeAncestor()
{
    // PendingRegistrationMarker is a value of its own in ObjectFlags, not a set of flags, so a
    // native bit in it does not count.
    for (UClass* Candidate = this; Candidate; Candidate = Candidate->GetSuperClass())
        if ((Candidate->ObjectFlags & OF_Native) && Candidate->ObjectFlags != PendingRegistrationMarker)
            return Candidate;
    return nullptr;
}

int32_t UClass::GetAllocationSize()
{
    int32_t Size = InstanceSize > ValueBlockSize ? InstanceSize : ValueBlockSize;
    if (UClass* Native = GetNativeAncestor())
        Size = std::max(Size, Native->InstanceSize);
    Size = std::max(Size, int32_t(sizeof(UObject)));
    constexpr int32_t Alignment = int32_t(alignof(std::max_align_t));
    // Rounds up to the strictest fundamental alignment: with 16, a size of 100 gives (100 + 15) /
    // 16 = 7 units, so 112.
    return (Size + Alignment - 1) / Alignment * Alignment;
}

// ---------------------------------------------------------------------------
// The default object.

void UClass::ReleaseDefaultObject()
{
    if (!DefaultImage.Num())
        return;
    UObject* Defaults = GetDefaultObject();
    // The property values go while the object still exists; the destructor is then called by hand
    // because the memory belongs to DefaultImage, which frees it.
    UStruct::DestroyPropertyValues(this, DefaultImage.GetData());
    Defaults->~UObject();
    DefaultImage.Empty();
}

void UClass::PrepareDefaultObject(int32_t Size)
{
    ReleaseDefaultObject();
    if (!ConstructorThunk)
        BindNativeCode();
    if (!ConstructorThunk)
        return; // no C++ type to build the default object with
    const int32_t Bytes = std::max(Size, GetAllocationSize());
    DefaultImage.Empty(Bytes);
    DefaultImage.AddZeroed(Bytes);
    // Constructs in place in zeroed memory. DefaultImage must not be resized from here on, since
    // that could move the object.
    ConstructorThunk(DefaultImage.GetData());
    UObject* Defaults = GetDefaultObject();
    Defaults->Class = this;
    // The default object has no place in the object table, so MakeBytecodeHandle gives 0 for it.
    Defaults->ObjectIndex = -1;
    if (UClass* SuperClass = GetSuperClass())
        UObject::InitializePropertyValues(GetValueBlockSize(), Defaults, SuperClass, nullptr, 0, nullptr, nullptr);
}

// ---------------------------------------------------------------------------
// Registration, binding, after-load, tear-down.

void UClass::CompleteRegistration()
{
    UState::CompleteRegistration();
    PrepareDefaultObject(InstanceSize);
    UClass* SuperClass = GetSuperClass();
    // A class that shares its super class's function skips it; running it again could declare the
    // same properties a second time.
    if (InitClassDefaults && (!SuperClass || SuperClass->InitClassDefaults != InitClassDefaults))
        if (UObject* Defaults = GetDefaultObject())
            InitClassDefaults(Defaults);
    if (SuperClass)
        ClassBits |= SuperClass->ClassBits & CLASS_InheritMask;
    FSerializer Empty;
    // Follows the declarations above and precedes ReadConfig, which needs the linked properties.
    LinkProperties(Empty, 0);
    if (UObject* Defaults = GetDefaultObject())
    {
        Defaults->ReadConfig(this);
        Defaults->ReadLocalizedText();
    }
}

void UClass::BindNativeCode()
{
    if (ConstructorThunk)
        return;
    // Climbs until an ancestor with a constructor is found, then hands it down to the classes in
    // between. Without one the thunk stays null and PrepareDefaultObject makes no default object.
    if (UClass* SuperClass = GetSuperClass())
    {
        SuperClass->BindNativeCode();
        ConstructorThunk = SuperClass->ConstructorThunk;
        BaseWalksOnly = SuperClass->BaseWalksOnly;
    }
}

void UClass::AfterLoad()
{
    UState::AfterLoad();
    UClass* SuperClass = GetSuperClass();
    if (SuperClass && (SuperClass->ObjectFlags & OF_NeedAfterLoad))
    {
        // Cleared before the call, so that the super class's after-load does not run a second
        // time; it treats its own super class the same way, which carries the step up the chain.
        SuperClass->ObjectFlags &= ~(OF_NeedAfterLoad | OF_BaseReached);
        SuperClass->AfterLoad();
    }
}

void UClass::TearDown()
{
    NetMembers.Empty();
    DependentClasses.Empty();
    ImportedPackages.Empty();
    // Has to come before the base tear-down, while the properties needed to destroy the default
    // values are still there.
    ReleaseDefaultObject();
    ClassText.Empty();
    UState::TearDown();
}

const char16_t* UClass::GetNativeTypeName()
{
    bool ActorClass = false;
    for (UClass* Candidate = this; Candidate && !ActorClass; Candidate = Candidate->GetSuperClass())
        ActorClass = TextEqualsNoCase(Candidate->GetName(), u"Actor");
    // The result lives in one static buffer and is overwritten by the next call, for whatever
    // class.
    plat::FormatText(GClassTypeName, NativeTypeNameLength, u"%s%s", ActorClass ? u"A" : u"U", GetName());
    return GClassTypeName;
}

// ---------------------------------------------------------------------------
// Linking.

void UClass::LinkProperties(FSerializer& Ar, int32_t Relink)
{
    UState::LinkProperties(Ar, Relink);
    if (!(ObjectFlags & OF_Native))
        InstanceSize = ValueBlockSize;

    NetMembers.Empty();
    UClass* SuperClass = GetSuperClass();
    // Starting from a copy of the super class's slots keeps the inherited ReplicationIndex values
    // valid here.
    if (SuperClass)
        RepSlots = SuperClass->RepSlots;
    else
        RepSlots.Empty();

    for (TFieldIterator<UField> It(this); It && It->FindOwningClass() == this; ++It)
    {
        UField* Field = *It;
        if (UFunction* Function = Cast<UFunction>(Field))
        {
            if ((Function->FuncFlags & FUNC_Replicated) && !Function->BaseField)
                NetMembers.AddItem(Function);
            continue;
        }
        if (!IsPropertyField(Field))
            continue;
        UProperty* Property = static_cast<UProperty*>(Field);
        if (!(Property->PropFlags & PropReplicated))
            continue;
        NetMembers.AddItem(Property);
        if (Property->Outer != this)
            continue;
        // The index of the property's first slot. After 5 inherited slots, a property of 3
        // elements gets 5 and fills slots 5 to 7; a struct with 2 replicated members and 3
        // elements takes 6 slots, element by element.
        Property->ReplicationIndex = uint16_t(RepSlots.Num());
        UStructProperty* StructProperty = Cast<UStructProperty>(Property);
        for (int32_t Element = 0; Element < Property->ElementCount; ++Element)
        {
            if (StructProperty && StructProperty->ReplicatedMembers.Num() > 0)
                for (int32_t Member = 0; Member < StructProperty->ReplicatedMembers.Num(); ++Member)
                    RepSlots.AddItem(FRepSlot{Property, Element, Member});
            else
                RepSlots.AddItem(FRepSlot{Property, Element, -1});
        }
    }

    // Members from a package in export order; members declared by native code after them.
    TArray<UField*> Sorted(NetMembers);
    std::stable_sort(Sorted.begin(), Sorted.end(),
                     [](UField* A, UField* B)
                     {
                         // Two members without an export index compare as equal, and the stable
                         // sort keeps their order: indices 7, -1, 3 become 3, 7, -1.
                         const int32_t IndexA = LinkerExportIndex(A);
                         const int32_t IndexB = LinkerExportIndex(B);
                         if ((IndexA >= 0) != (IndexB >= 0))
                             return IndexA >= 0;
                         return IndexA >= 0 && IndexA < IndexB;
                     });
    NetMembers = Sorted;
}

// ---------------------------------------------------------------------------
// Stream format.

void UClass::SerializeContents(FSerializer& Ar)
{
    UState::SerializeContents(Ar);
    if (Ar.Version < 62)
    {
        // Streams before version 62 hold one more number here; it has to be read to keep the
        // position right, and its value is not used.
        int32_t Dropped = 0;
        ObjStream::Number(Ar, Dropped);
        if (Ar.IsLoading())
            ObjectFlags |= 0x80004;
    }
    ObjStream::Number(Ar, ClassBits);
    ObjStream::Number(Ar, ClassId.A);
    ObjStream::Number(Ar, ClassId.B);
    ObjStream::Number(Ar, ClassId.C);
    ObjStream::Number(Ar, ClassId.D);
    SerializeDependencies(Ar, DependentClasses);
    SerializeNameArray(Ar, ImportedPackages);
    if (Ar.Version >= 62)
    {
        UObject* Within = WithinClass;
        Ar.TransferObjectRef(Within);
        WithinClass = Cast<UClass>(Within);
        if (Within && !WithinClass)
            Ar.Error = 1;
        Ar.TransferName(ConfigName);
    }
    else if (Ar.IsLoading())
    {
        ConfigName = FName(NAME_System);
    }
    if (Ar.Version >= 99)
        SerializeNameArray(Ar, HiddenCategories);
    if (Ar.Version >= 183)
    {
        SerializeNameArray(Ar, ListedPropertyNames);
        if (Ar.IsLoading())
        {
            ListedProperties.Empty();
            // Resolves a name to the first property of that name in the chain; a name without a
            // property stays in ListedPropertyNames but gets no entry in ListedProperties.
            for (FName ListedName : ListedPropertyNames)
                for (UProperty* Property = PropertyChain; Property; Property = Property->NextLinked)
                    if (Property->GetFName() == ListedName)
                    {
                        ListedProperties.AddItem(Property);
                        break;
                    }
        }
    }
    if (Ar.Error)
        return;

    if (Ar.IsLoading())
    {
        // Read from a file, the class gets a default object (and objects) only
        // when it fits the C++ class its objects are built on.
        FString Problem;
        if (!CheckClassFitsNativeAncestor(this, &Problem))
        {
            // On the log as well: the program's warning device shows only prompts.
            ObjectWarning(NAME_Warning, u"Can't load %s: %s", GetClassAndPath(this), *Problem);
            FLogOutput::WriteEventFormatted(GLogOutput, NAME_Warning, u"Can't load %s: %s", GetClassAndPath(this),
                                            *Problem);
            ClassBits |= CLASS_Abstract; // no object is ever made of it
            Ar.Error = 1;
            return;
        }
        PrepareDefaultObject(GetValueBlockSize());
        if (GetDefaults())
            SerializeTaggedValues(Ar, GetDefaults(), GetSuperClass());
        if (UObject* Defaults = GetDefaultObject())
        {
            // Comes after the tagged values, so that configuration and localized texts override
            // what the package stored.
            Defaults->ReadConfig(this);
            Defaults->ReadLocalizedText();
        }
        if (Ar.Version < 62)
            WithinClass = UObject::StaticClass();
        PropagateObjectVtable(this);
        AssignPrimeKey(this);
    }
    else if (Ar.IsSaving())
    {
        if (GetDefaults())
            SerializeTaggedValues(Ar, GetDefaults(), GetSuperClass());
    }
    else
    {
        // Neither loading nor saving: the stream is told the memory size of the image and then
        // gets the values in their binary form.
        Ar.AccountMemory(DefaultImage.Num(), DefaultImage.Capacity());
        if (GetDefaults())
            SerializeBinaryProperties(Ar, GetDefaults(), 0);
    }
}
