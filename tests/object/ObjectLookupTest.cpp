// Path names, lookup by name and by path, and iteration.

#include "ObjectTestSupport.h"
#include "TestClasses.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"

#include <string>

namespace
{
// Builds the tree that the tests share: Pack holds Group and TopWall, and Group holds Wall. Both
// walls carry the name "Wall" but differ in class and outer, so the object that a lookup returns
// shows which filter decided.
class ObjectLookupTest : public ObjectSystemTest
{
protected:
    void SetUp() override
    {
        ObjectSystemTest::SetUp();
        Pack = FindOrMakePackage(nullptr, FName(u"Pack"));
        Group = FindOrMakePackage(Pack, FName(u"Group"));
        Wall = UObject::MakeObject(UTestSubObject::StaticClass(), Group, FName(u"Wall"), 0);
        // Must be made after Wall. A lookup with any outer returns the newest object of a name,
        // and the tests below expect that to be TopWall.
        TopWall = UObject::MakeObject(UTestObject::StaticClass(), Pack, FName(u"Wall"), 0);
    }

    UPackage* Pack = nullptr;
    UPackage* Group = nullptr;
    UObject* Wall = nullptr;
    UObject* TopWall = nullptr;
};

// Copies the text into a string so that the checks compare characters and not pointers. Null
// becomes "(null)", because a string must not be built from a null pointer.
std::u16string Text(const char16_t* Value)
{
    return Value ? std::u16string(Value) : std::u16string(u"(null)");
}
} // namespace

TEST_F(ObjectLookupTest, PathNamesJoinTheOutersBelowTheStopOuter)
{
    char16_t Buffer[64];
    EXPECT_EQ(Text(Wall->WritePathName(nullptr, Buffer, 64)), u"Pack.Group.Wall");
    EXPECT_EQ(Text(Wall->WritePathName(Pack, Buffer, 64)), u"Group.Wall");
    EXPECT_EQ(Text(Pack->WritePathName(nullptr, Buffer, 64)), u"Pack");
    // With the object itself as the stop outer there is nothing left to join, and the result is
    // "None" rather than an empty text.
    EXPECT_EQ(Text(Pack->WritePathName(Pack, Buffer, 64)), u"None");
    // The size counts the terminating zero: 8 units hold the seven characters of "Pack.Gr" and the
    // zero.
    EXPECT_EQ(Text(Wall->WritePathName(nullptr, Buffer, 8)), u"Pack.Gr"); // cut at the buffer

    EXPECT_EQ(Text(UObject::WriteClassAndPath(Wall, Buffer, 64)), u"TestSubObject Pack.Group.Wall");
    EXPECT_EQ(Text(UObject::WriteClassAndPath(nullptr, Buffer, 64)), u"None");
    // Built directly and not through MakeObject, so it has no class or outer; the name is set by
    // hand. "Unknown" then stands where the class name would be.
    UTestSubObject Classless;
    Classless.Name = FName(u"Loose");
    EXPECT_EQ(Text(UObject::WriteClassAndPath(&Classless, Buffer, 64)), u"Unknown Loose");
}

TEST_F(ObjectLookupTest, SharedPathTextIsOverwrittenByTheNextCall)
{
    const char16_t* First = Wall->GetPathText();
    const char16_t* Second = Pack->GetPathText();
    // Both calls hand out the same buffer, so First reads "Pack" once the second call has run.
    // Text that is needed later has to be copied before the next call.
    EXPECT_EQ(First, Second);
    EXPECT_EQ(Text(First), u"Pack");
    EXPECT_EQ(Text(UObject::GetClassAndPath(Group)), u"Package Pack.Group");
}

TEST_F(ObjectLookupTest, OutermostAndInside)
{
    EXPECT_EQ(UObject::FindOutermost(Wall), Pack);
    EXPECT_EQ(UObject::FindOutermost(Pack), Pack);
    EXPECT_TRUE(UObject::IsInside(Wall, Pack));
    EXPECT_TRUE(UObject::IsInside(Wall, nullptr));
    // The test is strict: an object is not inside itself. A null outer, as in the line above,
    // counts as holding Wall.
    EXPECT_FALSE(UObject::IsInside(Pack, Pack));
    EXPECT_FALSE(UObject::IsInside(Wall, GetTransientPackage()));
}

TEST_F(ObjectLookupTest, FindByNameHonoursOuterPackageAndClass)
{
    const FName WallName(u"Wall");
    // Any outer: the newest of that name.
    EXPECT_EQ(UObject::FindObjectByName(nullptr, ANY_PACKAGE, FName(), FName(), WallName, false), TopWall);
    // The class filter passes over the newer TopWall, which is no UTestSubObject, and reaches the
    // older Wall.
    EXPECT_EQ(UObject::FindObjectByName(UTestSubObject::StaticClass(), ANY_PACKAGE, FName(), FName(), WallName, false),
              Wall);
    // An exact outer.
    EXPECT_EQ(UObject::FindObjectByName(nullptr, Group, FName(), FName(), WallName, false), Wall);
    EXPECT_EQ(UObject::FindObjectByName(nullptr, GetTransientPackage(), FName(), FName(), WallName, false), nullptr);
    // A package name narrows any-outer to objects inside it, at any depth.
    EXPECT_EQ(
        UObject::FindObjectByName(UTestSubObject::StaticClass(), ANY_PACKAGE, FName(u"Pack"), FName(), WallName, false),
        Wall);
    // With a null outer the two names pick the container: first the package Pack, then Group
    // within it.
    EXPECT_EQ(UObject::FindObjectByName(nullptr, nullptr, FName(u"Pack"), FName(u"Group"), WallName, false), Wall);
    EXPECT_EQ(UObject::FindObjectByName(nullptr, nullptr, FName(u"NoSuchPack"), FName(), WallName, false), nullptr);
    // Exact class versus the class chain.
    EXPECT_EQ(UObject::FindObjectByName(UObject::StaticClass(), Group, FName(), FName(), WallName, true), nullptr);
    EXPECT_EQ(UObject::FindObjectByName(UObject::StaticClass(), Group, FName(), FName(), WallName, false), Wall);
}

TEST_F(ObjectLookupTest, FindByPathResolvesDottedPaths)
{
    EXPECT_EQ(UObject::FindObjectByPath(nullptr, ANY_PACKAGE, u"Pack.Group.Wall", false), Wall);
    EXPECT_EQ(UObject::FindObjectByPath(nullptr, ANY_PACKAGE, u"Pack.Wall", false), TopWall);
    // Both walls lie somewhere inside Pack. The class rules out TopWall, so the search goes on to
    // Wall, although Wall sits one level deeper than the path says.
    EXPECT_EQ(UObject::FindObjectByPath(UTestSubObject::StaticClass(), ANY_PACKAGE, u"Pack.Wall", false), Wall);
    EXPECT_EQ(UObject::FindObjectByPath(nullptr, Pack, u"Group.Wall", false), Wall);
    EXPECT_EQ(UObject::FindObjectByPath(UTestObject::StaticClass(), ANY_PACKAGE, u"Wall", true), TopWall);
    EXPECT_EQ(UObject::FindObjectByPath(UClass::StaticClass(), ANY_PACKAGE, u"TestObject", false),
              UTestObject::StaticClass());
    EXPECT_EQ(UObject::FindObjectByPath(UClass::StaticClass(), ANY_PACKAGE, u"Core.Class", false),
              UClass::StaticClass());
    // Names the table does not know, and parts that do not resolve.
    EXPECT_EQ(UObject::FindObjectByPath(nullptr, ANY_PACKAGE, u"Pack.NeverNamedAnything", false), nullptr);
    EXPECT_EQ(UObject::FindObjectByPath(nullptr, ANY_PACKAGE, u"Missing.Wall", false), nullptr);
    EXPECT_EQ(UObject::FindObjectByPath(nullptr, ANY_PACKAGE, u"", false), nullptr);
    // An overlong path must end in null like an unknown one.
    std::u16string Long(300, u'x');
    EXPECT_EQ(UObject::FindObjectByPath(nullptr, ANY_PACKAGE, Long.c_str(), false), nullptr);
}

TEST_F(ObjectLookupTest, IteratorsVisitRegisteredObjectsInIndexOrder)
{
    // Starts below the first valid index, so that an object at index 0 passes the strict
    // comparison.
    int32_t LastIndex = -1;
    int32_t Count = 0;
    for (FAllObjectsIterator It; It; ++It)
    {
        // Strictly rising indices also rule out that an object is visited twice.
        EXPECT_GT(It->GetIndex(), LastIndex);
        LastIndex = It->GetIndex();
        ++Count;
    }
    // Counts the filled slots directly; free slots hold a null Object and must not be visited by
    // the iterator.
    int32_t Registered = 0;
    for (const FObjectSlot& Slot : GetObjectArray())
        Registered += Slot.Object ? 1 : 0;
    EXPECT_EQ(Count, Registered);

    bool SawTestObject = false;
    for (FClassIterator It; It; ++It)
    {
        EXPECT_TRUE(It->IsA(UClass::StaticClass()));
        SawTestObject |= *It == UTestObject::StaticClass();
    }
    EXPECT_TRUE(SawTestObject);

    std::vector<UObject*> TestObjects;
    for (TObjectIterator<UTestObject> It; It; ++It)
        TestObjects.push_back(*It);
    // Wall is of another class and must not turn up, and neither may a second object of this
    // class.
    EXPECT_EQ(TestObjects, std::vector<UObject*>{TopWall});
}

TEST_F(ObjectLookupTest, RenamedObjectsAreFoundUnderTheirNewNameOnly)
{
    ASSERT_TRUE(Wall->Rename(FName(u"Fence")));
    EXPECT_EQ(Wall->GetOuter(), Group);
    EXPECT_EQ(UObject::FindObjectByPath(nullptr, ANY_PACKAGE, u"Pack.Group.Fence", false), Wall);
    EXPECT_EQ(UObject::FindObjectByName(nullptr, Group, FName(), FName(), FName(u"Wall"), false), nullptr);

    // Moving to another outer.
    UPackage* Other = FindOrMakePackage(nullptr, FName(u"Other"));
    ASSERT_TRUE(Wall->Rename(FName(u"Fence"), Other));
    EXPECT_EQ(UObject::FindObjectByPath(nullptr, ANY_PACKAGE, u"Other.Fence", false), Wall);
    EXPECT_EQ(UObject::FindObjectByPath(nullptr, ANY_PACKAGE, u"Pack.Group.Fence", false), nullptr);

    // Refusals leave everything as it was.
    EXPECT_FALSE(TopWall->Rename(FName(u"Group"))); // Pack already holds a Group
    EXPECT_FALSE(TopWall->Rename(FName()));
    // Group lies in Pack, so accepting this would close a ring of outers, and a walk up the outers
    // would find no end.
    EXPECT_FALSE(Pack->Rename(FName(u"Loop"), Group)); // inside itself
    UObject* Inner = UObject::MakeObject(UTestInner::StaticClass(), TopWall, FName(u"Inner"), 0);
    EXPECT_FALSE(Inner->Rename(FName(u"Inner"), Pack)); // outside its within class
    // The checks from here on look at the names and outers after all refusals, since a refused
    // rename must not leave half of its work done.
    EXPECT_EQ(TopWall->GetFName(), FName(u"Wall"));
    EXPECT_EQ(Inner->GetOuter(), TopWall);
    EXPECT_EQ(UObject::FindObjectByPath(nullptr, ANY_PACKAGE, u"Pack.Wall", false), TopWall);
}
