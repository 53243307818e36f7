// The MGXMenus package's native classes (the menu system's data classes),
// in their registration order. Super classes outside the package are Engine
// classes, but for MenuLight, which builds on Light of MGXIngredients.

#include "registration/ClassTable.h"

namespace
{
constexpr FClassTableRow Rows[] = {
    ClassRow(u"MenuActor", u"Actor", 0),
    ClassRow(u"MenuLight", u"Light", 0),
    ClassRow(u"MenuLauncher", u"Actor", 0),
    ClassRow(u"MenuCube", u"Object", 0),
    ClassRow(u"MenuModel", u"Object", 0),
    ClassRow(u"MenuPage", u"Object", 0),
    ClassRow(u"MenuPageGroup", u"Object", 0),
    ClassRow(u"MenuZone", u"Object", 0),
    ClassRow(u"MenuFormat", u"Object", 0),
    ClassRow(u"MenuTextFormat", u"MenuFormat", 0),
    ClassRow(u"MenuPictureFormat", u"MenuFormat", 0),
    ClassRow(u"MenuElement", u"Object", 0),
    ClassRow(u"MenuTextElement", u"MenuElement", 0),
    ClassRow(u"MenuPictureElement", u"MenuElement", 0),
    ClassRow(u"MenuLegendFormat", u"MenuFormat", 0),
    ClassRow(u"MenuLegendElement", u"MenuElement", 0),
    ClassRow(u"MenuErrors", u"Object", 0),
};
static_assert(sizeof(Rows) / sizeof(Rows[0]) == 17);
} // namespace

const FPackageClassTable& GetMGXMenusClassTable()
{
    static constexpr FPackageClassTable Table{u"MGXMenus", Rows, int32_t(sizeof(Rows) / sizeof(Rows[0]))};
    return Table;
}
