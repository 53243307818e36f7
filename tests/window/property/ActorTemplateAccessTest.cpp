// The property windows' access to the engine's actor templates: an actor
// whose class declares a Template member uses the template it names, and
// every actor naming one template gets the same view of it.

#include "window/property/ActorTemplateAccess.h"
#include "core/Names.h"
#include "engine/actor/Actor.h"
#include "engine/records/ActorTemplate.h"
#include "object/config/PublicRegistry.h"
#include "object/objects/Class.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"
#include "object/objects/Property.h"
#include "object/startup/CoreClasses.h"

#include <gtest/gtest.h>

namespace
{

// An actor class with one extra property, an object reference declared under the name Template.
// Plain AActor serves below as the contrasting case, an actor that gives no template.
class ATemplatedActor : public AActor
{
    MG_DECLARE_CLASS(ATemplatedActor, AActor, u"TemplatedActor")

public:
    static void StaticConstructor(UObject* Defaults)
    {
        // The offset is measured on the defaults object, and ObjectClass narrows the reference to
        // actor templates.
        DeclareProperty<UObjectProperty>(Defaults->GetClass(), u"Template",
                                         NativeMemberOffset(Defaults, &ATemplatedActor::Template))
            ->ObjectClass = UActorTemplate::StaticClass();
    }
    UObject* Template = nullptr;
};

MG_IMPLEMENT_CLASS(ATemplatedActor)

class ActorTemplateAccessTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // An earlier test in the same process may have registered the names already, so the
        // built-in ones go in only when absent. This comes before the first FName is made below.
        if (!NamesInitialized())
            RegisterBuiltInNames();
        RegisterCorePackage();
        const FName Package(u"TemplateAccessTest");
        RegisterNativeClass<AActor>(Package, 0x800, UObject::StaticClass(), &AActor::StaticConstructor);
        RegisterNativeClass<UActorTemplate>(Package, 0, UObject::StaticClass());
        RegisterNativeClass<ATemplatedActor>(Package, 0, UObject::StaticClass(), &ATemplatedActor::StaticConstructor);
        InitObjectSystem(u"");
    }
    void TearDown() override
    {
        // The test installs a global access object; clearing the pointer here keeps it from
        // reaching the next test.
        GActorTemplates = nullptr;
        ReleasePublicRegistry();
        ShutdownObjectSystem();
    }
    template <class T>
    T* Make(const char16_t* Name)
    {
        // The cast holds because the object is made from T's own class.
        return static_cast<T*>(UObject::MakeObject(T::StaticClass(), GetTransientPackage(), FName(Name), 0));
    }
};

TEST_F(ActorTemplateAccessTest, ActorsNamingOneTemplateShareItsLocks)
{
    FEngineActorTemplates Access;
    auto* Template = Make<UActorTemplate>(u"Crate");
    Template->AddEditedPath(nullptr, FString(u"Tag"));
    auto* First = Make<ATemplatedActor>(u"First");
    auto* Second = Make<ATemplatedActor>(u"Second");
    First->Template = Template;
    Second->Template = Template;

    FActorTemplate* View = Access.GetTemplate(First);
    ASSERT_NE(View, nullptr);
    // Pointers are compared: two actors naming one template must get the same view object, not two
    // equal ones.
    EXPECT_EQ(Access.GetTemplate(Second), View);
    EXPECT_TRUE(View->HasLockedPath(FString(u"Tag")));
    // Paths are matched by case, so locking "Tag" leaves "tag" free.
    EXPECT_FALSE(View->HasLockedPath(FString(u"tag")));
    EXPECT_EQ(View->GetArrayObject(FString(u"Tag"), 0), nullptr);

    // No template named, a plain actor class, or no actor at all: none.
    Second->Template = nullptr;
    EXPECT_EQ(Access.GetTemplate(Second), nullptr);
    EXPECT_EQ(Access.GetTemplate(Make<AActor>(u"Plain")), nullptr);
    // The template object names no template of its own, so passing it in place of an actor gives
    // null as well.
    EXPECT_EQ(Access.GetTemplate(Template), nullptr);
    EXPECT_EQ(Access.GetTemplate(nullptr), nullptr);

    InstallActorTemplateAccess();
    ASSERT_NE(GActorTemplates, nullptr);
    // First still names the template here, while Second was cleared above.
    EXPECT_NE(GActorTemplates->GetTemplate(First), nullptr);
}

} // namespace
