/*
 * Builds the world the property window tests run in: two sample classes declared to the object
 * system and a fixture that opens a window on their objects. The static constructors describe the
 * native members as properties, grouped so that each kind of row has an example. SetUp registers
 * the classes before the object system starts, and TearDown closes the window before that system
 * shuts down. In between, a test makes objects, opens them, finds rows by caption and types into
 * them, while USample records the change notices it gets.
 */
#include "PropertyTestSupport.h"

#include "core/Names.h"
#include "core/Serializer.h"
#include "object/config/PublicRegistry.h"
#include "object/objects/ObjectFlags.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"
#include "object/startup/CoreClasses.h"

#include <cstddef>

MG_IMPLEMENT_CLASS(USamplePart)
MG_IMPLEMENT_CLASS(USample)

namespace
{
// Both are filled in when USample's static constructor runs, and the property declarations after
// that point use them as their struct and enumeration types.
UStruct* GSamplePoint = nullptr;
UEnum* GSampleMode = nullptr;

// Flags default to editable. Without a group the category is the empty name, which a window lists
// as "None".
template <class T>
T* Declare(UField* Owner, const char16_t* Name, int32_t Offset, uint32_t Flags = PropEditable,
           const char16_t* Group = nullptr)
{
    return DeclareProperty<T>(Owner, Name, Offset, Flags, Group ? FName(Group) : FName());
}
// A struct of the test class, Size bytes a value.
UStruct* MakeStruct(UClass* Class, const char16_t* Name, size_t Size)
{
    auto* Struct = static_cast<UStruct*>(UObject::MakeObject(UStruct::StaticClass(), Class, FName(Name), OF_Public));
    // The size is given by hand from the native type, as the members are declared one by one with
    // offsets from that same type.
    Struct->ValueBlockSize = int32_t(Size);
    return Struct;
}
} // namespace

// Neither property gets a group, so both end up in the unnamed category when a part is shown
// inline.
void USamplePart::StaticConstructor(UObject* Defaults)
{
    auto Offset = [Defaults](auto Member) { return NativeMemberOffset(Defaults, Member); };
    UClass* Class = Defaults->GetClass();
    Declare<UIntProperty>(Class, u"Power", Offset(&USamplePart::Power));
    Declare<UStrProperty>(Class, u"Label", Offset(&USamplePart::Label));
}

// The order matters: the enumeration and the structs are made first, because the properties
// further down point to them, and each struct is linked only after its last member is declared.
void USample::StaticConstructor(UObject* Defaults)
{
    auto Offset = [Defaults](auto Member) { return NativeMemberOffset(Defaults, Member); };
    UClass* Class = Defaults->GetClass();

    GSampleMode =
        static_cast<UEnum*>(UObject::MakeObject(UEnum::StaticClass(), Class, FName(u"ESampleMode"), OF_Public));
    // The place in this list is the value stored in the byte: SM_Off is 0, SM_On is 1 and SM_Auto
    // is 2.
    GSampleMode->EnumNames.AddItem(FName(u"SM_Off"));
    GSampleMode->EnumNames.AddItem(FName(u"SM_On"));
    GSampleMode->EnumNames.AddItem(FName(u"SM_Auto"));

    GSamplePoint = MakeStruct(Class, u"SamplePoint", sizeof(FSamplePoint));
    Declare<UIntProperty>(GSamplePoint, u"X", int32_t(offsetof(FSamplePoint, X)));
    Declare<UFloatProperty>(GSamplePoint, u"Y", int32_t(offsetof(FSamplePoint, Y)));
    Declare<UStrProperty>(GSamplePoint, u"Note", int32_t(offsetof(FSamplePoint, Note)));
    FSerializer Empty;
    // Linking comes after the three members above, so that it covers them all, and before the
    // struct serves as a property type.
    GSamplePoint->LinkProperties(Empty, 0);

    Declare<UIntProperty>(Class, u"Count", Offset(&USample::Count), PropEditable, u"Numbers");
    // The extra name puts Depth in a sub-category, Advanced, below the other rows of Numbers.
    Declare<UIntProperty>(Class, u"Depth", Offset(&USample::Depth), PropEditable, u"Numbers")->ExtraName =
        FName(u"Advanced");
    Declare<UFloatProperty>(Class, u"Ratio", Offset(&USample::Ratio), PropEditable, u"Numbers");
    Declare<UDoubleProperty>(Class, u"Precise", Offset(&USample::Precise), PropEditable, u"Numbers");
    Declare<UByteProperty>(Class, u"Raw", Offset(&USample::Raw), PropEditable, u"Numbers");
    Declare<UByteProperty>(Class, u"Mode", Offset(&USample::Mode), PropEditable, u"Choices")->EnumType = GSampleMode;
    // The offset is that of the whole Bits word, as a single bit has no address of its own.
    Declare<UBoolProperty>(Class, u"bOn", Offset(&USample::Bits), PropEditable, u"Choices");
    Declare<UNameProperty>(Class, u"Tag", Offset(&USample::Tag), PropEditable, u"Texts");
    Declare<UStrProperty>(Class, u"Label", Offset(&USample::Label), PropEditable, u"Texts");
    Declare<UObjectProperty>(Class, u"Target", Offset(&USample::Target), PropEditable, u"Links")->ObjectClass =
        USamplePart::StaticClass();
    UClassProperty* Kind = Declare<UClassProperty>(Class, u"Kind", Offset(&USample::Kind), PropEditable, u"Links");
    // The value is itself a class object, hence UClass as the object class; BaseClass then narrows
    // which classes may be chosen.
    Kind->ObjectClass = UClass::StaticClass();
    Kind->BaseClass = USamplePart::StaticClass();
    // One property covers the native array of three: the offset is that of the first element, and
    // the count gives the rest.
    Declare<UIntProperty>(Class, u"Fixed", Offset(&USample::Fixed), PropEditable, u"Arrays")->ElementCount = 3;
    UArrayProperty* Numbers =
        Declare<UArrayProperty>(Class, u"Numbers", Offset(&USample::Numbers), PropEditable, u"Arrays");
    // The element's property is owned by the array property, not by the class, and its offset is 0
    // because it is counted from the start of an element.
    Declare<UIntProperty>(Numbers, u"Numbers", 0);
    UArrayProperty* Points =
        Declare<UArrayProperty>(Class, u"Points", Offset(&USample::Points), PropEditable, u"Arrays");
    Declare<UStructProperty>(Points, u"Points", 0)->StructType = GSamplePoint;
    Declare<UStructProperty>(Class, u"Where", Offset(&USample::Where), PropEditable, u"Links")->StructType =
        GSamplePoint;
    Declare<UObjectProperty>(Class, u"Part", Offset(&USample::Part), PropEditable | PropInstanced, u"Links")
        ->ObjectClass = USamplePart::StaticClass();
    UArrayProperty* Parts =
        Declare<UArrayProperty>(Class, u"Parts", Offset(&USample::Parts), PropEditable | PropInstanced, u"Arrays");
    // The instanced flag is set on the element as well as on the array, since it is the element
    // that holds the object reference.
    Declare<UObjectProperty>(Parts, u"Parts", 0, PropEditable | PropInstanced)->ObjectClass =
        USamplePart::StaticClass();
    // The struct has the same name as the category its two properties are listed in.
    UStruct* Message = MakeStruct(Class, u"MsgOut", sizeof(FSampleMessage));
    Declare<UNameProperty>(Message, u"Event", int32_t(offsetof(FSampleMessage, Event)));
    Declare<UIntProperty>(Message, u"Value", int32_t(offsetof(FSampleMessage, Value)));
    Declare<UStrProperty>(Message, u"Text", int32_t(offsetof(FSampleMessage, Text)));
    Message->LinkProperties(Empty, 0);
    Declare<UStructProperty>(Class, u"Message", Offset(&USample::Message), PropEditable, u"MsgOut")->StructType =
        Message;
    UArrayProperty* Messages =
        Declare<UArrayProperty>(Class, u"Messages", Offset(&USample::Messages), PropEditable, u"MsgOut");
    Declare<UStructProperty>(Messages, u"Messages", 0)->StructType = Message;
    UStruct* Color = MakeStruct(Class, u"Color", sizeof(FSampleColor));
    // The members are declared in the order B, G, R, A, but each offset is taken from the native
    // struct, so the order here does not fix the layout.
    Declare<UByteProperty>(Color, u"B", int32_t(offsetof(FSampleColor, B)));
    Declare<UByteProperty>(Color, u"G", int32_t(offsetof(FSampleColor, G)));
    Declare<UByteProperty>(Color, u"R", int32_t(offsetof(FSampleColor, R)));
    Declare<UByteProperty>(Color, u"A", int32_t(offsetof(FSampleColor, A)));
    Color->LinkProperties(Empty, 0);
    Declare<UStructProperty>(Class, u"Tint", Offset(&USample::Tint), PropEditable, u"Display")->StructType = Color;
    UStruct* Hsl = MakeStruct(Class, u"ColorHsl", sizeof(FSampleHsl));
    Declare<UFloatProperty>(Hsl, u"Brightness", int32_t(offsetof(FSampleHsl, Brightness)));
    Declare<UByteProperty>(Hsl, u"Hue", int32_t(offsetof(FSampleHsl, Hue)));
    Declare<UByteProperty>(Hsl, u"Saturation", int32_t(offsetof(FSampleHsl, Saturation)));
    Hsl->LinkProperties(Empty, 0);
    Declare<UStructProperty>(Class, u"Shade", Offset(&USample::Shade), PropEditable, u"Display")->StructType = Hsl;
    // One state carries the editable bit and the other does not, so a test can tell whether a row
    // distinguishes between them.
    for (auto [StateName, Bits] : {std::pair{u"Idle", StateEditable}, std::pair{u"Hunting", 0u}})
    {
        auto* State =
            static_cast<UState*>(UObject::MakeObject(UState::StaticClass(), Class, FName(StateName), OF_Public));
        State->StateBits = Bits;
        // Making the state with the class as its outer does not replace this step, which adds it
        // to the class's children.
        Class->AddChild(State);
    }
    Declare<UNameProperty>(Class, u"InitialState", Offset(&USample::InitialState), PropEditable, u"States");
    Declare<UNameProperty>(Class, u"ConditionState", Offset(&USample::ConditionState), PropEditable, u"States");
    // Constant but still editable by flag, so it is listed; Hidden below has no flags and stays
    // out of a window opened for editable properties.
    Declare<UIntProperty>(Class, u"Locked", Offset(&USample::Locked), PropEditable | PropConst, u"Numbers");
    Declare<UIntProperty>(Class, u"Hidden", Offset(&USample::Hidden), 0, u"Numbers");
}

void USample::NotifyPropertyChanged(int32_t Reserved, UObject* Changed, int32_t Reserved2, int32_t ElementIndex)
{
    // The notice is noted down before it is passed on to the base class. A null object is recorded
    // as "-", and the index is kept as received, including the -1 of a whole-array change.
    Changes.emplace_back(Changed ? Changed->GetName() : u"-", ElementIndex);
    UObject::NotifyPropertyChanged(Reserved, Changed, Reserved2, ElementIndex);
}

void PropertyEditorTest::SetUp()
{
    WindowTest::SetUp();
    // The names are registered once for a process and skipped when a previous test has done so;
    // they must be there before the package name below is made.
    if (!NamesInitialized())
        RegisterBuiltInNames();
    RegisterCorePackage();
    const FName Package(u"PropTest");
    // The part class goes first, as the sample's static constructor refers to it. Both are
    // registered before the object system is started.
    RegisterNativeClass<USamplePart>(Package, 0x1000, UObject::StaticClass(), &USamplePart::StaticConstructor);
    RegisterNativeClass<USample>(Package, 0, UObject::StaticClass(), &USample::StaticConstructor);
    InitObjectSystem(u"");
}

void PropertyEditorTest::TearDown()
{
    // The window shows rows for objects that belong to the object system, so it is destroyed while
    // they still exist.
    Window.reset();
    GActorTemplates = nullptr;
    ReleasePublicRegistry();
    ShutdownObjectSystem();
    WindowTest::TearDown();
}

USample* PropertyEditorTest::MakeSample(const char16_t* Name)
{
    return static_cast<USample*>(UObject::MakeObject(USample::StaticClass(), GetTransientPackage(), FName(Name), 0));
}

USamplePart* PropertyEditorTest::MakePart(const char16_t* Name)
{
    return static_cast<USamplePart*>(
        UObject::MakeObject(USamplePart::StaticClass(), GetTransientPackage(), FName(Name), 0));
}

WObjectProperties& PropertyEditorTest::Open(std::initializer_list<UObject*> Objects, bool ShowCategories)
{
    // A second call replaces the window of the first, so row pointers taken before it must not be
    // used afterwards.
    Window = std::make_unique<WObjectProperties>(FName(), nullptr, PropEditable, ShowCategories);
    Window->Notify = &Host;
    EXPECT_TRUE(Window->OpenWindow(nullptr));
    std::vector<UObject*> List(Objects);
    // The count includes null entries, so a test can pass one in the middle of the list to see it
    // skipped.
    Window->EditObjects(List.data(), int32_t(List.size()));
    return *Window;
}

FPropertyItem* PropertyEditorTest::Row(const char16_t* Caption, const FPropertyTreeItem* Parent)
{
    FPropertyTreeItem* Item = Window->FindRowByCaption(Caption, Parent);
    // A miss is reported with the caption but does not stop the test, and null is returned. Type
    // and ValueOf both accept that null.
    EXPECT_TRUE(Item && Item->IsPropertyItem())
        << std::string(Caption, Caption + std::char_traits<char16_t>::length(Caption));
    return Item && Item->IsPropertyItem() ? static_cast<FPropertyItem*>(Item) : nullptr;
}

void PropertyEditorTest::Type(FPropertyItem* Item, const char16_t* Text)
{
    // A failed assertion here leaves this function only; the calling test goes on.
    ASSERT_NE(Item, nullptr);
    // Selecting the row brings up its text box, so the edit control can be fetched only after
    // this.
    Window->SelectRow(Window->FindRow(Item));
    WEdit* Edit = Window->GetEditControl();
    ASSERT_NE(Edit, nullptr);
    Edit->WriteText(Text);
    // 0x0D is the Enter key, which commits the text. The message is sent, not posted, so it has
    // been handled when this returns and the test can check the object at once.
    plat::SendMessageW(Edit->Handle, plat::WM_KEYDOWN, 0x0D, 0);
}

std::u16string PropertyEditorTest::ValueOf(FPropertyItem* Item)
{
    // A missing row gives a text of its own, so it cannot be mistaken for a row that shows an
    // empty value.
    return Item ? Str(Item->GetValueText()) : u"<none>";
}
