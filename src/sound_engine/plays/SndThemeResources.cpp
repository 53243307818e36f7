/*
 * Converts stored theme records into checked ones in memory and turns those into the part
 * sequences that the theme manager plays. SndThemeFix decodes the parts into one allocation and
 * lets SndThemeCheckParts accept or reject the result. A play first demands that the parts are
 * loaded, then has SequenceOf build the sequence, which is cached under the resource's address
 * until Unload drops it. The play operations carry the manager's voice number plus one as their
 * handle, and they reach the manager only between SndThemeManagerCreate and
 * SndThemeManagerDestroy.
 */
#include "sound_engine/plays/SndThemeResources.h"

#include "sound_engine/base/SndBytes.h"
#include "sound_engine/base/SndError.h"
#include "sound_engine/base/SndMemory.h"
#include "sound_engine/output/SndHWThemeManager.h"
#include "sound_engine/plays/SndThemeVoices.h"
#include "sound_engine/project/SndProject.h"
#include "sound_engine/project/SndSettings.h"

#include <memory>
#include <new>
#include <unordered_map>
#include <vector>

namespace
{

// Bounds the stored count before it sizes an allocation, so one record block holds at most 4097
// parts, the transition included.
constexpr uint32_t MaxParts = 4096;
constexpr uint32_t NoOffset = 0xFFFFFFFFu;
constexpr SndReal DefaultTime = -SndRealOne;

// True while the theme manager exists; the play operations test it before each call into the
// manager.
bool GManager = false;

// A theme as its channel plays it: its parts in order; a section (from the
// part that opens it to the part that closes it) repeats as a whole, as
// many times as its opening part's first manager word says (once when 0);
// the theme loops from its first section (its start when it has none)
// unless it plays once; its transition part is the end part a switch
// plays before the next theme.
struct FSequence
{
    // Holds raw pointers to Parts and End below, so a filled FSequence must not be copied or
    // moved.
    SndSequenceTheme Theme;
    std::vector<SndSequencePart> Parts;
    SndSequencePart End;
};
// Keyed by the resource's address. The unique_ptr keeps each sequence at a fixed place when the
// map rehashes, because the manager is handed a pointer into it.
std::unordered_map<const _tdstBlockResourceMem*, std::unique_ptr<FSequence>> GSequences;

const SndSequenceTheme* SequenceOf(const _tdstBlockResourceMem& Mem)
{
    // A first lookup inserts an empty slot, which is then filled below; later plays of the same
    // resource share the finished sequence.
    auto& Made = GSequences[&Mem];
    if (Made)
        return &Made->Theme;
    Made = std::make_unique<FSequence>();
    const SndThemeRecord& Record = Mem.Theme;
    bool LoopStartFound = false;
    for (uint32_t Index = 0; Index < Record.PartCount; ++Index)
    {
        const SndThemePart& Part = Record.Parts[Index];
        SndSequencePart& Out = Made->Parts.emplace_back();
        Out.Resource = Part.Resource;
        if (Part.Opens)
        {
            Out.Loop = 1;
            // The word is capped while still unsigned, so a huge value cannot turn negative: 0
            // gives 1, 3 gives 3 and 200 gives 64.
            Out.Repeat = Part.Words[0] ? int32_t(std::min<uint32_t>(Part.Words[0], 64)) : 1;
            if (!LoopStartFound)
                Made->Theme.LoopStart = Index;
            LoopStartFound = true;
        }
        Out.Group = Part.Closes ? 1 : 0;
    }
    // Taken only after the last emplace_back, since a growing vector moves its elements and would
    // leave an earlier pointer dangling.
    Made->Theme.Parts = Made->Parts.data();
    Made->Theme.PartCount = uint32_t(Made->Parts.size());
    Made->Theme.RepeatCount = Record.PlayOnce ? 1 : 0;
    if (Record.Transition && Record.Transition->Resource)
    {
        Made->End.Resource = Record.Transition->Resource;
        Made->Theme.EndPart = &Made->End;
    }
    return &Made->Theme;
}

// Undoes the plus one of ThemePlayOp. Voice 0 travels as handle 1, which leaves null free to mean
// that no play was started.
int32_t ElementOf(void* Play)
{
    return int32_t(reinterpret_cast<intptr_t>(Play) - 1);
}

bool PartType(int32_t Type)
{
    return Type == SndResSample || Type == SndResMultitrack || Type == SndResSilence;
}

// Reads five little-endian words, 20 bytes, without a bounds check; the caller must have checked
// the range against the data block.
void DecodePart(const uint8_t* Stored, SndThemePart& Part)
{
    const uint32_t Id = SndLoad32(Stored);
    Part.Resource = static_cast<const _tdstBlockResourceMem*>(SND_fn_pGetBinRes(Id));
    Part.Opens = SndLoad32(Stored + 4);
    Part.Closes = SndLoad32(Stored + 8);
    Part.Words[0] = SndLoad32(Stored + 12);
    Part.Words[1] = SndLoad32(Stored + 16);
}

// Also used by SndThemeFix to undo a rejected record. The cached sequence has to go too: it points
// at the parts' resources, and another theme loaded at the same address would otherwise be given
// it. Freeing TypeData releases the parts and the transition together, so the record is reset to
// keep no pointer into that block.
void Unload(_tdstBlockResourceMem& Mem)
{
    GSequences.erase(&Mem);
    SND_fn_vFreeSnd(Mem.TypeData);
    Mem.TypeData = nullptr;
    Mem.Theme = SndThemeRecord{};
}

int32_t LoopKind(const _tdstBlockResourceMem& Mem)
{
    return Mem.Theme.PlayOnce == 0 ? 2 : 1;
}

float Duration(const _tdstBlockResourceMem& Mem)
{
    return Mem.Theme.Duration;
}

const SndResourceTypeHandler Handler{SndThemeFix, Unload, LoopKind, SndThemeGetStatusBits, Duration, nullptr};

// The type 5 play operations forward to the theme manager; without one
// they do nothing.
void* ThemePlayOp(const _tdstBlockResourceMem* Resource, int32_t Parent, const _SoundParam* Params,
                  const SndPlayRequest&)
{
    const int32_t Voice = SndThemePlay(Parent, Resource, Params);
    return Voice < 0 ? nullptr : reinterpret_cast<void*>(intptr_t(Voice) + 1);
}
void ThemePause(void* Play)
{
    if (GManager)
        SndHWThemeManager::Pause(ElementOf(Play));
}
void ThemeResume(void* Play)
{
    if (GManager)
        SndHWThemeManager::Resume(ElementOf(Play));
}
// Answers the same handle while the manager accepts the command, and null when it does not or when
// there is no manager.
void* ThemeUpdate(void* Play, _SoundParam* Params, const SndParamValues*, const void*)
{
    return GManager && SndHWThemeManager::Command(ElementOf(Play), Params, nullptr) ? Play : nullptr;
}
void ThemeStop(void* Play)
{
    if (GManager)
        SndHWThemeManager::StopTheme(ElementOf(Play));
}
float ThemePlayTime(void* Play)
{
    return GManager ? SndHWThemeManager::GetPosition(ElementOf(Play)) : -1.0f;
}
int32_t ThemeIsPlaying(void* Play, const SndMarkerRequest&)
{
    return GManager ? SndHWThemeManager::Release(ElementOf(Play)) : 0;
}
int32_t ThemeMarkers(void*, const SndMarkerRequest&)
{
    return 0;
}

const SndPlayTypeOps Ops{ThemePlayOp, ThemePause,    ThemeResume,    ThemeUpdate,
                         ThemeStop,   ThemePlayTime, ThemeIsPlaying, ThemeMarkers};

} // namespace

void SndRegisterThemeType()
{
    SndRegisterResourceTypeHandler(SndResTheme, &Handler);
}

void SndRegisterThemePlays()
{
    SndRegisterPlayTypeOps(SndResTheme, &Ops);
}

// Returns 1 with Mem.Theme filled and Mem.TypeData owning the parts, or 0 with nothing left
// allocated. The range checks come before any read of the block, and the section check comes last
// because it needs the resolved parts.
int32_t SndThemeFix(const _tdstBlockResourceDisk& Disk, _tdstBlockResourceMem& Mem, const SndDataBlock& Block)
{
    const uint32_t Count = Disk.Word(44);
    const uint32_t Table = Disk.Word(12);
    const uint32_t TransitionAt = Disk.Word(48);
    const bool HasTransition = TransitionAt != NoOffset;
    // A count of 0 needs no data here and is turned down later by SndThemeCheckParts. Otherwise
    // the whole table must fit: three parts at offset 16 take 60 bytes, so the block needs at
    // least 76.
    if (Count > MaxParts || (Count && (!Block.Base || !SndRangeInside(Table, Count, SndThemePartBytes, Block.Size))) ||
        (HasTransition && (!Block.Base || !SndRangeInside(TransitionAt, 1, SndThemePartBytes, Block.Size))))
    {
        SndReportFormatted(false, SndErrReadFile, "Resource 0x%x: its parts lie outside its data.", Disk.Id);
        return 0;
    }
    // The transition, if any, takes the slot after the last part (index Count), so a single free
    // releases everything.
    const uint32_t Records = Count + (HasTransition ? 1 : 0);
    SndThemePart* Parts = nullptr;
    if (Records)
    {
        Parts = static_cast<SndThemePart*>(SND_fn_pvMallocSnd(Records * sizeof(SndThemePart)));
        if (!Parts)
        {
            SND_fn_vDisplayError(SndErrMemory, "Problem while Allocating memory.");
            return 0;
        }
        for (uint32_t Index = 0; Index < Records; ++Index)
            new (Parts + Index) SndThemePart();
    }
    for (uint32_t Index = 0; Index < Count; ++Index)
        DecodePart(Block.Base + Table + Index * SndThemePartBytes, Parts[Index]);
    SndThemeRecord& Theme = Mem.Theme;
    Theme = SndThemeRecord{};
    Theme.Parts = Parts;
    Theme.PartCount = Count;
    if (HasTransition)
    {
        DecodePart(Block.Base + TransitionAt, Parts[Count]);
        Theme.Transition = &Parts[Count];
    }
    Theme.FirstWord = Disk.Word(24);
    Theme.FirstPart = Disk.Word(28);
    Theme.PlayOnce = Disk.Word(32);
    Theme.Duration = Disk.Float(36);
    Theme.MoreWords[0] = Disk.Word(40);
    Theme.MoreWords[1] = Disk.Word(72);
    Theme.Words[0] = Disk.Word(68);
    Theme.Words[1] = Disk.Word(76);
    for (int32_t Which = 0; Which < 2; ++Which)
    {
        // Which 0 reads the words at 52 and 56, Which 1 those at 60 and 64.
        Theme.TimeSettings[Which] = SndReal(Disk.Word(52 + 8 * Which));
        Theme.Companions[Which] = Disk.Word(56 + 8 * Which);
        // A setting of -1.0 takes both duration and curve from the project, so the stored
        // companion word is replaced as well.
        if (Theme.TimeSettings[Which] == DefaultTime)
        {
            const SndFadeSetting Default = SndGetDefaultFade(Which);
            Theme.TimeSettings[Which] = Default.Duration;
            Theme.Companions[Which] = uint32_t(Default.Curve);
        }
    }
    // Set before the check, because Unload frees the parts through this pointer when the check
    // fails.
    Mem.TypeData = Parts;
    if (!SndThemeCheckParts(Mem))
    {
        Unload(Mem);
        return 0;
    }
    return 1;
}

// Accepts a theme whose parts have playable types and whose sections neither nest nor stay open.
// Open is 0 outside a section and 1 inside one, and must be back at 0 after the last part.
int32_t SndThemeCheckParts(const _tdstBlockResourceMem& Mem)
{
    const SndThemeRecord& Theme = Mem.Theme;
    if (Theme.PartCount == 0)
    {
        SND_fn_vDisplayError(SndErrDynamicParameters, "\nThe Theme have no part\n");
        return 0;
    }
    if (Theme.FirstPart >= Theme.PartCount)
        return 0;
    int32_t Open = 0;
    for (uint32_t Index = 0; Index < Theme.PartCount; ++Index)
    {
        const SndThemePart& Part = Theme.Parts[Index];
        // A part without a loaded resource is passed over here; SndThemePlay refuses to start the
        // theme until it is loaded.
        if (!Part.Resource || !Part.Resource->Loaded)
            continue;
        if (!PartType(Part.Resource->Type))
        {
            SND_fn_vDisplayError(SndErrDynamicParameters, "\nTheme resource only accept TYPE_SAMPLE, TYPE_MULTITRACK "
                                                          "or TYPE_SILENCE as a part.");
            return 0;
        }
        const int32_t Opens = Part.Opens != 0;
        const int32_t Closes = Part.Closes != 0;
        // A section may not open inside another one.
        if (Opens + Open > 1)
            return 0;
        // Opening alone gives +1, closing alone -1, and a part that does both or neither gives 0.
        // Parts that open, do neither and close run 1, 1, 0 and pass; a close with no open section
        // reaches -1 and fails.
        Open += (Closes == 0 ? 1 : 0) - (Opens == 0 ? 1 : 0);
        if (Open < 0)
            return 0;
    }
    if (Open != 0)
        return 0;
    // Unlike a wrong part, a transition of another type is reported but does not reject the theme.
    if (Theme.Transition && Theme.Transition->Resource && Theme.Transition->Resource->Loaded &&
        !PartType(Theme.Transition->Resource->Type))
        SND_fn_vDisplayError(SndErrDynamicParameters, "\nTheme resource only accept TYPE_SAMPLE, TYPE_MULTITRACK or "
                                                      "TYPE_SILENCE as a part.");
    return 1;
}

void SndThemeGetStatusBits(const _tdstBlockResourceMem& Mem, uint32_t& Bits)
{
    for (uint32_t Index = 0; Mem.Theme.Parts && Index < Mem.Theme.PartCount; ++Index)
        SndResourceGetStatusBits(Mem.Theme.Parts[Index].Resource, Bits);
}

// The parts are checked before the manager, so an unloaded part is reported even when no manager
// exists. The sequence is built last, once a start can really be asked for.
int32_t SndThemePlay(int32_t StartValue, const _tdstBlockResourceMem* Mem, const _SoundParam* Params)
{
    if (!Mem || Mem->Type != SndResTheme)
        return -1;
    for (uint32_t Index = 0; Index < Mem->Theme.PartCount; ++Index)
    {
        const _tdstBlockResourceMem* Part = Mem->Theme.Parts[Index].Resource;
        if (!Part || !Part->Loaded)
        {
            SND_fn_vDisplayError(SndErrWarning, "One or more parts of Theme is not loaded.");
            return -1;
        }
    }
    if (!GManager)
        return -1;
    // First part 0 is passed as NoLoopIndex, while another value, such as 2, is passed as the part
    // index itself.
    const uint32_t Start = Mem->Theme.FirstPart ? Mem->Theme.FirstPart : SndThemeElement::NoLoopIndex;
    return SndHWThemeManager::StartTheme(StartValue, SequenceOf(*Mem), Params, Start);
}

void SndThemeManagerCreate()
{
    SndHWThemeManager::Create(&SndThemeVoiceOps());
    GManager = true;
}

// The cached sequences are not touched here; each one lasts until its own resource is unloaded.
void SndThemeManagerDestroy()
{
    SndHWThemeManager::Destroy();
    SndStopThemeVoices();
    GManager = false;
}

bool SndThemeManagerExists()
{
    return GManager;
}
