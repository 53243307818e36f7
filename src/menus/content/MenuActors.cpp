/*
 * Registers the menu actor classes and gives AMenuActor its empty tick.
 */
#include "menus/content/MenuActors.h"

#include "object/objects/Class.h"

MG_IMPLEMENT_CLASS(AMenuActor)
MG_IMPLEMENT_CLASS(AMenuLight)

int32_t AMenuActor::TickActor(float, int32_t)
{
    return 1;
}
