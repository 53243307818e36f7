// The menu text provider and list provider of the front-end glue.

#include "menus/manager/MenuManagerBase.h"

void FMenuManagerBase::GetMenuText(FMenuListRow*, int32_t, int32_t)
{
}

void FMenuManagerBase::GetMenuList(TArray<FMenuListRow>*, int32_t, int32_t)
{
}
