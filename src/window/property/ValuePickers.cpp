/*
 * Carries out what a property row's buttons ask for: pick a colour, fill or clear a reference, or
 * send the events a value names. The two colour dialogs read the shared value as raw bytes,
 * convert it for the Windows dialog and write the choice back as text through SetValueText. Most
 * reference actions hand a text command to the owner window, while clearing writes None directly.
 * SendEvents reads names out of a struct or an array of structs and passes them to
 * GSendNamedEvent.
 */
#include "engine/actor/Actor.h"
#include "object/objects/Class.h"
#include "object/objects/Property.h"
#include "window/property/PropertyItems.h"
#include "window/property/PropertyWindow.h"

#include "platform/win32/ColorDialog.h"
#include "platform/win32/WindowState.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

void DispatchWithoutSender(FName Name)
{
    AActor::DispatchNamedEvent(Name, nullptr);
}

const char16_t* ReferencedClassName(UProperty* Property)
{
    UObjectProperty* Reference = CastToObjectProperty(Property);
    return Reference && Reference->ObjectClass ? Reference->ObjectClass->GetName() : u"Texture";
}

// The event name a message struct value carries: the member that starts
// the value, when that is a name.
bool EventNameOf(UStruct* Struct, const uint8_t* Value, FName& Out)
{
    // Only offset 0 counts, because the name is read from the very start of Value. Out keeps its
    // old content when the result is false.
    for (FPropertyIterator It(Struct); It; ++It)
        if (It->ValueOffset == 0 && CastToNameProperty(*It))
        {
            Out = *reinterpret_cast<const FName*>(Value);
            return true;
        }
    return false;
}

// The custom colours of the two pickers, kept for the life of the process.
plat::COLORREF GColorCustom[16] = {};
plat::COLORREF GHslCustom[16] = {};

// Hue (0-255 for a full turn), saturation (0-255) and lightness (0-1) to a colour.
plat::COLORREF HslToColor(uint8_t Hue, uint8_t Saturation, float Lightness)
{
    // Dividing by 256 keeps H below 6, so hue 255 stays in the last of the six sectors; hue 64
    // gives 1.5, sector 1.
    const float H = float(Hue) / 256.0f * 6.0f, S = float(Saturation) / 255.0f;
    const float L = std::clamp(Lightness, 0.0f, 1.0f);
    // Hue 128 at full saturation and lightness 0.5 gives H 3, Chroma 1, X 1 and M 0, so case 3
    // yields cyan (0, 255, 255).
    const float Chroma = (1.0f - std::fabs(2.0f * L - 1.0f)) * S;
    const float X = Chroma * (1.0f - std::fabs(std::fmod(H, 2.0f) - 1.0f));
    const float M = L - Chroma / 2.0f;
    float R = 0, G = 0, B = 0;
    switch (int32_t(H) % 6)
    {
    case 0: R = Chroma, G = X; break;
    case 1: R = X, G = Chroma; break;
    case 2: G = Chroma, B = X; break;
    case 3: G = X, B = Chroma; break;
    case 4: R = X, B = Chroma; break;
    default: R = Chroma, B = X; break;
    }
    auto Byte = [M](float V) { return uint8_t(std::clamp(std::lround((V + M) * 255.0f), 0L, 255L)); };
    return plat::RGBColor(Byte(R), Byte(G), Byte(B));
}

void ColorToHsl(plat::COLORREF Color, uint8_t& Hue, uint8_t& Saturation, float& Lightness)
{
    const float R = float(Color & 0xFF) / 255.0f, G = float((Color >> 8) & 0xFF) / 255.0f,
                B = float((Color >> 16) & 0xFF) / 255.0f;
    const float Max = std::max({R, G, B}), Min = std::min({R, G, B}), Chroma = Max - Min;
    Lightness = (Max + Min) / 2.0f;
    float H = 0;
    if (Chroma > 0)
    {
        // Max is a copy of one of the channels, so the exact comparison holds. Adding 6 before the
        // fmod lifts a negative sector: R 1, G 0, B 0.5 gives 5.5 instead of -0.5.
        if (Max == R)
            H = std::fmod((G - B) / Chroma + 6.0f, 6.0f);
        else if (Max == G)
            H = (B - R) / Chroma + 2.0f;
        else
            H = (R - G) / Chroma + 4.0f;
    }
    // Greys have no chroma and skip the division; with chroma above 0 the lightness lies strictly
    // between 0 and 1, so the divisor is not 0.
    const float S = Chroma > 0 ? Chroma / (1.0f - std::fabs(2.0f * Lightness - 1.0f)) : 0.0f;
    // The clamp matters near a full turn: R 255, G 0, B 1 rounds to 256, which would wrap to 0 in
    // a byte and is held at 255.
    Hue = uint8_t(std::clamp(std::lround(H / 6.0f * 256.0f), 0L, 255L));
    Saturation = uint8_t(std::clamp(std::lround(S * 255.0f), 0L, 255L));
}

// Opens the colour dialog on Initial; true with the colour chosen.
bool ChooseColor(WPropertyWindow* Window, plat::COLORREF Initial, plat::COLORREF* Custom, plat::COLORREF& Chosen)
{
    plat::CHOOSECOLORA Choose;
    Choose.hwndOwner = Window ? Window->GetList().Handle : nullptr;
    Choose.rgbResult = Initial;
    Choose.lpCustColors = Custom;
    Choose.Flags = plat::CC_FULLOPEN | plat::CC_RGBINIT;
    if (plat::ChooseColorA(Choose) != 1)
        return false;
    Chosen = Choose.rgbResult;
    return true;
}

void RepaintList(WPropertyWindow* Window)
{
    if (Window && Window->GetList().Handle)
    {
        plat::InvalidateRect(Window->GetList().Handle, nullptr, false);
        plat::UpdateWindow(Window->GetList().Handle);
    }
}

} // namespace

// SendEvents calls through this pointer without a null check, so a replacement has to be a real
// function.
void (*GSendNamedEvent)(FName Name) = &DispatchWithoutSender;

void FPropertyItem::OpenColorDialog()
{
    // Stored blue, green, red, alpha; black when the objects disagree.
    const uint8_t* Address = GetSharedValueAddress(this, false);
    // The stored bytes 10, 20, 30 become red 30, green 20, blue 10.
    const plat::COLORREF Initial = Address ? plat::RGBColor(Address[2], Address[1], Address[0]) : 0;
    plat::COLORREF Chosen = 0;
    if (ChooseColor(OwnerWindow, Initial, GColorCustom, Chosen))
    {
        SetValueText(*FString::FromFormat(u"(R=%i,G=%i,B=%i)", int32_t(Chosen & 0xFF), int32_t((Chosen >> 8) & 0xFF),
                                          int32_t((Chosen >> 16) & 0xFF)));
        RepaintList(OwnerWindow);
    }
    Collapse();
    Redraw();
}

void FPropertyItem::OpenHslColorDialog()
{
    // Brightness (a float of 0-255), hue, then saturation stored inverted.
    const uint8_t* Address = GetSharedValueAddress(this, false);
    float Brightness = 0;
    uint8_t Hue = 0, Saturation = 0;
    if (Address)
    {
        std::memcpy(&Brightness, Address, sizeof(float));
        Hue = Address[4];
        // Stored 0 means full saturation, so the byte is flipped here and flipped back when the
        // text is written.
        Saturation = uint8_t(255 - Address[5]);
    }
    plat::COLORREF Chosen = 0;
    if (ChooseColor(OwnerWindow, HslToColor(Hue, Saturation, Brightness / 255.0f), GHslCustom, Chosen))
    {
        float Lightness = 0;
        ColorToHsl(Chosen, Hue, Saturation, Lightness);
        // Pure red comes back as hue 0, saturation 0 and brightness 127.5, because its lightness
        // is 0.5.
        SetValueText(*FString::FromFormat(u"(hue=%i,saturation=%i,brightness=%f)", int32_t(Hue),
                                          int32_t(255 - Saturation), double(Lightness * 255.0f)));
        RepaintList(OwnerWindow);
    }
    Collapse();
    Redraw();
}

void FPropertyItem::PickColor()
{
    if (OwnerWindow)
        OwnerWindow->SendCommand(u"USECOLOR");
    Collapse();
    Redraw();
}

void FPropertyItem::FindActor()
{
    if (OwnerWindow)
        OwnerWindow->SendCommand(u"FINDACTOR");
    Collapse();
    Redraw();
}

void FPropertyItem::BrowseClass()
{
    if (OwnerWindow)
        OwnerWindow->SendCommand(*FString::FromFormat(u"BROWSECLASS CLASS=%s", ReferencedClassName(Property)));
    Redraw();
}

void FPropertyItem::UseCurrent()
{
    if (OwnerWindow)
        OwnerWindow->SendCommand(*FString::FromFormat(u"USECURRENT CLASS=%s", ReferencedClassName(Property)));
    // The rows beneath belong to the referenced object, so they are closed and opened again once
    // the reference may have changed. Expanding can leave no children, hence the check before the
    // first one is reopened.
    if (IsInlineObject())
    {
        Collapse();
        Expand();
        if (!Children.empty() && Children[0]->CanExpand)
            Children[0]->Expand();
    }
    if (OwnerWindow)
        OwnerWindow->RefreshRowEditor();
}

void FPropertyItem::ClearReference()
{
    SetValueText(u"None");
    if (IsInlineObject())
    {
        Collapse();
        Expand();
    }
    if (OwnerWindow)
        OwnerWindow->RefreshRowEditor();
}

int32_t FPropertyItem::SendEvents()
{
    uint8_t* Address = GetSharedValueAddress(this, true);
    if (!Address)
        return 0;
    int32_t Sent = 0;
    FName EventName;
    if (UStructProperty* Struct = CastToStructProperty(Property))
    {
        if (Struct->StructType && EventNameOf(Struct->StructType, Address, EventName))
        {
            GSendNamedEvent(EventName);
            ++Sent;
        }
        return Sent;
    }
    UArrayProperty* Array = IsDynamicArray() ? AsDynamicArray(Property) : nullptr;
    UStructProperty* Inner = Array ? CastToStructProperty(Array->ElementProperty) : nullptr;
    if (!Inner || !Inner->StructType)
        return 0;
    // Both stored forms keep their elements in place, one element size apart.
    const uint8_t* Data = UArrayProperty::ArrayData(Address, Array->IsShortForm());
    const int32_t Count = UArrayProperty::ArrayCount(Address, Array->IsShortForm());
    // The 64-bit product keeps the offset from overflowing on large arrays; element 2 of size 12
    // starts at byte 24. The struct type alone decides whether a name is found, so Sent ends as 0
    // or Count.
    for (int32_t I = 0; I < Count; ++I)
        if (EventNameOf(Inner->StructType, Data + int64_t(I) * Inner->ElementBytes, EventName))
        {
            GSendNamedEvent(EventName);
            ++Sent;
        }
    return Sent;
}
