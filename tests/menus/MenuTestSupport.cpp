/*
 * Starts and stops the object system around a menu test, writes byte fixtures, and records what
 * menu content asks of its manager. The fixture shares one object table between its byte writers,
 * Save and Load, so that references written by one can be resolved by another. SetUp registers
 * names and classes before it starts the object system, and Make works only between SetUp and
 * TearDown. The recording manager turns requests into text lines in call order and answers
 * variable queries from values that the test sets beforehand.
 */
#include "MenuTestSupport.h"

#include "core/CompactIndex.h"
#include "core/Names.h"
#include "core/SerializeMath.h"
#include "core/SerializeTypes.h"
#include "engine/EngineClasses.h"
#include "menus/content/MenuClasses.h"
#include "menus/content/MenuHandles.h"
#include "menus/content/items/MenuItem.h"
#include "menus/content/pages/MenuModel.h"
#include "menus/content/pages/MenuPage.h"
#include "menus/content/pages/MenuPageGroup.h"
#include "mesh_anim/MeshAnimClasses.h"
#include "object/objects/Class.h"
#include "object/objects/NativeClassTable.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"
#include "object/startup/CoreClasses.h"
#include "render_base/RenderBaseClasses.h"
#include "render_base/curves/Curve.h"

#include <algorithm>
#include <cstdio>

// The part must lie within one logged line; text spread over two lines is not found.
bool FMenuCapturingLog::Contains(const std::u16string& Part) const
{
    return std::any_of(Lines.begin(), Lines.end(),
                       [&Part](const std::u16string& Line) { return Line.find(Part) != std::u16string::npos; });
}


std::u16string Str(const char16_t* Text)
{
    return Text ? Text : u"";
}

TArray<uint8_t> ToArray(const std::vector<uint8_t>& Bytes)
{
    TArray<uint8_t> Out;
    for (uint8_t Byte : Bytes)
        Out.AddItem(Byte);
    return Out;
}

// Each UTF-16 unit is cut down to one char, so the result is meant for ASCII names.
std::string NameOf(const UObject* Object)
{
    if (!Object)
        return "null";
    std::string Out;
    for (const char16_t* C = Object->GetName(); *C; ++C)
        Out.push_back(char(*C));
    return Out;
}

// ---------------------------------------------------------------------------
// Byte fixtures.

FMenuBytes::FMenuBytes(FObjectTable& Table, int32_t Version) : Writer(Bytes, Table, Version)
{
}

FMenuBytes& FMenuBytes::I(int32_t Value)
{
    Writer << Value;
    return *this;
}

FMenuBytes& FMenuBytes::F(float Value)
{
    Writer << Value;
    return *this;
}

FMenuBytes& FMenuBytes::B(uint8_t Value)
{
    Writer << Value;
    return *this;
}

FMenuBytes& FMenuBytes::C(int32_t Value)
{
    SerializeCompactIndex(Writer, Value);
    return *this;
}

FMenuBytes& FMenuBytes::R(UObject* Object)
{
    Writer.TransferObjectRef(Object);
    return *this;
}

FMenuBytes& FMenuBytes::N(const char16_t* Name)
{
    FName Value(Name, FNAME_Add);
    Writer << Value;
    return *this;
}

FMenuBytes& FMenuBytes::S(const char16_t* Text)
{
    FString Value(Text);
    Writer << Value;
    return *this;
}

FMenuBytes& FMenuBytes::Vec(float X, float Y, float Z)
{
    return F(X).F(Y).F(Z);
}

FMenuBytes& FMenuBytes::Rot(int32_t Pitch, int32_t Yaw, int32_t Roll)
{
    return I(Pitch).I(Yaw).I(Roll);
}

// The name None ends a list of script values, so writing it alone stores an empty list.
FMenuBytes& FMenuBytes::ObjectPart()
{
    return N(u"None");
}

// ---------------------------------------------------------------------------
// Fixture.

void MenuTest::SetUp()
{
    // The names outlive a single test, since TearDown shuts down only the object system; a second
    // SetUp in the same process must not register them again.
    if (!NamesInitialized())
        RegisterBuiltInNames();
    RegisterCorePackage();
    RegisterMeshLibraryClasses();
    int32_t Count = 0;
    const FNativeClassRow* Rows = GetMenuNativeRecords(Count);
    RegisterNativeClassRows(FName(u"MGXMenus", FNAME_Add), Rows, Count);
    InitObjectSystem(u"");
}

void MenuTest::TearDown()
{
    // Handles are counted after the shutdown, when their objects are gone; before it, handles
    // still in use would count too.
    ShutdownObjectSystem();
    EXPECT_EQ(CountMenuHandles(), 0) << "a menu handle outlived its object";
}

// Creates in two steps: MakeObject makes the object in the transient package, then
// RunNativeConstructor runs the constructor of its class. Without a name it passes an empty FName.
UObject* MenuTest::MakeObjectOf(UClass* Class, const char16_t* Name)
{
    UObject* Object = UObject::MakeObject(Class, GetTransientPackage(), Name ? FName(Name, FNAME_Add) : FName(), 0);
    EXPECT_NE(Object, nullptr) << "no object of this class can be made";
    UObject::RunNativeConstructor(Object);
    return Object;
}

TArray<uint8_t> MenuTest::Save(UObject* Object, int32_t Version)
{
    TArray<uint8_t> Out;
    FTableWriter Writer(Out, Table, Version);
    Object->SerializeContents(Writer);
    EXPECT_EQ(Writer.Error, 0);
    return Out;
}

// Hands the error back instead of expecting 0 as Save does, so a test can also load bytes that are
// meant to fail.
int32_t MenuTest::Load(UObject* Object, const TArray<uint8_t>& Bytes, int32_t Version, int32_t* Consumed)
{
    FTableReader Reader(Bytes, Table, Version);
    Object->SerializeContents(Reader);
    if (Consumed)
        *Consumed = Reader.GetPosition();
    return Reader.Error;
}

// Comparing the bytes of two saves covers the stored fields without naming them. The size check in
// between catches a load that stops early, and a field that is not stored plays no part in the
// result.
UObject* MenuTest::RoundTrip(UObject* Object, int32_t Version)
{
    const TArray<uint8_t> First = Save(Object, Version);
    UObject* Copy = MakeObjectOf(Object->GetClass(), nullptr);
    int32_t Consumed = 0;
    EXPECT_EQ(Load(Copy, First, Version, &Consumed), 0);
    EXPECT_EQ(Consumed, First.Num());
    const TArray<uint8_t> Second = Save(Copy, Version);
    EXPECT_EQ(std::vector<uint8_t>(First.begin(), First.end()), std::vector<uint8_t>(Second.begin(), Second.end()));
    return Copy;
}

UMenuModel* MenuTest::MakeModel(std::initializer_list<int32_t> SlotIds)
{
    auto* Model = Make<UMenuModel>();
    for (int32_t Id : SlotIds)
    {
        FMenuSlotDef* Def = Model->AddSlotDef(Id);
        Def->EventIds.AddItem(5);
        Def->EventIds.AddItem(19);
    }
    for (int32_t Id : {0, 1, 2, 7, 8})
        Model->EventIds.AddItem(Id);
    return Model;
}

// ---------------------------------------------------------------------------
// Recording manager.

namespace
{
// Only the first curve that is set gets named, so a set with empty slots before a curve still
// gives that curve's name.
std::string CurvesText(const FMenuTransitionCurves* Curves)
{
    if (!Curves)
        return "no curves";
    for (const UCurve* Curve : Curves->Curves)
        if (Curve)
            return "curves " + NameOf(Curve);
    return "empty curves";
}

// Holds at most 255 characters and cuts off the rest. Object names are std::string and are
// appended by the callers instead of passing through the pattern.
std::string Format(const char* Pattern, auto... Values)
{
    char Buffer[256];
    std::snprintf(Buffer, sizeof(Buffer), Pattern, Values...);
    return Buffer;
}
} // namespace

void FRecordingMenuManager::OpenPage(UMenuPage* Page, const FMenuTransitionCurves* Curves)
{
    Calls.push_back("OpenPage " + NameOf(Page) + " " + CurvesText(Curves));
}

void FRecordingMenuManager::SwitchToSiblingPage(UMenuPage* Page)
{
    Calls.push_back("SwitchToSiblingPage " + NameOf(Page));
}

void FRecordingMenuManager::GoBack(const FMenuTransitionCurves* Curves)
{
    Calls.push_back("GoBack " + CurvesText(Curves));
}

void FRecordingMenuManager::OpenPageGroup(UMenuPageGroup* Group, UMenuPage* Page, const FMenuTransitionCurves* Curves)
{
    Calls.push_back("OpenPageGroup " + NameOf(Group) + " " + NameOf(Page) + " " + CurvesText(Curves));
}

void FRecordingMenuManager::CloseToBasePage(const FMenuTransitionCurves* Curves, int32_t Flag)
{
    Calls.push_back(Format("CloseToBasePage %d ", Flag) + CurvesText(Curves));
}

void FRecordingMenuManager::CloseToOverlayPage(const FMenuTransitionCurves* Curves)
{
    Calls.push_back("CloseToOverlayPage " + CurvesText(Curves));
}

void FRecordingMenuManager::RefreshPageAvailability(UMenuPage* Page)
{
    Calls.push_back("RefreshPageAvailability " + NameOf(Page));
}

void FRecordingMenuManager::RebuildItem(FMenuDataElement* Item)
{
    Calls.push_back(Format("RebuildItem id %d", Item ? Item->ItemId : -1));
}

void FRecordingMenuManager::FocusCurrentPage()
{
    Calls.push_back("FocusCurrentPage");
}

int32_t FRecordingMenuManager::OpenErrorPage(int32_t Code)
{
    Calls.push_back(Format("OpenErrorPage %d", Code));
    return 1;
}

void FRecordingMenuManager::FocusItemById(int32_t Id, int32_t Index)
{
    Calls.push_back(Format("FocusItemById %d %d", Id, Index));
}

void FRecordingMenuManager::RunMenuAction(FMenuRequest* Request, int32_t Action)
{
    // Copied because the caller's request may be gone when the test looks at it, and because the
    // line holds only three of its fields.
    LastRequest = *Request;
    Calls.push_back(Format("RunMenuAction %d kind %d param1 %d extra %d", Action, Request->Kind, Request->Param1,
                           Request->Extra));
}

void FRecordingMenuManager::GetMenuVariable(int32_t Id, FMenuQuery& Query)
{
    Calls.push_back(Format("GetMenuVariable %d arg %d", Id, Query.Arg));
    // A negative VariableAnswer means not found: -1 gives Found 0, while 3 gives Found 1 and
    // Result 3. ApplyVariableQuery runs once the answer is in place.
    Query.Found = VariableAnswer >= 0 ? 1 : 0;
    Query.Result = VariableAnswer;
    ApplyVariableQuery(Id, Query);
}

void FRecordingMenuManager::TestMenuVariable(FMenuQuery& Query, int32_t)
{
    Query.Found = 0;
    // The query brings the expected value in Result, and both id and value must match: with {7, 1}
    // listed, id 7 passes for 1 and fails for 2.
    for (const auto& [Id, Value] : HoldingVariables)
        if (Id == Query.Id && Value == Query.Result)
            Query.Found = 1;
}

void FRecordingMenuManager::ApplyLevelSettings(ULevel*, const FMenuLevelSettingsCommand& Settings)
{
    Calls.push_back(Format("ApplyLevelSettings %d %d %d", Settings.SetGroup1Switch, Settings.SetGroup2Switch,
                           Settings.SetGroup3Switch));
}

void FRecordingMenuManager::PlayMenuSound(AActor*, int32_t Slot, UObject* Sound)
{
    Calls.push_back(Format("PlaySound %d ", Slot) + NameOf(Sound));
}

void FRecordingMenuManager::HandleEvent(int32_t Kind, FMenuRequest& Record)
{
    Calls.push_back(Format("HandleEvent %d param1 %d param2 %d", Kind, Record.Param1, Record.Param2));
}

int32_t FRecordingMenuManager::ShowPopup(FMenuRequest* Request)
{
    Calls.push_back(Format("ShowPopup kind %d", Request ? Request->Kind : -1));
    return 0;
}

int32_t FRecordingMenuManager::RunBackAction(int32_t Code)
{
    Calls.push_back(Format("RunBackAction %d", Code));
    return 0;
}

void FRecordingMenuManager::Scroll(float Delta)
{
    Calls.push_back(Format("Scroll %g", double(Delta)));
}

int32_t GetMenuVariableOf(FMenuManagerBase& Manager, int32_t Id, int32_t Arg)
{
    FMenuQuery Query;
    Query.Arg = Arg;
    Query.Result = -999;
    Manager.GetMenuVariable(Id, Query);
    // An unknown id gives -999 whatever the manager left in Result, such as the -1 that
    // FRecordingMenuManager writes there.
    return Query.Found ? Query.Result : -999;
}

int32_t TestMenuVariableOf(FMenuManagerBase& Manager, int32_t Id, int32_t Arg, int32_t Expected)
{
    FMenuQuery Query;
    Query.Id = Id;
    Query.Arg = Arg;
    // Here Result carries the expected value in, while GetMenuVariableOf reads the answer out of
    // it.
    Query.Result = Expected;
    Manager.TestMenuVariable(Query, -1);
    return Query.Found;
}
