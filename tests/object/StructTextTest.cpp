// Struct values as text, and the member redirects of module structs and light
// colours (in struct text and in tagged loading).

#include "TextTestClasses.h"

#include "object/objects/Package.h"
#include "object/objects/StructRedirects.h"
#include "object/text/ValueText.h"

#include <cstring>
#include <memory>
#include <string>

namespace
{
// Fixture for struct text tests. Import goes through the reflected property Where into a real
// UTextSample, so a test can check both how far the parser read and what landed in the native
// member.
class StructTextTest : public TextSystemTest
{
protected:
    void SetUp() override
    {
        // The base set-up comes first, then the package, because Sample is created inside that
        // package.
        TextSystemTest::SetUp();
        Package = FindOrMakePackage(nullptr, FName(u"StructPkg"));
        Sample =
            static_cast<UTextSample*>(UObject::MakeObject(UTextSample::StaticClass(), Package, FName(u"Sample"), 0));
        Where = FindNamedProperty(UTextSample::StaticClass(), u"Where");
    }
    // Reads Where from a heap copy of the text; characters read or -1.
    int64_t ImportWhere(const std::u16string& Text)
    {
        // The buffer holds exactly the text and its terminator, so a parser that reads past the
        // terminator leaves the allocation instead of landing in spare string capacity.
        std::unique_ptr<char16_t[]> Copy(new char16_t[Text.size() + 1]);
        std::copy(Text.begin(), Text.end(), Copy.get());
        Copy[Text.size()] = 0;
        const char16_t* End =
            Where->ImportValueText(Copy.get(), Where->ElementIn(reinterpret_cast<uint8_t*>(Sample)), 0);
        // End points into Copy, which is freed on return, so only the distance leaves the
        // function. A failed import gives null and becomes -1, which no character count can equal.
        return End ? End - Copy.get() : -1;
    }
    // Looks for one recorded message whose whole text and event both match; a partial text does
    // not count. Messages pile up until a test clears them, so a match may stem from an earlier
    // import.
    bool Said(const std::u16string& Text, FName Event) const
    {
        for (const FRecordedMessage& Message : Feedback.Messages)
            if (Message.Text == Text && Message.Event == Event.GetIndex())
                return true;
        return false;
    }

    UPackage* Package = nullptr;
    UTextSample* Sample = nullptr;
    UProperty* Where = nullptr;
};

std::u16string Marker(const char16_t* Name)
{
    return u"\u00a7(" + std::u16string(FString::FromInt(FName(Name, FNAME_Find).GetIndex()).CharsOrEmpty()) + u")";
}
} // namespace

TEST_F(StructTextTest, MembersAreReadWithBlanksIndicesAndTrailingCommas)
{
    // One text with blanks, tabs and both line break styles around the tokens, and a comma before
    // the closing parenthesis. The marker number 3 behind Named is arbitrary: the value must still
    // read as the plain name.
    const std::u16string Text = u" ( X = 5 ,\n\tPair [ 1 ] = 7,\r\nNote=\"a, b\" , Tag=Named\u00a7(3), Inner=(Z=2),"
                                u" Values=(1,2), Ref=None, ) tail";
    // The five characters of " tail" stay unread: reading ends right behind the closing
    // parenthesis, and the leading blank counts as read.
    EXPECT_EQ(ImportWhere(Text), int64_t(Text.size()) - 5);
    EXPECT_EQ(Sample->Where.X, 5);
    EXPECT_EQ(Sample->Where.Pair[1], 7);
    // The comma inside the quotes belongs to the string and does not end the member.
    EXPECT_TRUE(Sample->Where.Note == u"a, b");
    EXPECT_EQ(Sample->Where.Tag, FName(u"Named"));
    EXPECT_EQ(Sample->Where.Inner.Z, 2);
    EXPECT_EQ(Sample->Where.Values.Num(), 2);
    // Members the text does not name keep their values (here the defaults).
    EXPECT_TRUE(Sample->Where.Inner.W.IsEmpty());
    EXPECT_EQ(Sample->Where.Y, 0.0f);

    // Markers on member names, and an empty pair of parentheses.
    Sample->Where.X = 1;
    // The marker sits between the member name and the equals sign and must be stripped before the
    // lookup, or X would be reported as unknown.
    const std::u16string MarkedKey = u"(X" + Marker(u"X") + u"=9)";
    EXPECT_EQ(ImportWhere(MarkedKey), int64_t(MarkedKey.size()));
    EXPECT_EQ(Sample->Where.X, 9);
    // An empty struct is valid and consumes just its parentheses, 2 and 5 characters here; X keeps
    // its 9.
    EXPECT_EQ(ImportWhere(u"()"), 2);
    EXPECT_EQ(ImportWhere(u"( \n )"), 5);
    EXPECT_EQ(Sample->Where.X, 9);
    EXPECT_TRUE(Feedback.Messages.empty());
}

TEST_F(StructTextTest, EveryFaultSaysWhereTheTextWentWrong)
{
    struct FCase
    {
        std::u16string Text;
        std::u16string Message;
        bool Error; // event Error (else Warning)
    };
    // Each message quotes the whole input, except the one for the unclosed nested parenthesis,
    // which quotes nothing. Only the missing opening parenthesis is a warning. Pair accepts the
    // indices 0 and 1, so 2 is the first one out of bounds; the twenty-digit index does not fit 64
    // bits and must be refused as well, not wrap round to a valid one.
    const FCase Cases[] = {
        {u"X=1", u"ImportText: Struct missing '(' in: X=1", false},
        {u"(Pair[1=2)", u"ImportText: Illegal array element in: (Pair[1=2)", true},
        {u"(Pair[x]=2)", u"ImportText: Illegal array element in: (Pair[x]=2)", true},
        {u"(X 5)", u"ImportText: Missing key name in: (X 5)", true},
        {u"(X", u"ImportText: Missing key name in: (X", true},
        {u"(Pair[2]=1)", u"ImportText: Array index out of bounds in: (Pair[2]=1)", true},
        {u"(Pair[99999999999999999999]=1)", u"ImportText: Array index out of bounds in: (Pair[99999999999999999999]=1)",
         true},
        {u"(Ref=Nowhere.Nothing)", u"ImportText failed in: (Ref=Nowhere.Nothing)", true},
        {u"(Inner=Z=1)", u"ImportText failed in: (Inner=Z=1)", true},
        {u"(Bogus=\"open)", u"ImportText: Bad quoted string in: (Bogus=\"open)", true},
        {u"(Bogus=(a,(b)", u"ImportText: Incomplete parenthesised struct in: ", true},
        {u"(X=1\nY=2)", u"ImportText: Bad termination in: (X=1\nY=2)", true},
        {u"(X=1", u"ImportText: Bad termination in: (X=1", true},
    };
    for (const FCase& Case : Cases)
    {
        // Cleared for every case so that a match can only come from this import. The messages of
        // the last case, "(X=1", survive the loop and are checked below.
        Feedback.Messages.clear();
        EXPECT_EQ(ImportWhere(Case.Text), -1) << std::string(Case.Text.begin(), Case.Text.end());
        EXPECT_TRUE(Said(Case.Message, Case.Error ? NAME_Error : NAME_Warning))
            << std::string(Case.Message.begin(), Case.Message.end());
    }
    EXPECT_TRUE(Said(u"stopped while parsing ", NAME_Error)); // the rest of "(X=1"
    Feedback.Messages.clear();
    ImportWhere(u"(X=1\nY=2)");
    // The quoted rest starts at Y, not at the line break: blanks after the value are skipped
    // before the missing comma is noticed.
    EXPECT_TRUE(Said(u"stopped while parsing Y=2)", NAME_Error));

    // With a comma and a line break both are read.
    EXPECT_GT(ImportWhere(u"(X=1,\nY=2)"), 0);
    EXPECT_EQ(Sample->Where.Y, 2.0f);
}

TEST_F(StructTextTest, UnknownAndTransientMembersAreSkippedWithAWarning)
{
    Feedback.Messages.clear();
    // The value of an unknown member must be skipped as one unit. Its nested parentheses have to
    // be balanced and the "q,)" in quotes ignored; otherwise the skip would end too early and X=4
    // would not be read as the next member.
    const std::u16string Text = u"(Bogus=(a,(b,c),\"q,)\"),X=4,Gone=1)";
    EXPECT_EQ(ImportWhere(Text), int64_t(Text.size()));
    EXPECT_EQ(Sample->Where.X, 4);
    // Unknown members are reported with the Error event, yet the import succeeds and reads the
    // text to its end.
    EXPECT_TRUE(Said(u"Unknown member Bogus in Where", NAME_Error));
    EXPECT_TRUE(Said(u"Unknown member Gone in Where", NAME_Error));

    // A transient member is no default value: reported, then unknown.
    UStruct* Holder = static_cast<UStruct*>(UObject::MakeObject(UStruct::StaticClass(), Package, FName(u"Holder"), 0));
    DeclareProperty<UIntProperty>(Holder, u"Secret", 0, PropTransient);
    DeclareProperty<UIntProperty>(Holder, u"Open", 4);
    // Two 4-byte integers at offsets 0 and 4 give a block of 8 bytes, the same layout as the
    // Values array below.
    Holder->ValueBlockSize = 8;
    FSerializer Empty;
    Holder->LinkProperties(Empty, 0);
    UStructProperty* HolderProperty = static_cast<UStructProperty*>(
        UObject::MakeObject(UStructProperty::StaticClass(), Holder, FName(u"HolderValue"), 0));
    // This property is created directly and not linked, so its struct type and element size are
    // filled in by hand; the size must agree with the struct's block size.
    HolderProperty->StructType = Holder;
    HolderProperty->ElementBytes = 8;
    int32_t Values[2] = {1, 2};
    EXPECT_NE(HolderProperty->ImportValueText(u"(Secret=5,Open=6)", reinterpret_cast<uint8_t*>(Values), 0), nullptr);
    // Secret is refused and keeps its 1, but parsing goes on and Open still receives 6.
    EXPECT_EQ(Values[0], 1);
    EXPECT_EQ(Values[1], 6);
    EXPECT_TRUE(Said(u"Holder::Secret is transient, it can't have a default value", NAME_Error));
}

TEST_F(StructTextTest, ExportWritesDifferingMembersWithMarkersAndIndices)
{
    // Export writes the difference from a second value, here the one in the class's default
    // object. A sample nobody has changed therefore gives empty text, not "()".
    UTextSample* Defaults = static_cast<UTextSample*>(UTextSample::StaticClass()->GetDefaultObject());
    FString Text;
    Where->ExportValueText(Text, Where->ElementIn(reinterpret_cast<uint8_t*>(Sample)),
                           Where->ElementIn(reinterpret_cast<uint8_t*>(Defaults)), 0);
    EXPECT_TRUE(Text.IsEmpty()); // all members equal the defaults

    // Two differences at different depths: one element of a member array and one member of a
    // nested struct.
    Sample->Where.Pair[1] = 3;
    Sample->Where.Inner.W = u"w";
    Text.Empty();
    Where->ExportValueText(Text, Where->ElementIn(reinterpret_cast<uint8_t*>(Sample)),
                           Where->ElementIn(reinterpret_cast<uint8_t*>(Defaults)), 0);
    const std::u16string Exported = Text.CharsOrEmpty();
    EXPECT_NE(Exported.find(u"Pair" + Marker(u"Pair") + u"[1]=3"), std::u16string::npos);
    // Pair[0] still equals its default, so only index 1 may appear.
    EXPECT_EQ(Exported.find(u"[0]"), std::u16string::npos);
    // The nested struct is compared member by member too: Z is unchanged and left out, so W stands
    // alone in the inner parentheses.
    EXPECT_NE(Exported.find(u"Inner" + Marker(u"Inner") + u"=(W" + Marker(u"W") + u"=\"w\")"), std::u16string::npos);
    EXPECT_EQ(Exported.front(), u'(');
    EXPECT_EQ(Exported.back(), u')');
    // A name written with its marker must carry this flag after the export.
    EXPECT_TRUE(FName(u"Pair").GetFlags() & NAMEF_TaggedInUse);

    // It reads back over the defaults as the same value.
    UTextSample* Copy =
        static_cast<UTextSample*>(UObject::MakeObject(UTextSample::StaticClass(), Package, FName(u"Copy"), 0));
    // Copy starts from the class defaults, which is what the text was compared with; the members
    // left out of the text are therefore already equal.
    EXPECT_NE(Where->ImportValueText(Text.CharsOrEmpty(), Where->ElementIn(reinterpret_cast<uint8_t*>(Copy)), 0),
              nullptr);
    EXPECT_TRUE(Where->IdenticalValues(Where->ElementIn(reinterpret_cast<uint8_t*>(Copy)),
                                       Where->ElementIn(reinterpret_cast<uint8_t*>(Sample))));
}

TEST_F(StructTextTest, ModuleAndLightColourRedirects)
{
    UClass* Actor = UTextActor::StaticClass();
    UStructProperty* Position = FindStructPropertyByName(Actor, u"msPosition");
    UStructProperty* Light = FindStructPropertyByName(Actor, u"msLight");
    ASSERT_NE(Position, nullptr);
    ASSERT_NE(Light, nullptr);

    // The lookups return the member's property and store in Offset where the struct that holds it
    // begins. The member's own offset is not included.
    int32_t Offset = -1;
    EXPECT_EQ(FindMemberInModules(Actor, FName(u"Location"), Offset), nullptr); // no modules listed yet
    AddModuleName(FName(u"msPosition"));
    AddModuleName(FName(u"msLight"));
    EXPECT_EQ(GetModuleNames().Num(), 2);
    UProperty* Location = FindMemberInModules(Actor, FName(u"Location"), Offset);
    ASSERT_NE(Location, nullptr);
    // Location is found inside msPosition, so Offset is that module's place in the actor, and the
    // returned property belongs to the module's struct, not to the actor class.
    EXPECT_EQ(Offset, Position->ValueOffset);
    EXPECT_EQ(Location->GetOuter(), Position->StructType);
    // Radius is in the second listed module, so the search must go on past msPosition.
    EXPECT_NE(FindMemberInModules(Actor, FName(u"Radius"), Offset), nullptr);
    EXPECT_EQ(Offset, Light->ValueOffset);
    EXPECT_EQ(FindMemberInModules(Actor, FName(u"Own"), Offset), nullptr); // not inside a module
    EXPECT_EQ(FindExportableMember(Position, FName(u"Rotation"))->GetName(), std::u16string(u"Rotation"));
    // An empty name matches no member.
    EXPECT_EQ(FindExportableMember(Position, FName()), nullptr);

    UStruct* LightStruct = GetTextLightStruct();
    UStructProperty* Color = FindStructPropertyByName(LightStruct, u"LightColor");
    // The old flat name LightHue leads to the member hue inside LightColor, and Offset is the
    // place of LightColor within the light struct.
    UProperty* Hue = FindLightColorMember(LightStruct, FName(u"LightHue"), Offset);
    ASSERT_NE(Hue, nullptr);
    EXPECT_EQ(Hue->GetFName(), FName(u"hue"));
    EXPECT_EQ(Offset, Color->ValueOffset);
    EXPECT_EQ(FindLightColorMember(LightStruct, FName(u"LightBrightness"), Offset)->GetFName(), FName(u"brightness"));
    // Radius is a real member of the light struct but not a colour member, so this lookup does not
    // return it.
    EXPECT_EQ(FindLightColorMember(LightStruct, FName(u"Radius"), Offset), nullptr);
    EXPECT_EQ(FindLightColorMember(Actor, FName(u"LightHue"), Offset), nullptr); // no LightColor there

    // Struct text of the light module: the old colour members land in LightColor.
    UTextActor* Object = static_cast<UTextActor*>(UObject::MakeObject(Actor, Package, FName(u"Lamp"), 0));
    // Radius is read directly, while the three old names are redirected: LightHue=20, for example,
    // ends up in LightColor.Hue.
    const char16_t* Text = u"(Radius=5,LightHue=20,LightSaturation=30,LightBrightness=0.5)";
    EXPECT_NE(Light->ImportValueText(Text, Light->ElementIn(reinterpret_cast<uint8_t*>(Object)), 0), nullptr);
    EXPECT_EQ(Object->Light.Radius, 5);
    EXPECT_EQ(Object->Light.LightColor.Hue, 20);
    EXPECT_EQ(Object->Light.LightColor.Saturation, 30);
    EXPECT_EQ(Object->Light.LightColor.Brightness, 0.5f);
    // A bad value behind a redirected name, here an unclosed quote, fails the whole import just as
    // it does for an ordinary member.
    EXPECT_EQ(Light->ImportValueText(u"(LightHue=\"x)", Light->ElementIn(reinterpret_cast<uint8_t*>(Object)), 0),
              nullptr);
    // Other struct properties do not redirect.
    EXPECT_NE(Position->ImportValueText(u"(LightHue=1)", Position->ElementIn(reinterpret_cast<uint8_t*>(Object)), 0),
              nullptr);
    // In msPosition the old name is merely unknown: it is reported and skipped, and the import
    // still succeeds.
    EXPECT_TRUE(Feedback.Contains(u"Unknown member LightHue in msPosition"));

    // Module lookup depends on this list alone, so once it is empty Location is no longer found
    // although the actor's struct properties are unchanged.
    ClearModuleNames();
    EXPECT_EQ(GetModuleNames().Num(), 0);
    EXPECT_EQ(FindMemberInModules(Actor, FName(u"Location"), Offset), nullptr);
}

TEST_F(StructTextTest, TaggedLoadingFindsMovedMembers)
{
    // Both modules must be listed before loading, since the moved members are searched for only in
    // listed modules.
    AddModuleName(FName(u"msPosition"));
    AddModuleName(FName(u"msLight"));

    // An older layout: the members stood directly in the actor.
    UStruct* Old = static_cast<UStruct*>(UObject::MakeObject(UStruct::StaticClass(), Package, FName(u"OldActor"), 0));
    DeclareProperty<UIntProperty>(Old, u"Location", 0);
    DeclareProperty<UIntProperty>(Old, u"Radius", 4);
    DeclareProperty<UIntProperty>(Old, u"Own", 8);
    // Three integers at offsets 0, 4 and 8, matching OldValues.
    Old->ValueBlockSize = 12;
    FSerializer Empty;
    Old->LinkProperties(Empty, 0);
    int32_t OldValues[3] = {11, 22, 33};
    TArray<uint8_t> Bytes;
    {
        // The inner scope ends the writer before Bytes is opened for reading.
        FTestStream Writer(Bytes, false);
        Old->SerializeTaggedValues(Writer, reinterpret_cast<uint8_t*>(OldValues), nullptr);
    }
    UTextActor* Object =
        static_cast<UTextActor*>(UObject::MakeObject(UTextActor::StaticClass(), Package, FName(u"Moved"), 0));
    FTestStream Reader(Bytes, true);
    // The tags name Location, Radius and Own. The actor has only Own directly, so 11 must reach
    // Position.Location and 22 Light.Radius through the modules, while 33 is stored without a
    // redirect.
    UTextActor::StaticClass()->SerializeTaggedValues(Reader, reinterpret_cast<uint8_t*>(Object), nullptr);
    EXPECT_EQ(Reader.Error, 0);
    EXPECT_EQ(Object->Position.Location, 11);
    EXPECT_EQ(Object->Light.Radius, 22);
    EXPECT_EQ(Object->Own, 33);

    // The light module's older colour members.
    UStruct* OldLight =
        static_cast<UStruct*>(UObject::MakeObject(UStruct::StaticClass(), Package, FName(u"OldLight"), 0));
    DeclareProperty<UByteProperty>(OldLight, u"LightHue", 0);
    DeclareProperty<UFloatProperty>(OldLight, u"LightBrightness", 4);
    OldLight->ValueBlockSize = 8;
    OldLight->LinkProperties(Empty, 0);
    // Raw block for the old layout: the hue byte at 0, zeroed padding at 1 to 3 and the float at
    // 4. The float is copied in with memcpy because the block is a plain byte array.
    uint8_t OldLightValues[8] = {};
    OldLightValues[0] = 77;
    const float Brightness = 0.75f;
    std::memcpy(OldLightValues + 4, &Brightness, sizeof(Brightness));
    TArray<uint8_t> LightBytes;
    {
        FTestStream Writer(LightBytes, false);
        OldLight->SerializeTaggedValues(Writer, OldLightValues, nullptr);
    }
    FTextLightModule Module;
    FTestStream LightReader(LightBytes, true);
    // Here the light struct itself is loaded, without an actor around it, so the old colour names
    // must be resolved relative to the struct's own start.
    GetTextLightStruct()->SerializeTaggedValues(LightReader, reinterpret_cast<uint8_t*>(&Module), nullptr);
    EXPECT_EQ(Module.LightColor.Hue, 77);
    EXPECT_EQ(Module.LightColor.Brightness, 0.75f);
}
