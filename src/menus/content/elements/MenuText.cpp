/*
 * Lays out, draws and voices menu text that may come from a game string, from the manager's answer
 * to a text id, or from text set directly. A refresh picks the best matching variant, puts its
 * text into DisplayText, marks the layout dirty and plays a pending voice. The layout pass then
 * wraps DisplayText into positioned lines, which drawing only reads. LayoutDirty and the
 * remembered screen decide whether lines are rebuilt, while VoiceState carries a voice request
 * from the setters to a later refresh.
 */
#include "menus/content/elements/MenuText.h"

#include "core/LogOutput.h"
#include "engine/input/InputReflection.h"
#include "menus/content/items/MenuItem.h"
#include "menus/content/MenuHandles.h"
#include "menus/content/MenuStreams.h"
#include "menus/content/elements/MenuZone.h"
#include "menus/manager/MenuManager.h"
#include "object/objects/Class.h"
#include "object/objects/Property.h"
#include "object/startup/GameString.h"
#include "render_base/canvas/Canvas.h"
#include "render_base/canvas/Font.h"
#include "render_base/materials/Material.h"

#include <utility>

MG_IMPLEMENT_CLASS(UMenuTextFormat)
MG_IMPLEMENT_CLASS(UMenuTextElement)

namespace
{
// Variants stored with fewer bytes than these cannot be whole.
constexpr int32_t MinVariantBytes = 8;

} // namespace

UObject* MenuStringVoice(const UObject* String)
{
    UObject* Object = const_cast<UObject*>(String);
    if (!Object || !Object->GetClass())
        return nullptr;
    // The walk ends at the first object property with an address, even if that member holds null;
    // later object members are not tried.
    for (FPropertyIterator It(Object->GetClass()); It; ++It)
        if (It->IsA(UObjectProperty::StaticClass()))
            if (uint8_t* Value = MemberAddressOf(Object, *It))
                return ValueAt<UObject*>(Value);
    return nullptr;
}

// ---------------------------------------------------------------------------
// The format.

UMenuTextFormat::UMenuTextFormat()
{
    FormatKind = MenuFormatKind_Text;
    VerticalAlignment = 1;
    HorizontalAlignment = 1;
    UObject* Found = UObject::FindObjectByPath(UFont::StaticClass(), ANY_PACKAGE, u"MediumFont", false);
    Font = Found && Found->IsA(UFont::StaticClass()) ? static_cast<UFont*>(Found) : nullptr;
}

void UMenuTextFormat::SerializeContents(FSerializer& Ar)
{
    UMenuFormat::SerializeContents(Ar);
    SerializeMenuFloat(Ar, LineSpacingFraction);
    SerializeMenuFloat(Ar, LineSpacingFractionWide);
    SerializeMenuFloat(Ar, Scale);
    SerializeMenuInt(Ar, ReferenceHeight);
    SerializeColourRGBA(Ar, Color);
    SerializeMenuRef(Ar, Font);
}

// Both results follow the screen height: with the default reference height of 600 and Scale 1, a
// screen 1200 high gets a TextScale of 2, so text keeps its proportion to the screen.
void UMenuTextFormat::UpdateForScreen(const FMenuScreenInfo& Screen)
{
    if (Screen == LastScreen)
        return;
    const float Fraction = Screen.IsWide() ? LineSpacingFractionWide : LineSpacingFraction;
    LineSpacing = MenuPixel(float(Screen.Height) * Fraction);
    // A reference height of 0 would divide by zero: the scale stays as stored.
    TextScale = ReferenceHeight != 0 ? float(Screen.Height) * Scale / float(ReferenceHeight) : Scale;
    LastScreen = Screen;
}

// ---------------------------------------------------------------------------
// Variants.

void FMenuTextVariant::Serialize(FSerializer& Ar)
{
    Condition.Serialize(Ar);
    SerializeMenuInt(Ar, Shown);
    SerializeMenuRef(Ar, TextSource);
    // Each version test stands alone because the fields arrived at different versions: an archive
    // of version 245 has the text id and argument but no speak flag or icon, which then get their
    // defaults.
    if (Ar.Version >= MenuTextIdVersion)
    {
        SerializeMenuInt(Ar, TextId);
        SerializeMenuInt(Ar, TextArg);
    }
    else if (Ar.IsLoading())
    {
        TextId = 0;
        TextArg = -1;
    }
    if (Ar.Version >= MenuTextSpeakVersion)
        SerializeMenuInt(Ar, Speak);
    else if (Ar.IsLoading())
        Speak = 1;
    if (Ar.Version >= MenuTextIconVersion)
        SerializeMenuRef(Ar, Icon);
    else if (Ar.IsLoading())
        Icon = nullptr;
}

// ---------------------------------------------------------------------------
// The element: stored data.

void UMenuTextElement::SerializeContents(FSerializer& Ar)
{
    UMenuElement::SerializeContents(Ar);
    // An older archive has a string in this position. It still has to be consumed, or the fields
    // after it would be read from the wrong place.
    if (Ar.Version >= MenuTextSourceVersion)
        SerializeMenuRef(Ar, TextSource);
    else
        SerializeRetiredString(Ar);
    if (Ar.Version >= MenuTextVariantsVersion)
    {
        SerializeMenuInt(Ar, ShownByDefault);
        if (Ar.IsLoading())
            Shown = ShownByDefault;
        int32_t Count = Variants.Num();
        if (!SerializeMenuCount(Ar, Count, MinVariantBytes, u"text variants"))
            return;
        if (Ar.IsLoading())
        {
            // Stops at the first archive error, so damaged data doesn't keep adding variants up to
            // the stored count.
            for (int32_t I = 0; I < Count && !Ar.Error; ++I)
                Variants[Variants.Add(1)].Serialize(Ar);
        }
        else
            for (FMenuTextVariant& Variant : Variants)
                Variant.Serialize(Ar);
    }
    else if (Ar.IsLoading())
    {
        ShownByDefault = 1;
        Shown = 1;
    }
    if (Ar.Version >= MenuTextSpeakVersion)
        SerializeMenuInt(Ar, SpeakByDefault);
    else if (Ar.IsLoading())
        SpeakByDefault = 1;
    if (Ar.Version >= MenuTextIdVersion)
    {
        SerializeMenuInt(Ar, TextId);
        SerializeMenuInt(Ar, TextArg);
    }
    else if (Ar.IsLoading())
    {
        TextId = 0;
        TextArg = -1;
    }
    if (Ar.IsLoading() || Ar.IsSaving())
        return;
    // The collector's walk: the voice and the played voices are not stored
    // but must not outlive their objects.
    SerializeMenuRef(Ar, Voice);
    // A key can come back null, so the surviving entries are gathered in a second map rather than
    // removed from the one being walked.
    TMapBase<UObject*, int32_t> Kept;
    for (auto& Pair : PlayedVoices)
    {
        UObject* Key = Pair.Key;
        SerializeMenuRef(Ar, Key);
        if (Key)
            Kept.SetValue(Key, Pair.Value);
    }
    if (Kept.Num() != PlayedVoices.Num())
        PlayedVoices = Kept;
}

// ---------------------------------------------------------------------------
// Texts and variants.

void UMenuTextElement::SetOwnText(const char16_t* Text, UObject* InVoice, int32_t Use)
{
    OwnText = Text ? Text : u"";
    // With Use at 0 the text is stored but the lines, DisplayText and voice stay as they are; the
    // text source, when there is one, becomes the source again.
    UseOwnText = Use;
    if (!Use)
        return;
    LayoutDirty = 1;
    DisplayText = OwnText;
    // Passing the same voice again makes no new request for playback.
    if (InVoice != Voice)
    {
        Voice = InVoice;
        VoiceState = 1;
    }
}

void UMenuTextElement::SetTextSource(UGameString* Source)
{
    TextSource = Source;
    LayoutDirty = 1;
    VoiceState = 1;
}

int32_t UMenuTextElement::AddVariant()
{
    return Variants.AddItem(FMenuTextVariant());
}

void UMenuTextElement::RemoveVariant(int32_t Index)
{
    if (Index >= 0 && Index < Variants.Num())
        Variants.Remove(Index);
}

FMenuTextVariant* UMenuTextElement::GetSelectedVariant()
{
    // The pointer reaches into the array, so it holds only until variants are added or removed.
    // The starting value -2 and the no-match value -1 both give null.
    return SelectedVariant >= 0 && SelectedVariant < Variants.Num() ? &Variants[SelectedVariant] : nullptr;
}

UObject* UMenuTextElement::GetCurrentVoice() const
{
    // Uses the same test as GetSourceText, so text and voice come from the same source; a change
    // to one belongs in the other.
    return UseOwnText || !TextSource ? Voice : MenuStringVoice(TextSource);
}

FString UMenuTextElement::GetSourceText() const
{
    return UseOwnText || !TextSource ? OwnText : MenuTextOf(TextSource);
}

UMenuTextFormat* UMenuTextElement::TextFormat() const
{
    return Format && Format->IsA(UMenuTextFormat::StaticClass()) ? static_cast<UMenuTextFormat*>(Format) : nullptr;
}

// ---------------------------------------------------------------------------
// Layout and drawing.

void UMenuTextElement::UpdateLayout(UCanvas* Canvas, const FMenuScreenInfo& Screen)
{
    UMenuTextFormat* Style = TextFormat();
    if (!Zone || !Style)
        return;
    Zone->UpdateLayout(Screen);
    Style->UpdateForScreen(Screen);
    if (Screen == LastScreen && !LayoutDirty)
        return;
    // The three arrays run in parallel, one entry per line, and Draw pairs them by index, so they
    // are emptied and filled together.
    Lines.Empty();
    LineX.Empty();
    LineY.Empty();
    // Without a font there is nothing to measure lines with: the element
    // shows nothing (and says so once).
    if (!Style->Font && !FontReported)
    {
        FontReported = 1;
        FLogOutput::WriteFormatted(GLogOutput, u"Menus: text %s has no font and shows nothing", GetPathText());
    }
    if (TextSource && Style->Font && Canvas)
    {
        const FMenuPixelRect& Rect = Zone->Rect;
        const float Scale = Style->TextScale;
        UFont* Font = Style->Font;
        const FString Text = Shown ? DisplayText : FString();
        // Wrapping works in unscaled font units, so the width is divided by the scale: a zone 400
        // wide at scale 2 wraps at 400 * 0.95 / 2 = 190. The 0.95 leaves a small margin, and a
        // scale of 0 gives width 0 instead of a division by zero.
        const float MaxWidth = Scale != 0.0f ? float(Rect.Width) * 0.95f / Scale : 0.0f;
        Canvas->WrapTextToLines(*Text, Lines, MaxWidth, Font, u'|');
        const int32_t Count = Lines.Num();
        const int32_t GlyphHeight = Font->GlyphOrFirst(UFont::GlyphIndexForChar(u'W', Font)).VSize;
        const int32_t LineHeight = MenuPixel(float(GlyphHeight) * Scale);
        // In 64 bits: many lines of a huge scale must not overflow.
        const int64_t Block = int64_t(LineHeight) * Count + int64_t(Count - 1) * Style->LineSpacing;
        int64_t Y = 0;
        switch (Style->VerticalAlignment)
        {
        case 0: Y = Rect.Y; break;
        case 1: Y = Block > Rect.Height ? Rect.Y : Rect.Y + (Rect.Height - Block) / 2; break;
        case 2: Y = Block > Rect.Height ? Rect.Y : Rect.Y + Rect.Height - Block; break;
        default: Y = 0; break;
        }
        for (const FString& Line : Lines)
        {
            int32_t Width = 0;
            int32_t Height = 0;
            if (Style->HorizontalAlignment != 0)
                Canvas->MeasureLine(*Line, Font, Scale, Scale, Width, Height);
            int32_t X = 0;
            switch (Style->HorizontalAlignment)
            {
            case 0: X = Rect.X; break;
            case 1: X = Width > Rect.Width ? Rect.X : Rect.X + (Rect.Width - Width) / 2; break;
            case 2: X = Rect.X + Rect.Width - Width; break;
            default: X = 0; break;
            }
            LineX.AddItem(X);
            LineY.AddItem(MenuPixel(float(Y)));
            Y += int64_t(LineHeight) + Style->LineSpacing;
        }
    }
    LayoutDirty = 0;
    LastScreen = Screen;
}

void UMenuTextElement::Draw(UCanvas* Canvas)
{
    UMenuTextFormat* Style = TextFormat();
    if (!Canvas || !Style)
        return;
    if (Background && Shown && Zone)
    {
        const FMenuPixelRect& Back = Zone->BackgroundRect;
        Canvas->DrawWholeTile(Background, float(Back.X), float(Back.Y), float(Back.Width), float(Back.Height),
                              FColor(255, 255, 255, 255));
    }
    if (!Style->Font)
        return;
    const int32_t Count = Lines.Num() < LineX.Num() ? Lines.Num() : LineX.Num();
    for (int32_t I = 0; I < Count && I < LineY.Num(); ++I)
        Canvas->DrawTextLine(*Lines[I], LineX[I], LineY[I], 1.0f, 0.0f, 0.0f, Style->Font, Style->TextScale,
                             Style->Color);
}

// ---------------------------------------------------------------------------
// Variant choice, localised texts and voices.

int32_t UMenuTextElement::RefreshContent(FMenuManager* Manager, UMenuPage* Page)
{
    int32_t Changed = 0;
    if (Variants.Num() == 0)
        FetchLocalizedText(Manager, TextId, TextArg);
    UObject* ChosenVoice = GetCurrentVoice();
    int32_t Speak = SpeakByDefault;
    int32_t Chosen = -1;
    int32_t BestScore = -1;
    if (Manager)
        for (int32_t I = 0; I < Variants.Num(); ++I)
        {
            const int32_t Score = Manager->MatchMenuCondition(Variants[I].Condition, nullptr, Page, nullptr);
            // Strictly greater, starting from -1: scores 2, 5, 5 pick index 1, since the earlier
            // of equal matches stays. Negative scores never win, which leaves Chosen at -1.
            if (Score > BestScore)
            {
                BestScore = Score;
                Chosen = I;
            }
        }
    // SelectedVariant starts at -2, so the first refresh counts as a change even when nothing
    // matches, and the default text is set up here.
    if (Chosen != SelectedVariant)
    {
        Changed = 1;
        SelectedVariant = Chosen;
        if (Chosen >= 0)
        {
            // A copy: fetching the text may not move the variant under us.
            const FMenuTextVariant Variant = Variants[Chosen];
            Shown = Variant.Shown;
            Speak = Variant.Speak;
            if (Variant.TextId != 0)
            {
                FetchLocalizedText(Manager, Variant.TextId, Variant.TextArg);
                DisplayText = GetSourceText();
                ChosenVoice = GetCurrentVoice();
            }
            else
            {
                DisplayText = MenuTextOf(Variant.TextSource);
                ChosenVoice = MenuStringVoice(Variant.TextSource);
            }
        }
        else
        {
            Shown = ShownByDefault;
            Speak = SpeakByDefault;
            FetchLocalizedText(Manager, TextId, TextArg);
            DisplayText = GetSourceText();
            ChosenVoice = GetCurrentVoice();
        }
        LayoutDirty = 1;
        // An element without variants keeps its VoiceState, so a request made by a setter or Reset
        // isn't overwritten.
        if (Variants.Num() > 0)
            VoiceState = 2;
    }
    // Speak holds the variant's own flag only in the refresh that selects it. That is enough,
    // because state 2 is set and used up within this same call.
    PlayVoice(Manager, Speak, ChosenVoice);
    return Changed;
}

void UMenuTextElement::FetchLocalizedText(FMenuManager* Manager, int32_t Id, int32_t Arg)
{
    if (Id == 0 || !Manager)
        return;
    FMenuListRow Row;
    Row.Value = Arg;
    Row.Tag = -1;
    Row.Text = Shown ? DisplayText : FString();
    Manager->GetMenuText(&Row, Id, 3);
    // Asked every frame: the same answer keeps the lines laid out.
    if (!UseOwnText || !(Row.Text == OwnText) || !(DisplayText == OwnText))
    {
        OwnText = std::move(Row.Text);
        UseOwnText = 1;
        LayoutDirty = 1;
        DisplayText = OwnText;
    }
    // The voice travels as a handle; -1 (or anything stale) is none.
    UObject* RowVoice = ResolveMenuHandleAs<UObject>(Row.Tag, EMenuHandleKind::Object);
    if (RowVoice != Voice)
    {
        Voice = RowVoice;
        VoiceState = 1;
    }
}

void UMenuTextElement::PlayVoice(FMenuManager* Manager, int32_t Speak, UObject* InVoice)
{
    // State 2 qualifies in any case, while 1 and 3 count only for an element without variants;
    // with variants, playback follows a change of choice.
    const bool Pending = VoiceState == 2 || ((VoiceState == 1 || VoiceState == 3) && Variants.Num() == 0);
    if (!Pending)
        return;
    const int32_t Mode = Manager ? Manager->VoiceMode : 0;
    bool Play = Speak && InVoice && Mode != 0;
    // Mode 1 plays each voice once per element, as PlayedVoices records. Other nonzero modes
    // replay it on each request, and mode 0 or a missing manager keeps it silent.
    if (Play && Mode == 1)
        if (const int32_t* Played = PlayedVoices.FindValue(InVoice); Played && *Played)
            Play = false;
    // Without an actor to play from, the voice isn't recorded as played, so mode 1 lets a later
    // request try again.
    if (Play)
        if (AActor* Actor = Manager->MenuCubeActor())
        {
            Manager->PlayMenuChannelSound(Actor, 9, InVoice);
            PlayedVoices.SetValue(InVoice, 1);
        }
    // The request is spent even if nothing was played, so a refused voice isn't retried on each
    // refresh.
    VoiceState = 0;
}
