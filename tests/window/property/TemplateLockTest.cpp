// Actor template locks: the rows of the properties that the edited actors'
// common template lists are locked, as a whole for arrays and structs.

#include "PropertyTestSupport.h"

#include "object/objects/Object.h"

#include <algorithm>
#include <map>
#include <set>

namespace
{

// Checks that a property row refuses edits while the template shared by the edited actors locks
// its path. FTestTemplates maps an object to its template, and FTestTemplate answers lock and
// array lookups from plain containers. The fixture installs both through GActorTemplates before a
// test opens the window. Tests then change the containers in place, so a lock answer has to follow
// their present contents. A path is member names joined by dots, with an object's name and @ in
// front for a member of an inline object.
class FTestTemplate final : public FActorTemplate
{
public:
    // Matches the whole path only and never looks at a parent. A member of a locked struct is
    // therefore found locked only because the window asks about the parents too.
    bool HasLockedPath(const FString& Path) const override { return Locked.count(Str(Path)) != 0; }
    // An unknown path, a negative index and an index past the end all give null, the same answer
    // as an empty slot.
    UObject* GetArrayObject(const FString& Path, int32_t Index) const override
    {
        auto It = Arrays.find(Str(Path));
        return It != Arrays.end() && Index >= 0 && Index < int32_t(It->second.size()) ? It->second[size_t(Index)]
                                                                                      : nullptr;
    }
    std::set<std::u16string> Locked;
    std::map<std::u16string, std::vector<UObject*>> Arrays;
};

class FTestTemplates final : public FActorTemplateAccess
{
public:
    // Null stands for an object without a template, which is enough to leave every row unlocked.
    FActorTemplate* GetTemplate(UObject* Object) override
    {
        auto It = Uses.find(Object);
        return It == Uses.end() ? nullptr : It->second;
    }
    std::map<UObject*, FActorTemplate*> Uses;
};

class TemplateLockTest : public PropertyEditorTest
{
protected:
    void SetUp() override
    {
        PropertyEditorTest::SetUp();
        GActorTemplates = &Templates;
        First = MakeSample(u"One");
        Second = MakeSample(u"Two");
        // Both samples begin with the same template, because a lock counts only when the edited
        // objects share one.
        Templates.Uses[First] = &Shared;
        Templates.Uses[Second] = &Shared;
    }
    bool Locked(FPropertyItem* Item) { return Item && Window->IsRowTemplateLocked(Item); }

    FTestTemplate Shared;
    FTestTemplate Other;
    FTestTemplates Templates;
    USample* First = nullptr;
    USample* Second = nullptr;
};

TEST_F(TemplateLockTest, ALockedRowRefusesEditsUntilTheTemplateLetsGo)
{
    Shared.Locked = {u"Count", u"Rat"};
    Open({First, Second});
    FPropertyItem* Count = Row(u"Count");
    EXPECT_TRUE(Locked(Count));
    // An entry that is only the beginning of a name locks nothing.
    EXPECT_FALSE(Locked(Row(u"Ratio")));

    // The locked row still shows its value; its text box exists but is disabled.
    First->Count = Second->Count = 4;
    EXPECT_EQ(ValueOf(Count), u"4");
    Type(Count, u"9");
    EXPECT_FALSE(Window->IsEditorEnabled());
    EXPECT_FALSE(plat::IsWindowEnabled(Window->GetEditControl()->Handle));
    EXPECT_EQ(First->Count, 4);
    EXPECT_EQ(Second->Count, 4);
    EXPECT_FALSE(Window->GetLastError().IsEmpty());

    // Its name and value areas are painted teal.
    plat::TakeDrawCalls(Window->GetList().Handle);
    // The calls recorded so far were taken just before, so Calls holds this paint alone.
    plat::SendMessageW(Window->GetList().Handle, plat::WM_PAINT, 0, 0);
    const WinRect Rect = Window->GetRowRect(Count);
    const std::vector<plat::DrawCall> Calls = plat::TakeDrawCalls(Window->GetList().Handle);
    // FillRect is recorded as left, top, right, bottom and colour; the value area begins at x 128.
    const std::vector<int64_t> ValueArea{128, Rect.Top, Rect.Right, Rect.Bottom, plat::RGBColor(0, 140, 140)};
    EXPECT_TRUE(std::any_of(Calls.begin(), Calls.end(),
                            [&](const plat::DrawCall& Call)
                            { return Call.Name == "FillRect" && Call.Values == ValueArea; }));

    // Unlocked: nothing is cached, so the next edit goes through.
    Shared.Locked.clear();
    // The text box left by the refused edit is disabled, so the selection is dropped before typing
    // again.
    Window->SelectRow(-1);
    Type(Count, u"9");
    EXPECT_EQ(First->Count, 9);
    EXPECT_EQ(Second->Count, 9);

    // Objects with different templates, or one without, lock nothing.
    Shared.Locked = {u"Count"};
    Templates.Uses[Second] = &Other;
    EXPECT_FALSE(Locked(Count));
    Templates.Uses.erase(Second);
    EXPECT_FALSE(Locked(Count));
    Templates.Uses[Second] = &Shared;
    EXPECT_TRUE(Locked(Count));
}

TEST_F(TemplateLockTest, ArraysAndStructsLockAsAWholeAndMembersByPath)
{
    // The array needs an element before the window opens, or Points would have no child row to
    // check.
    First->Points.AddZeroed(1);
    Shared.Locked = {u"Points", u"Where.X"};
    Open({First});
    FPropertyItem* Points = Row(u"Points");
    Points->Expand();
    FPropertyItem* Element = static_cast<FPropertyItem*>(Points->Children[0]);
    Element->Expand();
    EXPECT_TRUE(Locked(Points));
    // No entry names the element or its Note; both are locked through Points.
    EXPECT_TRUE(Locked(Element));
    EXPECT_TRUE(Locked(Row(u"Note", Element)));
    EXPECT_FALSE(Points->AddElement());
    EXPECT_EQ(First->Points.Num(), 1);

    FPropertyItem* Where = Row(u"Where");
    Where->Expand();
    EXPECT_FALSE(Locked(Where));
    EXPECT_TRUE(Locked(Row(u"X", Where)));
    EXPECT_FALSE(Locked(Row(u"Y", Where)));

    // A locked struct locks every member.
    Shared.Locked = {u"Where"};
    EXPECT_TRUE(Locked(Where));
    EXPECT_TRUE(Locked(Row(u"Y", Where)));
    Type(Row(u"Y", Where), u"2");
    EXPECT_FLOAT_EQ(First->Where.Y, 0.0f);
}

TEST_F(TemplateLockTest, AnInlineObjectInAnArrayIsNamedByTheTemplatesOwnObject)
{
    for (const char16_t* Name : {u"A", u"B", u"C"})
        First->Parts.AddItem(MakePart(Name));
    UObject* Gear = MakePart(u"Gear");
    // Only index 2 has a template object. The sample's own part there is called C, yet the path
    // must say Gear; index 1 finds null and so stays unlocked.
    Shared.Arrays[u"Parts"] = {nullptr, nullptr, Gear};
    Shared.Locked = {u"Gear@Power"};
    Open({First});
    FPropertyItem* Parts = Row(u"Parts");
    Parts->Expand();
    // Goes from the array element to its object header, then to the header's first child, which
    // holds Power. Each level is expanded before its children are read.
    auto PowerOf = [&](int32_t Index)
    {
        FPropertyTreeItem* Element = Parts->Children[size_t(Index)];
        Element->Expand();
        FPropertyTreeItem* Header = Element->Children.at(0);
        Header->Expand();
        Header->Children.at(0)->Expand();
        return Row(u"Power", Header->Children[0]);
    };
    FPropertyItem* Power2 = PowerOf(2);
    FString Path;
    Window->BuildTemplatePath(Power2->Property, nullptr, static_cast<FObjectsItem*>(Power2->ParentItem->ParentItem),
                              Path);
    EXPECT_EQ(Str(Path), u"Gear@Power");
    EXPECT_TRUE(Locked(Power2));
    EXPECT_FALSE(Locked(PowerOf(1)));
}

} // namespace
