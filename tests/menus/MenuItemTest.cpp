// The page item base and the item kinds of the 3D scene (mesh, cube, light
// and screen element items): stored forms, copies, labels, focus and fades.

#include "MenuTestSupport.h"

#include "engine/SoundResource.h"
#include "object/objects/ObjectTable.h"
#include "object/startup/GameString.h"
#include "engine/TextureTransforms.h"
#include "menus/content/MenuActors.h"
#include "menus/content/commands/MenuCommand.h"
#include "menus/content/elements/MenuFormat.h"
#include "menus/content/items/MenuAnimationItems.h"
#include "menus/content/items/MenuGaugeItem.h"
#include "menus/content/items/MenuMovieItems.h"
#include "menus/content/MenuHandles.h"
#include "menus/content/items/MenuItem.h"
#include "menus/content/items/MenuItemKinds.h"
#include "menus/content/pages/MenuModel.h"
#include "menus/content/pages/MenuPage.h"
#include "menus/content/MenuRecords.h"
#include "menus/content/commands/MenuSound.h"
#include "menus/content/items/MenuStateItems.h"
#include "menus/content/items/MenuTextEntry.h"
#include "mesh_anim/Mesh.h"
#include "mesh_anim/static_mesh/StaticMesh.h"
#include "render/movies/MultiMovieTexture.h"
#include "menus/manager/MenuRequest.h"
#include "render_base/curves/Curve.h"
#include "render_base/materials/ModernMaterial.h"
#include "render_base/materials/Texture.h"
#include "platform/win32/Clock.h"

#include <limits>
#include <memory>

namespace
{
using FItemPtr = std::unique_ptr<FMenuDataElement>;
} // namespace

// Drives menu items through the calls a page and its manager would make, then checks the stored
// bytes, the drawn labels and the effect on the owning actor or light. SetUp gives each test one
// slot definition and one page, and items are created against both, so a later change to Def also
// affects items that already exist. Storage checks run through SaveItem and LoadItem, which share
// Table, so a reference written by one resolves to the same object in the other. State items
// follow a fixed order: RefreshState picks a state, then Tick applies it.
class MenuItemTest : public MenuTest
{
protected:
    void SetUp() override
    {
        MenuTest::SetUp();
        // The id given to MakeModel is the one FindSlotDef looks up on the next line. Def and Page
        // must be set before any item is made, because NewItem and LoadItem hand both to
        // CreateMenuItem.
        Model = MakeModel({1});
        Def = Model->FindSlotDef(1);
        Page = Make<UMenuPage>(u"Page");
        Page->Model = Model;
    }
    // The raw pointer goes straight into a unique_ptr, so a test that leaves early through an
    // ASSERT still frees the item.
    FItemPtr NewItem(int32_t Kind) { return FItemPtr(CreateMenuItem(Kind, Def, Page)); }
    // The item saved and loaded again; its stored form must not change.
    template <class T>
    std::unique_ptr<T> Reload(FMenuDataElement& Item)
    {
        const std::vector<uint8_t> Bytes = SaveItem(Item);
        int32_t Error = 0;
        FItemPtr Loaded = LoadItem(ToArray(Bytes), 275, &Error);
        EXPECT_EQ(Error, 0);
        if (Loaded)
        {
            // A field that is written but not read back returns to its default and changes the
            // second save. This works only if the test gave the field a value other than the
            // default, so callers also check the important fields by name.
            EXPECT_EQ(SaveItem(*Loaded), Bytes);
        }
        // The cast is unchecked, so T must be the class that the item's kind creates. Ownership
        // moves from the base pointer to the returned one; a failed load comes back as null, which
        // callers assert on before use.
        return std::unique_ptr<T>(static_cast<T*>(Loaded.release()));
    }
    std::vector<uint8_t> SaveItem(FMenuDataElement& Item, int32_t Version = 275)
    {
        TArray<uint8_t> Out;
        FTableWriter Writer(Out, Table, Version);
        Item.Serialize(Writer);
        // EXPECT rather than ASSERT, because an ASSERT can only be used in a function that returns
        // void. The version reaches Serialize through the writer, so a test can get an older
        // layout just by passing a lower number.
        EXPECT_EQ(Writer.Error, 0);
        return std::vector<uint8_t>(Out.begin(), Out.end());
    }
    // Reads the kind, makes the item and lets it read its data, as a page does.
    FItemPtr LoadItem(const TArray<uint8_t>& Bytes, int32_t Version, int32_t* Error = nullptr,
                      int32_t* Consumed = nullptr)
    {
        FTableReader Reader(Bytes, Table, Version);
        int32_t Kind = 0;
        // Saving and loading are not symmetric here. Serialize writes the kind when saving, but on
        // loading the kind has to be taken off the stream before there is an item to call. If
        // Serialize read it as well, the fields after it would shift by four bytes.
        Reader << Kind;
        FItemPtr Item(CreateMenuItem(Kind, Def, Page));
        if (Item)
            Item->Serialize(Reader);
        if (Error)
            *Error = Reader.Error;
        // The position shows what an error code can't: a layout that reads too few bytes can end
        // without an error. Tests compare this value with the number of bytes they passed in.
        if (Consumed)
            *Consumed = Reader.GetPosition();
        return Item;
    }
    UStaticMesh* MakeMesh(std::initializer_list<UObject*> Materials)
    {
        auto* Mesh = Make<UStaticMesh>();
        // List order becomes slot order, which the skin, cube and gauge tests rely on. A material
        // listed twice gets two slots, and an empty list gives a mesh without materials.
        for (UObject* Material : Materials)
        {
            FStaticMeshMaterial Entry;
            Entry.Material = Material;
            Mesh->Materials.AddItem(Entry);
        }
        return Mesh;
    }

    // The movie texture classes come with the renderer's classes.
    void RegisterMovieClasses()
    {
        // The two movie tests call this before they make their first movie texture. Both classes
        // are registered first and then processed together.
        RegisterNativeClass<UMovieTexture>(FName(u"Engine"), 0, UObject::StaticClass());
        RegisterNativeClass<UMultiMovieTexture>(FName(u"Engine"), 0, UObject::StaticClass());
        ProcessPendingRegistrations();
    }

    UMenuModel* Model = nullptr;
    FMenuSlotDef* Def = nullptr;
    UMenuPage* Page = nullptr;
};

// Fills an item with values that differ from the defaults, saves it, loads it and saves it again.
// Equal bytes show that the format is stable, and the field checks show that values landed in the
// right members.
TEST_F(MenuItemTest, EveryKindKeepsItsDataThroughASave)
{
    auto* Text = Make<UGameString>(u"Label");
    auto* Sound = Make<USound>(u"Click");
    auto* Element = Make<UMenuElement>(u"Focus");
    auto* Mesh = MakeMesh({});
    auto* Light = Make<AMenuLight>(u"Light");
    // Kinds 2, 4, 9, 11, 15 and 17 are left out because tests further down save and load them with
    // data of their own. Kind 40 lies outside the 2 to 18 range that the loop at the end covers.
    for (int32_t Kind : {3, 5, 6, 7, 8, 10, 12, 13, 14, 16, 18, 40})
    {
        SCOPED_TRACE(Kind);
        FItemPtr Item = NewItem(Kind);
        ASSERT_NE(Item, nullptr);
        Item->SetEventCommand(5, CreateMenuCommand(24, nullptr, Item.get()));
        FMenuSound* OnItem = CreateMenuSound(2);
        OnItem->Sound = Sound;
        Item->SetEventSound(19, OnItem);
        Item->AddCondition(3, 4, 5, 1, 0);
        Item->PageLocation = FVector(1, 2, 3);
        Item->PageRotation = FRotator(4, 5, 6);
        Item->RotationOffset = FRotator(0, 16384, 0);
        Item->Scale = 2.0f;
        Item->TextObject = Text;
        Item->Role = 2;
        Item->ItemId = 9;
        Item->ItemIndex = 12;
        Item->FocusElements[1] = Element;
        // Only items that answer AsMeshItem or AsLightItem take a mesh or a light template. For
        // the others the two blocks are skipped, here and after loading.
        if (FMenuMeshItem* MeshItem = Item->AsMeshItem())
            MeshItem->Mesh = Mesh;
        if (FMenuLightItem* LightItem = Item->AsLightItem())
            LightItem->LightTemplate = Light;
        const std::vector<uint8_t> First = SaveItem(*Item);
        int32_t Error = 0;
        int32_t Consumed = 0;
        FItemPtr Loaded = LoadItem(ToArray(First), 275, &Error, &Consumed);
        ASSERT_EQ(Error, 0);
        ASSERT_NE(Loaded, nullptr);
        // The reader must stop exactly at the end. A shorter read would leave bytes behind for
        // whatever follows the item in a stored page.
        EXPECT_EQ(Consumed, int32_t(First.size()));
        EXPECT_EQ(SaveItem(*Loaded), First);
        EXPECT_EQ(Loaded->GetKind(), Kind);
        ASSERT_NE(Loaded->FindEventCommand(5), nullptr);
        // The command of kind 24 gives null from AsOwned, while the command of kind 4 in the copy
        // test gives an object with an OwnerItem. Code that follows the owner has to allow for
        // both.
        EXPECT_EQ(Loaded->FindEventCommand(5)->AsOwned(), nullptr);
        ASSERT_NE(Loaded->FindEventSound(19), nullptr);
        // The target cannot come from the bytes, so loading has to point the sound at the new
        // item. The same goes for the condition's OwnerItem below; a pointer to the saved item
        // would dangle once that item is gone.
        EXPECT_EQ(Loaded->FindEventSound(19)->Target, Loaded.get());
        // The test never sets this flag. Loading derives it from the rotation offset of 16384, a
        // quarter of the 65536 units in a full turn.
        EXPECT_EQ(Loaded->UseRotationOffset, 1);
        EXPECT_EQ(Loaded->ItemIndex, 12);
        EXPECT_EQ(Loaded->FocusElements[1], Element);
        EXPECT_EQ(Loaded->Conditions[0].OwnerItem, Loaded.get());
        if (FMenuMeshItem* MeshItem = Loaded->AsMeshItem())
        {
            // Only Mesh was set before saving. Loading also remembers it in LoadedMesh, which is
            // what a list row with tag -1 falls back to when there is no source item.
            EXPECT_EQ(MeshItem->LoadedMesh, Mesh);
        }
        if (FMenuLightItem* LightItem = Loaded->AsLightItem())
        {
            EXPECT_EQ(LightItem->LightTemplate, Light);
        }
    }
    // Every kind of the table has its class.
    for (int32_t Kind = 2; Kind <= 18; ++Kind)
    {
        // Asserting on the pointer with the kind in the message names the first kind that the
        // factory fails to create.
        FItemPtr Made = NewItem(Kind);
        ASSERT_NE(Made, nullptr) << Kind;
        EXPECT_EQ(Made->GetKind(), Kind);
    }
}

// Builds the stored form by hand for versions on both sides of each layout change, so that fields
// an item no longer keeps are present in the bytes. The item has to read past them and give
// defaults to whatever the version did not store yet.
TEST_F(MenuItemTest, OlderVersionsHoldRetiredDataAndGetTheDefaults)
{
    auto* Text = Make<UGameString>(u"Label");
    // The numbers sit next to the version checks below. For example, 195 and 196 straddle the role
    // and index fields, 215 and 216 the extra int, 230 and 231 the large retired block, and 267
    // and 268 the two added condition ints.
    for (int32_t Version : {195, 196, 215, 216, 221, 222, 226, 227, 228, 230, 231, 244, 245, 267, 268})
    {
        SCOPED_TRACE(Version);
        FMenuBytes Out = Bytes(Version);
        Out.I(3);      // the kind, read by the page
        Out.I(0);      // no commands
        if (Version >= 227)
        {
            // One condition: the count, then three ints. From 268 on two more ints follow, and the
            // Negate check below expects 1 for those versions and 0 for the earlier ones that lack
            // them.
            Out.I(1).I(7).I(8).I(9);
            if (Version >= 268)
                Out.I(1).I(1);
        }
        if (Version >= 228)
            Out.I(0);
        Out.Vec(1, 2, 3).Rot(4, 5, 6);
        // 65536 units make one whole turn, so this offset is stored but amounts to no rotation.
        // Scale follows it; before 245 neither exists and the scale falls back to 1.
        if (Version >= 245)
            Out.Rot(65536, 0, 0).F(3.0f);
        // The same place in the stream holds an object reference from 222 on and a string before
        // that. The string has to be read to move past it, although its text is dropped and
        // TextObject stays null.
        if (Version >= 222)
            Out.R(Text);
        else
            Out.S(u"retired text");
        if (Version >= 196)
        {
            // The first value is checked as Role and the third as ItemIndex. Versions 196 to 215
            // carry one more int after them, and 123 must be skipped, not taken for the next
            // field.
            Out.I(2).I(6).I(11);
            if (Version <= 215)
                Out.I(123);
        }
        // A count of one focus element, then a null reference for it.
        if (Version >= 221)
            Out.I(1).R(nullptr);
        // Before 231 a block of two ints, six single bytes, two more ints and two references
        // follows. None of it shows in the fields checked below; only the consumed size proves
        // that it was read.
        if (Version < 231)
            Out.I(1).I(2).B(1).B(2).B(3).B(4).B(5).B(6).I(3).I(4).R(nullptr).R(nullptr);
        int32_t Error = 0;
        int32_t Consumed = 0;
        FItemPtr Item = LoadItem(Out.Bytes, Version, &Error, &Consumed);
        ASSERT_EQ(Error, 0);
        EXPECT_EQ(Consumed, Out.Bytes.Num());
        EXPECT_EQ(Item->PageLocation, FVector(1, 2, 3));
        EXPECT_EQ(Item->Conditions.Num(), Version >= 227 ? 1 : 0);
        if (Version >= 227)
        {
            EXPECT_EQ(Item->Conditions[0].Negate, Version >= 268 ? 1 : 0);
        }
        EXPECT_EQ(Item->Scale, Version >= 245 ? 3.0f : 1.0f);
        EXPECT_EQ(Item->UseRotationOffset, 0); // a whole turn is no rotation
        EXPECT_EQ(Item->TextObject, Version >= 222 ? Text : nullptr);
        // -1 stands for no index and is the default for versions before 196, where neither index
        // nor role was stored.
        EXPECT_EQ(Item->ItemIndex, Version >= 196 ? 11 : -1);
        EXPECT_EQ(Item->Role, Version >= 196 ? 2 : 0);
    }
}

// Feeds hand-made bytes to an item whose slot definition has a sound for event 19. Loading is more
// than copying fields: the definition decides which commands are kept and can supply a sound.
TEST_F(MenuItemTest, LoadedCommandsAndSoundsFollowTheSlotDefinition)
{
    auto* Sound = Make<USound>(u"Click");
    FMenuSound* SlotSound = CreateMenuSound(1);
    SlotSound->Sound = Sound;
    Def->SetEventSound(19, SlotSound);
    FMenuBytes Out = Bytes();
    Out.I(3);
    // Commands for event 5 (raised by the slot) and event 6 (not raised).
    Out.I(2).I(5).I(10).I(6).I(10);
    // No conditions.
    Out.I(0);
    // Sounds: event 19 stored as kind 0 takes the slot's; event 5 of kind 1 its own.
    Out.I(2).I(19).I(0).I(5).I(1).R(Sound).I(1);
    // The rest of the item in stored order: location, rotation, rotation offset, scale 1, a null
    // text object, role, id, index -1 and an empty list of focus elements.
    Out.Vec(0, 0, 0).Rot(0, 0, 0).Rot(0, 0, 0).F(1).R(nullptr).I(0).I(0).I(-1).I(0);
    int32_t Error = 0;
    FItemPtr Item = LoadItem(Out.Bytes, 275, &Error);
    ASSERT_EQ(Error, 0);
    ASSERT_NE(Item->FindEventCommand(5), nullptr);
    EXPECT_EQ(Item->FindEventCommand(6), nullptr);
    // The raw map is checked as well as the lookup, so the command for event 6 is really absent
    // and not just hidden. It still had to be read from the stream, or the sounds after it would
    // have been misread.
    EXPECT_EQ(Item->EventCommands.FindValue(6), nullptr);
    FMenuSound* Copied = Item->FindEventSound(19);
    ASSERT_NE(Copied, nullptr);
    // The item gets its own sound object that plays the same USound. Sharing the pointer would tie
    // the item's sound to the slot definition's.
    EXPECT_NE(Copied, SlotSound);
    EXPECT_EQ(Copied->Sound, Sound);
    ASSERT_NE(Item->FindEventSound(5), nullptr);
    // The last int of the stored sound sets the second channel, so a sound of kind 1 is read in
    // full and not taken from the slot.
    EXPECT_EQ(Item->FindEventSound(5)->UseSecondChannel, 1);
}

TEST_F(MenuItemTest, AnItemThatNamesItselfIsStoredWithoutItsHandle)
{
    FItemPtr Item = NewItem(8);
    // For an item without an index this makes a handle that names the item and keeps it in
    // ItemIndex, as the check after saving shows.
    const int32_t Handle = Item->GetOrMakeItemIndex();
    EXPECT_TRUE(IsInMenuHandleRange(Handle));
    EXPECT_EQ(ResolveMenuHandleAs<FMenuDataElement>(Handle, EMenuHandleKind::Item), Item.get());
    // A handle resolves only under the kind it was made for. The same number asked for as a page
    // gives null, which matters because the result is cast to the requested type.
    EXPECT_EQ(ResolveMenuHandleAs<FMenuDataElement>(Handle, EMenuHandleKind::Page), nullptr);
    EXPECT_EQ(ResolveMenuHandleAs<FMenuDataElement>(Handle + 1, EMenuHandleKind::Item), nullptr);
    const std::vector<uint8_t> Saved = SaveItem(*Item);
    FItemPtr Loaded = LoadItem(ToArray(Saved), 275);
    // A handle names a live object and would mean nothing after a reload, so the stored index is
    // -1. An ordinary index such as the 12 in the first test is stored as it is.
    EXPECT_EQ(Loaded->ItemIndex, -1);
    EXPECT_EQ(Item->ItemIndex, Handle); // the item keeps naming itself
    // Destroying the item has to retire its handle, so that a later lookup finds null and not
    // freed memory. This comes last because the checks above still need the item.
    Item.reset();
    EXPECT_EQ(ResolveMenuHandle(Handle, EMenuHandleKind::Item), nullptr);
}

TEST_F(MenuItemTest, AvailabilityCombinesTheConditionsInOrder)
{
    FRecordingMenuManager Manager;
    // The manager treats variable 1 with value 1 as holding. A condition on variable 1 therefore
    // passes and one on variable 2 fails.
    Manager.HoldingVariables = {{1, 1}};
    FItemPtr Item = NewItem(3);
    // Without HasConditions every item is available.
    Item->AddCondition(2, 0, 1, 0, 0);
    EXPECT_EQ(Item->IsAvailable(&Manager), 1);
    Def->HasConditions = 1;
    EXPECT_EQ(Item->IsAvailable(&Manager), 0);
    // A failing necessary condition, then a sufficient one that holds.
    Item->AddCondition(1, 0, 1, 0, 1);
    // The list now holds a necessary condition that fails and a sufficient one that passes. The
    // sufficient one outweighs the failure before it, so the answer turns from 0 to 1.
    EXPECT_EQ(Item->IsAvailable(&Manager), 1);
    // Negated, the holding one fails; not sufficient, it decides.
    Item->AddCondition(1, 0, 1, 1, 0);
    // Order matters here: the third condition is necessary and fails because it is negated, and it
    // overrides the sufficient one that passed before it. Passing a sufficient condition therefore
    // does not settle the answer for those that follow.
    EXPECT_EQ(Item->IsAvailable(&Manager), 0);
    FItemPtr Empty = NewItem(3);
    // HasConditions is still set on the shared definition, so an item with an empty condition list
    // counts as available.
    EXPECT_EQ(Empty->IsAvailable(&Manager), 1);
}

TEST_F(MenuItemTest, ListFocusSettlesOnAnAvailableItem)
{
    FRecordingMenuManager Manager;
    // Owned keeps the items alive, while List only holds plain pointers to them. Owned is declared
    // first and so is destroyed after List.
    std::vector<FItemPtr> Owned;
    FMenuItemList List;
    for (int32_t I = 0; I < 4; ++I)
    {
        Owned.push_back(NewItem(3));
        List.AddItem(Owned.back().get());
    }
    // Start is the manager's focused element before the call, Focus the one expected after it, and
    // Answer the return value. Roles and Layout matter only for the list template cases.
    struct FCase
    {
        const char* What;
        int32_t Start;
        int32_t Step;
        std::vector<int32_t> Available; // 1 per item
        std::vector<int32_t> Roles;
        int32_t Layout;
        int32_t Focus;
        int32_t Answer;
    };
    // In the second case the focus starts at 1, steps over 1 and 2 and stops at 3. With step -1
    // from 2 it passes 2 and 1 and stops at 0. A role of 2 marks the list template, which takes
    // the focus in layout 2 but not in layout 3.
    const FCase Cases[] = {
        {"the start is available", 1, 1, {1, 1, 1, 1}, {0, 0, 0, 0}, 2, 1, 1},
        {"forward past unavailable ones", 1, 1, {1, 0, 0, 1}, {0, 0, 0, 0}, 2, 3, 1},
        {"back past unavailable ones", 2, -1, {1, 0, 0, 1}, {0, 0, 0, 0}, 2, 0, 1},
        {"a list template wins", 0, 1, {1, 1, 1, 1}, {0, 0, 2, 0}, 2, 2, 1},
        {"not in a scrolling list", 0, 1, {1, 1, 1, 1}, {0, 0, 2, 0}, 3, 0, 1},
        {"an index beyond the list starts at the last", 9, 1, {0, 0, 0, 1}, {0, 0, 0, 0}, 2, 3, 1},
        {"nothing available: past the end counts as the last", 1, 1, {0, 0, 0, 0}, {0, 0, 0, 0}, 2, 0, 0},
    };
    for (const FCase& Case : Cases)
    {
        // All four items are rewritten for each case, so nothing carries over from the one before.
        // Available is set directly, without going through the conditions.
        for (int32_t I = 0; I < 4; ++I)
        {
            List[I]->Available = Case.Available[size_t(I)];
            List[I]->Role = Case.Roles[size_t(I)];
        }
        Def->LayoutKind = Case.Layout;
        Manager.FocusedElement = Case.Start;
        // The function is static and takes its start from the manager, then writes the result back
        // there. The return value only says whether an available item was found; in the last case
        // the focus still moves, to 0.
        EXPECT_EQ(FMenuDataElement::NormalizeListFocus(List, &Manager, Case.Step), Case.Answer) << Case.What;
        EXPECT_EQ(Manager.FocusedElement, Case.Focus) << Case.What;
    }
    Manager.FocusedElement = 5;
    EXPECT_EQ(FMenuDataElement::NormalizeListFocus(FMenuItemList(), &Manager, 1), 0);
    // With an empty list there is nothing to move to, so even the out-of-range focus of 5 stays. A
    // list with items would pull it back to the last one.
    EXPECT_EQ(Manager.FocusedElement, 5);
}

TEST_F(MenuItemTest, LabelsWrapForTheScreenAndRevealTheirFirstLine)
{
    FItemPtr Item = NewItem(3);
    Item->SetOwnText(u"First line|Second", 1);
    EXPECT_EQ(Str(Item->LabelText), u"|");
    // One countdown is kept per character of the whole text, with the bar counted too: 10 + 1 + 6
    // = 17.
    EXPECT_EQ(Item->RevealCountdowns.Num(), 17);
    FMenuLabelList Labels;
    // The reference height equals the screen height of 600 used in Draw, and the label's scale
    // comes out as the plain TextScale of 2.
    Def->ReferenceHeight = 600;
    Def->TextScale = 2.0f;
    Def->FocusLabelAlignment = 2;
    Def->LabelLeaderLine = 1;
    Def->TextColour = FColor(1, 2, 3, 255);
    Item->Draw(Labels, nullptr, FMenuScreenInfo{800, 600, 4.0f / 3.0f}, 0, 1, 0, 0, FVector(0, 0, 1), 128, Page);
    ASSERT_EQ(Labels.Num(), 1);
    // This is a reference into Labels. The second Draw below appends to the same list and may move
    // its storage, so Label must not be read after that call.
    const FMenuLabel& Label = Labels[0];
    EXPECT_EQ(Label.Item, Item.get());
    EXPECT_EQ(Label.Scale, 2.0f);
    // A quarter of the screen width less five per cent, measured in unscaled text units: 800 *
    // 0.25 = 200, * 0.95 = 190, / 2 = 95.
    EXPECT_EQ(Item->WrapWidth, int32_t(800 * 0.25f * 0.95f / 2.0f));
    EXPECT_EQ(Label.Lines.Num(), 2);
    EXPECT_EQ(Str(Label.Text), u"First line");
    EXPECT_EQ(Item->RevealedCount, 0);
    // Red, green and blue come from the slot's text colour; the alpha of 128 comes from the Draw
    // call and replaces the 255 stored there.
    EXPECT_EQ(Label.Colour, FColor(1, 2, 3, 128));
    EXPECT_EQ(Label.LeaderLine, 0); // the caller did not allow it
    EXPECT_EQ(Label.Alignment, 0);

    // A positive countdown shows a placeholder until it runs out.
    Item->LabelText = u"x";
    Item->RevealCountdowns[0] = 5;
    Item->RevealStep(6);
    // The first line has its full ten characters already, with a placeholder in the first
    // position. The other nine are revealed, hence a RevealedCount of 9 and not 10.
    EXPECT_EQ(Item->LabelText.Len(), 10);
    EXPECT_NE(Item->LabelText[0], u'F');
    EXPECT_EQ(Item->RevealedCount, 9);
    // Five further steps make six in all, enough to outlast the countdown of 5 on the first
    // character.
    for (int32_t I = 0; I < 5; ++I)
        Item->RevealStep(6);
    EXPECT_EQ(Str(Item->LabelText), u"First line");

    // The same text object again changes nothing.
    auto* Text = Make<UGameString>(u"Text");
    // The return value reports a change, so a caller can tell a new text object from one that was
    // already set.
    EXPECT_TRUE(Item->SetTextObject(Text));
    EXPECT_FALSE(Item->SetTextObject(Text));
    // Highlighted and disabled: the disabled focus colour.
    Item->Disabled = 1;
    Item->Draw(Labels, nullptr, FMenuScreenInfo{800, 600, 4.0f / 3.0f}, 1, 0, 1, 1, FVector(), 255, Page);
    // Draw appends, so the second label is at index 1. The item is both highlighted and disabled,
    // and the combined colour is used; the focus alignment of 2 now applies as well, which it did
    // not in the first call.
    EXPECT_EQ(Labels[1].Colour, Def->DisabledFocusTextColour);
    EXPECT_EQ(Labels[1].Alignment, 2);
}

TEST_F(MenuItemTest, CopiesAndLabelsTakeTheSourceItem)
{
    auto* Sound = Make<USound>(u"Click");
    FItemPtr Source = NewItem(8);
    Source->HomeLocation = FVector(5, 6, 7);
    Source->HomeRotation = FRotator(1, 2, 3);
    Source->ItemId = 4;
    Source->Role = 2;
    Source->Scale = 0.5f;
    Source->RotationOffset = FRotator(1, 0, 0);
    Source->AddCondition(1, 2, 3, 0, 1);
    Source->SetEventCommand(5, CreateMenuCommand(4, nullptr, Source.get()));
    FMenuSound* Played = CreateMenuSound(1);
    Played->Sound = Sound;
    Source->SetEventSound(19, Played);
    Source->ItemIndex = 77;
    FItemPtr Copy = NewItem(8);
    Copy->CopyFrom(Source.get());
    // A copy starts where the source has its home: Location takes HomeLocation, and StartRotation
    // takes HomeRotation.
    EXPECT_EQ(Copy->Location, FVector(5, 6, 7));
    EXPECT_EQ(Copy->StartRotation, FRotator(1, 2, 3));
    EXPECT_EQ(Copy->ItemId, 4);
    // 77 is an ordinary index and not a handle, yet the copy still starts without one.
    EXPECT_EQ(Copy->ItemIndex, -1); // not copied
    EXPECT_EQ(Copy->Conditions.Num(), 1);
    EXPECT_EQ(Copy->Conditions[0].OwnerItem, Copy.get());
    ASSERT_NE(Copy->FindEventCommand(5), nullptr);
    EXPECT_NE(Copy->FindEventCommand(5), Source->FindEventCommand(5));
    // The copied command is a new object and must belong to the copy. If it kept the source as its
    // owner, it would act on the wrong item and dangle once the source is destroyed.
    EXPECT_EQ(Copy->FindEventCommand(5)->AsOwned()->OwnerItem, Copy.get());
    ASSERT_NE(Copy->FindEventSound(19), nullptr);
    EXPECT_EQ(Copy->FindEventSound(19)->Sound, Sound);
    // The source never had this flag set by hand. Copying works it out from the offset, which is
    // not zero.
    EXPECT_EQ(Copy->UseRotationOffset, 1);

    // A list row sets the index and, with a text object, its own text.
    FMenuListRow Row;
    Row.Value = 3;
    Row.Text = u"Row text";
    Row.Tag = 0;
    FItemPtr Labelled = NewItem(3);
    Labelled->SetLabel(Row, nullptr);
    // The row's Value becomes the item's index even when the text can't be used because there is
    // no text object to replace.
    EXPECT_EQ(Labelled->ItemIndex, 3);
    EXPECT_EQ(Labelled->UseOwnText, 0); // no text object: nothing to replace
    Labelled->TextObject = Make<UGameString>(u"Text");
    Labelled->SetLabel(Row, nullptr);
    EXPECT_EQ(Labelled->UseOwnText, 1);
    EXPECT_EQ(Str(Labelled->OwnText), u"Row text");
    EXPECT_EQ(Labelled->RevealLimit, 6);
}

TEST_F(MenuItemTest, StatesPlaceTheOwnerAndBlendFromThePreviousState)
{
    FItemPtr Item = NewItem(8);
    auto* Actor = Make<AMenuActor>();
    Item->SetOwner(Actor);
    Item->HomeLocation = FVector(100, 0, 0);
    Item->HomeRotation = FRotator(0, 16384, 0); // a quarter turn
    FMenuDataRecordB To;
    To.ApplyPlacement = 1;
    To.Location = FVector(10, 0, 0);
    To.ApplyValue = 1;
    To.Value = 0.0f;
    // The blend factor is 0, but without a curve and a previous record there is nothing to blend,
    // so the state applies in full.
    Item->ApplyState(FVector(), To, 0.0f, nullptr, nullptr);
    // A state's location is relative to the item's home. The quarter turn swings (10, 0, 0) round
    // to (0, 10, 0), and adding the home gives (100, 10, 0). The rotation is done in floats, hence
    // the small tolerance.
    EXPECT_NEAR(Actor->msPosition.Location.X, 100.0f, 1e-3f);
    EXPECT_NEAR(Actor->msPosition.Location.Y, 10.0f, 1e-3f);
    EXPECT_EQ(Item->LastValue, 0.0f);
    EXPECT_TRUE(Actor->GetHidden()); // the mesh item's fade at 0
    // With a blend curve the owner stands between the previous placement and the new one.
    auto* Curve = Make<UCurve>(u"Half");
    // Turned by the home rotation, this location lands at Y 30, while the target state would stand
    // at Y 10. That gap makes it visible which end of the blend was used.
    FMenuDataRecordB From;
    From.ApplyPlacement = 1;
    From.Location = FVector(30, 0, 0);
    To.BlendCurve = Curve;
    To.ApplyValue = 0;
    Item->ApplyState(FVector(), To, 0.5f, &From, nullptr);
    // An empty curve reads 0: the owner stays at the previous placement.
    EXPECT_NEAR(Actor->msPosition.Location.Y, 30.0f, 1e-3f);
    // This state applies no value, so LastValue goes back to -1 and does not keep the 0 from the
    // first state.
    EXPECT_EQ(Item->LastValue, -1.0f);
    FMenuDataRecordB Coloured;
    Coloured.UseColour = 1;
    Coloured.Colour = FColor(9, 8, 7, 6);
    Item->ApplyState(FVector(), Coloured, 1.0f, nullptr, nullptr);
    EXPECT_EQ(Item->UseOwnColour, 1);
    EXPECT_EQ(Item->OwnColour, FColor(9, 8, 7, 6));
    FMenuDataRecordB Remembered;
    Remembered.TakeFromOwner(Actor);
    EXPECT_EQ(Remembered.Value, 0.0f);
    // The record takes the owner's position in the world. Measured from the turned home it would
    // have been 30 along X instead.
    EXPECT_NEAR(Remembered.Location.Y, 30.0f, 1e-3f);
}

TEST_F(MenuItemTest, MeshItemsFadeTheirActorAndItsTranslucentMaterials)
{
    auto* Translucent = Make<UTranspBasicModernMaterial>(u"Glass");
    auto* Solid = Make<UBasicModernMaterial>(u"Stone");
    auto* Skin = Make<UTranspBasicModernMaterial>(u"Skin");
    // The same translucent material sits in slots 0 and 2, but the actor's third skin covers slot
    // 2. The two null skins leave slots 0 and 1 to the mesh's own materials.
    UStaticMesh* Mesh = MakeMesh({Translucent, Solid, Translucent});
    auto* Actor = Make<AMenuActor>();
    Actor->msVisual.StaticMesh = Mesh;
    Actor->msVisual.Skins.AddItem(nullptr);
    Actor->msVisual.Skins.AddItem(nullptr);
    Actor->msVisual.Skins.AddItem(Skin);
    FItemPtr Item = NewItem(8);
    Item->SetOwner(Actor);
    struct FCase
    {
        float Value;
        bool Hidden;
    };
    // Zero hides the actor, and -1, which stands for no value, shows it again. 0.25 has to come
    // last, because the opacity checks after the loop read what it left behind.
    for (const FCase& Case : {FCase{0.0f, true}, FCase{-1.0f, false}, FCase{0.25f, false}})
    {
        Item->OnValueChanged(Case.Value);
        EXPECT_EQ(Actor->GetHidden(), Case.Hidden) << Case.Value;
    }
    EXPECT_EQ(Translucent->Opacity, 0.25f); // slot 0: no skin, the mesh's material
    EXPECT_EQ(Skin->Opacity, 0.25f);        // slot 2: the skin wins
    // Comparisons with NaN are false, including equality, so the test for a zero fade must not
    // take it for zero and hide the actor.
    Item->OnValueChanged(std::numeric_limits<float>::quiet_NaN());
    EXPECT_FALSE(Actor->GetHidden());

    // The row's tag picks the mesh: -1 inherits, 0 none, a static mesh, anything else leaves it.
    auto* MeshItem = Item->AsMeshItem();
    // Set by hand here, since this item was made and not loaded; loading would fill it in. The row
    // with tag -1 below falls back to it.
    MeshItem->LoadedMesh = Mesh;
    UStaticMesh* Other = MakeMesh({});
    FMenuListRow Row;
    Row.Tag = MenuHandleOf(Other, EMenuHandleKind::Object);
    Item->SetLabel(Row, nullptr);
    EXPECT_EQ(MeshItem->Mesh, Other);
    Row.Tag = MenuHandleOf(Solid, EMenuHandleKind::Object); // a texture-like object, not a mesh
    Item->SetLabel(Row, nullptr);
    EXPECT_EQ(MeshItem->Mesh, Other);
    Row.Tag = -1;
    Item->SetLabel(Row, nullptr);
    EXPECT_EQ(MeshItem->Mesh, Mesh);
    Row.Tag = 0;
    Item->SetLabel(Row, nullptr);
    EXPECT_EQ(MeshItem->Mesh, nullptr);
    // Both objects were given a handle to serve as row tags, and each one is released again here.
    ReleaseMenuHandle(Other);
    ReleaseMenuHandle(Solid);
}

// Checks that a cube item dresses its actor in its own copies of the mesh's materials. Face
// colours, scrolling and fades are written to the materials, so without copies they would change
// everything else that uses the same mesh.
TEST_F(MenuItemTest, CubeItemsWearPrivateFaces)
{
    auto* Scroll = Make<USimpleScale2D>(u"Scroll");
    auto* Face = Make<UBasicModernMaterial>(u"Face");
    // One coordinate set with one transform gives the face something to scroll. The later checks
    // need it to prove that the copy is deep enough to include the transform.
    Face->CoordinateSets.AddItem(FTexCoordSet());
    Face->CoordinateSets[0].Transforms.AddItem(Scroll);
    auto* Glass = Make<UTranspBasicModernMaterial>(u"Glass");
    UStaticMesh* Mesh = MakeMesh({Face, Glass, Face, Glass});
    auto* Actor = Make<AMenuActor>();
    // The actor starts with a single skin, so SetCubeMesh has to grow the list to six as well as
    // replace the first entry.
    Actor->msVisual.Skins.AddItem(Face);
    FItemPtr Owned = NewItem(5);
    auto* Cube = static_cast<FMenuMeshVariantItem*>(Owned.get());
    Cube->SetOwner(Actor);
    Cube->SetCubeMesh(Mesh);
    // Four materials: four private faces, the last two slots empty; all six on the actor.
    for (int32_t I = 0; I < 4; ++I)
    {
        ASSERT_NE(Cube->FaceMaterials[I], nullptr) << I;
        EXPECT_NE(Cube->FaceMaterials[I], Mesh->Materials[I].Material);
        EXPECT_EQ(Cube->FaceMaterials[I]->GetClass(), Mesh->Materials[I].Material->GetClass());
    }
    EXPECT_EQ(Cube->FaceMaterials[4], nullptr);
    EXPECT_EQ(Cube->FaceMaterials[5], nullptr);
    ASSERT_EQ(Actor->GetSkinCount(), 6);
    EXPECT_EQ(Actor->GetSkin(0), Cube->FaceMaterials[0]);
    EXPECT_EQ(Actor->GetSkin(5), nullptr);
    // Each basic face got its own texture transform, away from the original's.
    auto* FaceCopy = static_cast<UBasicModernMaterial*>(Cube->FaceMaterials[0]);
    UObject* CopiedScroll = FaceCopy->CoordinateSets[0].Transforms[0];
    // Copying the material alone would not be enough: with a shared transform, scrolling this face
    // would move the original material too.
    EXPECT_NE(CopiedScroll, Scroll);
    auto* CopiedScale = Cast<USimpleScale2D>(CopiedScroll);
    ASSERT_NE(CopiedScale, nullptr);

    Cube->RandomizeCubeFaces();
    EXPECT_EQ(FaceCopy->DiffuseColor, FColor(20, 236, 122, 255));
    const float First = CopiedScale->UOffset;
    Cube->RandomizeCubeFaces();
    // Two calls in a row must give different offsets, and both ends of the range are checked: from
    // -0.5 up to 0.
    EXPECT_NE(CopiedScale->UOffset, First);
    EXPECT_LE(CopiedScale->UOffset, 0.0f);
    EXPECT_GE(CopiedScale->UOffset, -0.5f);
    EXPECT_EQ(Scroll->UOffset, 0.0f); // the original's transform is untouched

    // The fade reaches the translucent faces.
    Cube->OnValueChanged(0.5f);
    EXPECT_EQ(static_cast<UTranspBasicModernMaterial*>(Cube->FaceMaterials[1])->Opacity, 0.5f);
    // Only the private copy was faded. The mesh's own glass keeps its full opacity.
    EXPECT_EQ(Glass->Opacity, 1.0f);
    // A copy takes the mesh, not the faces.
    FItemPtr CopyOwned = NewItem(5);
    CopyOwned->CopyFrom(Cube);
    EXPECT_EQ(CopyOwned->AsMeshItem()->Mesh, Mesh);
    // The faces belong to one item, so the copy starts without any. Sharing them would let a fade
    // of one cube show on the other.
    EXPECT_EQ(static_cast<FMenuMeshVariantItem*>(CopyOwned.get())->FaceMaterials[0], nullptr);
}

TEST_F(MenuItemTest, LightItemsDriveTheirLightAndCopyTheirTemplate)
{
    auto* Template = Make<AMenuLight>(u"Template");
    Template->msLight.LightMultiplier = 4.0f;
    auto* Light = Make<AMenuLight>(u"Light");
    FItemPtr Item = NewItem(6);
    auto* LightItem = Item->AsLightItem();
    LightItem->LightTemplate = Template;
    // The fade arrives before the item has an owner. It has to do nothing, and it must not touch a
    // light that the item does not own.
    Item->OnValueChanged(0.5f);
    EXPECT_EQ(Light->MenuBrightness, 0.0f); // no owner yet
    Item->SetOwner(Light);
    Item->OnValueChanged(0.5f);
    // The fade scales the template's multiplier: 0.5 * 4 = 2.
    EXPECT_EQ(Light->MenuBrightness, 2.0f);
    FItemPtr First = NewItem(6);
    FItemPtr Second = NewItem(6);
    First->CopyFrom(Item.get());
    // Copying from a copy checks that the template is duplicated again and not passed along, so
    // the three items end up with three separate templates.
    Second->CopyFrom(First.get());
    AMenuLight* Templates[3] = {Template, First->AsLightItem()->LightTemplate, Second->AsLightItem()->LightTemplate};
    EXPECT_NE(Templates[1], nullptr);
    EXPECT_NE(Templates[1], Templates[0]);
    EXPECT_NE(Templates[2], Templates[1]);
    EXPECT_NE(Templates[2], Templates[0]);
    // The brightness comes from the template and not from the light that was faded to 2, so it is
    // still 4 after two copies.
    EXPECT_EQ(LightBrightnessOf(Templates[2]), 4.0f);
}

TEST_F(MenuItemTest, ObjectAndElementStateItemsLoadCopyAndSwitchStates)
{
    // Kind 4 keeps its object; before the reference was stored a string
    // stands in its place and the item loads without an object.
    auto* Text = Make<UGameString>(u"Held");
    FItemPtr Object = NewItem(4);
    ASSERT_NE(Object, nullptr);
    static_cast<FMenuObjectItem*>(Object.get())->ItemObject = Text;
    // One version from before the object reference was stored and the current one. The consumed
    // size shows that the older string is read off the stream although nothing is kept from it.
    for (int32_t Version : {221, 275})
    {
        // The stored form begins with the kind, which the page reads.
        const std::vector<uint8_t> Bytes = SaveItem(*Object, Version);
        int32_t Error = 0;
        int32_t Consumed = 0;
        FItemPtr Loaded = LoadItem(ToArray(Bytes), Version, &Error, &Consumed);
        ASSERT_NE(Loaded, nullptr);
        EXPECT_EQ(Error, 0);
        EXPECT_EQ(Consumed, int32_t(Bytes.size()));
        EXPECT_EQ(static_cast<FMenuObjectItem*>(Loaded.get())->ItemObject, Version == 221 ? nullptr : Text);
    }

    // Kind 15: two states of equal score pick the first; a change shows the
    // new state's element in place of the old one, settling at alpha 1.
    auto* First = Make<UMenuElement>(u"StateA");
    auto* Second = Make<UMenuElement>(u"StateB");
    FItemPtr Made = NewItem(15);
    auto* Item = static_cast<FMenuElementStateItem*>(Made.get());
    ASSERT_NE(Item, nullptr);
    Item->Choice.States.Add(2);
    Item->Choice.States[0].Element = First;
    Item->Choice.States[1].Element = Second;
    FRecordingMenuManager Manager;
    // RefreshState only chooses a state; the element is put on show by the next Tick. Tests that
    // skip the Tick would see the selection change but not the display.
    Item->RefreshState(&Manager, Page, 0);
    EXPECT_EQ(Item->Choice.SelectedState, 0);
    Item->Tick(&Manager, 0.5f, 0, 0);
    EXPECT_EQ(Item->CurrentElement, First);
    // With no earlier state to blend from, the first one settles even though the blend factor is
    // only 0.5.
    EXPECT_EQ(Item->Choice.PreviousState, 0); // the first state settles at once
    Item->Choice.States[0].Condition.RequireCurrentPage = 1; // never true here
    Item->RefreshState(&Manager, Page, 0);
    EXPECT_EQ(Item->Choice.SelectedState, 1);
    // PreviousState stays at the old state until the transition is done, so SelectedState and
    // PreviousState differ for as long as the blend runs.
    EXPECT_EQ(Item->Choice.PreviousState, 0);
    Item->Tick(&Manager, 0.5f, 0, 0);
    // The element is swapped on the first Tick after the change, at factor 0.5. Only PreviousState
    // waits for the factor to reach 1.
    EXPECT_EQ(Item->CurrentElement, Second);
    EXPECT_EQ(Item->Choice.PreviousState, 0);
    Item->Tick(&Manager, 1.0f, 0, 0);
    EXPECT_EQ(Item->Choice.PreviousState, 1);
    // A single entry shows that the old element was taken out of the manager's list when the new
    // one went in.
    EXPECT_EQ(Manager.PersistentElements.Num(), 1);
    EXPECT_EQ(Manager.PersistentElements[0], Second);
    Item->ResetState(&Manager, Page, nullptr);
    EXPECT_EQ(Item->Choice.SelectedState, -1);

    // Copy and the stored form keep the states.
    FItemPtr Copy = NewItem(15);
    Copy->CopyFrom(Item);
    auto* Copied = static_cast<FMenuElementStateItem*>(Copy.get());
    ASSERT_EQ(Copied->Choice.States.Num(), 2);
    EXPECT_EQ(Copied->Choice.States[1].Element, Second);
    // The copy takes over the element on show as well as the states, even though the source's
    // selection has just been reset.
    EXPECT_EQ(Copied->CurrentElement, Second);
    auto Loaded = Reload<FMenuElementStateItem>(*Item);
    ASSERT_NE(Loaded, nullptr);
    EXPECT_EQ(Loaded->Choice.States[0].Condition.RequireCurrentPage, 1);
    Manager.UnregisterPersistentElement(Second);
}

TEST_F(MenuItemTest, LightStatesSetTheOwnersLightAndBlendAlongTheirCurve)
{
    auto* Light = Make<AMenuLight>(u"Lamp");
    auto* Curve = Make<UCurve>();
    // The curve gives 50 from start to end, so the moment at which it is read makes no difference.
    // Its values are per cent: 50 means half way.
    FCurveSegment Half;
    Half.Start = FCurvePoint{0.0f, 50.0f};
    Half.End = FCurvePoint{1.0f, 50.0f};
    Curve->Segments.AddItem(Half);
    FItemPtr Made = NewItem(9);
    auto* Item = static_cast<FMenuLightStateItem*>(Made.get());
    ASSERT_NE(Item, nullptr);
    Item->SetOwner(Light);
    Item->Choice.States.Add(2);
    Item->Choice.States[0].Colour = FColor(10, 20, 30, 255);
    Item->Choice.States[0].Brightness = 4.0f;
    Item->Choice.States[1].Colour = FColor(110, 120, 130, 255);
    Item->Choice.States[1].Brightness = 8.0f;
    Item->Choice.States[1].Curve = Curve;
    FRecordingMenuManager Manager;
    // The first state is taken as it is.
    Item->RefreshState(&Manager, Page, 0);
    Item->Tick(&Manager, 0.25f, 0, 0);
    // The full brightness of 4 is reached with a blend factor of just 0.25, since there is nothing
    // to blend from. Both the menu brightness and the light's own multiplier are set.
    EXPECT_FLOAT_EQ(Light->MenuBrightness, 4.0f);
    EXPECT_FLOAT_EQ(Light->msLight.LightMultiplier, 4.0f);
    EXPECT_EQ(Light->msLight.LightColor, FColor(10, 20, 30, 255));
    // A change with a curve at 50 goes half way from the light's values.
    Item->Choice.States[0].Condition.RequireCurrentPage = 1;
    Item->RefreshState(&Manager, Page, 0);
    // RefreshState records the light's values at the moment of the change. The blend starts from
    // what the light shows, so a change in the middle of another one does not jump.
    EXPECT_FLOAT_EQ(Item->FromBrightness, 4.0f);
    Item->Tick(&Manager, 0.5f, 0, 0);
    // Half way between 4 and 8 is 6. The colours move in the same way, per channel: 10 to 110
    // gives 60, 20 to 120 gives 70, and 30 to 130 gives 80.
    EXPECT_FLOAT_EQ(Light->MenuBrightness, 6.0f);
    EXPECT_EQ(Light->msLight.LightColor, FColor(60, 70, 80, 255));
    EXPECT_EQ(Item->Choice.PreviousState, 0);

    // The stored form keeps the states.
    auto Read = Reload<FMenuLightStateItem>(*Item);
    ASSERT_NE(Read, nullptr);
    ASSERT_EQ(Read->Choice.States.Num(), 2);
    EXPECT_EQ(Read->Choice.States[1].Curve, Curve);
    EXPECT_FLOAT_EQ(Read->Choice.States[1].Brightness, 8.0f);
}

TEST_F(MenuItemTest, SkinStatesShowTheirMeshAndPutTheirSectionMaterialsOnTheOwner)
{
    auto* Glass = Make<UTranspBasicModernMaterial>(u"StateGlass");
    auto* Stone = Make<UBasicModernMaterial>(u"StateStone");
    UStaticMesh* Mesh = MakeMesh({Stone, Stone});
    auto* Actor = Make<AMenuActor>();
    FItemPtr Made = NewItem(11);
    auto* Item = static_cast<FMenuSkinStateItem*>(Made.get());
    ASSERT_NE(Item, nullptr);
    Item->SetOwner(Actor);
    Item->Choice.States.Add(1);
    FMenuSkinState& State = Item->Choice.States[0];
    State.StateMesh = Mesh;
    // Section 1 takes the glass; section 4 is past the owner's skins.
    State.SectionMaterials.AddItem(FMenuSectionMaterial{1, Glass});
    State.SectionMaterials.AddItem(FMenuSectionMaterial{4, Stone});
    // The fade is set before any state is chosen, and the item has to remember it. The later check
    // on the glass expects this 0.5 although no further fade is sent.
    Item->OnValueChanged(0.5f);
    FRecordingMenuManager Manager;
    Item->RefreshState(&Manager, Page, 0);
    Item->Tick(&Manager, 1.0f, 0, 0);
    EXPECT_EQ(Actor->GetStaticMesh(), Mesh);
    // The mesh has two materials and so the actor gets two skins. The entry for section 4 is
    // passed over and does not lengthen the list.
    ASSERT_EQ(Actor->GetSkinCount(), 2);
    // Section 0 wears a private copy of the mesh's material; section 1 the
    // state's glass at the item's fade, its copy released after the frame.
    EXPECT_NE(Actor->GetSkin(0), Stone);
    EXPECT_EQ(Actor->GetSkin(0)->GetClass(), Stone->GetClass());
    EXPECT_EQ(Actor->GetSkin(1), Glass);
    EXPECT_FLOAT_EQ(Glass->Opacity, 0.5f);
    // One copy waits in the manager: the one that section 1 wore before the glass replaced it.
    // Section 0 still wears its own.
    EXPECT_EQ(Manager.PendingSkins.Num(), 1);

    auto Read = Reload<FMenuSkinStateItem>(*Item);
    ASSERT_NE(Read, nullptr);
    ASSERT_EQ(Read->Choice.States.Num(), 1);
    EXPECT_EQ(Read->Choice.States[0].StateMesh, Mesh);
    ASSERT_EQ(Read->Choice.States[0].SectionMaterials.Num(), 2);
    // The entry for section 4 has no effect on this mesh, but it is stored and loaded like the
    // other.
    EXPECT_EQ(Read->Choice.States[0].SectionMaterials[1].Section, 4);
}

TEST_F(MenuItemTest, TextEntryFollowsItsTypingRules)
{
    FItemPtr Made = NewItem(17);
    auto* Entry = static_cast<FMenuTextEntryItem*>(Made.get());
    ASSERT_NE(Entry, nullptr);
    // Sends the characters one by one and returns HandleChar's answer for each, so a test can see
    // exactly which ones were used.
    const auto Type = [Entry](const char16_t* Text)
    {
        std::vector<int32_t> Used;
        for (const char16_t* C = Text; *C; ++C)
            Used.push_back(Entry->HandleChar(*C));
        return Used;
    };
    // The 21st character is refused but reported as used; typing started the edit mode.
    EXPECT_EQ(Type(u"abcdefghijklmnopqrst"), std::vector<int32_t>(20, 1));
    EXPECT_EQ(Entry->Editing, 1);
    EXPECT_EQ(Entry->HandleChar(u'u'), 1);
    EXPECT_EQ(Str(Entry->Text), u"abcdefghijklmnopqrst");
    // The text is full at this point, yet the dash is reported as unused while the letter before
    // it counted as used. The check for allowed characters therefore comes before the length
    // limit.
    EXPECT_EQ(Entry->HandleChar(u'-'), 0);

    // Digits only with "." as an extra character.
    Entry->SetValueText(FString());
    Entry->DigitsOnly = 1;
    Entry->AllowedExtraChars = u".";
    // The point passes only because it is listed as an extra character; the letter is refused and
    // not reported as used, so the text ends as 1.5.
    EXPECT_EQ(Type(u"1.5a"), (std::vector<int32_t>{1, 1, 1, 0}));
    EXPECT_EQ(Str(Entry->Text), u"1.5");

    // Upper case: letters turn, an extra character stays as it is.
    Entry->SetValueText(FString());
    Entry->DigitsOnly = 0;
    Entry->UpperCase = 1;
    EXPECT_EQ(Type(u"a\u00e9"), (std::vector<int32_t>{1, 0}));
    Entry->AllowedExtraChars = u"\u00e9";
    EXPECT_EQ(Type(u"\u00e9"), (std::vector<int32_t>{1}));
    // The text was not reset between the two calls, so it holds the letter from the first and the
    // accented character from the second.
    EXPECT_EQ(Str(Entry->Text), u"A\u00e9");

    // Escape reverts to the committed text; outside the edit mode it is not used.
    Entry->SetValueText(FString(u"XY"));
    // Leaving the edit mode by hand makes the next typed character start it again, with XY as the
    // text that Escape returns to.
    Entry->Editing = 0;
    Type(u"abc");
    EXPECT_EQ(Entry->HandleKeyEvent(27, 1), 1);
    EXPECT_EQ(Str(Entry->Text), u"XY");
    // The first Escape ended the edit mode, so the second has nothing to revert and is left for
    // others to handle.
    EXPECT_EQ(Entry->HandleKeyEvent(27, 1), 0);
    // Accept toggles the edit mode (a release is not read); backspace works while editing.
    EXPECT_EQ(Entry->HandleKeyEvent(13, 3), 0);
    EXPECT_EQ(Entry->Editing, 0);
    // Key 13 with event 1, a press, switches the mode but is still reported as unused. Event 3,
    // the release above, changes nothing; if it did, one stroke would toggle the mode twice.
    EXPECT_EQ(Entry->HandleKeyEvent(13, 1), 0);
    EXPECT_EQ(Entry->Editing, 1);
    Entry->Text = FString();
    // Backspace on an empty text is still reported as used while editing, so the key does not
    // reach anything else on the page.
    EXPECT_EQ(Entry->HandleKeyEvent(8, 1), 1);
    Type(u"Q");
    EXPECT_EQ(Entry->HandleKeyEvent(8, 1), 1);
    EXPECT_EQ(Str(Entry->Text), u"");
    Type(u"Z");
    // Losing the focus commits the text and ends the edit mode, the opposite of Escape, which
    // throws the typed text away.
    Entry->FocusLost();
    EXPECT_EQ(Str(Entry->SavedText), u"Z");
    EXPECT_EQ(Entry->Editing, 0);
    EXPECT_EQ(Entry->HandleKeyEvent(8, 1), 0);

    // The stored form: the rules and colours, the extra characters from 264 on.
    Entry->MaxLength = 8;
    Entry->Password = 1;
    Entry->Color = FColor(1, 2, 3, 255);
    auto Read = Reload<FMenuTextEntryItem>(*Entry);
    ASSERT_NE(Read, nullptr);
    EXPECT_EQ(Read->MaxLength, 8);
    EXPECT_EQ(Read->Password, 1);
    EXPECT_EQ(Read->UpperCase, 1);
    EXPECT_EQ(Read->Color, FColor(1, 2, 3, 255));
    EXPECT_EQ(Str(Read->AllowedExtraChars), u"\u00e9");
    EXPECT_EQ(Str(Read->Text), u""); // the typed text is not stored
    // 263 is the last version without the extra characters, so the item loaded from it starts with
    // none.
    const std::vector<uint8_t> Older = SaveItem(*Entry, 263);
    FItemPtr OldItem = LoadItem(ToArray(Older), 263);
    ASSERT_NE(OldItem, nullptr);
    EXPECT_EQ(Str(static_cast<FMenuTextEntryItem*>(OldItem.get())->AllowedExtraChars), u"");
}

TEST_F(MenuItemTest, TextEntryDrawsStarsForAPasswordAndABlinkingCaret)
{
    plat::ManualClock Clock;
    // SetClock replaces the clock for the whole program, and Clock is a local variable. ResetClock
    // at the end has to run before the variable goes out of scope. Times are in nanoseconds.
    plat::SetClock(&Clock);
    Clock.SetMonotonic(10'000'000'000);
    FItemPtr Made = NewItem(17);
    auto* Entry = static_cast<FMenuTextEntryItem*>(Made.get());
    Entry->Password = 1;
    Entry->TextOffset = FVector(1.0f, 2.0f, 3.0f);
    Entry->FocusColor = FColor(9, 8, 7, 255);
    // Typing also starts the edit mode, which the caret needs.
    for (const char16_t* C = u"abc"; *C; ++C)
        Entry->HandleChar(*C);
    FMenuScreenInfo Screen;
    FMenuLabelList Labels;
    // The list is emptied first because Draw appends. The entry draws two labels, and the typed
    // text is the second; any other number gives a text that no check expects.
    const auto DrawOnce = [&]
    {
        Labels.Empty();
        Entry->Draw(Labels, nullptr, Screen, 1, 1, 1, 1, FVector(), 200, Page);
        return Labels.Num() == 2 ? Str(Labels[1].Text) : std::u16string(u"(no label)");
    };
    // Editing and highlighted: the caret shows, then blinks off after 0.3 s.
    EXPECT_EQ(DrawOnce(), u"***");
    // The focus colour supplies red, green and blue, and the Draw call supplies the alpha of 200.
    EXPECT_EQ(Labels[1].Colour, FColor(9, 8, 7, 200));
    EXPECT_EQ(Labels[1].Offset, FVector(1.0f, 2.0f, 3.0f));
    // The caret changes between draws once more than 0.3 s have gone by. After 0.4 s it appears,
    // 0.1 s later it is still there, and another 0.4 s make 0.5 s since the change, so it goes
    // off.
    Clock.Advance(400'000'000);
    EXPECT_EQ(DrawOnce(), u"***|");
    Clock.Advance(100'000'000);
    EXPECT_EQ(DrawOnce(), u"***|");
    Clock.Advance(400'000'000);
    EXPECT_EQ(DrawOnce(), u"***");
    plat::ResetClock();
}

TEST_F(MenuItemTest, GaugesReadTheirValueAndTurnOrScaleTheirMaterial)
{
    plat::ManualClock Clock;
    plat::SetClock(&Clock);
    Clock.SetMonotonic(5'000'000'000);
    FItemPtr Made = NewItem(2);
    auto* Gauge = static_cast<FMenuGaugeItem*>(Made.get());
    ASSERT_NE(Gauge, nullptr);
    // The value within the range; an empty range reads as a switch without dividing.
    struct FCase
    {
        float Min, Max, Raw, Value;
    };
    // Values outside the range are clamped: -1 gives 0, and 3 gives 1. In the range 0 to 2 a
    // reading of 1 gives 0.5. When both ends are 0.5, a reading below gives 0, and one equal or
    // above gives 1.
    for (const FCase& Case : {FCase{0.0f, 1.0f, -1.0f, 0.0f}, FCase{0.0f, 2.0f, 1.0f, 0.5f},
                              FCase{0.0f, 1.0f, 3.0f, 1.0f}, FCase{0.5f, 0.5f, 0.4f, 0.0f},
                              FCase{0.5f, 0.5f, 0.5f, 1.0f}, FCase{0.5f, 0.5f, 0.6f, 1.0f}})
    {
        Gauge->SetRange(Case.Min, Case.Max, 0.1f);
        EXPECT_FLOAT_EQ(Gauge->Normalise(Case.Raw), Case.Value) << Case.Min << " " << Case.Max << " " << Case.Raw;
    }
    EXPECT_EQ(GaugeValueCode(72), 100);
    EXPECT_EQ(GaugeValueCode(20), 0);

    // An item id without a value reads -1: empty.
    auto* Scale = Make<USimpleScale2D>(u"Bar");
    auto* Bar = Make<UBasicModernMaterial>(u"BarMaterial");
    // ApplyGauge moves the gauge by changing a texture transform of its material, so the bar needs
    // one coordinate set with a scale, and the dial below one with a rotation.
    Bar->CoordinateSets.AddItem(FTexCoordSet());
    Bar->CoordinateSets[0].Transforms.AddItem(Scale);
    auto* Turn = Make<USimpleRotation2D>(u"Needle");
    auto* Dial = Make<UBasicModernMaterial>(u"DialMaterial");
    Dial->CoordinateSets.AddItem(FTexCoordSet());
    Dial->CoordinateSets[0].Transforms.AddItem(Turn);
    UStaticMesh* Mesh = MakeMesh({Bar, Dial, Bar});
    auto* Actor = Make<AMenuActor>();
    Gauge->Mesh = Mesh;
    Gauge->SetOwner(Actor);
    Gauge->SetRange(0.0f, 1.0f, 0.1f);
    // Id 20 maps to code 0, which reads -1. That lies below the range of 0 to 1 and is clamped, so
    // the gauge stands at 0 and the bar's offset stays 0.
    Gauge->ItemId = 20;
    Gauge->GaugeKind = FMenuGaugeItem::GaugeScale;
    Gauge->MaterialSlot = 0;
    FRecordingMenuManager Manager;
    Gauge->Tick(&Manager, 1.0f, 0, 0);
    EXPECT_FLOAT_EQ(Gauge->Value, 0.0f);
    EXPECT_FLOAT_EQ(Scale->UOffset, 0.0f);
    // Full: the scale gauge at -0.5, the rotation gauge at 327.
    Gauge->Value = 1.0f;
    Gauge->ApplyGauge();
    EXPECT_FLOAT_EQ(Scale->UOffset, -0.5f);
    Gauge->GaugeKind = FMenuGaugeItem::GaugeRotation;
    Gauge->MaterialSlot = 1;
    Gauge->ApplyGauge();
    EXPECT_EQ(Turn->Rotation[1], 327);
    // A slot past the mesh's materials changes nothing.
    Turn->Rotation[1] = 0;
    Gauge->MaterialSlot = 5;
    Gauge->ApplyGauge();
    EXPECT_EQ(Turn->Rotation[1], 0);

    // A state change of mode 2 without a curve reaches its end in three seconds.
    Gauge->Choice.States.Add(1);
    Gauge->Choice.States[0].TransitionMode = 2;
    Gauge->RefreshState(&Manager, Page, 0);
    Gauge->Tick(&Manager, 1.0f, 0, 0);
    EXPECT_EQ(Gauge->TransitionMode, 2);
    Clock.Advance(1'500'000'000);
    Gauge->Tick(&Manager, 1.0f, 0, 0);
    // Progress follows the clock and not the factor passed to Tick, which is 1 throughout: 1.5 s
    // of 3 s gives 0.5. When the time is up, the mode drops from 2 to 1.
    EXPECT_NEAR(Gauge->Progress, 0.5f, 1e-4f);
    EXPECT_EQ(Gauge->Choice.SelectedState, 0);
    Clock.Advance(1'500'000'000);
    Gauge->Tick(&Manager, 1.0f, 0, 0);
    EXPECT_FLOAT_EQ(Gauge->Progress, 1.0f);
    EXPECT_EQ(Gauge->TransitionMode, 1);

    // The actor's skins: a private copy of the gauge's material, the others as they are.
    Gauge->MaterialSlot = 1;
    Gauge->PrepareActorSkins(&Manager, Actor);
    ASSERT_EQ(Actor->GetSkinCount(), 3);
    EXPECT_EQ(Actor->GetSkin(0), Bar);
    EXPECT_NE(Actor->GetSkin(1), Dial);
    // The copied dial has its own transform. Otherwise turning this needle would turn it on every
    // other object that wears the dial material.
    EXPECT_NE(FirstTextureTransform(Actor->GetSkin(1)), Turn);

    // The stored form, and an older one without the states.
    auto Read = Reload<FMenuGaugeItem>(*Gauge);
    ASSERT_NE(Read, nullptr);
    EXPECT_EQ(Read->GaugeKind, FMenuGaugeItem::GaugeRotation);
    EXPECT_EQ(Read->Choice.States.Num(), 1);
    const std::vector<uint8_t> Older = SaveItem(*Gauge, 251);
    FItemPtr Old = LoadItem(ToArray(Older), 251);
    ASSERT_NE(Old, nullptr);
    // The older form has no states, and the item loads with an empty list.
    EXPECT_EQ(static_cast<FMenuGaugeItem*>(Old.get())->Choice.States.Num(), 0);
    plat::ResetClock();
}

TEST_F(MenuItemTest, AnimatedItemsTakeTheirMeshAndAnimationFromRowsAndStates)
{
    auto* Mesh = Make<UMesh>(u"Walker");
    auto* Other = Make<UMesh>(u"Runner");
    auto* Texture = Make<UTexture>(u"NotAMesh");
    FItemPtr Made = NewItem(7);
    auto* Item = static_cast<FMenuAnimationItem*>(Made.get());
    ASSERT_NE(Item, nullptr);
    EXPECT_EQ(Item->AnimationFlags, 8);
    EXPECT_FLOAT_EQ(Item->LastFrame, 1.0f);
    Item->Mesh = Mesh;
    Item->Animation = FName(u"Idle", FNAME_Add);
    // The stored form keeps mesh and animation, and loading remembers them.
    auto Loaded = Reload<FMenuAnimationItem>(*Item);
    ASSERT_NE(Loaded, nullptr);
    EXPECT_EQ(Loaded->LoadedMesh, Mesh);
    EXPECT_EQ(Loaded->LoadedAnimation, FName(u"Idle", FNAME_Add));

    // Rows: -1 inherits (the source's, else the loaded ones); a tag names
    // the mesh (0 none, another object keeps it) and the text the animation.
    FItemPtr SourceMade = NewItem(7);
    auto* Source = static_cast<FMenuAnimationItem*>(SourceMade.get());
    Source->Mesh = Other;
    Source->Animation = FName(u"Run", FNAME_Add);
    const int32_t OtherTag = MenuHandleOf(Other, EMenuHandleKind::Object);
    const int32_t TextureTag = MenuHandleOf(Texture, EMenuHandleKind::Object);
    struct FCase
    {
        int32_t Tag;
        bool WithSource;
        UMesh* Mesh;
        const char16_t* Animation;
    };
    // With tag -1 the row's text is ignored and the animation comes along with the mesh. With the
    // other tags the text always names the animation, even where the tag gives no mesh or an
    // object that is not a mesh.
    for (const FCase& Case : {FCase{-1, false, Mesh, u"Idle"}, FCase{-1, true, Other, u"Run"},
                              FCase{0, false, nullptr, u"Wave"}, FCase{OtherTag, false, Other, u"Wave"},
                              FCase{TextureTag, false, Mesh, u"Wave"}})
    {
        SCOPED_TRACE(Case.Tag);
        // Mesh and animation are put back before each case, because the previous one has changed
        // them.
        Loaded->Mesh = Mesh;
        Loaded->Animation = FName(u"Idle", FNAME_Add);
        FMenuListRow Row;
        Row.Tag = Case.Tag;
        Row.Text = u"Wave";
        Loaded->SetLabel(Row, Case.WithSource ? Source : nullptr);
        EXPECT_EQ(Loaded->Mesh, Case.Mesh);
        EXPECT_EQ(Loaded->Animation, FName(Case.Animation, FNAME_Add));
    }
    ReleaseMenuHandle(Other);
    ReleaseMenuHandle(Texture);

    // The fade hides the owner at 0; the state item multiplies by its last value.
    auto* Actor = Make<AMenuActor>();
    Item->SetOwner(Actor);
    Item->OnValueChanged(0.0f);
    EXPECT_TRUE(Actor->GetHidden());
    Item->OnValueChanged(0.3f);
    EXPECT_FALSE(Actor->GetHidden());
    FItemPtr StateMade = NewItem(10);
    auto* States = static_cast<FMenuAnimationStateItem*>(StateMade.get());
    States->SetOwner(Actor);
    States->LastValue = 0.0f;
    // The state item multiplies the fade by its last value: 1 * 0 = 0, so the owner is hidden
    // although the fade itself is full.
    States->OnValueChanged(1.0f);
    EXPECT_TRUE(Actor->GetHidden());

    // A state change takes the state's animation and flags.
    States->Choice.States.Add(2);
    States->Choice.States[0].Animation = FName(u"Open", FNAME_Add);
    States->Choice.States[0].AnimationFlags = MenuAnimationLoopBit;
    // The extra object sits on the state that is not chosen. It is there for the storage checks at
    // the end and plays no part in the Tick.
    States->Choice.States[1].StateExtra = Texture;
    FRecordingMenuManager Manager;
    States->RefreshState(&Manager, Page, 0);
    States->Tick(&Manager, 1.0f, 0, 0);
    EXPECT_EQ(States->Animation, FName(u"Open", FNAME_Add));
    EXPECT_EQ(States->AnimationFlags, MenuAnimationLoopBit);
    // Copies keep the states; a state stored before its extra object loads without it.
    FItemPtr Copy = NewItem(10);
    Copy->CopyFrom(States);
    EXPECT_EQ(static_cast<FMenuAnimationStateItem*>(Copy.get())->Choice.States.Num(), 2);
    auto Read = Reload<FMenuAnimationStateItem>(*States);
    ASSERT_NE(Read, nullptr);
    EXPECT_EQ(Read->Choice.States[1].StateExtra, Texture);
    const std::vector<uint8_t> Older = SaveItem(*States, 257);
    int32_t Error = 0;
    FItemPtr Old = LoadItem(ToArray(Older), 257, &Error);
    ASSERT_NE(Old, nullptr);
    EXPECT_EQ(Error, 0);
    auto* OldStates = static_cast<FMenuAnimationStateItem*>(Old.get());
    ASSERT_EQ(OldStates->Choice.States.Num(), 2);
    // Version 257 has no extra object in its states. Both states are still read, and the second
    // one's reference is null.
    EXPECT_EQ(OldStates->Choice.States[1].StateExtra, nullptr);
    EXPECT_EQ(OldStates->Choice.States[0].AnimationFlags, MenuAnimationLoopBit);
}

TEST_F(MenuItemTest, MovieLightsSwitchTheirLightAndPlayTheirMovie)
{
    RegisterMovieClasses();
    auto* Template = Make<AMenuLight>(u"Projector");
    Template->msLight.LightMultiplier = 200.0f;
    auto* Light = Make<AMenuLight>(u"Lamp");
    auto* Movie = Make<UMovieTexture>(u"Intro");
    auto* Other = Make<UMovieTexture>(u"Outro");
    auto* Texture = Make<UTexture>(u"Still");
    FItemPtr Made = NewItem(13);
    auto* Item = static_cast<FMenuLightMovieItem*>(Made.get());
    ASSERT_NE(Item, nullptr);
    Item->LightTemplate = Template;
    Item->Movie = Movie;
    Item->PlayMode = 1;
    Item->SetOwner(Light);
    // Activate: the light on at the template's brightness, the movie rewound and looping.
    Item->Activate(nullptr, 0, 0);
    EXPECT_NE(Light->msLight.LightFlags & LF_DynamicLight, 0u);
    EXPECT_FLOAT_EQ(Light->msLight.LightMultiplier, 200.0f);
    EXPECT_FLOAT_EQ(Light->MenuBrightness, 200.0f);
    EXPECT_EQ(Movie->GetStatus(), MS_Loop);
    // The pending frame of 0 rewinds the movie, so activating an item again starts its movie from
    // the beginning.
    EXPECT_EQ(Movie->PendingGotoFrame, 0);
    // The manager's own call after a rebuild leaves light and movie as they are.
    Item->Deactivate(nullptr, 0, 1);
    // The last argument of 1 marks the manager's own call. Stopping here would make the movie and
    // the light break off whenever the page is rebuilt.
    EXPECT_EQ(Movie->GetStatus(), MS_Loop);
    EXPECT_FLOAT_EQ(Light->MenuBrightness, 200.0f);
    Item->Deactivate(nullptr, 0, 0);
    EXPECT_EQ(Movie->GetStatus(), MS_Stopped);
    EXPECT_EQ(Light->msLight.LightFlags & LF_DynamicLight, 0u);
    EXPECT_FLOAT_EQ(Light->MenuBrightness, 0.0f);
    // The play mode is read when the item is activated: 1 loops the movie, and 0 plays it once.
    Item->PlayMode = 0;
    Item->Activate(nullptr, 0, 0);
    EXPECT_EQ(Movie->GetStatus(), MS_PlayOnce);

    // Rows: a movie texture is taken, a plain texture changes nothing.
    FItemPtr SourceMade = NewItem(13);
    static_cast<FMenuLightMovieItem*>(SourceMade.get())->Movie = Other;
    const int32_t MovieTag = MenuHandleOf(Other, EMenuHandleKind::Object);
    const int32_t TextureTag = MenuHandleOf(Texture, EMenuHandleKind::Object);
    struct FCase
    {
        int32_t Tag;
        bool WithSource;
        UMovieTexture* Expected;
    };
    // A tag naming a texture that is not a movie keeps the movie, while 0 clears it. For -1 the
    // source's movie is taken if there is a source; without one the item keeps what it has.
    for (const FCase& Case : {FCase{TextureTag, false, Movie}, FCase{MovieTag, false, Other}, FCase{0, false, nullptr},
                              FCase{-1, true, Other}, FCase{-1, false, Movie}})
    {
        SCOPED_TRACE(Case.Tag);
        Item->Movie = Movie;
        FMenuListRow Row;
        Row.Tag = Case.Tag;
        Item->SetLabel(Row, Case.WithSource ? SourceMade.get() : nullptr);
        EXPECT_EQ(Item->Movie, Case.Expected);
    }
    ReleaseMenuHandle(Other);
    ReleaseMenuHandle(Texture);

    // Copying twice gives three distinct templates.
    FItemPtr First = NewItem(13);
    // This copy goes from kind 13 to kind 14. The two classes differ, but the light template and
    // the movie still carry over.
    FItemPtr Second = NewItem(14);
    First->CopyFrom(Item);
    Second->CopyFrom(First.get());
    EXPECT_NE(First->AsLightItem()->LightTemplate, Template);
    EXPECT_NE(Second->AsLightItem()->LightTemplate, First->AsLightItem()->LightTemplate);
    EXPECT_EQ(static_cast<FMenuMovieSwitchItem*>(Second.get())->Movie, Movie);
    auto Read = Reload<FMenuLightMovieItem>(*Item);
    ASSERT_NE(Read, nullptr);
    EXPECT_EQ(Read->Movie, Movie);
}

TEST_F(MenuItemTest, MovieStatesPickTheirMovieAndKeepOneThatStays)
{
    RegisterMovieClasses();
    auto* Template = Make<AMenuLight>(u"Projector");
    Template->msLight.LightMultiplier = 200.0f;
    auto* Light = Make<AMenuLight>(u"Lamp");
    auto* Multi = Make<UMultiMovieTexture>(u"Reel");
    auto* A = Make<UMovieTexture>(u"ReelA");
    auto* B = Make<UMovieTexture>(u"ReelB");
    // The order of the list gives the index: ReelA is movie 0 and ReelB is movie 1.
    Multi->refMovieTexture.AddItem(A);
    Multi->refMovieTexture.AddItem(B);
    FItemPtr Made = NewItem(18);
    auto* Item = static_cast<FMenuLightMovieStateItem*>(Made.get());
    ASSERT_NE(Item, nullptr);
    Item->LightTemplate = Template;
    Item->Movie = Multi;
    Item->SetOwner(Light);
    // The fade: 0.5 of the template's 200, and of that the last value's share.
    Item->OnValueChanged(0.5f);
    EXPECT_FLOAT_EQ(Light->MenuBrightness, 100.0f);
    Item->LastValue = 0.5f;
    Item->OnValueChanged(0.5f);
    // The last value scales the fade once more: 0.5 * 0.5 * 200 = 50. Setting it back to -1
    // afterwards removes that factor.
    EXPECT_FLOAT_EQ(Light->MenuBrightness, 50.0f);
    Item->LastValue = -1.0f;

    // Three states: the first shows movie 1; the second keeps movie 1
    // playing as it is; the third switches to movie 0.
    Item->Choice.States.Add(3);
    Item->Choice.States[0].MovieIndex = 1;
    Item->Choice.States[0].PlayMode = 1;
    Item->Choice.States[1].MovieIndex = 1;
    Item->Choice.States[2].MovieIndex = 0;
    FRecordingMenuManager Manager;
    Item->RefreshState(&Manager, Page, 0);
    Item->Tick(&Manager, 0.0f, 0, 0);
    EXPECT_EQ(Item->MovieIndex, 1);
    EXPECT_EQ(Multi->CurrentMovie, B);
    EXPECT_EQ(B->GetStatus(), MS_Loop);
    // Pausing serves as a marker. If the second state started the same movie again, its status
    // would no longer be paused.
    B->PauseMovie();
    Item->Choice.States[0].Condition.RequireCurrentPage = 1;
    Item->RefreshState(&Manager, Page, 0);
    EXPECT_EQ(Item->Choice.SelectedState, 1);
    Item->Tick(&Manager, 1.0f, 0, 0);
    EXPECT_EQ(B->GetStatus(), MS_Paused); // not restarted
    // The first two states are now both ruled out, so the third is the only one left to choose.
    Item->Choice.States[1].Condition.RequireCurrentPage = 1;
    Item->RefreshState(&Manager, Page, 0);
    Item->Tick(&Manager, 0.5f, 0, 0);
    EXPECT_EQ(Item->MovieIndex, 0);
    EXPECT_EQ(Multi->CurrentMovie, A);
    // The third state never had its play mode set, so the movie plays once and does not loop as
    // the first state's did.
    EXPECT_EQ(A->GetStatus(), MS_PlayOnce);
    EXPECT_EQ(Item->Choice.PreviousState, 1); // settles at alpha 1
    Item->Tick(&Manager, 1.0f, 0, 0);
    EXPECT_EQ(Item->Choice.PreviousState, 2);

    auto Read = Reload<FMenuLightMovieStateItem>(*Item);
    ASSERT_NE(Read, nullptr);
    ASSERT_EQ(Read->Choice.States.Num(), 3);
    EXPECT_EQ(Read->Choice.States[0].MovieIndex, 1);
    EXPECT_EQ(Read->Movie, Multi);

    // A row's weight picks the movie of the list; -1 takes the source's.
    FMenuListRow Row;
    Row.Tag = -1;
    Row.Weight = 1;
    Item->SetLabel(Row, nullptr);
    EXPECT_EQ(Item->MovieIndex, 1);
    // A row takes effect at once: SetLabel switches the list's current movie without waiting for a
    // Tick.
    EXPECT_EQ(Multi->CurrentMovie, B);
    FItemPtr SourceMade = NewItem(18);
    static_cast<FMenuLightMovieStateItem*>(SourceMade.get())->MovieIndex = 0;
    Row.Weight = -1;
    Item->SetLabel(Row, SourceMade.get());
    EXPECT_EQ(Item->MovieIndex, 0);
    EXPECT_EQ(Item->Movie, nullptr); // the source has no movie

    // Deactivate: the list shows nothing.
    Item->Movie = Multi;
    Item->Deactivate(nullptr, 0, 0);
    EXPECT_EQ(Multi->CurrentMovie, nullptr);
    EXPECT_FLOAT_EQ(Light->MenuBrightness, 0.0f);

    // The switch item: a state with another movie stops the old one and plays the new.
    auto* Intro = Make<UMovieTexture>(u"SwitchIntro");
    auto* Outro = Make<UMovieTexture>(u"SwitchOutro");
    FItemPtr SwitchMade = NewItem(14);
    auto* Switch = static_cast<FMenuMovieSwitchItem*>(SwitchMade.get());
    Switch->SetOwner(Light);
    Switch->Choice.States.Add(3);
    Switch->Choice.States[0].StateMovie = Intro;
    Switch->Choice.States[1].StateMovie = Intro;
    Switch->Choice.States[2].StateMovie = Outro;
    Switch->Choice.States[2].StatePlayMode = 1;
    Switch->RefreshState(&Manager, Page, 0);
    Switch->Tick(&Manager, 1.0f, 0, 0);
    EXPECT_EQ(Switch->Movie, Intro);
    EXPECT_EQ(Intro->GetStatus(), MS_PlayOnce);
    // The same marker as before: the second state names the same movie, so it must stay paused.
    Intro->PauseMovie();
    Switch->Choice.States[0].Condition.RequireCurrentPage = 1;
    Switch->RefreshState(&Manager, Page, 0);
    Switch->Tick(&Manager, 1.0f, 0, 0);
    EXPECT_EQ(Intro->GetStatus(), MS_Paused);
    Switch->Choice.States[1].Condition.RequireCurrentPage = 1;
    Switch->RefreshState(&Manager, Page, 0);
    Switch->Tick(&Manager, 1.0f, 0, 0);
    EXPECT_EQ(Switch->Movie, Outro);
    // The old movie is stopped when the new one starts. The new one loops because its state has
    // play mode 1.
    EXPECT_EQ(Intro->GetStatus(), MS_Stopped);
    EXPECT_EQ(Outro->GetStatus(), MS_Loop);
    auto SwitchRead = Reload<FMenuMovieSwitchItem>(*Switch);
    ASSERT_NE(SwitchRead, nullptr);
    EXPECT_EQ(SwitchRead->Choice.States[2].StateMovie, Outro);
}

TEST_F(MenuItemTest, GaugeListsShowEachGaugeOnItsMaterialWithItsLabel)
{
    auto* Scale = Make<USimpleScale2D>(u"ListBar");
    auto* Bar = Make<UBasicModernMaterial>(u"ListBarMaterial");
    Bar->CoordinateSets.AddItem(FTexCoordSet());
    Bar->CoordinateSets[0].Transforms.AddItem(Scale);
    auto* Turn = Make<USimpleRotation2D>(u"ListNeedle");
    auto* Dial = Make<UBasicModernMaterial>(u"ListDialMaterial");
    Dial->CoordinateSets.AddItem(FTexCoordSet());
    Dial->CoordinateSets[0].Transforms.AddItem(Turn);
    auto* Plain = Make<UBasicModernMaterial>(u"ListPlain");
    UStaticMesh* Mesh = MakeMesh({Bar, Dial, Plain});
    auto* Actor = Make<AMenuActor>();
    Actor->msPosition.Location = FVector(100, 0, 0);
    FItemPtr Made = NewItem(16);
    auto* List = static_cast<FMenuGaugeListItem*>(Made.get());
    ASSERT_NE(List, nullptr);
    List->Mesh = Mesh;
    List->SetOwner(Actor);
    // AddGauge returns the index of the new gauge.
    EXPECT_EQ(List->AddGauge(), 0);
    EXPECT_EQ(List->AddGauge(), 1);
    EXPECT_EQ(List->AddGauge(), 2);
    EXPECT_EQ(List->Gauges[0].Direction, FVector(1, 0, 0));
    EXPECT_EQ(List->Gauges[0].LabelAlignment, 1);
    // Code 0 reads -1: half way within -2 .. 0 and within -3 .. 1.
    List->Gauges[0].GaugeKind = FMenuGaugeItem::GaugeScale;
    List->Gauges[0].MaterialSlot = 0;
    // The reading of -1 is 1 above the minimum of -2 in a range 2 wide, which gives 0.5. For the
    // second gauge it is 2 above -3 in a range 4 wide, again 0.5.
    List->Gauges[0].Min = -2.0f;
    List->Gauges[0].Max = 0.0f;
    List->Gauges[1].GaugeKind = FMenuGaugeItem::GaugeRotation;
    List->Gauges[1].MaterialSlot = 1;
    List->Gauges[1].Min = -3.0f;
    List->Gauges[1].Max = 1.0f;
    List->Gauges[1].Color = FColor(9, 8, 7, 255);
    List->RemoveGauge(2);
    // An index past the end is ignored, so both remaining gauges stay in place.
    List->RemoveGauge(7);
    ASSERT_EQ(List->Gauges.Num(), 2);
    // The lookup goes by material slot and not by position in the list. It returns a pointer into
    // the array, which must not be kept across adding or removing gauges.
    EXPECT_EQ(List->FindGaugeForSlot(1), &List->Gauges[1]);
    EXPECT_EQ(List->FindGaugeForSlot(2), nullptr);
    FRecordingMenuManager Manager;
    // A finished transition keeps the last progress (no reading of 1).
    List->Progress = 0.3f;
    List->Tick(&Manager, 1.0f, 0, 0);
    EXPECT_FLOAT_EQ(List->Progress, 0.3f);
    EXPECT_FLOAT_EQ(List->Gauges[0].Value, 0.5f);
    // The offset runs from 0 to -0.5 when full, so half gives -0.25. The needle runs to 327, and
    // half of that, 163.5, is cut to 163.
    EXPECT_FLOAT_EQ(Scale->UOffset, -0.25f);
    EXPECT_EQ(Turn->Rotation[1], 163);

    // The skins: private copies of the gauges' materials, the second in its colour.
    List->PrepareActorSkins(&Manager, Actor);
    ASSERT_EQ(Actor->GetSkinCount(), 3);
    EXPECT_NE(Actor->GetSkin(0), Bar);
    auto* Tinted = Cast<UBasicModernMaterial>(Actor->GetSkin(1));
    ASSERT_NE(Tinted, nullptr);
    EXPECT_NE(Tinted, Dial);
    // The second gauge's own colour is written to the copy. The third slot has no gauge, so the
    // actor wears the mesh's material there unchanged.
    EXPECT_EQ(Tinted->DiffuseColor, FColor(9, 8, 7, 255));
    EXPECT_EQ(Actor->GetSkin(2), Plain);

    // Labels: one per gauge with a text, placed by the item's placement.
    auto* Label = Make<UGameString>(u"NoTextHere");
    List->Gauges[0].Label = Label;
    List->Gauges[0].Anchor = FVector(0, 0, 5);
    List->Gauges[0].LabelOffset = FVector(1, 0, 0);
    List->Gauges[0].LabelAlignment = 2;
    FMatrix Move = IdentityMatrix;
    // The last row of the matrix holds the translation, so this moves the item by 10 along X.
    Move.M[3][0] = 10.0f;
    List->UpdatePlacement(Move, FRotator());
    EXPECT_EQ(List->Gauges[0].PlacedAnchor, FVector(10, 0, 5));
    // The label offset is transformed as a point and takes the translation with it: 1 + 10 = 11.
    // It is a placed position and no longer a distance from the anchor.
    EXPECT_EQ(List->Gauges[0].PlacedLabelOffset, FVector(11, 0, 0));
    FMenuLabelList Labels;
    List->Draw(Labels, nullptr, FMenuScreenInfo{800, 600, 4.0f / 3.0f}, 0, 1, 0, 0, FVector(), 255, Page);
    EXPECT_EQ(Labels.Num(), 0); // a text object without text draws nothing

    // The stored form, and one from before the labels' placement.
    List->Gauges[1].Direction = FVector(0, 1, 0);
    List->Gauges[1].LabelAlignment = 0;
    auto Read = Reload<FMenuGaugeListItem>(*List);
    ASSERT_NE(Read, nullptr);
    ASSERT_EQ(Read->Gauges.Num(), 2);
    EXPECT_EQ(Read->Gauges[1].Color, FColor(9, 8, 7, 255));
    EXPECT_EQ(Read->Gauges[1].Direction, FVector(0, 1, 0));
    EXPECT_EQ(Read->Gauges[0].Label, Label);
    const std::vector<uint8_t> Older = SaveItem(*List, 252);
    int32_t Error = 0;
    int32_t Consumed = 0;
    FItemPtr Old = LoadItem(ToArray(Older), 252, &Error, &Consumed);
    ASSERT_NE(Old, nullptr);
    EXPECT_EQ(Error, 0);
    EXPECT_EQ(Consumed, int32_t(Older.size()));
    auto* OldList = static_cast<FMenuGaugeListItem*>(Old.get());
    EXPECT_EQ(OldList->Gauges[1].Direction, FVector(1, 0, 0));
    EXPECT_EQ(OldList->Gauges[1].LabelAlignment, 1);
}
