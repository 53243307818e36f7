// Event instances: creation, play ids and instance numbers, the instance
// trees of StopNGo, switch and list events, their release, the parameters
// of an instance, and the plays of every event type (synth events
// included).
#include "sound_engine/banks/SndBanks.h"
#include "sound_engine/base/SndError.h"
#include "sound_engine/base/SndThread.h"
#include "sound_engine/events/SndEventEngineLocal.h"
#include "sound_engine/math/SndVolume3D.h"
#include "sound_engine/project/SndProject.h"

#include <algorithm>

namespace SndEv
{

namespace
{

// Builds an instance that belongs to no list yet. The caller must either link it, hang it under a
// parent as Child, or hand it to ReleaseInstance. Each instance takes its own play id here,
// children of trees included, so the ids of top instances need not be consecutive.
FInstance* CreateInstance(void* Object, int32_t TypeId, const _SND_tdstBlockEvent* Event)
{
    FEngine& E = Engine();
    // The limit counts linked top instances only. Children of switches, StopNGo and list events,
    // and trees still being built, do not count towards it.
    if (E.Instances.Count >= SndMaxTopInstances)
    {
        SND_fn_vDisplayError(SndErrTooManyEvents, "");
        return nullptr;
    }
    FInstance* I = new FInstance;
    I->Event = Event;
    I->Object = Object;
    I->TypeId = TypeId;
    I->PlayId = NewPlayId();
    switch (Event->Type())
    {
    case SndEvResource:
    case SndEvExtraPitch:
    case SndEvExtraVolume:
    case SndEvExtraPan:
    case SndEvExtraAll:
    {
        I->Kind = KindVoice;
        I->Resource = Event->Resource;
        // Random pitch: 1 - a + r, r in [0, 2a].
        const SndReal Range = Event->Type() == SndEvResource                                    ? Event->Real(12)
                              : Event->Type() >= SndEvExtraPitch && Event->Type() <= SndEvExtraPan ? Event->Real(20)
                                                                                                   : 0;
        // SndReal is fixed point with 65536 as one. A range of 0.25 (16384) gives 49152 plus a
        // random 0 to 32768, so a factor between 0.75 and 1.25. A zero range, which the extra-all
        // type always has, keeps the factor at exactly one.
        I->PitchFactor = Range ? SndRealOne - Range + SndRandomReal(2 * Range) : SndRealOne;
        if (Event->Word(64))
        {
            // The first numbered voice of the same object and type without a
            // fade-out lends its number; else the highest number plus one.
            int32_t Highest = 0;
            int32_t Lent = -1;
            // Walks depth first through the linked trees and returns true to end the whole search
            // once a lender is found. Highest may then be incomplete, which does no harm because
            // it is used only when no lender turned up.
            auto Walk = [&](auto& Self, FInstance* Node) -> bool {
                for (; Node; Node = Node->Next)
                {
                    if (Node->Kind == KindVoice)
                    {
                        Highest = std::max(Highest, Node->Number);
                        if (Node->Object == Object && Node->TypeId == TypeId && Node->Event->Word(64) &&
                            !Node->FadeOut.Running())
                        {
                            Lent = Node->Number;
                            return true;
                        }
                    }
                    if (Node->Child && Self(Self, Node->Child))
                        return true;
                    if (Self(Self, Node->Children.First))
                        return true;
                }
                return false;
            };
            Walk(Walk, E.Instances.First);
            // With no lender and voices numbered 1, 2 and 5 the new one gets 6; with no numbered
            // voice at all it gets 1.
            I->Number = Lent >= 0 ? Lent : Highest + 1;
        }
        break;
    }
    case SndEvStopNGo:
        I->Kind = KindStopNGo;
        break;
    case SndEvSwitch:
        I->Kind = KindSwitch;
        break;
    case SndEvList:
        I->Kind = KindList;
        break;
    default:
        break;
    }
    return I;
}

// Takes an instance out of whichever list owns it and, for a top instance, out of both lookup
// maps. Instances without an owner, such as the Child of a switch or one whose play failed before
// linking, pass through unchanged. The memory is not freed here.
void Unlink(FInstance* I)
{
    FInstanceList* Owner = I->Owner;
    if (!Owner)
        return;
    if (Owner == &Engine().Instances)
    {
        auto& Tops = Engine().TopsByPlayId;
        // The entry is erased only if it points to this very instance. Play ids wrap around and
        // emplace does not replace an existing entry, so the same id could stand for another
        // instance.
        if (const auto Found = Tops.find(I->PlayId); Found != Tops.end() && Found->second == I)
            Tops.erase(Found);
        auto& ByObject = Engine().TopsByObject;
        // TopsByObject holds a count per object and type. The entry must go when the count reaches
        // zero, because IsObjectEventActive tests only whether the key exists.
        if (const auto Found = ByObject.find({I->Object, I->TypeId}); Found != ByObject.end() && --Found->second <= 0)
            ByObject.erase(Found);
    }
    (I->Previous ? I->Previous->Next : Owner->First) = I->Next;
    (I->Next ? I->Next->Previous : Owner->Last) = I->Previous;
    --Owner->Count;
    I->Next = I->Previous = nullptr;
    I->Owner = nullptr;
}

// A top instance becomes findable by its play id.
void NoteTop(FInstanceList& List, FInstance* I)
{
    // Children of list events go through Append too, but they must stay out of the maps: only top
    // instances can be found by play id or counted for an object.
    if (&List != &Engine().Instances)
        return;
    Engine().TopsByPlayId.emplace(I->PlayId, I);
    ++Engine().TopsByObject[{I->Object, I->TypeId}];
}

// Links at the end, which keeps the children of a list event in play order. The instance must not
// be in another list, since its links are overwritten.
void Append(FInstanceList& List, FInstance* I)
{
    NoteTop(List, I);
    I->Owner = &List;
    I->Previous = List.Last;
    I->Next = nullptr;
    (List.Last ? List.Last->Next : List.First) = I;
    List.Last = I;
    ++List.Count;
}

// Links a top instance directly behind the first one of the same object and type, or at the end if
// there is none, so an object's instances stay together. With A1, B1 in the list, A2 gives A1, A2,
// B1, and a further A3 gives A1, A3, A2, B1.
void Insert(FInstance* I)
{
    FInstanceList& List = Engine().Instances;
    for (FInstance* Node = List.First; Node; Node = Node->Next)
        if (Node->Object == I->Object && Node->TypeId == I->TypeId)
        {
            NoteTop(List, I);
            I->Owner = &List;
            I->Previous = Node;
            I->Next = Node->Next;
            (Node->Next ? Node->Next->Previous : List.Last) = I;
            Node->Next = I;
            ++List.Count;
            return;
        }
    Append(List, I);
}

// Returns null for ids of children, of released instances and of events that acted at once, so a
// stored id can be tested again at any time where a stored pointer could not.
FInstance* FindTop(uint32_t PlayId)
{
    const auto Found = Engine().TopsByPlayId.find(PlayId);
    return Found != Engine().TopsByPlayId.end() ? Found->second : nullptr;
}

// Converts to fixed point, cutting towards zero: 1.5 becomes 98304 and -6.0 becomes -393216. There
// is no clamping, so the value has to fit the range of SndReal.
SndReal ToReal(float Value)
{
    return SndReal(int64_t(double(Value) * 65536.0));
}

// An installed source with a Resolve function decides alone: if it returns null, the banks and the
// editor ids are not tried afterwards.
const _SND_tdstBlockEvent* ResolveHandle(SNDObjectHandle Handle)
{
    const SndEventSource* Source = Engine().Source;
    if (Source && Source->Resolve)
        return Source->Resolve(Handle);
    // Bank mode names events by their own handles; the other modes by editor id.
    if (const _SND_tdstBlockEvent* Banked = SndBankEventFromHandle(Handle))
        return Banked;
    return static_cast<const _SND_tdstBlockEvent*>(SND_fn_pGetBinEvent(Handle));
}

bool ProjectReady()
{
    const SndEventSource* Source = Engine().Source;
    if (Source && Source->ProjectReady)
        return Source->ProjectReady();
    return SndIsProjectInitialized();
}

void ReportNotLoaded(const _SND_tdstBlockEvent* Event)
{
    SndReportFormatted(true, SndErrWarning, "Sound3D cannot play event 0x%x; event is not loaded.",
                       Event ? Event->Id() : 0u);
}

// Asks the object's callback for the multilayer values and switches and stores them in the one
// table shared by the whole engine. PlayVoice passes that table's address with the play request,
// so it has to be filled right before the play. An event with neither mask leaves the table as it
// was.
void FillMultiLayer(const _SND_tdstBlockEvent* Event, FObjectType* Type, void* Object)
{
    SndParamValues& Table = Engine().MultiLayer;
    const uint32_t ValueMask = Event->Word(88);
    const uint32_t SwitchMask = Event->Word(92);
    if (!ValueMask && !SwitchMask)
        return;
    const SndObjectCallback Callback = Type->Callbacks.Entries[SndSlotMultiLayer];
    for (int32_t Index = 0; Index < 32; ++Index)
    {
        int32_t Value = 0;
        if ((ValueMask >> Index) & 1u)
        {
            // The fourth-from-last argument pattern is the same for both loops, with 0 asking for
            // a value here and 1 asking for a switch below. The callback answers -1 for an invalid
            // index, which is reported and replaced by 0. Indexes outside the mask are set to 0
            // without a call.
            Value = int32_t(Callback(Object, Index, 0, 0, 0, 0));
            if (Value == -1)
            {
                SND_fn_vDisplayErrorEx(
                    SndErrDynamicParameters,
                    "The parameter returned for this MultiLayer resource is invalid (default value was returned).");
                Value = 0;
            }
        }
        Table.Values[Index] = Value;
    }
    // The switch bits are rebuilt from nothing. With a switch mask of 6 and answers 0 for index 1
    // and 1 for index 2, the result is 4. An answer of -1 is reported and leaves its bit clear.
    Table.Mask = 0;
    for (int32_t Index = 0; Index < 32; ++Index)
        if ((SwitchMask >> Index) & 1u)
        {
            const intptr_t Value = Callback(Object, Index, 1, 0, 0, 0);
            if (Value == -1)
                SND_fn_vDisplayErrorEx(
                    SndErrDynamicParameters,
                    "The parameter returned for this MultiLayer resource is invalid (default value was returned).");
            else if (Value != 0)
                Table.Mask |= 1u << Index;
        }
}

// Kinds 1 to 3 map to slots 0 to 2. An unknown type or another kind gives null, which StartSynth
// reports as an invalid callback.
SndSynthCallback SynthCallback(FObjectType* Type, int32_t Kind)
{
    return Type && Kind >= 1 && Kind <= 3 ? Type->Synth[Kind - 1] : nullptr;
}

// Kind must be 1 to 3, since it indexes the table directly.
void ReportSynthCallback(int32_t Kind)
{
    static const char* Texts[3] = {"Invalid Synth Impact Callback.", "Invalid Synth Rolling Callback.",
                                   "Invalid Synth Scraping Callback."};
    SND_fn_vDisplayErrorEx(SndErrWarning, Texts[Kind - 1]);
}

// Starts a synth component (kinds 1 to 3) or ends a rolling or scraping
// one (4, 5). False fails the play; Keep tells whether the instance lives.
bool StartSynth(FInstance& I, int32_t Kind, SndEventSoundParams& Params, bool& Keep)
{
    FEngine& E = Engine();
    FObjectType* Type = FindType(I.TypeId);
    // The key of the object's synth plays of the same resource.
    int32_t Key = -1;
    // Components of one object that use the same resource share a key: if an impact was given key
    // 7, a rolling component started while it is linked gets 7 too. Only top instances are
    // searched, and the instance being started is not linked yet, so it cannot find itself.
    for (FInstance* Node = E.Instances.First; Node; Node = Node->Next)
        if (Node->Kind == KindVoice && Node->Object == I.Object && Node->TypeId == I.TypeId &&
            Node->Resource == I.Resource && Node->Event->Word(80) && Node->SynthKey >= 0)
        {
            Key = Node->SynthKey;
            break;
        }
    if (Key < 0)
        Key = int32_t(E.NextSynthKey++);
    I.SynthKind = Kind;
    I.SynthKey = Key;
    // Stays false until a synth really runs. Kinds 4 and 5 succeed with Keep still false, which
    // makes PlayVoice drop the instance and yet report success.
    Keep = false;
    if (Kind >= 1 && Kind <= 3)
    {
        const SndSynthCallback Callback = SynthCallback(Type, Kind);
        if (!Callback)
        {
            ReportSynthCallback(Kind);
            return false;
        }
        SndSynthRequest Request;
        Callback(I.Object, &Request);
        // Set after the callback has filled the request, so the callback cannot change which
        // component is started. The synth side counts from zero: kind 2 becomes 1.
        Request.Kind = Kind - 1;
        I.Synth = SndSynthPlay(uint32_t(Key), I.Resource, &Params.Sound, Request, int32_t(I.Event->Word(84)));
        if (!I.Synth)
            return false;
        // Any value but -1 marks a live voice. The number itself is not used as a resource voice,
        // because the code that pauses, stops or reads the time looks at Synth first.
        I.Voice = 0;
        Keep = true;
        return true;
    }
    if (Kind == 4 || Kind == 5)
    {
        // Kind 4 ends a rolling component (2) and kind 5 a scraping one (3). The first unfinished
        // match among the object's top instances is released, and finding none still counts as
        // success.
        const int32_t Wanted = Kind == 4 ? 2 : 3;
        for (FInstance* Node = E.Instances.First; Node; Node = Node->Next)
            if (Node->Kind == KindVoice && Node->Object == I.Object && Node->TypeId == I.TypeId &&
                Node->SynthKind == Wanted && Node->Synth && !SndSynthIsFinished(Node->Synth))
            {
                if (SndSynthRelease(Node->Synth) == 0)
                {
                    // A release result of 0 lets the instance go at once. The handle is cleared
                    // first so that ReleaseInstance does not stop the synth a second time. That
                    // call also deletes Node and sets it to null, so the loop has to be left right
                    // after; with another result the instance stays linked.
                    Node->Synth = nullptr;
                    Node->Voice = -1;
                    ReleaseInstance(Node);
                }
                break;
            }
        return true;
    }
    return false;
}

// Plays a single sound or synth component. Made is set only on full success; on each failure after
// creation the unlinked instance is released here, so callers have nothing to tidy up.
bool PlayVoice(const _SND_tdstBlockEvent* Event, void* Object, int32_t TypeId, SndReal FadeIn, int32_t Curve,
               uint32_t StartValue, int32_t SynthKind, const SndEventSoundParams* Given, FInstance*& Made)
{
    if (!Event->Resource)
    {
        SndReportFormatted(true, SndErrWarning, "WARNING: Event 0x%x references an unloaded resource.", Event->Id());
        return false;
    }
    FInstance* I = CreateInstance(Object, TypeId, Event);
    if (!I)
        return false;
    SndReal Time = FadeIn;
    int32_t TheCurve = Curve;
    // A positive fade from the caller wins, together with its curve. Zero or less falls back on
    // the event's own default for both.
    if (Time <= 0)
    {
        const SndFadeIn Default = SndEventDefaultFadeIn(Event);
        Time = Default.Time;
        TheCurve = Default.Curve;
    }
    SndEventSoundParams Params;
    // Parameters supplied by the caller replace the object's 3D state, but the ids below and the
    // event's own settings are still applied on top.
    if (Given)
        Params = *Given;
    else
        Build3D(Params, Object, TypeId);
    Params.PlayId = I->PlayId;
    Params.Object = Object;
    Params.TypeId = TypeId;
    Params.EventId = Event->Id();
    ComputeParameters(Params, *I);
    if (Time > 0 || Time == -SndRealOne)
    {
        StartFade(I->FadeIn, Time, TheCurve);
        // The voice has to start silent for the fade to raise it. This comes after
        // ComputeParameters, which adds to the volume and would otherwise mix its offsets into the
        // silence. LastVolume takes the same value, so GetInstanceVolume agrees with what was
        // sent.
        Params.Sound.Volume = SndSilenceDb;
    }
    Params.StartValue = StartValue;
    I->LastVolume = Params.Sound.Volume;
    FObjectType* Type = FindType(TypeId);
    if (Event->Word(80))
    {
        bool Keep = false;
        if (!StartSynth(*I, SynthKind, Params, Keep) || !Keep)
        {
            // Ending a component leaves no instance but is a success: Made stays null and Play
            // answers with a fresh id. For other kinds, getting here means that the start failed.
            const bool Ok = SynthKind == 4 || SynthKind == 5;
            ReleaseInstance(I);
            return Ok;
        }
    }
    else
    {
        SndPlayRequest Request;
        Request.Priority = int32_t(Event->Word(84));
        Request.Values = &Engine().MultiLayer;
        I->Voice = SndPlayResource(I->Resource, I->Number, &Params.Sound, Request);
        (void)Type;
        if (I->Voice == -1)
        {
            ReleaseInstance(I);
            return false;
        }
        // A time of zero means the voice has not advanced yet. The fade timer is paused so that
        // the fade does not run out before any sound is heard, and FadeInHeld records that it is
        // on hold.
        if (I->FadeIn.Running() && SndResourcePlayGetTime(I->Voice) == 0.f)
        {
            SND_fn_vPauseTimer(I->FadeIn.Timer);
            I->FadeInHeld = true;
        }
    }
    Made = I;
    return true;
}

// Stops one event or all events of the object, then plays the go event, either now or after the
// stopped instances have faded out. When it has to wait, the instance is returned with Pending
// filled and Child null.
bool PlayStopNGo(const _SND_tdstBlockEvent* Event, void* Object, int32_t TypeId, SndReal FadeIn, int32_t Curve,
                 uint32_t StartValue, const SndEventSoundParams* Given, FInstance*& Made)
{
    const _SND_tdstBlockEvent* Stop = Event->Events[0];
    const _SND_tdstBlockEvent* Go = Event->Events[1];
    const SndReal RecordFade = Event->Real(16);
    const bool StopAll = Event->Word(28) != 0;
    bool Wait = false;
    // Decides whether to wait for the fade-out. A recorded fade of minus one stands for default
    // fade 3 and waits if that has a duration; otherwise a nonzero fade waits unless Word(24) is
    // set or the single event to stop is not stoppable. The caller's FadeIn plays no part in this
    // choice.
    if (Stop || StopAll)
    {
        if (RecordFade == -SndRealOne)
            Wait = DefaultFade(3).Duration != 0;
        else
            Wait = RecordFade != 0 && !Event->Word(24) && (StopAll || SndEventIsStoppable(Stop));
    }
    FInstance* I = CreateInstance(Object, TypeId, Event);
    if (!I)
        return false;
    // The ids are collected before the stop, which may release instances immediately. Ids are kept
    // rather than pointers, so that one released in the meantime is simply not found. The new
    // instance is not linked yet and so can neither list nor stop itself.
    if (Wait)
        for (FInstance* Node = Engine().Instances.First; Node; Node = Node->Next)
            if (Node->Object == Object && Node->TypeId == TypeId && (StopAll || Node->Event == Stop))
                I->Pending.push_back(Node->PlayId);
    SndReal Fade = RecordFade;
    int32_t FadeCurve = int32_t(Event->Word(20));
    // The caller's fade is used for fading out the old sounds. The go event is played with a fade
    // of 0 and so uses its own default.
    if (FadeIn > 0)
    {
        Fade = FadeIn;
        FadeCurve = Curve;
    }
    if (StopAll)
        StopAllOfObject(Object, TypeId, Fade, FadeCurve);
    else if (Stop)
        StopEventOfObject(Object, TypeId, Stop, Fade, FadeCurve);
    // Only the instances still there are waited for.
    std::erase_if(I->Pending, [](uint32_t Id) { return FindTop(Id) == nullptr; });
    if (I->Pending.empty())
    {
        // The stop has already taken effect here, so a missing go event fails the play but does
        // not bring the old sounds back.
        if (!Go)
        {
            ReportNotLoaded(nullptr);
            ReleaseInstance(I);
            return false;
        }
        FInstance* Child = nullptr;
        if (!PlayEvent(Go, Object, TypeId, 0, 0, StartValue, 0, Given, Child))
        {
            ReleaseInstance(I);
            return false;
        }
        if (!Child)
        {
            // The go event acted at once and left nothing to follow.
            ReleaseInstance(I);
            return true;
        }
        I->Child = Child;
    }
    Made = I;
    return true;
}

// Finds the event for a switch value. With cases 1 and 2, a value of 5 gives the default,
// Events[0]. A case that matches but whose event is not loaded is reported and gives null; the
// default does not step in for it.
const _SND_tdstBlockEvent* SwitchCase(const _SND_tdstBlockEvent* Event, int32_t Value, bool& Missing)
{
    Missing = false;
    for (uint32_t Index = 0; Event->Cases && Index < Event->ArrayCount; ++Index)
        if (int32_t(Event->Cases[Index].Key) == Value)
        {
            if (!Event->Cases[Index].Event)
            {
                SndReportFormatted(true, SndErrWarning, "SwitchEvent 0x%x trying to play an unloaded sound event 0x%x.",
                                   Event->Id(), Event->Cases[Index].EditorId);
                Missing = true;
            }
            return Event->Cases[Index].Event;
        }
    return Event->Events[0];
}

bool PlaySwitch(const _SND_tdstBlockEvent* Event, void* Object, int32_t TypeId, SndReal FadeIn, int32_t Curve,
                uint32_t StartValue, const SndEventSoundParams* Given, FInstance*& Made)
{
    FObjectType* Type = FindType(TypeId);
    // Asks the object for the parameter that the event names in Word(12). An object type that is
    // not registered counts as value 0.
    const int32_t Value =
        Type ? int32_t(Type->Callbacks.Entries[SndSlotParameter](Object, intptr_t(Event->Word(12)), 0, 0, 0, 0)) : 0;
    bool Missing = false;
    const _SND_tdstBlockEvent* Chosen = SwitchCase(Event, Value, Missing);
    if (!Chosen)
        return false;
    FInstance* I = CreateInstance(Object, TypeId, Event);
    if (!I)
        return false;
    I->CaseKey = Value;
    FInstance* Child = nullptr;
    if (!PlayEvent(Chosen, Object, TypeId, FadeIn, Curve, StartValue, 0, Given, Child))
    {
        ReleaseInstance(I);
        return false;
    }
    // Child stays null if the chosen event acted at once, such as a stop or a volume change.
    // Stoppable and IsDynamic allow for a switch without a child.
    I->Child = Child;
    Made = I;
    return true;
}

// Plays the entries in order, all or nothing: if one fails, releasing the list instance also stops
// the children already started. Entries that acted at once, such as volume changes, are not
// undone. An empty list succeeds with an instance that has no children.
bool PlayList(const _SND_tdstBlockEvent* Event, void* Object, int32_t TypeId, SndReal FadeIn, int32_t Curve,
              uint32_t StartValue, const SndEventSoundParams* Given, FInstance*& Made)
{
    FInstance* I = CreateInstance(Object, TypeId, Event);
    if (!I)
        return false;
    for (uint32_t Index = 0; Index < Event->ArrayCount; ++Index)
    {
        const _SND_tdstBlockEvent* Entry = Event->List ? Event->List[Index] : nullptr;
        FInstance* Child = nullptr;
        bool Ok = false;
        if (!Entry)
            ReportNotLoaded(nullptr);
        else
            Ok = PlayEvent(Entry, Object, TypeId, FadeIn, Curve, StartValue, 0, Given, Child);
        if (!Ok)
        {
            ReleaseInstance(I);
            return false;
        }
        // Linked straight away rather than after the loop, so that a later failure releases this
        // child along with the list.
        if (Child)
            Append(I->Children, Child);
    }
    Made = I;
    return true;
}

// Applies a volume event to a track, to a whole object type, or to one object. A track number
// other than -1 takes precedence and needs no registered type; without one, Word(8) chooses the
// type over the single object.
void PlayVolume(const _SND_tdstBlockEvent* Event, void* Object, int32_t TypeId)
{
    SndReal Fade = Event->Real(16);
    int32_t Curve = int32_t(Event->Word(20));
    // Minus one asks for default fade 4, which supplies the curve as well as the duration.
    if (Fade == -SndRealOne)
    {
        const SndFadeSetting Default = DefaultFade(4);
        Fade = Default.Duration;
        Curve = Default.Curve;
    }
    const int32_t Track = int32_t(Event->Word(24));
    if (Track != -1)
    {
        SndSetTrackLevel(Event->Real(12), Fade, Curve, Track, Event->Word(28));
        return;
    }
    FObjectType* Type = FindType(TypeId);
    if (!Type)
        return;
    if (Event->Word(8))
        ChangeTypeVolume(*Type, Event->Real(12), Fade, Curve);
    else
        ChangeObjectVolume(*Type, Object, Event->Real(12), Fade, Curve);
}

} // namespace

// After 0xFFFFFFFE the counter restarts at 1. It thereby skips 0xFFFFFFFF, which read as a signed
// number is the -1 that Play returns on failure, and also 0.
uint32_t NewPlayId()
{
    FEngine& E = Engine();
    const uint32_t Id = E.NextPlayId;
    E.NextPlayId = Id >= 0xFFFFFFFEu ? 1u : Id + 1u;
    return Id;
}

SndFadeSetting DefaultFade(int32_t Which)
{
    return SndSettingsReady() ? SndGetDefaultFade(Which) : SndFadeSetting{};
}

SndReal FadeTime(const FTimedFade& Fade)
{
    return SND_fn_rGetCurrentTime(Fade.Timer);
}

// A running fade is ended first, since overwriting Timer would lose the old timer without
// destroying it.
void StartFade(FTimedFade& Fade, SndReal Duration, int32_t Curve)
{
    EndFade(Fade);
    Fade.Timer = SND_fn_hCreateTimer();
    Fade.Duration = Duration;
    Fade.Offset = 0;
    Fade.Curve = Curve;
}

// Does nothing to a fade without a timer, so it may be called repeatedly or on fades that never
// started, as ReleaseInstance does. Duration, offset and curve keep their last values.
void EndFade(FTimedFade& Fade)
{
    if (Fade.Timer)
        SND_fn_vDestroyTimer(Fade.Timer);
    Fade.Timer = nullptr;
}

// Adds in 64 bits so the sum cannot overflow, then limits it: nothing falls below SndSilenceDb,
// and INT32_MAX plus 1 stays INT32_MAX.
SndReal AddVolume(SndReal Volume, SndReal Offset)
{
    const int64_t Sum = int64_t(Volume) + Offset;
    return Sum < SndSilenceDb ? SndSilenceDb : SndReal(std::min<int64_t>(Sum, INT32_MAX));
}

// Stops and deletes an instance with its whole tree. The caller's pointer is set to null before
// anything else, so it cannot be used afterwards; other copies of the pointer dangle. Null is
// accepted.
void ReleaseInstance(FInstance*& Instance)
{
    FInstance* I = Instance;
    Instance = nullptr;
    if (!I)
        return;
    switch (I->Kind)
    {
    case KindVoice:
        if (I->Synth)
            SndSynthStopNow(I->Synth);
        else if (I->Voice != -1)
            SndResourcePlayStop(I->Voice);
        I->Synth = nullptr;
        I->Voice = -1;
        break;
    case KindSwitch:
        ReleaseInstance(I->Child);
        break;
    case KindStopNGo:
    {
        // The ids are moved out first and looked up one by one, because releasing one top instance
        // may release others that are also in the list.
        std::vector<uint32_t> Pending;
        Pending.swap(I->Pending);
        for (uint32_t Id : Pending)
            if (FInstance* Top = FindTop(Id))
                ReleaseInstance(Top);
        ReleaseInstance(I->Child);
        break;
    }
    case KindList:
        while (I->Children.First)
        {
            // A local copy is needed: passing Children.First itself would set the list head to
            // null before the child is unlinked. Unlink moves the head on to the next child, which
            // is what ends the loop.
            FInstance* Child = I->Children.First;
            ReleaseInstance(Child);
        }
        break;
    default:
        break;
    }
    EndFade(I->FadeIn);
    EndFade(I->FadeOut);
    EndFade(I->PauseFade);
    // Has to be read before Unlink, which clears Owner.
    const bool Top = I->Owner == &Engine().Instances;
    if (Top)
        ++Engine().TopReleases;
    Unlink(I);
    if (Top && I->ReleaseObjectVolume)
        if (FObjectType* Type = FindType(I->TypeId); Type && HasObjectVolume(*Type, I->Object))
        {
            // The object's volume is dropped only when its last top instance goes. The search runs
            // after Unlink, so this instance does not count as another one.
            bool Other = false;
            for (FInstance* Node = Engine().Instances.First; Node && !Other; Node = Node->Next)
                Other = Node->Object == I->Object && Node->TypeId == I->TypeId;
            if (!Other)
                DropObjectVolume(*Type, I->Object);
        }
    delete I;
}

// Works out the final sound parameters from the event, the type, the object and its callbacks.
// Volumes are added to what Params already holds, so each call needs freshly built parameters; a
// second call on the same ones would add the offsets twice. Pitch is set anew each time.
void ComputeParameters(SndEventSoundParams& Params, FInstance& I)
{
    const _SND_tdstBlockEvent* Event = I.Event;
    _SoundParam& Sound = Params.Sound;
    ApplyEventRollOff(Params, Event);
    if (!Event->Word(68))
        Sound.Flags |= SndParamNoDoppler;
    if (!Event->Word(76))
        Sound.Flags |= SndParamNotPositioned;
    FObjectType* Type = FindType(I.TypeId);
    if (Type)
    {
        // The group volume is read through a pointer, so a change to it takes effect the next time
        // the parameters are computed.
        if (Type->VolumeGroup)
            Sound.Volume = AddVolume(Sound.Volume, ToReal(*Type->VolumeGroup));
        const SndReal TypeVolume = CurrentTypeVolume(*Type);
        const SndReal ObjectVolume = CurrentObjectVolume(*Type, I.Object);
        if (TypeVolume)
            Sound.Volume = AddVolume(Sound.Volume, TypeVolume);
        if (ObjectVolume)
            Sound.Volume = AddVolume(Sound.Volume, ObjectVolume);
    }
    // Starts from the random factor drawn at creation, so the pitch stays steady for the life of
    // the instance. For a plain resource event the event's own factor follows: 0.75 times 2.0
    // gives 1.5. A factor of 0 counts as not set.
    Sound.Pitch = I.PitchFactor;
    const int32_t EvType = Event->Type();
    if (EvType == SndEvResource && Event->Real(16) != SndRealOne && Event->Real(16) != 0)
        Sound.Pitch = SND_fn_rMulRealRealSnd(Sound.Pitch, Event->Real(16));
    // All that follows asks the type's callbacks, so without a registered type the parameters stay
    // as they are here.
    if (!Type)
        return;
    // Extra values.
    SndReal A[3] = {}, B[3] = {};
    bool Want[3] = {}; // pitch, volume, pan
    if (EvType >= SndEvExtraPitch && EvType <= SndEvExtraPan)
    {
        // Relies on the pitch, volume and pan event types being numbered consecutively in that
        // order, matching the indexes of Want, A and B.
        const int32_t Which = EvType - SndEvExtraPitch;
        Want[Which] = true;
        A[Which] = Event->Real(12);
        B[Which] = Event->Real(16);
    }
    else if (EvType == SndEvExtraAll)
        for (int32_t Which = 0; Which < 3; ++Which)
            if (const uint32_t Twin = Event->Word(12 + 4 * uint32_t(Which)))
            {
                // For the extra-all type one word packs both coefficients, with pitch at offset
                // 12, volume at 16 and pan at 20. A zero word means the value is not wanted.
                Want[Which] = true;
                SND_fn_vSndRealTwinToSndReal(Twin, &A[Which], &B[Which]);
            }
    if (Want[0] || Want[1] || Want[2])
    {
        // The callback gets a null pointer for each value that is not wanted, in the order pitch,
        // pan, volume, unlike the array. A value it does not write stays at 1.
        float Values[3] = {1.f, 1.f, 1.f}; // pitch, volume, pan
        Type->Callbacks.Entries[SndSlotExtraValues](
            I.Object, reinterpret_cast<intptr_t>(Event), Want[0] ? reinterpret_cast<intptr_t>(&Values[0]) : 0,
            Want[2] ? reinterpret_cast<intptr_t>(&Values[2]) : 0, Want[1] ? reinterpret_cast<intptr_t>(&Values[1]) : 0,
            0);
        for (int32_t Which = 0; Which < 3; ++Which)
        {
            if (!Want[Which])
                continue;
            const SndReal V = ToReal(Values[Which]);
            // The result is A times the value plus B: with A 2.0, value 0.5 and B 0.25 it is 1.25,
            // or 81920. The sum is 64 bits wide so that it cannot overflow.
            const int64_t T = (int64_t(SND_fn_rMulRealRealSnd(A[Which], V)) + B[Which]);
            if (Which == 0)
            {
                // Multiplies the pitch found so far: 1.25 times 0.8 gives 1.0. A result of zero or
                // less is reported and replaced by exactly one, which also discards the random and
                // event factors.
                const int64_t Pitch = T <= 0 ? 0 : int64_t(SND_fn_rMulRealRealSnd(SndReal(T), Sound.Pitch));
                if (Pitch <= 0)
                {
                    SND_fn_vDisplayErrorEx(SndErrWarning,
                                           "The resulting pitch of the Extra_Pitch event callback was below 0. Verify "
                                           "Coefficient A and B of the Extra Pitch (or Extra All) event");
                    Sound.Pitch = SndRealOne;
                }
                else
                    Sound.Pitch = SndReal(Pitch);
            }
            else if (Which == 1)
            {
                // The result can only lower the volume: -3 dB on top of -6 dB gives -9 dB,
                // anything under the silence level becomes silence, and a positive result is
                // ignored.
                if (T < SndSilenceDb)
                    Sound.Volume = SndSilenceDb;
                else if (T <= 0)
                    Sound.Volume = AddVolume(Sound.Volume, SndReal(T));
            }
            else
            {
                // Drops the fraction and limits the pan to 0 to 128, so 64.7 becomes 64 and 200
                // becomes 128. The flag marks the sound as not positioned, as the pan is now given
                // directly.
                const int64_t Pan = T / SndRealOne;
                Sound.Pan = uint8_t(std::clamp<int64_t>(Pan, 0, 128));
                Sound.Flags |= SndParamNotPositioned;
            }
        }
    }
    // Extra parameters.
    if (Event->Word(60) && !Params.ExtraPresent)
    {
        // The first request for an instance uses the mask in Word(96), later ones that in
        // Word(100). If the caller already supplied extra parameters, none of this runs and
        // ExtraStarted stays unchanged.
        const uint32_t Mask = I.ExtraStarted ? Event->Word(100) : Event->Word(96);
        I.ExtraStarted = true;
        for (int32_t Bit = 0; Bit < SndExtraParameterCount; ++Bit)
            if ((Mask >> Bit) & 1u)
                Params.Extra[Bit] = int32_t(Type->Callbacks.Entries[SndSlotParameter](I.Object, Bit, 0, 0, 0, 0));
        Params.ExtraPresent = 1;
    }
    FillMultiLayer(Event, Type, I.Object);
    // Effect sends and occlusion.
    const SndObjectCallback Sends = Type->Callbacks.Entries[SndSlotEffectSends];
    // This callback is optional. If it is absent or returns zero, all entries are rewritten, so
    // nothing that it wrote partially remains.
    if (!Sends || !Sends(I.Object, reinterpret_cast<intptr_t>(&Params.Sends), 0, 0, 0, 0))
    {
        Params.Sends.Count = SndEffectSendCount;
        for (int32_t Index = 0; Index < SndEffectSendCount; ++Index)
            Params.Sends.Entries[Index] = SndEffectSend{0, {}, 0, Index};
    }
    // Called without a null check, so a registered type must have this entry. A zero result clears
    // the path count and obstruction, whatever the callback wrote.
    if (!Type->Callbacks.Entries[SndSlotOcclusion](I.Object, reinterpret_cast<intptr_t>(&Sound.Occlusion), 0, 0, 0, 0))
    {
        Sound.Occlusion.PathCount = 0;
        Sound.Occlusion.Obstruction = 0;
    }
}

// Dispatches one event by type; StopNGo, switch and list events call back into it for their parts.
// True with Made null means that the event acted at once and left no instance. Otherwise the
// caller owns Made and must link it. SynthKind reaches only a voice played directly, as the
// container types pass 0 on.
bool PlayEvent(const _SND_tdstBlockEvent* Event, void* Object, int32_t TypeId, SndReal FadeIn, int32_t Curve,
               uint32_t StartValue, int32_t SynthKind, const SndEventSoundParams* Given, FInstance*& Made)
{
    Made = nullptr;
    if (!Event || !Event->Initialised())
    {
        ReportNotLoaded(Event);
        return false;
    }
    switch (Event->Type())
    {
    case SndEvResource:
    case SndEvExtraPitch:
    case SndEvExtraVolume:
    case SndEvExtraPan:
    case SndEvExtraAll:
        return PlayVoice(Event, Object, TypeId, FadeIn, Curve, StartValue, SynthKind, Given, Made);
    case SndEvStopEvent:
        // A stop event whose target is not loaded does nothing and still succeeds.
        if (Event->Events[0])
            StopEventOfObject(Object, TypeId, Event->Events[0], Event->Real(12), int32_t(Event->Word(16)));
        return true;
    case SndEvStopAll:
        // The fade and curve sit at offsets 8 and 12 here, but at 12 and 16 in a single stop
        // event.
        StopAllOfObject(Object, TypeId, Event->Real(8), int32_t(Event->Word(12)));
        return true;
    case SndEvStopNGo:
        return PlayStopNGo(Event, Object, TypeId, FadeIn, Curve, StartValue, Given, Made);
    case SndEvReverb:
        SndSetReverb(int32_t(Event->Word(8)));
        return true;
    case SndEvVolume:
        PlayVolume(Event, Object, TypeId);
        return true;
    case SndEvSwitch:
        return PlaySwitch(Event, Object, TypeId, FadeIn, Curve, StartValue, Given, Made);
    case SndEvList:
        return PlayList(Event, Object, TypeId, FadeIn, Curve, StartValue, Given, Made);
    default:
        SND_fn_vDisplayError(SndErrInvalidEventType, "");
        return false;
    }
}

// A switch or StopNGo answers for its child, and counts as stoppable while it has none. A list is
// stoppable whatever its children say.
bool Stoppable(const FInstance& I)
{
    switch (I.Kind)
    {
    case KindVoice:
        return I.Event->Word(52) != 0;
    case KindSwitch:
    case KindStopNGo:
        return I.Child ? Stoppable(*I.Child) : true;
    case KindList:
        return true;
    default:
        return false;
    }
}

// A voice needs both a valid object and the event's flag in Word(56). A container without a child,
// such as a StopNGo still waiting, depends on the object alone, and a list needs just one dynamic
// child.
bool IsDynamic(const FInstance& I)
{
    switch (I.Kind)
    {
    case KindVoice:
        return I.ObjectValid && I.Event->Word(56) != 0;
    case KindSwitch:
    case KindStopNGo:
        return I.Child ? IsDynamic(*I.Child) : I.ObjectValid;
    case KindList:
        for (const FInstance* Child = I.Children.First; Child; Child = Child->Next)
            if (IsDynamic(*Child))
                return true;
        return false;
    default:
        return false;
    }
}

// Reaches every voice in the tree. Synth is tested before Voice because a synth instance also has
// a Voice other than -1.
void PauseVoices(FInstance& I, bool Pause)
{
    switch (I.Kind)
    {
    case KindVoice:
        if (I.Synth)
            Pause ? SndSynthPause(I.Synth) : SndSynthResume(I.Synth);
        else if (I.Voice != -1)
            Pause ? SndResourcePlayPause(I.Voice) : SndResourcePlayResume(I.Voice);
        break;
    case KindSwitch:
    case KindStopNGo:
        if (I.Child)
            PauseVoices(*I.Child, Pause);
        break;
    case KindList:
        for (FInstance* Child = I.Children.First; Child; Child = Child->Next)
            PauseVoices(*Child, Pause);
        break;
    default:
        break;
    }
}

// Meant for voice instances. Synth kinds count from 1 in the instance but from 0 in the synth, and
// -1 means nothing is playing.
float VoiceTime(const FInstance& I)
{
    if (I.Synth)
        return SndSynthGetTime(I.Synth, I.SynthKind - 1);
    return I.Voice == -1 ? -1.f : SndResourcePlayGetTime(I.Voice);
}

} // namespace SndEv

using namespace SndEv;

namespace SndEventEngine
{

namespace
{

// Common path of the public play calls: checks, resolves the handle, builds the instance tree and
// links it last. Returns -1 on failure, else a play id. The lock is held throughout, since the
// instance list and the multilayer table are shared.
int32_t Play(void* Object, int32_t TypeId, SNDObjectHandle Handle, SndReal FadeIn, int32_t Curve, uint32_t StartValue,
             int32_t SynthKind)
{
    SndSoundLockScope Lock;
    FEngine& E = Engine();
    if (!E.Started || !ProjectReady() || Handle == 0)
        return -1;
    if (!KnownType(TypeId, "PlayObjectEvent"))
        return -1;
    // The object is in use again, so its older instances must no longer drop its volume when they
    // are released.
    for (FInstance* I = E.Instances.First; I; I = I->Next)
        if (I->Object == Object && I->TypeId == TypeId)
            I->ReleaseObjectVolume = false;
    const _SND_tdstBlockEvent* Event = ResolveHandle(Handle);
    if (!Event || !Event->Initialised())
    {
        ReportNotLoaded(Event);
        return -1;
    }
    FInstance* Made = nullptr;
    if (!PlayEvent(Event, Object, TypeId, FadeIn, Curve, StartValue, SynthKind, nullptr, Made))
        return -1;
    // The event acted at once. The caller still gets a fresh id to tell success from -1, but no
    // instance has it, so IsInstanceActive answers false.
    if (!Made)
        return int32_t(NewPlayId());
    // Linking only now keeps a half-built tree out of searches and out of the stops that its own
    // events may trigger.
    Insert(Made);
    return int32_t(Made->PlayId);
}

} // namespace

// A FadeIn of 0 leaves the choice to the event's own default. Synth kind 0 starts no component, so
// synth events need PlayObjectEventFull.
int32_t PlayObjectEvent(void* Object, int32_t TypeId, SNDObjectHandle Handle, uint32_t, float FadeIn,
                        int32_t FadeInCurve, uint32_t StartValue)
{
    return Play(Object, TypeId, Handle, ToReal(FadeIn), FadeInCurve, StartValue, 0);
}

int32_t PlayObjectEventFull(void* Object, int32_t TypeId, SNDObjectHandle Handle, uint32_t, int32_t SynthKind,
                            float FadeIn, int32_t FadeInCurve)
{
    return Play(Object, TypeId, Handle, ToReal(FadeIn), FadeInCurve, 0xFFF, SynthKind);
}

bool IsInstanceActive(int32_t PlayId)
{
    if (PlayId == -1)
        return false;
    SndSoundLockScope Lock;
    return FindTop(uint32_t(PlayId)) != nullptr;
}

bool IsObjectEventActive(void* Object, int32_t TypeId)
{
    SndSoundLockScope Lock;
    return Engine().TopsByObject.contains({Object, TypeId});
}

int32_t InstanceCount()
{
    SndSoundLockScope Lock;
    return Engine().Instances.Count;
}

// Gives -1 for an unknown id and also for switch, StopNGo and list instances, even if they contain
// numbered voices.
int32_t GetInstanceNumber(int32_t PlayId)
{
    SndSoundLockScope Lock;
    const FInstance* I = FindTop(uint32_t(PlayId));
    return I && I->Kind == KindVoice ? I->Number : -1;
}

float GetInstanceVolume(int32_t PlayId)
{
    SndSoundLockScope Lock;
    const FInstance* I = FindTop(uint32_t(PlayId));
    // Follows the first branch down to a voice, so a list answers with its first child's volume. A
    // container with nothing under it ends in null and gives -96.
    while (I && I->Kind != KindVoice)
        I = I->Child ? I->Child : I->Children.First;
    return I ? float(double(I->LastVolume) / 65536.0) : -96.f;
}

// Only the pointer is stored, so the source must stay alive while it is set. Null brings back the
// built-in lookup.
void SetEventSource(const SndEventSource* Source)
{
    SndSoundLockScope Lock;
    Engine().Source = Source;
}

void GetEventInfo(SNDObjectHandle Handle, SndEventInfo& Info)
{
    // Defaults for a zero or unknown handle, for which Status and Synth are left untouched. Mask
    // is set by the caller and selects what is filled in.
    Info.TypeCode = 1;
    Info.LoopKind = 0;
    if (Handle == 0)
        return;
    SndSoundLockScope Lock;
    const _SND_tdstBlockEvent* Event = ResolveHandle(Handle);
    if (!Event)
        return;
    if (Info.Mask & 1u << 1)
        Info.TypeCode = SndEventPublicType(Event);
    if (Info.Mask & 1u << 2)
        Info.LoopKind = SndEventLoopKind(Event);
    if (Info.Mask & 1u << 8)
    {
        Info.Status = 0;
        SndEventStatusBits(Event, Info.Status);
    }
    Info.Synth = Event->Word(80);
}

float GetEventDuration(SNDObjectHandle Handle)
{
    if (Handle == 0)
        return -1.f;
    SndSoundLockScope Lock;
    const _SND_tdstBlockEvent* Event = ResolveHandle(Handle);
    return Event ? SndEventDuration(Event) : -1.f;
}

} // namespace SndEventEngine

int32_t SND_fn_bGetRollOffStaticParameter(SNDObjectHandle Handle, _SND_tdstRollOffParam* Out)
{
    if (Handle == 0 || !Out)
        return 0;
    SndSoundLockScope Lock;
    const _SND_tdstBlockEvent* Event = ResolveHandle(Handle);
    _RollOffParam Own;
    if (!Event || !EventRollOff(Event, Own))
        return 0;
    // Distances are turned back into floats, so 655360 becomes 10.0, and a distance that is not
    // set becomes -1. Out is written only on success.
    auto Convert = [](SndReal Value) { return Value == SndRollOffNone ? -1.f : float(double(Value) / 65536.0); };
    *Out = {Convert(Own.DistSatur), Convert(Own.BackGround), Convert(Own.TransitLinear), Convert(Own.DistInaudible)};
    return 1;
}

float SND_fn_bGetInaudibleDistance(void* Object, int32_t TypeId, SNDObjectHandle Handle)
{
    if (Handle == 0)
        return -1.f;
    SndSoundLockScope Lock;
    SndEventSoundParams Params;
    Build3D(Params, Object, TypeId);
    // The event's roll-off is applied over the object's. If the handle cannot be resolved, the
    // object's own roll-off decides.
    if (const _SND_tdstBlockEvent* Event = ResolveHandle(Handle))
        ApplyEventRollOff(Params, Event);
    if (!(Params.Sound.Flags & SndParamOwnRollOff) || Params.Sound.RollOff.DistInaudible == SndRollOffNone)
        return -1.f;
    return float(double(Params.Sound.RollOff.DistInaudible) / 65536.0);
}

float SND_fn_bGetInaudibleDistance(const SndEventPlayArguments& Arguments, void* Object)
{
    // The propagation's objects have no roll-off of their own: the event's decides.
    (void)Object;
    return SND_fn_bGetInaudibleDistance(SndNoObject(), 0, Arguments.EventHandle);
}
