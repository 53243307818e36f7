#pragma once
// The property editor's tests: a class with a property of every kind the
// editor shows, a part class for inline objects, the object system and the
// window system started per test, and a host that records the commands.

#include "window/WindowTestSupport.h"

#include "core/Array.h"
#include "core/String.h"
#include "object/objects/Class.h"
#include "object/objects/Property.h"
#include "window/property/PropertyWindow.h"

#include <string>
#include <vector>

struct FSamplePoint
{
    int32_t X = 0;
    float Y = 0;
    FString Note;
};

// A colour as stored: blue, green, red, alpha.
struct FSampleColor
{
    uint8_t B = 0, G = 0, R = 0, A = 0;
};

// A colour by brightness (0-255), hue and inverted saturation.
struct FSampleHsl
{
    float Brightness = 0;
    uint8_t Hue = 0, Saturation = 0;
};

// A message: the event's name first, then what it carries.
struct FSampleMessage
{
    FName Event;
    int32_t Value = 0;
    FString Text;
};

class USamplePart : public UObject
{
    MG_DECLARE_CLASS(USamplePart, UObject, u"SamplePart")

public:
    USamplePart() = default;
    static void StaticConstructor(UObject* Defaults);
    int32_t Power = 0;
    FString Label;
};

class USample : public UObject
{
    MG_DECLARE_CLASS(USample, UObject, u"Sample")

public:
    USample() = default;
    static void StaticConstructor(UObject* Defaults);
    void NotifyPropertyChanged(int32_t Reserved, UObject* Changed, int32_t Reserved2, int32_t ElementIndex) override;

    int32_t Count = 0;
    int32_t Depth = 0; // sub-category "Advanced" of "Numbers"
    float Ratio = 0;
    double Precise = 0;
    uint8_t Raw = 0;
    uint8_t Mode = 0;  // enumeration "ESampleMode"
    uint32_t Bits = 0; // bOn
    FName Tag;
    FString Label;
    UObject* Target = nullptr;
    UClass* Kind = nullptr;
    int32_t Fixed[3] = {};
    TArray<int32_t> Numbers;
    TArray<FSamplePoint> Points;
    FSamplePoint Where;
    USamplePart* Part = nullptr; // inline
    TArray<USamplePart*> Parts;  // inline objects in an array
    int32_t Locked = 0;          // read-only
    int32_t Hidden = 0;          // not editable: never listed
    FSampleMessage Message;
    TArray<FSampleMessage> Messages;
    FSampleColor Tint;
    FSampleHsl Shade;
    FName InitialState;   // offers the states marked as initial ones
    FName ConditionState; // offers every state

    // (property name or "-", element) of each change notification.
    std::vector<std::pair<std::u16string, int32_t>> Changes;
};

class FRecordingHost final : public FWindowNotify
{
public:
    void WindowDestroyed(WWindow*) override {}
    void BeforeChange(WWindow*) override { Events.push_back(u"before"); }
    void AfterChange(WWindow*) override { Events.push_back(u"after"); }
    void ExecFrom(WWindow*, const char16_t* Text) override { Commands.emplace_back(Text); }
    std::vector<std::u16string> Events;
    std::vector<std::u16string> Commands;
};

class PropertyEditorTest : public WindowTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    USample* MakeSample(const char16_t* Name);
    USamplePart* MakePart(const char16_t* Name);
    // Opens an object window over the objects, top-level rows flat (no categories).
    WObjectProperties& Open(std::initializer_list<UObject*> Objects, bool ShowCategories = false);
    // The visible row of that caption (below Parent when given); fails the test when missing.
    FPropertyItem* Row(const char16_t* Caption, const FPropertyTreeItem* Parent = nullptr);
    // Focuses the row, types Text into its text box and presses Enter.
    void Type(FPropertyItem* Item, const char16_t* Text);
    std::u16string ValueOf(FPropertyItem* Item);

    FScopedSettings Settings;
    FRecordingHost Host;
    std::unique_ptr<WObjectProperties> Window;
};
