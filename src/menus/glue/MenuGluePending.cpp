// The one place where the menu glue answers for the glue pages this build
// has not built yet (the profile and account forms): the fallback answers
// that the text provider, the variables and the item labels get until
// those pages register their own.

#include "menus/manager/MenuManagerBase.h"

FString FMenuManagerBase::GetFormText(int32_t)
{
    return FString();
}
