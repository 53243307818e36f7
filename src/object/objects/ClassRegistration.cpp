// Native class records: preparation, registration, prime keys, native
// tables and the check of native layouts.

#include "object/objects/Class.h"
#include "object/objects/ClassLinking.h"

#include "object/objects/ObjectLog.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/PlainValueRuns.h"
#include "object/objects/Property.h"
#include "object/objects/StateFrame.h"

#include "core/Memory.h"
#include "core/Serializer.h"
#include "platform/win32/TextFormat.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <utility>
#include <vector>

namespace
{
// Also the limit on keyed classes: the 1001st class below the root gets key 0 from NextPrime.
constexpr int32_t PrimeCount = 1000;

// Trial division by the primes found so far, up to the candidate's square root. For 2 the table is
// still empty, so the inner loop does not run and 2 is taken.
constexpr std::array<int32_t, PrimeCount> MakePrimes()
{
    std::array<int32_t, PrimeCount> Primes{};
    int32_t Found = 0;
    for (int32_t Candidate = 2; Found < PrimeCount; ++Candidate)
    {
        bool IsPrime = true;
        // The bound must include equality: 9 is caught only by 3 * 3 <= 9, and with a plain
        // less-than every square of a prime would enter the table.
        for (int32_t I = 0; I < Found && Primes[I] * Primes[I] <= Candidate; ++I)
            if (Candidate % Primes[I] == 0)
            {
                IsPrime = false;
                break;
            }
        if (IsPrime)
            Primes[Found++] = Candidate;
    }
    return Primes;
}
constexpr std::array<int32_t, PrimeCount> GPrimes = MakePrimes();
// Checked while compiling. Changing PrimeCount needs the new last prime here too.
static_assert(GPrimes[0] == 2 && GPrimes[PrimeCount - 1] == 7919);

// Survives ResetPrimeKeys, which leaves the root as it was set.
UClass* GPrimeKeyRoot = nullptr;
// While false, AssignPrimeKey returns at once, so classes handled before the start-up pass use up
// no primes.
bool GKeyTableReady = false;
int32_t GPrimeCursor = 0;

// The next unused prime; 0 once the table is exhausted (such a class is
// tested by walking its chain).
int32_t NextPrime()
{
    return GPrimeCursor < PrimeCount ? GPrimes[GPrimeCursor++] : 0;
}

// False while no root is set; AssignPrimeKeys then lists no class and leaves every registered
// class with key 0.
bool BelowRoot(const UClass* Candidate)
{
    return GPrimeKeyRoot && Candidate && Candidate->IsChildOf(GPrimeKeyRoot);
}
} // namespace

// ---------------------------------------------------------------------------
// Static records and registration.

UClass* UClass::PrepareStaticObject(void* Storage)
{
    // Built in the caller's memory, so nothing here frees it: the owner of Storage runs the
    // destructor by hand, as FStaticClassRecord does.
    UClass* Record = ::new (Storage) UClass();
    Record->ObjectFlags = PendingRegistrationMarker;
    return Record;
}

namespace
{
// Empties a class record: no default object, links, chains or slots.
void ClearClassRecord(UClass* Record)
{
    // Must come first: destroying the default object's values needs the property chains and links
    // that are cleared further down.
    Record->ReleaseDefaultObject();
    Record->ObjectIndex = -1;
    Record->Name = FName();
    Record->Outer = nullptr;
    Record->ObjectLinker = nullptr;
    Record->LinkerIndex = -1;
    if (Record->StateFrame)
        Record->FreeStateFrame();
    // Only the pointers are dropped. The super class and the fields they led to are not destroyed
    // here.
    Record->BaseField = nullptr;
    Record->NextField = nullptr;
    Record->FirstChild = nullptr;
    Record->InstanceSize = Record->ValueBlockSize = 0;
    Record->DeclaredName = FName();
    Record->Bytecode.Empty();
    Record->SourceText = nullptr;
    Record->NativeText = nullptr;
    Record->SourceOffset = 0;
    Record->SourceLine = 0;
    Record->ReservedWord = 0;
    Record->CachedAlignment = 0;
    Record->ReferenceChain = Record->PropertyChain = Record->ConfigChain = Record->DestroyChain = nullptr;
    Record->MarkStepsUsable = false;
    // Called once the value block size and the property chains have been reset, since both belong
    // to the layout that has changed.
    PlainValueRuns::NoteLayoutChanged();

    // The state part.
    Record->ProbeBits = 0;
    Record->ProbeEnableBits = 0;
    Record->StateBits = 0;
    Record->LabelTablePos = 0;
    Record->ReleaseFieldHash();
    Record->NativeTickEntry = nullptr;

    // The class part.
    Record->ClassBits = 0;
    Record->ClassId = FGuid();
    Record->WithinClass = nullptr;
    Record->ConstructorThunk = nullptr;
    Record->InitClassDefaults = nullptr;
    Record->ConfigName = FName();
    Record->RepSlots.Empty();
    Record->NetMembers.Empty();
    Record->DependentClasses.Empty();
    Record->ImportedPackages.Empty();
    Record->ListedProperties.Empty();
    Record->PrimeKey = 0;
    Record->AncestorProduct = 0;
    Record->ObjectVtable = nullptr;
    // InitNativeClass clears the record through here, so SetNativeMembers, CaptureObjectVtable and
    // BaseWalksOnly have to follow it, as in RegisterNativeClass. Members declared earlier would
    // be lost, and VerifyNativeLayout would then pass the class without comparing anything.
    Record->NativeMembers = nullptr;
    Record->NativeMemberCount = 0;
    Record->BaseWalksOnly = false;
}
} // namespace

void ReturnClassRecordToPrepared(UClass* Record)
{
    ClearClassRecord(Record);
    // ClearClassRecord leaves the flags word alone, so each of its callers sets it afterwards.
    Record->ObjectFlags = PendingRegistrationMarker;
}

UClass* UClass::InitNativeClass(UClass* SuperClass, int32_t InstanceBytes, UClass* Record, uint32_t Flags,
                                UClass* Within, const FGuid& Id, FName ClassName, FName PackageName, FName InConfigName,
                                uint32_t InObjectFlags, FConstructorThunk Thunk, FStaticConstructor StaticConstructor)
{
    // A record registered again without a shut-down in between still has its
    // default object (its property chains are still valid here).
    ClearClassRecord(Record);
    // The C++ size goes into both InstanceSize and, below, ValueBlockSize. VerifyNativeLayout
    // later uses the pair to see whether the properties have outgrown the C++ class.
    Record->InstanceSize = InstanceBytes;

    // The struct part. The package name waits in LinkerIndex until registration completes.
    Record->ObjectFlags = InObjectFlags | OF_Native;
    Record->Class = UClass::StaticClass();
    Record->Name = ClassName;
    Record->LinkerIndex = PackageName.GetIndex();
    // A class registered as its own super class is stored with none. A link to itself would keep
    // every walk along GetSuperClass() from ending.
    Record->BaseField = SuperClass == Record ? nullptr : SuperClass;
    Record->ValueBlockSize = InstanceBytes;
    AddPendingRegistration(Record);

    // The class part.
    Record->ClassBits = Flags | CLASS_NativeRegistrationBits;
    // Chosen by the index of the name, both ends included, not by its text: renumbering the names
    // changes which classes get the flag. It has to follow the assignment of ClassBits, which
    // would overwrite it.
    if (ClassName.GetIndex() >= 26 && ClassName.GetIndex() <= 33)
        Record->ClassBits |= CLASS_SoftBody;
    Record->ClassId = Id;
    Record->WithinClass = Within;
    Record->ConstructorThunk = Thunk;
    Record->InitClassDefaults = StaticConstructor;
    Record->ConfigName = InConfigName;
    return Record;
}

// ---------------------------------------------------------------------------
// Prime keys.

void UClass::SetPrimeKeyRootClass(UClass* Root)
{
    GPrimeKeyRoot = Root;
}

UClass* UClass::GetPrimeKeyRootClass()
{
    return GPrimeKeyRoot;
}

// Keys and products already stored in class records stay as they are. Only the hand-out of primes
// stops, until AssignPrimeKeys starts it again from the first one.
void UClass::ResetPrimeKeys()
{
    GKeyTableReady = false;
    GPrimeCursor = 0;
}

void UClass::AssignPrimeKeys()
{
    // Set before the last loop, because AssignPrimeKey does nothing while this is false.
    GKeyTableReady = true;
    GPrimeCursor = 0;
    TArray<UClass*> Listed;
    for (FClassIterator It; It; ++It)
    {
        UClass* Candidate = *It;
        // Done for every registered class, not just those below the root, so that no key or
        // product of an earlier pass remains and the counting below starts from zero.
        Candidate->PrimeKey = 0;
        Candidate->AncestorProduct = 0;
        if (BelowRoot(Candidate))
            Listed.AddItem(Candidate);
    }
    // Descendant counts, kept in AncestorProduct during this pass.
    for (UClass* Candidate : Listed)
        if (Candidate != GPrimeKeyRoot)
            for (UClass* Ancestor = Candidate->GetSuperClass(); Ancestor; Ancestor = Ancestor->GetSuperClass())
            {
                // With root R, its subclass A and A's subclass B, A adds one to R, and B adds one
                // to A and to R. The counts are R 2, A 1, B 0, so the keys become 2, 3 and 5.
                ++Ancestor->AncestorProduct;
                if (Ancestor == GPrimeKeyRoot)
                    break;
            }
    // Most descendants first: they get the smallest primes, which keeps products small.
    std::stable_sort(Listed.begin(), Listed.end(),
                     [](const UClass* A, const UClass* B) { return CompareDescendantCount(A, B) < 0; });
    for (UClass* Candidate : Listed)
        Candidate->PrimeKey = NextPrime();
    // Runs only after the sort, because AssignPrimeKey overwrites the descendant counts in
    // AncestorProduct with the real products.
    for (UClass* Candidate : Listed)
        AssignPrimeKey(Candidate);
}

int32_t LinkAutoRegisteredClasses()
{
    // Pass one: order. Registration (and the script parts' loading) may
    // have linked a class before its super class; depth first puts every
    // super class ahead of its subclasses, registration order among equals.
    TArray<UClass*> Natives;
    for (FClassIterator It; It; ++It)
        if (It->ObjectFlags & OF_Native)
            Natives.AddItem(*It);
    std::vector<std::pair<int32_t, UClass*>> Ordered;
    Ordered.reserve(size_t(Natives.Num()));
    for (UClass* Candidate : Natives)
    {
        int32_t Depth = 0;
        // A class without a super class has depth 0, its subclass 1, the next 2. A super class is
        // thus exactly one less deep than its subclass and sorts ahead of it.
        for (UClass* Ancestor = Candidate->GetSuperClass(); Ancestor; Ancestor = Ancestor->GetSuperClass())
            ++Depth;
        Ordered.emplace_back(Depth, Candidate);
    }
    std::stable_sort(Ordered.begin(), Ordered.end(),
                     [](const auto& A, const auto& B) { return A.first < B.first; });
    // Pass two: link, through an empty stream (neither loading nor saving).
    for (const auto& Entry : Ordered)
    {
        FSerializer Empty;
        Entry.second->LinkProperties(Empty, 0);
    }
    return int32_t(Ordered.size());
}

void UClass::AssignPrimeKey(UClass* Target)
{
    if (!GKeyTableReady || !Target)
        return;
    // A class outside the root's tree loses any key it had, so membership tests on it fall back to
    // the chain.
    if (!BelowRoot(Target))
    {
        Target->PrimeKey = 0;
        Target->AncestorProduct = 0;
        return;
    }
    // Keeps a key given by AssignPrimeKeys. A class that arrives later takes the next unused
    // prime, whatever its number of descendants.
    if (!Target->PrimeKey)
        Target->PrimeKey = NextPrime();
    // The product of the ancestors' keys; zero (walk the chain) when a key is
    // missing or the product would not fit 64 bits.
    uint64_t Product = 1;
    // The root keeps the product 1 even if it has super classes of its own, which differs from 0,
    // the mark for walking the chain.
    if (Target != GPrimeKeyRoot)
        for (UClass* Ancestor = Target->GetSuperClass(); Ancestor; Ancestor = Ancestor->GetSuperClass())
        {
            const uint64_t Key = uint64_t(Ancestor->PrimeKey > 0 ? Ancestor->PrimeKey : 0);
            // The zero test comes first because the next one divides by Key. Dividing the limit
            // detects the overflow before it happens. With keys up to 7919, four ancestors always
            // fit, while five of the largest keys do not.
            if (Key == 0 || Product > UINT64_MAX / Key)
            {
                Product = 0;
                break;
            }
            // For a class whose ancestors have keys 2, 3 and 5 the product is 30: 30 % 3 is 0, so
            // the class with key 3 is an ancestor, while 30 % 7 is 2. The class's own key is not
            // part of it, so equality needs a separate test.
            Product *= Key;
            // Leaves after multiplying, so the root's own key is included and classes above the
            // root are not.
            if (Ancestor == GPrimeKeyRoot)
                break;
        }
    Target->AncestorProduct = Product;
}

// ---------------------------------------------------------------------------
// Native tables: the constructor thunk of the nearest native ancestor. The
// default object was constructed through that thunk when it was prepared,
// so it needs no further change here.

void UClass::PropagateObjectVtables()
{
    for (FClassIterator It; It; ++It)
        PropagateObjectVtable(*It);
}

void UClass::PropagateObjectVtable(UClass* Target)
{
    // Native classes keep what CaptureObjectVtable gave them at registration.
    if (!Target || (Target->ObjectFlags & OF_Native))
        return;
    Target->ObjectVtable = nullptr;
    if (Target->ClassBits & CLASS_Abstract)
        return;
    // Ancestors without a table, such as abstract ones, are passed over. The order of the classes
    // does not matter: if a script ancestor has not been filled yet, the walk goes on to a native
    // one.
    for (UClass* Ancestor = Target->GetSuperClass(); Ancestor; Ancestor = Ancestor->GetSuperClass())
        if (Ancestor->ObjectVtable)
        {
            Target->ObjectVtable = Ancestor->ObjectVtable;
            return;
        }
}

// ---------------------------------------------------------------------------
// Native layouts.

namespace
{
// A C++ object of a native class to take its member addresses in: the
// default object, or a temporary one made with the class's constructor.
class FLayoutSample
{
public:
    // The default object is only borrowed. Object stays null when there is neither a default
    // object nor a constructor, or when the allocation fails, so users test Get() first.
    explicit FLayoutSample(UClass* Class)
    {
        Object = Class->GetDefaultObject();
        if (Object || !Class->ConstructorThunk)
            return;
        Bytes = std::max(Class->GetAllocationSize(), Class->InstanceSize);
        Temporary = AllocateMemory(size_t(Bytes), u"DefaultConstructor");
        if (!Temporary)
            return;
        // Members that the constructor leaves unset then read as zero.
        std::memset(Temporary, 0, size_t(Bytes));
        Class->ConstructorThunk(Temporary);
        Object = static_cast<UObject*>(Temporary);
    }
    ~FLayoutSample()
    {
        if (!Temporary)
            return;
        // The destructor is virtual, so the whole C++ object is taken down before its raw memory
        // is freed.
        static_cast<UObject*>(Temporary)->~UObject();
        FreeMemory(Temporary);
    }
    // A copy would destroy and free the same temporary object twice.
    FLayoutSample(const FLayoutSample&) = delete;
    FLayoutSample& operator=(const FLayoutSample&) = delete;

    UObject* Get() const { return Object; }
    // Needs a non-null Get(): the offset is the distance in bytes from the start of the sample
    // object.
    int64_t OffsetOf(const FNativeMember& Member) const
    {
        return static_cast<const char*>(Member.Address(Object)) - reinterpret_cast<const char*>(Object);
    }

private:
    UObject* Object = nullptr;
    void* Temporary = nullptr;
    int32_t Bytes = 0;
};

const FNativeMember* FindNativeMember(UClass* Class, FName PropertyName)
{
    for (int32_t I = 0; Class->NativeMembers && I < Class->NativeMemberCount; ++I)
        if (TextEqualsNoCase(Class->NativeMembers[I].PropertyName, PropertyName.GetText()))
            return &Class->NativeMembers[I];
    return nullptr;
}

// Where a property read from a file may lie in the objects of its class:
// past the C++ object of the class's native ancestor, or, in a native class
// itself, exactly on the C++ member it mirrors.
bool PropertyFitsNativeLayout(UProperty* Property, UClass* Owner, FString& Problem)
{
    char16_t Text[320];
    UClass* Native = Owner->GetNativeAncestor();
    // A declared member decides the matter alone: its property must match in offset and total
    // size. Properties without one go on to the test against the end of the C++ object.
    if (Native == Owner)
        if (const FNativeMember* Member = FindNativeMember(Owner, Property->GetFName()))
        {
            FLayoutSample Sample(Owner);
            if (Sample.Get() && Sample.OffsetOf(*Member) == Property->ValueOffset &&
                int64_t(Property->ElementBytes) * Property->ElementCount == Member->Size)
                return true;
            plat::FormatText(Text, 320, u"property %s is not where its C++ member lies", Property->GetName());
            Problem = Text;
            return false;
        }
    // With a C++ object of 64 bytes, a property at offset 64 passes and one at 60 is refused.
    if (Property->ValueOffset >= Native->InstanceSize)
        return true;
    plat::FormatText(Text, 320, u"property %s lies over the C++ members of %s", Property->GetName(), Native->GetName());
    Problem = Text;
    return false;
}
} // namespace

bool VerifyNativeLayout(UClass* Class)
{
    if (!Class || !Class->NativeMembers || Class->NativeMemberCount <= 0)
        return true;
    // The member addresses are taken in a C++ object of the class.
    const FLayoutSample Sample(Class);
    bool Matches = true;
    if (!Sample.Get())
    {
        ObjectFatalError(u"Native class %s: no object to check its layout with", Class->GetName());
        Matches = false;
    }
    // Stops at the first mismatch, so a class reports one problem at a time. The Matches test also
    // keeps OffsetOf from running without a sample object.
    for (int32_t I = 0; Matches && I < Class->NativeMemberCount; ++I)
    {
        const FNativeMember& Member = Class->NativeMembers[I];
        UProperty* Property = FindNamedProperty(Class, Member.PropertyName);
        const int64_t Offset = Sample.OffsetOf(Member);
        if (!Property)
        {
            ObjectFatalError(u"Native class %s: no property mirrors its C++ member %s", Class->GetName(),
                             Member.PropertyName);
            Matches = false;
        }
        else if (Property->ValueOffset != Offset)
        {
            ObjectFatalError(u"Native class %s: property %s is at offset %i, its C++ member at offset %i",
                             Class->GetName(), Member.PropertyName, Property->ValueOffset, int32_t(Offset));
            Matches = false;
        }
        else if (Property->GetValueBytes() != Member.Size)
        {
            ObjectFatalError(u"Native class %s: property %s takes %i bytes, its C++ member %i", Class->GetName(),
                             Member.PropertyName, Property->GetValueBytes(), Member.Size);
            Matches = false;
        }
    }
    // If the C++ class takes 64 bytes and the linked properties 72, the last ones lie past the end
    // of the C++ object.
    if (Matches && Class->ValueBlockSize > Class->InstanceSize)
    {
        ObjectFatalError(u"Native class %s: its properties take %i bytes, its C++ class %i", Class->GetName(),
                         Class->ValueBlockSize, Class->InstanceSize);
        Matches = false;
    }
    return Matches;
}

bool CheckClassFitsNativeAncestor(UClass* Class, FString* Problem)
{
    FString Reason;
    char16_t Text[320];
    UClass* Native = Class ? Class->GetNativeAncestor() : nullptr;
    if (!Class)
        Reason = u"there is no class";
    else if (!Native)
        Reason = u"it derives from no native class";
    else if (!Native->ConstructorThunk || Native->InstanceSize < int32_t(sizeof(UObject)))
    {
        plat::FormatText(Text, 320, u"no C++ class is registered for native class %s", Native->GetName());
        Reason = Text;
    }
    else if (Class->ConstructorThunk && Class->ConstructorThunk != Native->ConstructorThunk)
    {
        plat::FormatText(Text, 320, u"its objects would not be built as %s", Native->GetName());
        Reason = Text;
    }
    else if (Class->GetAllocationSize() < Native->InstanceSize)
    {
        plat::FormatText(Text, 320, u"its objects would be smaller than the C++ class of %s", Native->GetName());
        Reason = Text;
    }
    // A reason found above makes the size 0 and keeps the loop from running, so a null Class is
    // not touched here.
    const int64_t Size = Reason.Len() ? 0 : Class->GetAllocationSize();
    for (TFieldIterator<UProperty> It(Class); It && Reason.Len() == 0; ++It)
    {
        UProperty* Property = *It;
        const int32_t Alignment = Property->GetAlignment();
        // Computed in 64 bits so that large counts cannot wrap. Offset 40 with 3 elements of 4
        // bytes ends at 52, which may equal Size but not exceed it.
        const int64_t End = int64_t(Property->ValueOffset) + int64_t(Property->ElementBytes) * Property->ElementCount;
        // Null when the property's outer is not a class; the comparison with the native members is
        // then skipped.
        UClass* Owner = Cast<UClass>(Property->Outer);
        if (Property->ValueOffset < 0 || End > Size || Property->ElementBytes < 0 || Property->ElementCount < 0)
        {
            plat::FormatText(Text, 320, u"property %s lies outside its objects", Property->GetName());
            Reason = Text;
        }
        else if (Alignment <= 0 || Alignment > int32_t(alignof(std::max_align_t)) ||
                 Property->ValueOffset % Alignment != 0)
        {
            plat::FormatText(Text, 320, u"property %s is not aligned", Property->GetName());
            Reason = Text;
        }
        else if (Owner && (Owner->GetLinker() || Owner->GetNativeAncestor() != Owner))
            PropertyFitsNativeLayout(Property, Owner, Reason);
    }
    // Written on success too, so the caller's string is emptied when the class fits.
    if (Problem)
        *Problem = Reason;
    return Reason.Len() == 0;
}

bool VerifyAllNativeLayouts()
{
    bool Matches = true;
    // Goes on after a failure, so that Matches covers every native class and each is checked.
    for (FClassIterator It; It; ++It)
        if ((It->ObjectFlags & OF_Native) && !VerifyNativeLayout(*It))
            Matches = false;
    return Matches;
}

int32_t CompareDescendantCount(const UClass* A, const UClass* B)
{
    // With 5 descendants for A and 2 for B the result is -3, which sorts A first. The difference
    // is taken in 64 bits and clamped, so narrowing cannot flip its sign. Outside AssignPrimeKeys
    // the field holds products, and the result then says nothing about descendants.
    const int64_t Difference = int64_t(B->AncestorProduct) - int64_t(A->AncestorProduct);
    return Difference > INT32_MAX ? INT32_MAX : Difference < INT32_MIN ? INT32_MIN : int32_t(Difference);
}
