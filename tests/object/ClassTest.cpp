// Classes: native registration, default objects, script classes built on
// native ones, prime keys, network members, the layout check, state field
// hashes and the native tick.

#include "ObjectTestSupport.h"
#include "TestClasses.h"
#include "core/Serializer.h"
#include "object/objects/ClassLinking.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"
#include "object/objects/StateFrame.h"
#include "object/startup/CoreClasses.h"

#include <string>

namespace
{
// Drives class objects through their whole life: native registration, linking, default objects,
// instances, lookup tables and streaming. A script class is built in two steps around the test's
// own declarations: MakeScriptClass creates and parents it, the test adds properties and
// functions, and FinishScriptClass links them and prepares the default object. Members added after
// that last step need another LinkProperties call before the class knows them. Native classes are
// static records reached by several tests, so the prime key root and the values the layout test
// alters are put back.
class ClassTest : public ObjectSystemTest
{
protected:
    void SetUp() override
    {
        ObjectSystemTest::SetUp();
        Package = FindOrMakePackage(nullptr, FName(u"ScriptPkg"));
    }
    // The root is a static setting of UClass, so it is cleared here, where it also happens after a
    // failed ASSERT has ended the test early. It goes before the base tear-down, while the object
    // system is still up.
    void TearDown() override
    {
        UClass::SetPrimeKeyRootClass(nullptr);
        ObjectSystemTest::TearDown();
    }

    // A class as a package would provide it: linked from its properties,
    // built on the constructor of its nearest native ancestor.
    UClass* MakeScriptClass(const char16_t* Name, UClass* Super, UObject* Outer = nullptr)
    {
        UClass* Class = static_cast<UClass*>(
            UObject::MakeObject(UClass::StaticClass(), Outer ? Outer : Package, FName(Name), OF_Public));
        Class->BaseField = Super;
        // The bits are copied once, at creation: a flag set on Super afterwards does not reach
        // this class.
        Class->ClassBits = Super->ClassBits & CLASS_InheritMask;
        Class->WithinClass = UObject::StaticClass();
        return Class;
    }
    // Linking comes first because it lays out the properties, and the default object is then made
    // with the resulting value block size. The serializer carries no data; linking only needs one
    // to be passed.
    void FinishScriptClass(UClass* Class)
    {
        FSerializer Empty;
        Class->LinkProperties(Empty, 1);
        Class->BindNativeCode();
        Class->PrepareDefaultObject(Class->GetValueBlockSize());
    }
    // Being the function's outer is not enough: AddChild puts it on the owner's child list, which
    // linking works from. The flags are set here so that a later link already sees whether the
    // function is replicated or native.
    UFunction* AddFunction(UStruct* Owner, const char16_t* Name, uint32_t Flags = 0)
    {
        UFunction* Function =
            static_cast<UFunction*>(UObject::MakeObject(UFunction::StaticClass(), Owner, FName(Name), OF_Public));
        Function->FuncFlags = Flags;
        Owner->AddChild(Function);
        return Function;
    }

    UPackage* Package = nullptr;
};

// The body is empty because the tick test only compares this function's address with the cached
// entry.
void NativeTick(UObject*, void*, void*, uint32_t*)
{
}
} // namespace

TEST_F(ClassTest, CoreRegistrationGivesFlagsWithinClassesAndNativeTables)
{
    EXPECT_EQ(UObject::StaticClass()->BaseField, nullptr);
    EXPECT_EQ(UObject::StaticClass()->GetOuter()->GetFName(), FName(20)); // "Core"
    // All three values share 0x12. The two property classes add 0x8000 and then differ, with
    // 0x10000 on one and 0x20000 on the other.
    EXPECT_EQ(UClassProperty::StaticClass()->ClassBits, 0x18012u);
    EXPECT_EQ(UTestSubObject::StaticClass()->ClassBits, 0x12u);
    EXPECT_EQ(UBoolProperty::StaticClass()->ClassBits, 0x28012u);

    EXPECT_EQ(UClass::StaticClass()->WithinClass, UPackage::StaticClass());
    EXPECT_EQ(UFunction::StaticClass()->WithinClass, UState::StaticClass());
    EXPECT_EQ(UProperty::StaticClass()->WithinClass, UField::StaticClass());
    EXPECT_EQ(UConst::StaticClass()->WithinClass, UStruct::StaticClass());
    EXPECT_EQ(UEnum::StaticClass()->WithinClass, UStruct::StaticClass());
    EXPECT_EQ(UPackage::StaticClass()->WithinClass, UObject::StaticClass());

    // An abstract class must hold no native table. ScriptClassesExtendTheirNativeAncestor checks
    // the same rule for a class that turns abstract later.
    for (UClass* Abstract :
         {UObject::StaticClass(), UField::StaticClass(), UProperty::StaticClass(), USubsystem::StaticClass()})
        EXPECT_EQ(Abstract->ObjectVtable, nullptr);
    EXPECT_NE(UConst::StaticClass()->ObjectVtable, nullptr);
    EXPECT_EQ(UConst::StaticClass()->ObjectVtable, UConst::StaticClass()->ConstructorThunk);
    // A fresh record carries this marker in ObjectFlags, as the next test shows, so a different
    // value means that UClass has moved on from the pending state.
    EXPECT_NE(UClass::StaticClass()->ObjectFlags, PendingRegistrationMarker);
}

TEST_F(ClassTest, LateRegistrationsInheritOnlyTheInheritableBits)
{
    // A soft-body name (index 30) and a class below the abstract, transient Subsystem.
    FStaticClassRecord SoftBody;
    FStaticClassRecord BelowSubsystem;
    EXPECT_EQ(SoftBody.Get()->ObjectFlags, PendingRegistrationMarker);
    UClass::InitNativeClass(UObject::StaticClass(), int32_t(sizeof(UObject)), SoftBody.Get(), 0, UObject::StaticClass(),
                            FGuid(), FName(30), FName(u"LatePkg"), FName(598), OF_NativeClassRegistration,
                            &UTestLate::InternalConstructor, nullptr);
    UClass::InitNativeClass(USubsystem::StaticClass(), int32_t(sizeof(USubsystem)), BelowSubsystem.Get(), 0,
                            UObject::StaticClass(), FGuid(), FName(u"BelowSubsystem"), FName(u"LatePkg"), FName(598),
                            OF_NativeClassRegistration, &USubsystem::InternalConstructor, nullptr);
    // This is the 0x12 of UTestSubObject plus 0x400000. It is read before the pending
    // registrations are processed, so the bits have to be settled by InitNativeClass itself.
    EXPECT_EQ(SoftBody.Get()->ClassBits, 0x400012u);
    EXPECT_TRUE(SoftBody.Get()->HasAnyFlags(OF_Native));
    ProcessPendingRegistrations();
    EXPECT_TRUE(SoftBody.Get()->IsRegistered());
    // Masking with both bits and expecting only one proves two things at once: Transient came down
    // from Subsystem, and Abstract did not.
    EXPECT_EQ(BelowSubsystem.Get()->ClassBits & (CLASS_Transient | CLASS_Abstract), CLASS_Transient);
    EXPECT_EQ(BelowSubsystem.Get()->DeclaredName, FName(u"BelowSubsystem"));
    // The records unregister themselves when they go.
}

TEST_F(ClassTest, DefaultObjectsAreConstructedObjectsOfTheClass)
{
    UClass* Class = UTestDerived::StaticClass();
    UObject* Defaults = Class->GetDefaultObject();
    ASSERT_NE(Defaults, nullptr);
    EXPECT_EQ(Defaults->GetClass(), Class);
    // A default object is fully constructed but has no slot in the object table, hence the index
    // of -1 and the failed validity check on the next line.
    EXPECT_EQ(Defaults->GetIndex(), -1);
    EXPECT_FALSE(UObject::IsValidObject(Defaults));
    EXPECT_GE(Class->GetDefaultsCount(), int32_t(sizeof(UTestDerived)));
    // Inherited defaults first, then the class's own static constructor.
    UTestDerived* Typed = static_cast<UTestDerived*>(Defaults);
    // Script children of UTestObject start with 7 here, so 8 shows that the derived class's own
    // step ran after the inherited defaults were copied. In the opposite order the 7 would win.
    EXPECT_EQ(Typed->IntValue, 8);
    EXPECT_EQ(Typed->Extra, 5);
    EXPECT_TRUE(Typed->StringValue == u"Default");
    EXPECT_EQ(Typed->IntArray.Num(), 2);
    // Its virtual operations work: it is a real C++ object of its native class.
    EXPECT_EQ(Defaults->IsBeingDestroyed(), 0);
}

TEST_F(ClassTest, ScriptClassesExtendTheirNativeAncestor)
{
    UClass* Script = MakeScriptClass(u"ScriptChild", UTestObject::StaticClass());
    UStrProperty* Text = DeclareProperty<UStrProperty>(Script, u"ScriptText", 0);
    UIntProperty* Count = DeclareProperty<UIntProperty>(Script, u"ScriptCount", 0);
    FinishScriptClass(Script);

    const int32_t NativeSize = UTestObject::StaticClass()->GetValueBlockSize();
    // Script values must start behind the native block. An offset inside it would overlay C++
    // members that native code reads at fixed places.
    EXPECT_GE(Count->ValueOffset, NativeSize);
    EXPECT_GE(Text->ValueOffset, NativeSize);
    EXPECT_EQ(Text->ValueOffset % int32_t(alignof(FString)), 0);
    EXPECT_EQ(Script->InstanceSize, Script->GetValueBlockSize());
    EXPECT_EQ(Script->ConstructorThunk, UTestObject::StaticClass()->ConstructorThunk);
    EXPECT_EQ(Script->DestroyChain, Text); // own construction first, then inherited
    *reinterpret_cast<FString*>(Text->ElementIn(Script->GetDefaults())) = u"ScriptDefault";

    // The instance is made only after the default text has been set, because it takes its script
    // values from the defaults at creation.
    UTestObject* Instance =
        static_cast<UTestObject*>(UObject::MakeObject(Script, Package, FName(u"ScriptInstance"), 0));
    ASSERT_NE(Instance, nullptr);
    EXPECT_EQ(Instance->IntValue, 7); // native defaults come along
    const FString& Value = *reinterpret_cast<const FString*>(Text->ElementIn(reinterpret_cast<uint8_t*>(Instance)));
    EXPECT_TRUE(Value == u"ScriptDefault");
    // Equal text in different buffers proves a deep copy. With a shared buffer, destroying the
    // instance would free the text the default object still holds.
    EXPECT_NE(Value.GetData(), reinterpret_cast<FString*>(Text->ElementIn(Script->GetDefaults()))->GetData());
    EXPECT_TRUE(Instance->IsA(UTestObject::StaticClass()));

    // The native table reaches script classes through their ancestors.
    UClass::PropagateObjectVtables();
    EXPECT_EQ(Script->ObjectVtable, UTestObject::StaticClass()->ObjectVtable);
    // The class already has a table from the call above, so this checks that propagation clears a
    // stale pointer and does not merely skip abstract classes.
    Script->ClassBits |= CLASS_Abstract;
    UClass::PropagateObjectVtable(Script);
    EXPECT_EQ(Script->ObjectVtable, nullptr);
}

TEST_F(ClassTest, DeletingAnObjectReleasesNativeAndScriptValuesOnce)
{
    UClass* Script = MakeScriptClass(u"DeletedChild", UTestObject::StaticClass());
    UStrProperty* Text = DeclareProperty<UStrProperty>(Script, u"ScriptText", 0);
    FinishScriptClass(Script);
    // Round 0 deletes a live object directly; round 1 tears it down first and then deletes it.
    // Both paths must release the native string, the array and the script string exactly once.
    for (int32_t Round = 0; Round < 2; ++Round)
    {
        UTestObject* Instance = static_cast<UTestObject*>(UObject::MakeObject(Script, Package, FName(u"Deleted"), 0));
        *reinterpret_cast<FString*>(Text->ElementIn(reinterpret_cast<uint8_t*>(Instance))) = u"script value";
        Instance->StringValue = u"native value";
        Instance->StringArray.AddItem(FString(u"element"));
        // The index is saved now because the object cannot be asked for it once it is deleted.
        const int32_t Index = Instance->GetIndex();
        if (Round == 0)
        {
            delete Instance; // not torn down before: the destructors do it
        }
        else
        {
            // A result of 1 means that this call did the work. The delete that follows must find
            // the values already released and leave them alone.
            EXPECT_EQ(Instance->TearDownOnce(), 1);
            EXPECT_TRUE(Instance->StringValue.IsEmpty());
            delete Instance;
        }
        // No object is created between the delete and this check, so the slot cannot have been
        // taken over by another one.
        EXPECT_EQ(GetObjectAt(Index), nullptr);
    }
}

TEST_F(ClassTest, NativeTypeNames)
{
    EXPECT_EQ(std::u16string(UTestObject::StaticClass()->GetNativeTypeName()), u"UTestObject");
    EXPECT_EQ(std::u16string(GetTestStruct()->GetNativeTypeName()), u"FTestStruct");
    // Neither class is linked: the A prefix of Pawn comes from having a class named Actor above
    // it, and the BaseField chain is enough to find that.
    UClass* Actor = MakeScriptClass(u"Actor", UObject::StaticClass());
    UClass* Pawn = MakeScriptClass(u"Pawn", Actor);
    EXPECT_EQ(std::u16string(Pawn->GetNativeTypeName()), u"APawn");
}

TEST_F(ClassTest, PrimeKeysGoToTheClassesWithTheMostDescendants)
{
    UClass* Actor = UTestActor::StaticClass();
    UClass* Pawn = UTestPawn::StaticClass();
    UClass* PlayerPawn = UTestPlayerPawn::StaticClass();
    UClass* Light = UTestLight::StaticClass();
    // The root has to be set before keys are assigned, as only the classes from it downwards take
    // part.
    UClass::SetPrimeKeyRootClass(Actor);
    UClass::AssignPrimeKeys();

    EXPECT_EQ(Actor->PrimeKey, 2);
    EXPECT_EQ(Pawn->PrimeKey, 3);
    // These two leaves both have no descendants, so their order is a tie and either may get 5
    // while the other gets 7.
    EXPECT_TRUE((PlayerPawn->PrimeKey == 5 && Light->PrimeKey == 7) ||
                (PlayerPawn->PrimeKey == 7 && Light->PrimeKey == 5));
    // The product multiplies the keys of the ancestors and leaves out the class's own: nothing
    // gives 1 for the root, Pawn has 2, and PlayerPawn has 2 * 3 = 6.
    EXPECT_EQ(Actor->AncestorProduct, 1u);
    EXPECT_EQ(Pawn->AncestorProduct, 2u);
    EXPECT_EQ(Light->AncestorProduct, 2u);
    EXPECT_EQ(PlayerPawn->AncestorProduct, 6u);
    // Classes outside the root keep 0 in both fields. No real product can be 0, so it can stand
    // for having none.
    EXPECT_EQ(UTestObject::StaticClass()->PrimeKey, 0);
    EXPECT_EQ(UTestObject::StaticClass()->AncestorProduct, 0u);

    UObject* Player = UObject::MakeObject(PlayerPawn, Package, FName(u"Player"), 0);
    UObject* Lamp = UObject::MakeObject(Light, Package, FName(u"Lamp"), 0);
    // An ancestor's key divides the product of every class below it. For Player the product is 6,
    // which 2 and 3 divide but the key of Light, 5 or 7, does not; for Lamp it is 2, which the 3
    // of Pawn does not divide.
    EXPECT_TRUE(Player->IsAPrimeKeyed(PlayerPawn));
    EXPECT_TRUE(Player->IsAPrimeKeyed(Pawn));
    EXPECT_TRUE(Player->IsAPrimeKeyed(Actor));
    EXPECT_FALSE(Player->IsAPrimeKeyed(Light));
    EXPECT_FALSE(Lamp->IsAPrimeKeyed(Pawn));
    EXPECT_TRUE(Lamp->IsAPrimeKeyed(UObject::StaticClass())); // outside the root: the chain

    // A class loaded later takes the next prime.
    UClass* Later = MakeScriptClass(u"LaterPawn", Pawn);
    // This gives a key to one class and leaves the others unchanged. It relies on AssignPrimeKeys
    // having run: 2, 3, 5 and 7 are taken, so 11 is next, and the product is again 2 * 3 = 6.
    UClass::AssignPrimeKey(Later);
    EXPECT_EQ(Later->PrimeKey, 11);
    EXPECT_EQ(Later->AncestorProduct, 6u);
}

TEST_F(ClassTest, ProductsThatWouldOverflowFallBackToTheChain)
{
    UClass::SetPrimeKeyRootClass(UTestActor::StaticClass());
    UClass* Previous = UTestPlayerPawn::StaticClass();
    std::vector<UClass*> Chain;
    // The deepest class ends up with 26 ancestors: three native ones and 23 from this loop. The
    // product of the first 15 primes is about 6.1e17 and still fits 64 bits; multiplying by the
    // sixteenth, 53, already goes past the limit.
    for (int32_t I = 0; I < 24; ++I)
    {
        const std::u16string Name = u"Deep" + std::u16string(1, char16_t(u'A' + I));
        Previous = MakeScriptClass(Name.c_str(), Previous);
        Chain.push_back(Previous);
    }
    UClass::AssignPrimeKeys();
    UClass* Deepest = Chain.back();
    EXPECT_GT(Deepest->PrimeKey, 0);
    EXPECT_EQ(Deepest->AncestorProduct, 0u); // would not fit 64 bits
    // Overflow is decided for each class on its own. The first class of the chain has only 2 * 3 *
    // 5 = 30, so it keeps its product.
    EXPECT_NE(Chain.front()->AncestorProduct, 0u);

    UObject* Object = UObject::MakeObject(Deepest, Package, FName(u"DeepObject"), 0);
    EXPECT_TRUE(Object->IsAPrimeKeyed(UTestActor::StaticClass()));
    EXPECT_TRUE(Object->IsAPrimeKeyed(Chain[3]));
    // This is the answer a missing fallback would get wrong: 0 is divisible by every key, so
    // dividing without first looking for the 0 would make Light an ancestor.
    EXPECT_FALSE(Object->IsAPrimeKeyed(UTestLight::StaticClass()));
}

TEST_F(ClassTest, LinkingCollectsReplicatedMembersAndNetworkSlots)
{
    UClass* Script = MakeScriptClass(u"NetClass", UTestObject::StaticClass());
    UIntProperty* Pair = DeclareProperty<UIntProperty>(Script, u"Pair", 0, PropReplicated);
    // The count is set before linking because each array element gets a slot of its own, two for
    // Pair.
    Pair->ElementCount = 2;
    UStructProperty* Moved = DeclareProperty<UStructProperty>(Script, u"Moved", 0, PropReplicated);
    Moved->StructType = GetTestStruct();
    // A replicated struct gets one slot for each member named here, so Moved adds two. With the
    // two of Pair that makes the four slots expected below; functions take none, and Local is not
    // replicated.
    Moved->ReplicatedMembers.AddItem(FName(u"A"));
    Moved->ReplicatedMembers.AddItem(FName(u"B"));
    DeclareProperty<UIntProperty>(Script, u"Local", 0);
    UFunction* Server = AddFunction(Script, u"ServerMove", FUNC_Replicated);
    UFunction* Override = AddFunction(Script, u"ServerOverride", FUNC_Replicated);
    Override->BaseField = Server; // overrides something: not a net member of its own
    FinishScriptClass(Script);

    // Net members are counted whole, not by element: Pair, Moved and Server make three.
    EXPECT_EQ(Script->NetMembers.Num(), 3);
    EXPECT_TRUE(Script->NetMembers.ContainsItem(Server));
    EXPECT_TRUE(Script->NetMembers.ContainsItem(Pair));
    EXPECT_TRUE(Script->NetMembers.ContainsItem(Moved));
    ASSERT_EQ(Script->RepSlots.Num(), 4);
    int32_t PairSlots = 0;
    int32_t MemberSlots = 0;
    for (const FRepSlot& Slot : Script->RepSlots)
    {
        PairSlots += Slot.Property == Pair ? 1 : 0;
        // A MemberIndex of 0 or more marks a slot that covers one struct member and not the whole
        // property.
        MemberSlots += Slot.Property == Moved && Slot.MemberIndex >= 0 ? 1 : 0;
    }
    EXPECT_EQ(PairSlots, 2);
    EXPECT_EQ(MemberSlots, 2);
    // The order of Pair and Moved is left open; what must hold is that each ReplicationIndex leads
    // back to a slot of its own property.
    EXPECT_EQ(Script->RepSlots[Pair->ReplicationIndex].Property, Pair);
    EXPECT_EQ(Script->RepSlots[Moved->ReplicationIndex].Property, Moved);
}

TEST_F(ClassTest, StartUpLinksNativeClassesSuperClassFirstAndFindsThemByName)
{
    // A subclass registered before its super class, as a package table may
    // list them; each gains a replicated member once its script part loads,
    // after registration linked both.
    // Static like every native class record: the members declared on them
    // go with the object system, after the test.
    static FStaticClassRecord Leaf;
    static FStaticClassRecord Base;
    // Base has not been initialised at this point. Only the address of its record is needed as the
    // super class, which is what allows this order.
    UClass::InitNativeClass(Base.Get(), int32_t(sizeof(UTestLate)), Leaf.Get(), 0, UObject::StaticClass(), FGuid(),
                            FName(u"LinkedLeaf"), FName(u"LinkPkg"), FName(598), OF_NativeClassRegistration,
                            &UTestLate::InternalConstructor, nullptr);
    UClass::InitNativeClass(UObject::StaticClass(), int32_t(sizeof(UTestLate)), Base.Get(), 0,
                            UObject::StaticClass(), FGuid(), FName(u"LinkedBase"), FName(u"LinkPkg"), FName(598),
                            OF_NativeClassRegistration, &UTestLate::InternalConstructor, nullptr);
    ProcessPendingRegistrations();
    ASSERT_TRUE(Leaf.Get()->IsRegistered());
    ASSERT_TRUE(Base.Get()->IsRegistered());

    UIntProperty* Health = DeclareProperty<UIntProperty>(Base.Get(), u"Health", 0, PropReplicated);
    UIntProperty* Ammo = DeclareProperty<UIntProperty>(Leaf.Get(), u"Ammo", 0, PropReplicated);
    // Declaring a property on a registered class does not give it a slot; that waits for the next
    // link.
    EXPECT_EQ(Leaf.Get()->RepSlots.Num(), 0);

    // The count is a lower bound because other native classes are registered too and may be linked
    // by the same call.
    EXPECT_GE(LinkAutoRegisteredClasses(), 2);
    // The super class linked first, so the subclass's slots follow its own.
    ASSERT_EQ(Base.Get()->RepSlots.Num(), 1);
    // Slots are inherited: Health takes 0 and Ammo 1. Had Leaf been linked before Base, the slot
    // of Health would be missing and Ammo would sit at 0.
    ASSERT_EQ(Leaf.Get()->RepSlots.Num(), 2);
    EXPECT_EQ(Leaf.Get()->RepSlots[0].Property, Health);
    EXPECT_EQ(Leaf.Get()->RepSlots[1].Property, Ammo);
    EXPECT_EQ(Ammo->ReplicationIndex, 1);
    // Unlike the slots, NetMembers lists only what the class itself declares, so Health is not
    // counted here.
    EXPECT_EQ(Leaf.Get()->NetMembers.Num(), 1);

    UObject* Found = UObject::FindObjectByPath(UClass::StaticClass(), nullptr, u"LinkPkg.LinkedLeaf", true);
    EXPECT_EQ(Found, Leaf.Get());
    EXPECT_TRUE(Leaf.Get()->IsChildOf(Base.Get()));
    // Linking again changes nothing.
    LinkAutoRegisteredClasses();
    // A second link has to rebuild the slots. Appending to the old ones would give four.
    EXPECT_EQ(Leaf.Get()->RepSlots.Num(), 2);
}

TEST_F(ClassTest, TheLayoutCheckComparesScriptOffsetsWithTheNativeMembers)
{
    UClass* Class = UTestObject::StaticClass();
    EXPECT_TRUE(VerifyNativeLayout(Class));
    EXPECT_TRUE(VerifyAllNativeLayouts());
    EXPECT_EQ(Errors.FatalCount, 0);

    UProperty* Value = FindNamedProperty(Class, u"IntValue");
    // The record belongs to a shared native class, so each change in this test is undone right
    // after its check. The undo also keeps the next check from failing for the previous reason.
    Value->ValueOffset += 4;
    EXPECT_FALSE(VerifyNativeLayout(Class));
    Value->ValueOffset -= 4;
    // Each failed check up to the size test reports one fatal error, which takes this count from 1
    // here to 3 there.
    EXPECT_EQ(Errors.FatalCount, 1);
    ASSERT_FALSE(Errors.Messages.empty());
    EXPECT_NE(Errors.Messages.back().find(u"Native class TestObject: property IntValue is at offset"),
              std::u16string::npos);

    // Three elements of 4 bytes make 12, against the 16 of the four-element C++ array.
    UProperty* Statics = FindNamedProperty(Class, u"StaticInts");
    Statics->ElementCount = 3;
    EXPECT_FALSE(VerifyNativeLayout(Class));
    Statics->ElementCount = 4;
    EXPECT_NE(Errors.Messages.back().find(u"property StaticInts takes 12 bytes, its C++ member 16"),
              std::u16string::npos);

    // This case leaves the single properties alone and makes only the total disagree, by 8 bytes.
    Class->ValueBlockSize = Class->InstanceSize + 8;
    EXPECT_FALSE(VerifyNativeLayout(Class));
    Class->ValueBlockSize = Class->InstanceSize;
    EXPECT_EQ(Errors.FatalCount, 3);

    // The C++ member is real but is listed under a name that no property has, so the check must
    // also run from the native members to the properties.
    static const FNativeMember Missing[] = {MG_NATIVE_MEMBER(UTestObject, DoubleValue, u"NoSuchProperty")};
    UClass* Derived = UTestDerived::StaticClass();
    Derived->SetNativeMembers(Missing);
    EXPECT_FALSE(VerifyNativeLayout(Derived));
    Derived->SetNativeMembers(nullptr, 0);
    EXPECT_NE(Errors.Messages.back().find(u"no property mirrors its C++ member NoSuchProperty"), std::u16string::npos);
}

TEST_F(ClassTest, StateFieldHashesSizeTheirBucketsByChildCount)
{
    struct FCase
    {
        int32_t Children;
        int32_t Buckets;
    };
    // The expected bucket counts are powers of two and leave between 4 (8 in 2) and 6.25 (100 in
    // 16) functions per bucket on average.
    for (const FCase Case : {FCase{8, 2}, FCase{9, 2}, FCase{17, 4}, FCase{100, 16}})
    {
        const std::u16string StateName = u"HashState" + std::u16string(FString::FromInt(Case.Children).CharsOrEmpty());
        UState* State = static_cast<UState*>(
            UObject::MakeObject(UState::StaticClass(), Package, FName(StateName.c_str()), OF_Public));
        std::vector<UFunction*> Functions;
        for (int32_t I = 0; I < Case.Children; ++I)
        {
            const std::u16string Name = StateName + u"Fn" + std::u16string(FString::FromInt(I).CharsOrEmpty());
            Functions.push_back(AddFunction(State, Name.c_str()));
        }
        // The property is a child as well, but only functions are expected to be found through the
        // hash, so looking up its name must give null below.
        DeclareProperty<UIntProperty>(State, u"NotHashed", 0);
        FSerializer Empty;
        State->LinkProperties(Empty, 1);
        EXPECT_EQ(State->FieldHashBuckets, Case.Buckets) << Case.Children;
        for (UFunction* Function : Functions)
            EXPECT_EQ(UState::FindFieldInStructChain(State, Function->GetFName()), Function);
        EXPECT_EQ(UState::FindFieldInStructChain(State, FName(u"NotHashed")), nullptr);
    }

    // With no children there is no table at all, not even the two buckets of the smallest case
    // above.
    UState* Empty = static_cast<UState*>(UObject::MakeObject(UState::StaticClass(), Package, FName(u"NoChildren"), 0));
    FSerializer Stream;
    Empty->LinkProperties(Stream, 1);
    EXPECT_EQ(Empty->FieldHashBuckets, 0);
}

TEST_F(ClassTest, LookupThroughTheStructChainFindsTheDerivedFieldFirst)
{
    UState* Parent = static_cast<UState*>(UObject::MakeObject(UState::StaticClass(), Package, FName(u"Parent"), 0));
    UState* Child = static_cast<UState*>(UObject::MakeObject(UState::StaticClass(), Package, FName(u"Child"), 0));
    Child->BaseField = Parent;
    UFunction* ParentOnly = AddFunction(Parent, u"ParentOnly");
    UFunction* ParentShared = AddFunction(Parent, u"Shared");
    UFunction* ChildShared = AddFunction(Child, u"Shared");
    // Three names in one bucket of the child's two.
    std::vector<UFunction*> Colliding;
    for (int32_t I = 0; Colliding.size() < 3; ++I)
    {
        const std::u16string Name = u"Collide" + std::u16string(FString::FromInt(I).CharsOrEmpty());
        // With two buckets the low bit of the name index picks the bucket. The three chosen names
        // join Shared there, so a lookup has to walk four entries. Names that miss are passed over
        // without adding a function.
        if ((FName(Name.c_str()).GetIndex() & 1) == (FName(u"Shared").GetIndex() & 1))
            Colliding.push_back(AddFunction(Child, Name.c_str()));
    }
    FSerializer Empty;
    Parent->LinkProperties(Empty, 1);
    Child->LinkProperties(Empty, 1);
    // This guards the set-up: with another bucket count, equal low bits would no longer force the
    // names to collide.
    EXPECT_EQ(Child->FieldHashBuckets, 2);
    EXPECT_EQ(UState::FindFieldInStructChain(Child, FName(u"Shared")), ChildShared);
    EXPECT_EQ(UState::FindFieldInStructChain(Parent, FName(u"Shared")), ParentShared);
    // A miss in the child's own hash must go on to the parent through BaseField.
    EXPECT_EQ(UState::FindFieldInStructChain(Child, FName(u"ParentOnly")), ParentOnly);
    for (UFunction* Function : Colliding)
        EXPECT_EQ(UState::FindFieldInStructChain(Child, Function->GetFName()), Function);
    EXPECT_EQ(UState::FindFieldInStructChain(Child, FName(u"Nowhere")), nullptr);
}

TEST_F(ClassTest, NativeTickIsCachedOnlyBelowActor)
{
    UClass* Actor = MakeScriptClass(u"Actor", UObject::StaticClass());
    FinishScriptClass(Actor);
    UClass* Mover = MakeScriptClass(u"Mover", Actor);
    UFunction* Tick = AddFunction(Mover, u"Tick", FUNC_Native);
    // The entry is set before the class is finished and refreshed, because the refresh copies it
    // from the function.
    Tick->NativeEntry = &NativeTick;
    FinishScriptClass(Mover);
    UState* Moving = static_cast<UState*>(UObject::MakeObject(UState::StaticClass(), Mover, FName(u"Moving"), 0));
    Mover->AddChild(Moving);
    FSerializer Empty;
    Moving->LinkProperties(Empty, 1);
    // Mover was already linked when Moving was added, so it is linked again to take in its new
    // child.
    Mover->LinkProperties(Empty, 1);

    Mover->RefreshNativeTick();
    EXPECT_EQ(Mover->NativeTickEntry, &NativeTick);
    Moving->RefreshNativeTick(); // no Tick of its own: the class's
    EXPECT_EQ(Moving->NativeTickEntry, &NativeTick);

    // Flag and entry match those of Mover. The missing Actor ancestor is the only difference that
    // matters, so it must be what keeps the cache empty.
    UClass* Other = MakeScriptClass(u"NotAnActor", UObject::StaticClass());
    AddFunction(Other, u"Tick", FUNC_Native)->NativeEntry = &NativeTick;
    FinishScriptClass(Other);
    Other->RefreshNativeTick();
    EXPECT_EQ(Other->NativeTickEntry, nullptr);
}

TEST_F(ClassTest, ClassStreamsCarryTheClassPartAndTheDefaults)
{
    // The two versions cover both stream layouts: 275 carries the within class, config name and
    // hidden categories, while 61 lacks them and the reader has to supply values.
    for (const int32_t Version : {275, 61})
    {
        UClass* Source = MakeScriptClass(Version == 61 ? u"StreamedOld" : u"Streamed", UTestObject::StaticClass());
        UIntProperty* Speed = DeclareProperty<UIntProperty>(Source, u"Speed", 0);
        FinishScriptClass(Source);
        *reinterpret_cast<int32_t*>(Speed->ElementIn(Source->GetDefaults())) = 9;
        Source->ClassBits |= CLASS_Config;
        Source->ClassId = FGuid(1, 2, 3, 4);
        Source->WithinClass = UTestObject::StaticClass();
        Source->ConfigName = FName(599); // "User"
        Source->ImportedPackages.AddItem(FName(20));
        Source->HiddenCategories.AddItem(FName(u"Hidden"));
        Source->ListedPropertyNames.AddItem(FName(u"Speed"));
        Source->ListedPropertyNames.AddItem(FName(u"NotAProperty"));
        Source->DependentClasses.AddItem(FClassDependency{UTestObject::StaticClass(), 1, 2});

        TArray<uint8_t> Bytes;
        FTestStream Writer(Bytes, false);
        Writer.Version = Version;
        Source->SerializeContents(Writer);
        ASSERT_EQ(Writer.Error, 0);

        // Read back into the same class, as a linker reloading it would.
        UClass* Copy = Source;
        // Everything the stream should restore is wiped first, so a value that matches later can
        // only have come from the bytes or from the reader's own fallback. The property Speed
        // stays, which is why its pointer can still be compared.
        Copy->ClassBits = 0;
        Copy->ClassId = FGuid();
        Copy->WithinClass = nullptr;
        Copy->ConfigName = FName();
        Copy->ImportedPackages.Empty();
        Copy->HiddenCategories.Empty();
        Copy->ListedPropertyNames.Empty();
        Copy->DependentClasses.Empty();
        // Dropping the default object makes the reader build a new one; otherwise the old 9 in
        // Speed would pass the check unread.
        Copy->ReleaseDefaultObject();
        FTestStream Reader(Bytes, true);
        Reader.Version = Version;
        Copy->SerializeContents(Reader);
        ASSERT_EQ(Reader.Error, 0);
        // Stopping exactly at the end shows that reading and writing agree on the layout, beyond
        // the fields compared below.
        EXPECT_EQ(Reader.Position, Bytes.Num());

        EXPECT_EQ(Copy->GetSuperClass(), UTestObject::StaticClass());
        EXPECT_EQ(Copy->ClassBits & CLASS_Config, CLASS_Config);
        EXPECT_TRUE(Copy->ClassId == FGuid(1, 2, 3, 4));
        ASSERT_EQ(Copy->DependentClasses.Num(), 1);
        EXPECT_EQ(Copy->DependentClasses[0].Class, UTestObject::StaticClass());
        EXPECT_EQ(Copy->DependentClasses[0].WordB, 2u);
        EXPECT_EQ(Copy->ImportedPackages.Num(), 1);
        ASSERT_NE(Copy->GetDefaultObject(), nullptr);
        EXPECT_EQ(*reinterpret_cast<int32_t*>(Speed->ElementIn(Copy->GetDefaults())), 9);
        EXPECT_EQ(static_cast<UTestObject*>(Copy->GetDefaultObject())->IntValue, 7); // from the super class
        if (Version == 275)
        {
            EXPECT_EQ(Copy->WithinClass, UTestObject::StaticClass());
            EXPECT_EQ(Copy->ConfigName, FName(599));
            EXPECT_EQ(Copy->HiddenCategories.Num(), 1);
            // Two names were written, but NotAProperty matches no property, so it is dropped when
            // the names are resolved.
            ASSERT_EQ(Copy->ListedProperties.Num(), 1);
            EXPECT_EQ(Copy->ListedProperties[0], Speed);
        }
        else
        {
            // The source had UTestObject and name 599, so these values show the fallbacks for an
            // old stream at work and not leftovers.
            EXPECT_EQ(Copy->WithinClass, UObject::StaticClass());
            EXPECT_EQ(Copy->ConfigName, FName(598)); // "System"
            EXPECT_TRUE(Copy->HasAnyFlags(0x80004));
            EXPECT_EQ(Copy->HiddenCategories.Num(), 0);
        }
    }
}

TEST_F(ClassTest, EnumerationsAndConstantsStreamTheirValues)
{
    UEnum* Enum =
        static_cast<UEnum*>(UObject::MakeObject(UEnum::StaticClass(), UTestObject::StaticClass(), FName(u"Colour"), 0));
    for (const char16_t* Name : {u"CO_Red", u"CO_Green", u"CO_Blue"})
        Enum->EnumNames.AddItem(FName(Name));
    UConst* Const = static_cast<UConst*>(
        UObject::MakeObject(UConst::StaticClass(), UTestObject::StaticClass(), FName(u"MaxCount"), 0));
    Const->ConstText = u"64";

    // Both objects share one buffer, so the constant is read from wherever the enumeration
    // stopped. A wrong length in the first would spoil the second.
    TArray<uint8_t> Bytes;
    FTestStream Writer(Bytes, false);
    Enum->SerializeContents(Writer);
    Const->SerializeContents(Writer);

    UEnum* EnumCopy = static_cast<UEnum*>(
        UObject::MakeObject(UEnum::StaticClass(), UTestObject::StaticClass(), FName(u"ColourCopy"), 0));
    UConst* ConstCopy = static_cast<UConst*>(
        UObject::MakeObject(UConst::StaticClass(), UTestObject::StaticClass(), FName(u"MaxCopy"), 0));
    FTestStream Reader(Bytes, true);
    EnumCopy->SerializeContents(Reader);
    ConstCopy->SerializeContents(Reader);
    EXPECT_EQ(Reader.Error, 0);
    EXPECT_EQ(Reader.Position, Bytes.Num());
    ASSERT_EQ(EnumCopy->EnumNames.Num(), 3);
    EXPECT_EQ(EnumCopy->EnumNames[2], FName(u"CO_Blue"));
    EXPECT_TRUE(ConstCopy->ConstText == u"64");

    // A name count the data cannot hold is refused.
    TArray<uint8_t> Bad;
    FTestStream BadWriter(Bad, false);
    UObject* None = nullptr;
    FName Terminator;
    BadWriter.TransferName(Terminator);                        // the object part's tagged values
    BadWriter.TransferObjectRef(None).TransferObjectRef(None); // the field part
    // That is 268,435,456 names, with no bytes behind the count to hold even one.
    int32_t Huge = 1 << 28;
    SerializeCompactIndex(BadWriter, Huge);
    FTestStream BadReader(Bad, true);
    EnumCopy->SerializeContents(BadReader);
    EXPECT_EQ(BadReader.Error, 1);
    // EnumCopy held three names from the good stream, so 0 shows that a refused count also leaves
    // no old names behind.
    EXPECT_EQ(EnumCopy->EnumNames.Num(), 0);
}
