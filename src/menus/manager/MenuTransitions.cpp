// Transition curves and page fades: a transition effect plays up to
// fourteen curves into the screen values while a page or a page group
// changes; a page fade lets the labels of a page's slots fade in or out
// along the curves of the slots' definitions.

#include "menus/manager/MenuManager.h"

#include "menus/content/items/MenuItem.h"
#include "menus/content/pages/MenuModel.h"
#include "menus/content/pages/MenuPage.h"
#include "menus/content/pages/MenuPageGroup.h"
#include "render_base/curves/Curve.h"

namespace
{
// Plays a curve at T into a float target; true when the curve is finished
// (a missing curve is).
bool PlayCurve(const UCurve* Curve, float T, float& Target)
{
    // A missing curve counts as finished and leaves Target untouched; otherwise an effect with an
    // empty curve slot could never end.
    if (!Curve)
        return true;
    Target = MenuCurveValue(Curve, T);
    float Start = 0.0f;
    float End = 0.0f;
    Curve->GetTimeRange(Start, End);
    return T >= End;
}

bool PlayCurve(const UCurve* Curve, float T, uint8_t& Target)
{
    float Value = 0.0f;
    if (!Curve)
        return true;
    const bool Finished = PlayCurve(Curve, T, Value);
    // The fraction is dropped and the low eight bits are kept, so 254.9 gives 254, but 256 wraps
    // to 0 and -1 to 255.
    Target = uint8_t(int32_t(Value) & 0xFF);
    return Finished;
}

// Only slots that the new set fills are replaced. Curves of an effect still running stay in the
// others and are then played against the new start time.
void TakeCurves(FMenuTransitionCurves& Into, const FMenuTransitionCurves& From)
{
    for (int32_t I = 0; I < FMenuTransitionCurves::Count; ++I)
        if (From.Curves[I])
            Into.Curves[I] = From.Curves[I];
}
} // namespace

void FMenuManager::StartPageTransition(const FMenuTransitionCurves* Curves, UMenuPage* Page)
{
    // A running group effect has priority, and a page effect asked for meanwhile is dropped, not
    // queued.
    if (GroupTransitionStart != 0.0 || !Curves)
        return;
    TransitionPage = Page;
    PageTransitionStart = MenuSeconds();
    TakeCurves(TransitionCurves, *Curves);
}

void FMenuManager::StartGroupTransition(const FMenuTransitionCurves* Curves, UMenuPageGroup* Group)
{
    if (!Curves)
        return;
    TransitionGroup = Group;
    GroupTransitionStart = MenuSeconds();
    TakeCurves(TransitionCurves, *Curves);
    // Clearing the page start ends a running page effect as such; any of its curves that were not
    // replaced go on as part of the group effect.
    PageTransitionStart = 0.0;
}

void FMenuManager::AdvanceTransitionCurves()
{
    // A start time of 0.0 means that no effect is running.
    const bool GroupEffect = GroupTransitionStart != 0.0;
    if (!GroupEffect && PageTransitionStart == 0.0)
        return;
    const double Now = MenuSeconds();
    const float T = float(Now - (GroupEffect ? GroupTransitionStart : PageTransitionStart));
    int32_t Finished = 0;
    // Curves 9 to 12 drive the four screen values and play only for a group; 1 to 4 drive the
    // colours and 13 the viewport value for both kinds.
    if (GroupEffect)
        for (int32_t I = 0; I < 4; ++I)
            Finished += PlayCurve(TransitionCurves.Curves[9 + I], T, ScreenValues[I]) ? 1 : 0;
    for (int32_t I = 0; I < 4; ++I)
        Finished += PlayCurve(TransitionCurves.Curves[1 + I], T, ScreenColours[I]) ? 1 : 0;
    Finished += PlayCurve(TransitionCurves.Curves[13], T, ViewportScreenValue) ? 1 : 0;
    // A page effect plays 4 + 1 = 5 curves and a group effect 4 + 4 + 1 = 9, so the effect ends
    // when the longest is done. These numbers must follow any change to the loops above.
    if (Finished < (GroupEffect ? 9 : 5))
        return;
    if (GroupEffect && TransitionGroup)
        for (UMenuPage* Page : TransitionGroup->Pages)
            if (Page)
                SetPageFade(Page, 1, Now);
    // The curves must be emptied here because TakeCurves merges; leftovers would otherwise play in
    // the next effect.
    TransitionCurves.Clear();
    GroupTransitionStart = 0.0;
    PageTransitionStart = 0.0;
}

void FMenuManager::SetPageFade(UMenuPage* Page, int32_t Kind, double Time)
{
    if (FMenuPageFade* Fade = PageFades.FindValue(Page))
    {
        // Asking again for the direction already running keeps its start time, so repeated calls
        // do not hold the fade at its beginning. A different direction starts from Time.
        if (Fade->Direction != Kind)
        {
            Fade->Direction = Kind;
            Fade->StartTime = Time;
        }
        return;
    }
    PageFades.SetValue(Page, FMenuPageFade{Kind, Time});
}

void FMenuManager::AdvancePageFades()
{
    const double Now = MenuSeconds();
    FinishedFades.Empty();
    // Finished pages are collected first and removed afterwards, because removing a pair inside
    // the loop would change the map being walked.
    for (auto& Pair : PageFades)
        if (EvaluatePageFade(Pair.Key, Pair.Value.Direction, float(Now - Pair.Value.StartTime)))
            FinishedFades.AddItem(Pair.Key);
    for (UMenuPage* Page : FinishedFades)
        PageFades.RemovePair(Page);
}

// Kind 0 hides the labels at once, a positive kind plays the fade-in curve and a negative one the
// fade-out curve. The fade is finished when no slot has a curve still running; a null page counts
// as finished and so leaves the map.
bool FMenuManager::EvaluatePageFade(UMenuPage* Page, int32_t Kind, float T)
{
    if (!Page)
        return true;
    bool AllFinished = true;
    for (auto& Pair : Page->SlotItems)
    {
        const FMenuSlotDef* Def = Page->Model ? Page->Model->FindSlotDef(Pair.Key) : nullptr;
        // A slot without a definition, or without a curve for this direction, shows its label at
        // 254 and does not delay the end of the fade.
        uint8_t Alpha = 254;
        if (Def && Kind == 0)
            Alpha = 0;
        else if (Def)
        {
            const UCurve* Curve = Kind > 0 ? Def->LabelFadeInCurve : Def->LabelFadeOutCurve;
            if (Curve)
            {
                const float Value = MenuCurveValue(Curve, T);
                // 2.55 as a single-precision constant, multiplied in double:
                // a value of 100 gives 254.
                Alpha = Value == 0.0f ? 0 : uint8_t(int32_t(double(Value) * double(2.55f)));
                float Start = 0.0f;
                float End = 0.0f;
                Curve->GetTimeRange(Start, End);
                if (T < End)
                    AllFinished = false;
            }
        }
        Page->SlotValuesB.SetValue(Pair.Key, Alpha);
    }
    return AllFinished;
}
