/*
 * Holds one constant table of native class rows and hands it to the registration as a pointer and
 * a count. The includes are needed because each row is made from the class's full type.
 */
#include "menus/content/MenuClasses.h"

#include "menus/content/MenuActors.h"
#include "menus/content/MenuErrors.h"
#include "menus/content/elements/MenuFormat.h"
#include "menus/content/elements/MenuLegend.h"
#include "menus/content/elements/MenuPicture.h"
#include "menus/content/elements/MenuText.h"
#include "menus/content/elements/MenuZone.h"
#include "menus/content/pages/MenuCube.h"
#include "menus/content/pages/MenuModel.h"
#include "menus/content/pages/MenuPage.h"
#include "menus/content/pages/MenuPageGroup.h"
#include "menus/launcher/MenuLauncher.h"
#include "object/objects/NativeClassTable.h"

namespace
{
// A menu class has to have a row here to be among the records handed out. Only AMenuLauncher
// passes a static constructor with its row.
const FNativeClassRow MenuClassRows[] = {
    NativeClassRow<AMenuActor>(0),  NativeClassRow<AMenuLight>(0),   NativeClassRow<UMenuCube>(0),
    NativeClassRow<UMenuModel>(0),  NativeClassRow<UMenuPage>(0),    NativeClassRow<UMenuPageGroup>(0),
    NativeClassRow<UMenuZone>(0),   NativeClassRow<UMenuFormat>(0),  NativeClassRow<UMenuElement>(0),
    NativeClassRow<UMenuErrors>(0), NativeClassRow<UMenuTextFormat>(0), NativeClassRow<UMenuTextElement>(0),
    NativeClassRow<UMenuPictureFormat>(0), NativeClassRow<UMenuPictureElement>(0), NativeClassRow<UMenuLegendFormat>(0),
    NativeClassRow<UMenuLegendElement>(0),
    NativeClassRow<AMenuLauncher>(0, &AMenuLauncher::StaticConstructor),
};
} // namespace

const FNativeClassRow* GetMenuNativeRecords(int32_t& Count)
{
    // The count follows from the array's size, so a new row needs no other change. The table is
    // static, so callers may keep the pointer and must not free it.
    Count = int32_t(sizeof(MenuClassRows) / sizeof(MenuClassRows[0]));
    return MenuClassRows;
}
