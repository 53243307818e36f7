#pragma once
// The property windows' view of the engine's actor templates: an actor's
// template is the object its "Template" member refers to (none when its
// class declares no such member); a row is locked when the template lists
// its path as edited.

#include "window/property/PropertyWindow.h"

#include <map>
#include <memory>

class UActorTemplate;

class FEngineActorTemplates final : public FActorTemplateAccess
{
public:
    FEngineActorTemplates();
    ~FEngineActorTemplates();
    FActorTemplate* GetTemplate(UObject* Object) override;

private:
    class FView;
    // One view per template, so windows compare templates by their views.
    std::map<UActorTemplate*, std::unique_ptr<FView>> Views;
};

// Makes the engine's templates the ones the property windows lock by.
void InstallActorTemplateAccess();
