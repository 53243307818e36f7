// The light movie item (kind 13), the movie switch item (kind 14) and the
// light movie state item (kind 18).

#include "menus/content/items/MenuMovieItems.h"

#include "engine/actor/ActorModules.h"
#include "menus/content/MenuActors.h"
#include "menus/content/MenuHandles.h"
#include "menus/manager/MenuRequest.h"
#include "object/objects/Class.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Property.h"
#include "render/movies/MovieTexture.h"
#include "render/movies/MultiMovieTexture.h"

namespace
{
// Object flags of the private copies the menus make.
constexpr uint32_t PrivateCopyFlags = 0x80004;
// The class of the materials through which a light projects a texture. It
// is a script class of the lighting package: its movie is its "Movie"
// property.
constexpr const char16_t* LightingMaterialClassName = u"UmbrallLightingMaterial";
constexpr const char16_t* LightingMaterialMovieName = u"Movie";

// Finds the class by walking from the material's own class up through its superclasses and
// comparing names without case, so a class derived from the lighting material counts too. A null
// material starts the loop with a null class and gives false.
bool IsLightingMaterial(UObject* Material)
{
    for (UClass* Class = Material ? Material->GetClass() : nullptr; Class; Class = Class->GetSuperClass())
        if (FString(Class->GetName()).MatchesNoCase(LightingMaterialClassName))
            return true;
    return false;
}

// The lighting material's movie becomes Movie.
void SetLightingMovie(UObject* Material, UMovieTexture* Movie)
{
    if (!IsLightingMaterial(Material))
        return;
    // The write below goes straight into the object's memory, so the name must resolve to an
    // object property whose element is exactly one pointer wide; otherwise the material is left
    // untouched.
    auto* Property = Cast<UObjectProperty>(FindNamedProperty(Material->GetClass(), LightingMaterialMovieName));
    if (!Property || Property->ElementBytes != int32_t(sizeof(UObject*)))
        return;
    *reinterpret_cast<UObject**>(Property->ElementIn(reinterpret_cast<uint8_t*>(Material))) = Movie;
}

// What a row's tag says of the movie: true with the movie to take (null
// included), false when the movie stays.
template <class TMovie>
bool MovieOfRow(const FMenuListRow& Row, TMovie* FromSource, bool HasSource, TMovie*& Out)
{
    // Inheriting needs a source, but not one that has a movie: a source with a null movie returns
    // true with null, which clears the movie, while no source at all returns false and keeps it.
    if (Row.Tag == -1)
    {
        Out = FromSource;
        return HasSource;
    }
    if (Row.Tag == 0)
    {
        Out = nullptr;
        return true;
    }
    UObject* Named = ResolveMenuHandleAs<UObject>(Row.Tag, EMenuHandleKind::Object);
    // A handle that resolves to nothing, or to an object of another class, returns false rather
    // than a null movie, so a mismatched tag cannot clear the movie as tag 0 does. The class test
    // is also what makes the static_cast below valid.
    if (!Named || !Named->IsA(TMovie::StaticClass()))
        return false;
    Out = static_cast<TMovie*>(Named);
    return true;
}
} // namespace

// ---------------------------------------------------------------------------
// The shared projection.

void FMenuMovieLight::SetLightOn(AActor* Owner, AMenuLight* Template, bool On)
{
    if (!Owner)
        return;
    // Switching on takes the template's full brightness; no fade value enters here. A template
    // brightness of 0.8 gives 0.8 when on and 0 when off.
    const float Brightness = On ? LightBrightnessOf(Template) : 0.0f;
    if (On)
        Owner->msLight.LightFlags |= LF_DynamicLight;
    else
        Owner->msLight.LightFlags &= ~LF_DynamicLight;
    Owner->msLight.LightMultiplier = Brightness;
    if (auto* Light = Cast<AMenuLight>(Owner))
        Light->MenuBrightness = Brightness;
}

void FMenuMovieLight::PlayMovie(UMovieTexture* Movie, int32_t Mode)
{
    if (!Movie)
        return;
    // The rewind comes before either way of playing, so a movie that is already running starts
    // over. Callers that want it to run on must return before this call, as the Tick callbacks do.
    Movie->GotoFrame(0);
    if (Mode)
        Movie->LoopMovie();
    else
        Movie->PlayMovieOnce();
}

void FMenuMovieLight::StopMovie(UMovieTexture* Movie)
{
    if (Movie)
        Movie->StopMovie();
}

void FMenuMovieLight::HandMovieToOwner(AActor* Owner, UMovieTexture* Movie)
{
    // An actor whose material is missing or of another class is left as it is, because
    // SetLightingMovie tests the material first.
    if (Owner)
        SetLightingMovie(Owner->GetUmbrallMaterial(), Movie);
}

void FMenuMovieLight::PrepareLightMaterial(AActor* InActor, UObject* LightMaterial, UMovieTexture* Movie)
{
    if (!Cast<AMenuLight>(InActor) || !LightMaterial)
        return;
    // The copy is what keeps movies apart: the movie is written into the material itself, so
    // lights that shared LightMaterial would all project the movie set last.
    UObject* Copy = UObject::MakeObject(LightMaterial->GetClass(), UObject::FindOutermost(LightMaterial), FName(),
                                        PrivateCopyFlags, LightMaterial);
    if (!Copy)
        return;
    UObject::RunNativeConstructor(Copy);
    if (!IsLightingMaterial(Copy))
        return;
    // Once the actor holds the copy, HandMovieToOwner finds it through the actor, so later movie
    // changes reach this light and leave LightMaterial alone.
    InActor->SetUmbrallMaterial(Copy);
    SetLightingMovie(Copy, Movie);
}

// ---------------------------------------------------------------------------
// Light movie item (kind 13).

void FMenuLightMovieItem::CopyFrom(FMenuDataElement* Other)
{
    FMenuLightItem::CopyFrom(Other);
    // A source of another kind gives only what the base copy takes; the material, movie and play
    // mode here then stay as they were.
    auto* Source = dynamic_cast<FMenuLightMovieItem*>(Other);
    if (!Source)
        return;
    // Only the pointer is taken, so both items name the same LightMaterial. The private copy is
    // made per actor in PrepareLightMaterial.
    LightMaterial = Source->LightMaterial;
    Movie = Source->Movie;
    PlayMode = Source->PlayMode;
    FMenuMovieLight::HandMovieToOwner(Actor, Movie);
}

void FMenuLightMovieItem::Serialize(FSerializer& Ar)
{
    FMenuLightItem::Serialize(Ar);
    if (Ar.Error)
        return;
    // The order of these three is the stored layout and serves loading and saving alike. Loading
    // does not touch the actor; the movie reaches it through PrepareLightMaterial or SetMovie.
    SerializeMenuRef(Ar, LightMaterial);
    SerializeMenuRef(Ar, Movie);
    SerializeMenuInt(Ar, PlayMode);
}

void FMenuLightMovieItem::SetLabel(const FMenuListRow& Row, FMenuDataElement* Source)
{
    FMenuLightItem::SetLabel(Row, Source);
    auto* From = dynamic_cast<FMenuLightMovieItem*>(Source);
    UMovieTexture* Taken = nullptr;
    if (MovieOfRow(Row, From ? From->Movie : nullptr, Source != nullptr, Taken))
        SetMovie(Taken);
}

void FMenuLightMovieItem::SetMovie(UMovieTexture* InMovie)
{
    Movie = InMovie;
    FMenuMovieLight::HandMovieToOwner(Actor, Movie);
}

void FMenuLightMovieItem::Activate(FMenuManager*, int32_t, int32_t Skip)
{
    if (Skip)
        return;
    SetLightOn(true);
    PlayMovie(PlayMode);
}

void FMenuLightMovieItem::Deactivate(FMenuManager*, int32_t, int32_t Skip)
{
    if (Skip)
        return;
    // Reverses Activate: the movie stops first, then the light goes dark.
    StopMovie();
    SetLightOn(false);
}

// ---------------------------------------------------------------------------
// Movie switch item (kind 14).

void FMenuMovieSwitchItem::OnValueChanged(float Value)
{
    // A LastValue of -1 means there is none to combine with, so Value passes unchanged. Otherwise
    // the two multiply: Value 0.5 with LastValue 0.8 hands 0.4 to the light item, which scales the
    // template's brightness by it.
    FMenuLightItem::OnValueChanged(LastValue != -1.0f ? Value * LastValue : Value);
}

void FMenuMovieSwitchItem::CopyFrom(FMenuDataElement* Other)
{
    FMenuLightMovieItem::CopyFrom(Other);
    if (auto* Source = dynamic_cast<FMenuMovieSwitchItem*>(Other))
        Choice = Source->Choice;
}

void FMenuMovieSwitchItem::Serialize(FSerializer& Ar)
{
    FMenuLightMovieItem::Serialize(Ar);
    if (Ar.Error)
        return;
    Choice.Serialize(Ar,
                     [&Ar](FMenuMovieSwitchState& State)
                     {
                         SerializeMenuRef(Ar, State.StateMovie);
                         SerializeMenuRef(Ar, State.StateObject);
                         SerializeMenuInt(Ar, State.StatePlayMode);
                     });
}

void FMenuMovieSwitchItem::Tick(FMenuManager*, float Alpha, int32_t, int32_t)
{
    Choice.Tick(*this, Alpha,
                [this](const FMenuMovieSwitchState& State, bool First)
                {
                    // The test compares movies, not states. If two states share a movie but differ
                    // in StatePlayMode, moving between them leaves the movie running in the mode
                    // it already has.
                    if (!First && State.StateMovie == Movie)
                        return;
                    // StopMovie acts on the Movie member, so it must run before SetMovie replaces
                    // that member, or the old movie would play on.
                    if (!First && Actor && Movie)
                        StopMovie();
                    SetMovie(State.StateMovie);
                    // The state's mode is passed on but not stored in PlayMode, so a later
                    // Activate plays the state's movie in the item's own mode.
                    if (Actor)
                        PlayMovie(State.StatePlayMode);
                });
}

// ---------------------------------------------------------------------------
// Light movie state item (kind 18).

void FMenuLightMovieStateItem::OnValueChanged(float Value)
{
    FMenuLightItem::OnValueChanged(LastValue != -1.0f ? Value * LastValue : Value);
}

void FMenuLightMovieStateItem::CopyFrom(FMenuDataElement* Other)
{
    FMenuLightItem::CopyFrom(Other);
    auto* Source = dynamic_cast<FMenuLightMovieStateItem*>(Other);
    if (!Source)
        return;
    LightMaterial = Source->LightMaterial;
    Movie = Source->Movie;
    MovieIndex = Source->MovieIndex;
    PlayMode = Source->PlayMode;
    Choice = Source->Choice;
    FMenuMovieLight::HandMovieToOwner(Actor, Movie);
}

void FMenuLightMovieStateItem::Serialize(FSerializer& Ar)
{
    FMenuLightItem::Serialize(Ar);
    if (Ar.Error)
        return;
    SerializeMenuRef(Ar, LightMaterial);
    SerializeMenuRef(Ar, Movie);
    SerializeMenuInt(Ar, MovieIndex);
    SerializeMenuInt(Ar, PlayMode);
    Choice.Serialize(Ar,
                     [&Ar](FMenuMovieState& State)
                     {
                         SerializeMenuInt(Ar, State.MovieIndex);
                         SerializeMenuRef(Ar, State.StateObject);
                         SerializeMenuInt(Ar, State.PlayMode);
                     });
}

void FMenuLightMovieStateItem::SetLabel(const FMenuListRow& Row, FMenuDataElement* Source)
{
    FMenuLightItem::SetLabel(Row, Source);
    auto* From = dynamic_cast<FMenuLightMovieStateItem*>(Source);
    UMultiMovieTexture* Taken = nullptr;
    if (MovieOfRow(Row, From ? From->Movie : nullptr, Source != nullptr, Taken))
    {
        Movie = Taken;
        FMenuMovieLight::HandMovieToOwner(Actor, Movie);
    }
    // The weight is an index into the movie list. Weight 2 sets index 2; weight -1 takes the
    // source's index, or keeps the present one when the source is null or of another kind.
    if (Row.Weight != -1)
        MovieIndex = Row.Weight;
    else if (From)
        MovieIndex = From->MovieIndex;
    // Runs even when the row changed neither value, so a movie just taken from the row shows this
    // item's index and not the one it had selected before.
    if (Movie)
        Movie->SelectMovie(MovieIndex, false);
}

void FMenuLightMovieStateItem::Activate(FMenuManager*, int32_t, int32_t Skip)
{
    if (Skip)
        return;
    FMenuMovieLight::SetLightOn(Actor, LightTemplate, true);
    FMenuMovieLight::PlayMovie(Movie, PlayMode);
    if (Movie)
        Movie->SelectMovie(MovieIndex, false);
}

void FMenuLightMovieStateItem::Deactivate(FMenuManager*, int32_t, int32_t Skip)
{
    if (Skip)
        return;
    FMenuMovieLight::StopMovie(Movie);
    FMenuMovieLight::SetLightOn(Actor, LightTemplate, false);
    // Leaves the texture with no current movie. MovieIndex is kept, so the next Activate can
    // select the same entry again.
    if (Movie)
        Movie->SetCurrentMovie(nullptr, false);
}

void FMenuLightMovieStateItem::PrepareLightMaterial(AActor* InActor)
{
    FMenuMovieLight::PrepareLightMaterial(InActor, LightMaterial, Movie);
}

void FMenuLightMovieStateItem::PlaySelected(int32_t Index, int32_t Mode)
{
    if (!Movie)
        return;
    // Selecting comes before PlayMovie so that the rewind and the play mode apply to the chosen
    // entry. Index is not stored here; Tick records it in MovieIndex before calling.
    Movie->SelectMovie(Index, false);
    FMenuMovieLight::PlayMovie(Movie, Mode);
}

void FMenuLightMovieStateItem::Tick(FMenuManager*, float Alpha, int32_t, int32_t)
{
    Choice.Tick(*this, Alpha,
                [this](const FMenuMovieState& State, bool First)
                {
                    // The same movie of the list keeps playing where it is.
                    if (!First && State.MovieIndex == MovieIndex)
                        return;
                    if (!First && Actor && Movie)
                        FMenuMovieLight::StopMovie(Movie);
                    // Recorded even without an actor, so a later Activate selects this state's
                    // entry. It must follow the comparison above, which needs the old index.
                    MovieIndex = State.MovieIndex;
                    if (Actor)
                        PlaySelected(MovieIndex, State.PlayMode);
                });
}
