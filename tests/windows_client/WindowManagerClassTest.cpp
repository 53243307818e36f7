// The window framework's manager class: registered in the Window package,
// found and constructed by name as a window manager.

#include "WindowsClientTestSupport.h"

#include "object/objects/Class.h"
#include "object/objects/ObjectNames.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"
#include "window/WindowManagerClass.h"

TEST_F(WindowsClientTest, TheWindowManagerClassIsFoundAndConstructedByName)
{
    auto* Class =
        Cast<UClass>(UObject::FindObjectByPath(UClass::StaticClass(), ANY_PACKAGE, u"Window.WindowManager", false));
    ASSERT_NE(Class, nullptr);
    EXPECT_EQ(Class, UWindowManager::StaticClass());
    EXPECT_EQ(Class->GetSuperClass(), USubsystem::StaticClass());
    EXPECT_EQ(Class->ClassBits & 0x8u, 0x8u);
    EXPECT_EQ(Class->ConfigName, FName(NAME_System));
    UObject* Made = UObject::CreateAndConstruct(Class, GetTransientPackage(), FName(u"TheWindowManager"), 0);
    ASSERT_NE(Made, nullptr);
    EXPECT_NE(dynamic_cast<UWindowManager*>(Made), nullptr);
}
