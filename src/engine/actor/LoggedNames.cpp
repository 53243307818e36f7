/*
 * Builds the text that names an object: LoggedObjectName puts the class in front of what
 * ListedObjectName returns, and the latter appends the index only to names equal to
 * NAME_DynamicObject.
 */
#include "engine/actor/LoggedNames.h"

#include "object/objects/Class.h"
#include "object/objects/ObjectNames.h"

FString LoggedObjectName(const UObject* Object)
{
    if (!Object)
        return FString(u"None");
    return FString::FromFormat(u"%s(%s)", Object->GetClass()->GetName(), *ListedObjectName(Object));
}

FString ListedObjectName(const UObject* Object)
{
    if (!Object)
        return FString(u"None");
    if (Object->GetFName() != FName(NAME_DynamicObject))
        return FString(Object->GetName());
    return FString::FromFormat(u"%s#%i", Object->GetName(), Object->GetIndex());
}
