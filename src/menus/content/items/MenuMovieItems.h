#pragma once
// The light items that project movies: the light movie item (kind 13), the
// movie switch item (kind 14, a kind 13 whose conditional states each pick
// a movie) and the light movie state item (kind 18, whose states each pick
// one movie of a multi-movie texture).
//
// Each owns a light template whose brightness its light actor takes, and a
// lighting material of which the actor gets a private copy that projects
// the item's movie. Activating the item switches its light on and plays the
// movie; deactivating stops both. A nonzero third argument of Activate and
// Deactivate (the manager's own call after a rebuild) leaves them as they
// are.

#include "menus/content/items/MenuStateItems.h"

#include <cstdint>

class UMovieTexture;
class UMultiMovieTexture;

// The movie projection shared by the movie items: the lighting material,
// the movie, how it plays.
class FMenuMovieLight
{
public:
    // The light on (its flag, both brightness fields at the template's) or
    // off (flag cleared, both 0).
    static void SetLightOn(AActor* Owner, AMenuLight* Template, bool On);
    // Rewinds the movie and plays it looping (nonzero) or once.
    static void PlayMovie(UMovieTexture* Movie, int32_t Mode);
    static void StopMovie(UMovieTexture* Movie);
    // The owner's lighting material (when it has one) projects the movie.
    static void HandMovieToOwner(AActor* Owner, UMovieTexture* Movie);
    // A private copy of the lighting material becomes the actor's (a menu
    // light only) and projects the movie.
    static void PrepareLightMaterial(AActor* InActor, UObject* LightMaterial, UMovieTexture* Movie);
};

class FMenuLightMovieItem : public FMenuLightItem
{
public:
    using FMenuLightItem::FMenuLightItem;
    // The light copy (a private template), then the material, the movie and
    // the play mode; the owner's lighting material takes the movie.
    void CopyFrom(FMenuDataElement* Other) override;
    // The base data, refs LightTemplate, LightMaterial and Movie, PlayMode.
    void Serialize(FSerializer& Ar) override;
    // The base label, then the movie the row's tag names (-1: the source's);
    // another object or -1 without a source leaves movie and actor alone.
    void SetLabel(const FMenuListRow& Row, FMenuDataElement* Source) override;
    void Activate(FMenuManager* Manager, int32_t Trigger, int32_t Skip) override;
    void Deactivate(FMenuManager* Manager, int32_t Trigger, int32_t Skip) override;

    void PrepareLightMaterial(AActor* InActor) { FMenuMovieLight::PrepareLightMaterial(InActor, LightMaterial, Movie); }
    void SetLightOn(bool On) { FMenuMovieLight::SetLightOn(Actor, LightTemplate, On); }
    void StopMovie() { FMenuMovieLight::StopMovie(Movie); }
    void PlayMovie(int32_t Mode) { FMenuMovieLight::PlayMovie(Movie, Mode); }
    // Movie = it; the owner's lighting material projects it.
    void SetMovie(UMovieTexture* InMovie);

    UObject* LightMaterial = nullptr;
    UMovieTexture* Movie = nullptr;
    int32_t PlayMode = 0;
};

// A state of the movie switch item: the movie it projects and how it plays.
struct FMenuMovieSwitchState
{
    FMenuDataRecord Condition;
    FMenuDataRecordB Presentation;
    UMovieTexture* StateMovie = nullptr;
    UObject* StateObject = nullptr;
    int32_t StatePlayMode = 0;
};

class FMenuMovieSwitchItem final : public TMenuStateItem<FMenuLightMovieItem, FMenuMovieSwitchState>
{
public:
    using TMenuStateItem::TMenuStateItem;
    // The owner's brightness: the template's times x (and LastValue).
    void OnValueChanged(float Value) override;
    void CopyFrom(FMenuDataElement* Other) override;
    // The light movie item's data, then the states.
    void Serialize(FSerializer& Ar) override;
    // A change projects the state's movie; the same movie keeps playing.
    void Tick(FMenuManager* Manager, float Alpha, int32_t PreviousMode, int32_t Mode) override;
};

// A state of the light movie state item: the movie of the list it shows and
// how it plays (the object is kept, not used).
struct FMenuMovieState
{
    FMenuDataRecord Condition;
    FMenuDataRecordB Presentation;
    int32_t MovieIndex = 0;
    UObject* StateObject = nullptr;
    int32_t PlayMode = 0;
};

class FMenuLightMovieStateItem final : public TMenuStateItem<FMenuLightItem, FMenuMovieState>
{
public:
    using TMenuStateItem::TMenuStateItem;
    // The owner's brightness: the template's times x (and LastValue).
    void OnValueChanged(float Value) override;
    void CopyFrom(FMenuDataElement* Other) override;
    // The base data, refs LightTemplate, LightMaterial and Movie, MovieIndex,
    // PlayMode, then the states.
    void Serialize(FSerializer& Ar) override;
    // As the light movie item's, then the movie index from the row's weight
    // (-1: the source's), selected on the movie.
    void SetLabel(const FMenuListRow& Row, FMenuDataElement* Source) override;
    void Activate(FMenuManager* Manager, int32_t Trigger, int32_t Skip) override;
    void Deactivate(FMenuManager* Manager, int32_t Trigger, int32_t Skip) override;
    // A change selects the state's movie of the list; the same index keeps
    // playing.
    void Tick(FMenuManager* Manager, float Alpha, int32_t PreviousMode, int32_t Mode) override;

    void PrepareLightMaterial(AActor* InActor);
    // Selects an index of the list and plays it.
    void PlaySelected(int32_t Index, int32_t Mode);

    UObject* LightMaterial = nullptr;
    UMultiMovieTexture* Movie = nullptr;
    int32_t MovieIndex = 0;
    int32_t PlayMode = 0;
};

