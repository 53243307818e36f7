#include "window/property/ActorTemplateAccess.h"

#include "engine/actor/Actor.h"
#include "engine/actor/ScriptMembers.h"
#include "engine/records/ActorTemplate.h"

class FEngineActorTemplates::FView final : public FActorTemplate
{
public:
    explicit FView(UActorTemplate* InTemplate) : Template(InTemplate) {}
    ~FView() = default;
    bool HasLockedPath(const FString& Path) const override { return Template->HasEditedPath(Path); }
    UObject* GetArrayObject(const FString& Path, int32_t Index) const override
    {
        return Template->GetArrayObject(Path, Index);
    }

private:
    UActorTemplate* Template;
};

FEngineActorTemplates::FEngineActorTemplates() = default;
FEngineActorTemplates::~FEngineActorTemplates() = default;

FActorTemplate* FEngineActorTemplates::GetTemplate(UObject* Object)
{
    if (!Cast<AActor>(Object))
        return nullptr;
    UObject** Member = ScriptMembers::ObjectMember(Object, u"Template");
    UActorTemplate* Template = Member ? Cast<UActorTemplate>(*Member) : nullptr;
    if (!Template)
        return nullptr;
    // A view only wraps the pointer it was made for, and is asked only right
    // after the actor named that very template, so a view never outlives use.
    std::unique_ptr<FView>& View = Views[Template];
    if (!View)
        View = std::make_unique<FView>(Template);
    return View.get();
}

void InstallActorTemplateAccess()
{
    static FEngineActorTemplates Access;
    GActorTemplates = &Access;
}
