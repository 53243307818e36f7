/*
 * Makes one object in a package and checks that its integer, text and array members already hold
 * preset values, although the test itself sets none.
 */
#include "ObjectTestSupport.h"
#include "TestClasses.h"
#include "object/ObjectTable.h"
#include "object/Package.h"

TEST_F(ObjectSystemTest, Smoke)
{
    UPackage* Package = FindOrMakePackage(nullptr, FName(u"SmokePkg"));
    ASSERT_NE(Package, nullptr);
    UTestObject* Object = static_cast<UTestObject*>(
        UObject::MakeObject(UTestObject::StaticClass(), Package, FName(u"Thing"), 0));
    ASSERT_NE(Object, nullptr);
    EXPECT_EQ(Object->IntValue, 7);
    EXPECT_TRUE(Object->StringValue == u"Default");
    EXPECT_EQ(Object->IntArray.Num(), 2);
}
