/*
 * Puts named input properties over memory the player controller already has, so that text bindings
 * can reach its key bytes, analog axes and mouse floats. Offsets are measured on the class's
 * default object, which therefore has to exist first. The properties are then declared back to
 * front, the cached lookups are dropped and, on request, the class and its descendants are linked
 * again. A caller that passes false for the relink does the first link itself.
 */
#include "controller/player/InputProperties.h"

#include "core/Serializer.h"
#include "core/String.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/input/InputBindings.h"
#include "object/objects/Class.h"
#include "object/objects/ObjectFlags.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Property.h"

#include <algorithm>
#include <vector>

namespace
{
// Indexed by EPlayerInputByte, so the order must follow that enum: two swapped names would send
// each key to the other's byte.
constexpr const char16_t* ByteNames[PIB_Count] = {
    u"KeyForward",     u"KeyBack",         u"KeyLeft",       u"KeyRight",      u"KeyLookLeft",
    u"KeyLookRight",   u"KeyLookUp",       u"KeyLookDown",   u"ButtonUse",     u"ButtonGesture",
    u"ButtonSecondary", u"ButtonInteract", u"ButtonExtraA",  u"ButtonExtraB",  u"ButtonToggleView",
    u"ItemUseByte",    u"FireByte",        u"AltFireByte",   u"PipeUseByte",   u"GrabDownByte",
    u"ItemButton",     u"SpyJump",         u"MercJump",      u"SpyCrouch",     u"MercCrouch",
    u"SpyTertiary",    u"MercTertiary",    u"SpyGrab",       u"MercGrab",      u"SpyItem",
    u"MercItem",       u"SpyUp",           u"MercUp",        u"SpyDown",       u"MercDown",
    u"SpyEdgeA",       u"MercEdgeA",       u"SpyEdgeB",      u"MercEdgeB",     u"SpyToggleView",
};

constexpr const char16_t* AxisNames[8] = {u"RawAxis0", u"RawAxis1", u"RawAxis2", u"RawAxis3",
                                          u"RawAxis4", u"RawAxis5", u"RawAxis6", u"RawAxis7"};

// Looks only at fields the class itself owns: the walk ends at the first field with another Outer,
// so an inherited property of the same name does not count. A name that was never registered
// cannot belong to a field, which settles the answer early.
bool DeclaresOwn(UClass* Class, const char16_t* Name)
{
    const FName Wanted(Name, FNAME_Find);
    if (Wanted.IsNone())
        return false;
    for (UField* Field = Class->FirstChild; Field && Field->Outer == Class; Field = Field->NextField)
        if (Field->GetFName() == Wanted)
            return true;
    return false;
}

// Counts the class itself: null gives 0, a root class 1 and its direct child 2.
int32_t Depth(UClass* Class)
{
    int32_t D = 0;
    for (UClass* C = Class; C; C = C->GetSuperClass())
        ++D;
    return D;
}
} // namespace

const char16_t* PlayerInputByteName(EPlayerInputByte Byte)
{
    return Byte < PIB_Count ? ByteNames[Byte] : u"";
}

void DeclarePlayerInputProperties()
{
    DeclarePlayerInputProperties(APlayerController::StaticClass(), true);
}

void DeclarePlayerInputProperties(UClass* Class, bool bRelink)
{
    const auto* Defaults = Class ? static_cast<const APlayerController*>(Class->GetDefaultObject()) : nullptr;
    // The first byte name stands for the whole set. It is declared last of all, so finding it
    // means that the other declarations have run too.
    if (!Defaults || DeclaresOwn(Class, ByteNames[0]))
        return;
    const int32_t Bytes = NativeMemberOffset(Defaults, &APlayerController::InputBytes);
    const int32_t Axes = NativeMemberOffset(Defaults, &APlayerController::RawAxes);
    // Each declaration joins the front of the field list: declared in
    // reverse, the class lists them in table order.
    // A remote camera's controls: the zoom axis and the byte that leaves its view.
    DeclareProperty<UByteProperty>(Class, u"ExitRequest", NativeMemberOffset(Defaults, &APlayerController::bExitRequest),
                                   PropInput);
    DeclareProperty<UFloatProperty>(Class, u"ZoomInput", NativeMemberOffset(Defaults, &APlayerController::ZoomInput),
                                    PropInput);
    DeclareProperty<UFloatProperty>(Class, u"MouseDeltaY", NativeMemberOffset(Defaults, &APlayerController::MouseDeltaY),
                                    PropInput);
    DeclareProperty<UFloatProperty>(Class, u"MouseDeltaX", NativeMemberOffset(Defaults, &APlayerController::MouseDeltaX),
                                    PropInput);
    // Each axis lies one float after the previous: RawAxis7 is declared first at Axes + 28,
    // RawAxis0 last at Axes + 0.
    for (int32_t I = 7; I >= 0; --I)
        DeclareProperty<UFloatProperty>(Class, AxisNames[I], Axes + I * int32_t(sizeof(float)), PropInput);
    for (int32_t I = PIB_Count - 1; I >= 0; --I)
        DeclareProperty<UByteProperty>(Class, ByteNames[I], Bytes + I, PropInput);

    // Bindings parsed earlier looked the class up without these.
    ResetInputPropertyCache();
    if (!bRelink)
        return;
    // The class and every class below it see the new properties; parents first.
    FSerializer Empty;
    std::vector<UClass*> Linked;
    for (FClassIterator It; It; ++It)
        if (It->IsChildOf(Class))
            Linked.push_back(*It);
    // A parent has a smaller depth than its children and so is linked before them. Classes of
    // equal depth may come in either order, since neither derives from the other.
    std::sort(Linked.begin(), Linked.end(), [](UClass* A, UClass* B) { return Depth(A) < Depth(B); });
    for (UClass* Each : Linked)
        Each->LinkProperties(Empty, 0);
}
