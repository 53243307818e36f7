// The level's stored form, after-load step, actor groups, the variant choice
// by map name, the point below the world and the geometry query.

#include "engine/level/LevelSerialize.h"

#include "core/SerializeTypes.h"
#include "engine/actor/InfoActors.h"
#include "engine/level/Level.h"
#include "engine/model/Model.h"
#include "engine/render/RainVolume.h"
#include "object/config/SystemObject.h"
#include "object/objects/Class.h"
#include "object/objects/ObjectFlags.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/StreamForms.h"
#include "platform/win32/Text.h"

namespace
{

// InitActorGroups pairs each row with the ActorGroups entry of the same index. Moving a row would
// attach the texts of existing packages to another group.
struct FGroupRow
{
    const char16_t* Name;
    const char16_t* Prefix;
};

// The stored order of the groups.
constexpr FGroupRow GroupRows[LevelActorGroupCount] = {
    {u"Brushes", u"brush"}, {u"VersusBrushes", u"brush_VS"}, {u"OcclusionBrushes", u"brush_OCC"},
    {u"Lights", u"light"},  {u"StaticMeshActors", u"sma"},   {u"GameplayActors", u"gpa"},
    {u"GEs", u"ge"},        {u"Sounds", u"sound"},           {u"AiEditorActor", u"ai"},
};

// The level refuses its stored form: the stream's error is set and the reason kept.
void Refuse(ULevelBase& Level, FSerializer& Ar, const char16_t* Reason)
{
    Ar.Error = 1;
    // The first reason wins. A helper may refuse with a precise text and SerializeLevelStoredForm
    // then refuses again with a general one, which must not replace it. A base that is no ULevel
    // only gets the stream error.
    if (ULevel* AsLevel = Cast<ULevel>(&Level); AsLevel && AsLevel->LoadError.IsEmpty())
        AsLevel->LoadError = Reason;
}

// A count read from the stream that each of its items needs at least
// MinItemBytes of: false (and the level refused) when the stream cannot hold them.
bool CountFits(ULevelBase& Level, FSerializer& Ar, int64_t Count, int32_t MinItemBytes, const char16_t* Reason)
{
    if (Ar.Error)
        return false;
    const int64_t Left = ObjStream::BytesLeft(Ar);
    // A negative Left skips the size test, so only a negative count is refused then. Count is 64
    // bits wide, which keeps the product from overflowing: 100 items of 2 bytes against 150 bytes
    // left is 200 > 150 and refused.
    if (Count < 0 || (Left >= 0 && Count * MinItemBytes > Left))
    {
        Refuse(Level, Ar, Reason);
        return false;
    }
    return true;
}

// A flag and, when it is set, a reference.
void FlaggedRef(FSerializer& Ar, uint32_t& Flag, UObject*& Reference)
{
    // On loading, the stored flag replaces Value and decides whether a reference follows. With a
    // zero flag Reference keeps what it held, so callers that load must null it first.
    int32_t Value = int32_t(Flag);
    Ar << Value;
    Flag = uint32_t(Value);
    if (Value != 0)
        Ar.TransferObjectRef(Reference);
}

void SerializeGroupTexts(ULevel& Level, FSerializer& Ar)
{
    if (Ar.IsSaving())
    {
        if (Ar.Version >= 150)
            for (FActorGroup& Group : Level.ActorGroups)
                Ar << Group.InfoB;
        return;
    }
    // Defaults go in first, so groups that the package has no text for keep "Unknown".
    InitActorGroups(Level);
    // Versions 181 to 194 hold texts for the first five groups only, Brushes to StaticMeshActors
    // in GroupRows; older ones hold none.
    const int32_t Stored = Ar.Version >= 195 ? 9 : Ar.Version >= 181 ? 5 : 0;
    for (int32_t Index = 0; Index < Stored && !Ar.Error; ++Index)
        Ar << Level.ActorGroups[Index].InfoB;
    if (Stored == 0)
        for (FActorGroup& Group : Level.ActorGroups)
            Group.Values[1] = 1; // saved before the groups were
}

bool MapPathsListEntries()
{
    return GSystem && GSystem->MapPaths.Num() > 0;
}

void SerializeModel(ULevel& Level, FSerializer& Ar)
{
    // Both entries are indexed directly below, so the array is padded to two first.
    while (Level.ModelVariants.Num() < 2)
        Level.ModelVariants.AddItem(nullptr);
    // The two low bits are split into separate words because FlaggedRef transfers a whole 32-bit
    // flag for each reference.
    uint32_t Flags[2] = {Level.ModelVariantFlags & 1, (Level.ModelVariantFlags >> 1) & 1};
    if (Ar.Version < 150)
    {
        Ar.TransferObjectRef(Level.Model);
        return;
    }
    if (Ar.IsSaving())
    {
        // Without map paths the first record is written as off and the model goes into the second,
        // which is the record that loading falls back to.
        if (MapPathsListEntries())
        {
            FlaggedRef(Ar, Flags[0], Level.ModelVariants[0]);
            FlaggedRef(Ar, Flags[1], Level.ModelVariants[1]);
        }
        else
        {
            uint32_t Off = 0;
            uint32_t On = 1;
            UObject* None = nullptr;
            FlaggedRef(Ar, Off, None);
            FlaggedRef(Ar, On, Level.Model);
        }
        Level.ModelVariantFlags &= ~2u;
        return;
    }
    // FlaggedRef leaves a reference alone when its flag is zero, so variants from before the load
    // are cleared here.
    Level.ModelVariants[0] = Level.ModelVariants[1] = nullptr;
    if (Ar.Version >= 194)
    {
        FlaggedRef(Ar, Flags[0], Level.ModelVariants[0]);
        FlaggedRef(Ar, Flags[1], Level.ModelVariants[1]);
    }
    else
    {
        // In these versions the first stored record fills the second variant. The record after it
        // is read and dropped, only to bring the stream to the next field.
        Flags[0] = 0;
        FlaggedRef(Ar, Flags[1], Level.ModelVariants[1]);
        uint32_t Dropped = 0;
        UObject* DroppedRef = nullptr;
        FlaggedRef(Ar, Dropped, DroppedRef);
    }
    Level.ModelVariantFlags = (Flags[0] ? 1u : 0u) | (Flags[1] ? 2u : 0u);
    Level.Model = nullptr;
    if (MapPathsListEntries() && Level.GetOuter())
    {
        const int32_t Variant = MapNameVariantIndex(Level.GetOuter()->GetName());
        // The variant switch of the map paths is off in this program: the
        // index is worked out, the second record applies.
        (void)Variant;
    }
    // A second record whose flag is off leaves the level without a model.
    if (!Level.Model && Flags[1])
        Level.Model = Level.ModelVariants[1];
    // A reference of another class is no model.
    if (Level.Model && !Level.Model->IsA(UModel::StaticClass()))
        Level.Model = nullptr;
}

void SerializeStrings(ULevel& Level, FSerializer& Ar)
{
    // Three layouts by version: above 62 a count and then key and value in turn, at 61 and 62 two
    // whole arrays, below 61 nothing at all.
    if (Ar.Version > 62)
    {
        int32_t Count = Level.LevelStrings.Num();
        SerializeCompactIndex(Ar, Count);
        if (Ar.IsSaving())
        {
            for (auto& Pair : Level.LevelStrings)
                Ar << Pair.Key << Pair.Value;
            return;
        }
        // Emptied before the count is checked, so a refused level does not keep its earlier pairs.
        Level.LevelStrings.Empty();
        // Two strings of at least one byte each per pair.
        if (!CountFits(Level, Ar, Count, 2, u"its string map holds more pairs than the file"))
            return;
        for (int32_t Index = 0; Index < Count && !Ar.Error; ++Index)
        {
            FString Key;
            FString Value;
            Ar << Key << Value;
            // A pair cut off in the middle is not added.
            if (!Ar.Error)
                Level.LevelStrings.AddPair(std::move(Key), std::move(Value));
        }
        Level.LevelStrings.RebuildHash();
        return;
    }
    if (Ar.Version < 61 || !Ar.IsLoading())
        return;
    TArray<FString> Keys;
    TArray<FString> Values;
    Ar << Keys << Values;
    if (Ar.Error)
    {
        Refuse(Level, Ar, u"its string arrays do not fit the file");
        return;
    }
    Level.LevelStrings.Empty();
    // Keys and values are matched by index. With 5 keys and 3 values, three pairs are made and the
    // surplus keys are dropped.
    for (int32_t Index = 0; Index < Keys.Num() && Index < Values.Num(); ++Index)
        Level.LevelStrings.AddPair(Keys[Index], Values[Index]);
}

// The AI world data belongs to the AI's own work: its references are read
// past and not kept; a save writes none.
void SerializeAIData(FSerializer& Ar)
{
    // Each call starts from a zero flag and a null reference, so a save writes just the zero flag,
    // while a load consumes whatever is stored.
    auto Pair = [&Ar]()
    {
        uint32_t Flag = 0;
        UObject* Ignored = nullptr;
        FlaggedRef(Ar, Flag, Ignored);
    };
    // The amount to read past depends on the version: one bare reference up to 197, four flagged
    // ones up to 209, two from 210 on, nothing before 191.
    if (Ar.Version >= 191 && Ar.Version <= 197)
    {
        UObject* Ignored = nullptr;
        Ar.TransferObjectRef(Ignored);
    }
    else if (Ar.Version >= 198 && Ar.Version <= 209)
    {
        for (int32_t Index = 0; Index < 4; ++Index)
            Pair();
    }
    else if (Ar.Version >= 210)
    {
        Pair();
        Pair();
    }
}

} // namespace

void SerializeLevelBaseStoredForm(ULevelBase& Level, FSerializer& Ar)
{
    if (!Ar.SkipObjectData)
    {
        TArray<AActor*>& All = Level.Actors.Lists[ActorList_All].Actors;
        int32_t Count = All.Num();
        // The count is stored twice, and loading compares the two before it trusts either.
        int32_t Again = Count;
        Ar << Count << Again;
        if (Ar.IsLoading())
        {
            // A reference takes at least one byte.
            if (Count != Again)
            {
                Refuse(Level, Ar, u"its actor list counts disagree");
                return;
            }
            if (!CountFits(Level, Ar, Count, 1, u"its actor list holds more actors than the file"))
                return;
            // The slots are zeroed before any reference is read, so a list that is cut short holds
            // nulls in its unread part.
            All.Empty(Count);
            if (Count > 0)
                All.AddZeroed(Count);
        }
        for (int32_t Index = 0; Index < Count && !Ar.Error; ++Index)
            ObjStream::TypedRef(Ar, All[Index]);
        if (Ar.Error)
        {
            Refuse(Level, Ar, u"its actor list is cut short");
            return;
        }
    }
    Ar << Level.URL;
}

// Expects the stream just behind the base record's part. The order of the calls below is the
// stored layout, so a step moved or skipped shifts every later field.
void SerializeLevelStoredForm(ULevel& Level, FSerializer& Ar)
{
    if (Ar.Error)
        return;
    SerializeGroupTexts(Level, Ar);
    SerializeModel(Level, Ar);

    float Time = float(Level.LevelTime);
    Ar << Time; // the value read back is not kept
    // Packages up to version 233 hold one more reference here; it is transferred to keep the
    // position and then forgotten.
    if (Ar.Version <= 233)
    {
        UObject* Legacy = nullptr;
        Ar.TransferObjectRef(Legacy);
        if (Ar.IsLoading())
            Level.DestroyedActors = nullptr;
    }
    for (UObject*& Object : Level.LevelObjects)
        Ar.TransferObjectRef(Object);
    SerializeStrings(Level, Ar);
    if (Ar.Error)
    {
        Refuse(Level, Ar, u"its stored form is cut short");
        return;
    }
    // The model is loaded now, because its damage then shows in the stream's error while the level
    // can still be refused for it.
    if (Level.Model && !Ar.SkipObjectData)
    {
        Ar.RequestObjectLoad(Level.Model);
        if (Ar.Error)
        {
            Refuse(Level, Ar, u"its BSP model is damaged");
            return;
        }
    }
    if (Ar.Version > 123)
    {
        Level.GeometrySet.Serialize(Ar);
        if (Ar.Error)
        {
            Refuse(Level, Ar, u"its geometry elements are damaged");
            return;
        }
    }
    SerializeAIData(Ar);
    if (Ar.Error)
        Refuse(Level, Ar, u"its stored form is cut short");
}

void InitActorGroup(const char16_t* Prefix, FActorGroup& Group, const char16_t* Name)
{
    Group.GroupName = Name;
    Group.NamePrefix = Prefix;
    Group.InfoA = u"Unknown";
    Group.InfoB = u"Unknown";
    Group.Values[0] = Group.Values[1] = Group.Values[2] = 0;
    Group.Members.Empty();
}

void InitActorGroups(ULevel& Level)
{
    for (int32_t Index = 0; Index < LevelActorGroupCount; ++Index)
        InitActorGroup(GroupRows[Index].Prefix, Level.ActorGroups[Index], GroupRows[Index].Name);
}

int32_t MapNameVariantIndex(const char16_t* MapFileName)
{
    if (!MapFileName)
        return 1;
    int32_t End = 0;
    while (MapFileName[End])
        ++End;
    // Without a dot this stays at the end of the name, so the whole name is tested for the suffix.
    int32_t Dot = End;
    for (int32_t Index = End - 1; Index >= 0; --Index)
        if (MapFileName[Index] == u'.')
        {
            Dot = Index;
            break;
        }
    // Keeps the start of the comparison inside the name. "Town_OCC.map" has its dot at 8 and
    // compares from 4, which answers 0; "Town.map" compares "Town" and answers 1.
    if (Dot < 4)
        return 1;
    return plat::TextCompareNoCase(MapFileName + Dot - 4, u"_OCC", 4) == 0 ? 0 : 1;
}

void FindBelowWorldPoint(ULevel& Level)
{
    Level.BelowWorldPoint = FVector();
    const UModel* Model = Cast<UModel>(Level.Model);
    if (!Model)
        return;
    for (int32_t Step = 0; Step < MaxBelowWorldSteps; ++Step)
    {
        const uint8_t Zone = Model->LocatePointZone(nullptr, Level.BelowWorldPoint).ZoneNumber;
        // The step down also follows the lookup that finds no zone. With zones at 0, -100 and -200
        // and none at -300, Z leaves the loop at -400 and ends at -450.
        Level.BelowWorldPoint.Z -= 100.0f;
        if (Zone == 0)
            break;
    }
    Level.BelowWorldPoint.Z -= 50.0f;
}

void QueryGeometryElements(ULevel& Level, const FVector& BoxMin, const FVector& BoxMax)
{
    // The list keeps its storage: pawns query it every step.
    Level.GeometryQuery.Empty(Level.GeometryQuery.Capacity());
    Level.GeometrySet.CollectInBox(Level.GeometryQuery, BoxMin, BoxMax);
}

// ---------------------------------------------------------------------------
// The level's after-load step.

void ULevel::AfterLoad()
{
    UObject::AfterLoad();
    // Both are heads of chains linked through the actors' NextDestroyed, so a loaded level starts
    // with nothing to clean up or free.
    DestroyedActors = nullptr;
    ActorsToFree = nullptr;
    UObject* Package = GetOuter();
    TArray<AActor*>& All = Actors.Lists[ActorList_All].Actors;
    // Only the first entry of the list can be the level info. If it is null or of another class,
    // the actors' Level and the geometry set's mask stay as they are.
    ALevelInfo* Info = Cast<ALevelInfo>(All.Num() ? All[0] : nullptr);
    for (AActor* Actor : All)
        if (Actor && Actor->GetOuter() == Package)
        {
            Actor->OwningLevel = this;
            // The level info every actor reads is the level's own.
            if (Info)
                Actor->Level = Info;
        }
    // The rain volumes of the level, each once.
    RainVolumes.Empty();
    if (UClass* Rain = AERainVolume::StaticClass())
        for (AActor* Actor : All)
            if (Actor && Actor->IsA(Rain) && RainVolumes.FindItemIndex(Actor) < 0)
                RainVolumes.AddItem(Actor);
    // The set keeps a pointer into the level info, so it sees later changes of the mask and must
    // not use it once that actor is freed.
    if (Info)
        GeometrySet.LevelActivationMask = &Info->GEActivationMask;
}
