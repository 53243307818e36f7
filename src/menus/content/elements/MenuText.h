#pragma once
// The menu text format and text element (classes "MenuTextFormat" and
// "MenuTextElement" of package MGXMenus). A text element takes its text from
// a game string (its TextSource), from the menu text provider (a text id and
// argument the manager answers) or from text the manager sets; it wraps the
// text into lines that fit its zone, aligns the block and each line as its
// format says, draws them with the format's font, scale and colour, chooses
// among conditional variants of its text and plays the voice of the text.
//
// RefreshContent and SetOwnText run on the game thread; UpdateLayout and
// Draw in the rendering task while the manager holds its draw lock.

#include "core/HashMap.h"
#include "menus/content/MenuRecords.h"
#include "menus/content/elements/MenuFormat.h"

#include <cstdint>

class UFont;
class UGameString;

// Archive versions that changed a text element's data.
inline constexpr int32_t MenuTextSourceVersion = 222;
inline constexpr int32_t MenuTextVariantsVersion = 238;
inline constexpr int32_t MenuTextIdVersion = 243;
inline constexpr int32_t MenuTextSpeakVersion = 247;
inline constexpr int32_t MenuTextIconVersion = 273;

// The voice of a game string (its first object member; its text is
// MenuTextOf's); null without one.
UObject* MenuStringVoice(const UObject* String);

class UMenuTextFormat : public UMenuFormat
{
    MG_DECLARE_CLASS(UMenuTextFormat, UMenuFormat, u"MenuTextFormat")

public:
    // Font: "MediumFont" of any package, when it is a font.
    UMenuTextFormat();
    void SerializeContents(FSerializer& Ar) override;
    // LineSpacing and TextScale for the screen (nothing for the cached one).
    void UpdateForScreen(const FMenuScreenInfo& Screen) override;

    float LineSpacingFraction = 0.0f;
    float LineSpacingFractionWide = 0.0f;
    float Scale = 1.0f;
    int32_t ReferenceHeight = 600;
    FColor Color{255, 255, 255, 255};
    UFont* Font = nullptr;
    int32_t LineSpacing = 0;
    float TextScale = 1.0f;
    FMenuScreenInfo LastScreen;
};

// A conditional variant of a menu text.
struct FMenuTextVariant
{
    FMenuDataRecord Condition;
    int32_t Shown = 0;
    int32_t Speak = 0;
    UGameString* TextSource = nullptr;
    class UMaterial* Icon = nullptr;
    int32_t TextId = 0;
    int32_t TextArg = -1;

    // The stored form (after the archive version's rules).
    void Serialize(FSerializer& Ar);
};

class UMenuTextElement : public UMenuElement
{
    MG_DECLARE_CLASS(UMenuTextElement, UMenuElement, u"MenuTextElement")

public:
    UMenuTextElement() = default;
    void SerializeContents(FSerializer& Ar) override;

    void UpdateLayout(UCanvas* Canvas, const FMenuScreenInfo& Screen) override;
    void Draw(UCanvas* Canvas) override;
    // Chooses the variant for the page's state; 1 when the choice changed.
    int32_t RefreshContent(FMenuManager* Manager, UMenuPage* Page) override;
    // The voice plays again at the next refresh.
    void Reset() override { VoiceState = 3; }

    void SetOwnText(const char16_t* Text, UObject* InVoice, int32_t Use);
    void SetTextSource(UGameString* Source);
    int32_t AddVariant();
    void RemoveVariant(int32_t Index);
    // Null while no variant is chosen.
    FMenuTextVariant* GetSelectedVariant();
    UObject* GetCurrentVoice() const;
    FString GetSourceText() const;
    FString GetDisplayedText() const { return Shown ? DisplayText : FString(); }

    UGameString* TextSource = nullptr;
    FString OwnText;
    int32_t UseOwnText = 0;
    int32_t LayoutDirty = 0;
    int32_t VoiceState = 0; // 0 idle, 1 new voice, 2 variant changed, 3 replay asked
    UObject* Voice = nullptr;
    int32_t SpeakByDefault = 1;
    TArray<FString> Lines;
    TArray<int32_t> LineX;
    TArray<int32_t> LineY;
    FMenuScreenInfo LastScreen;
    FString DisplayText;
    int32_t Shown = 1;
    int32_t SelectedVariant = -2; // -1 none; -2 never chosen
    int32_t ShownByDefault = 1;
    TArray<FMenuTextVariant> Variants;
    int32_t TextId = 0;
    int32_t TextArg = -1;
    TMapBase<UObject*, int32_t> PlayedVoices;

private:
    void FetchLocalizedText(FMenuManager* Manager, int32_t Id, int32_t Arg);
    void PlayVoice(FMenuManager* Manager, int32_t Speak, UObject* InVoice);
    // The text format, when the format is one.
    UMenuTextFormat* TextFormat() const;

    // Set once the missing font has been reported.
    int32_t FontReported = 0;
};
