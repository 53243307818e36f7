// The package class tables as data: counts, names, the class tree, the
// exceptions and the orders the packages register in.

#include "RegistrationTestSupport.h"

#include "core/Names.h"
#include "object/objects/ObjectFlags.h"
#include "registration/PackageRegistration.h"

#include <set>

namespace
{
// The returned array holds Count pointers to package tables, and its order matters because the
// first test compares it entry by entry.
const FPackageClassTable* const* Tables(int32_t& Count)
{
    return GetPackageClassTables(Count);
}

// Finds a class by its folded name and returns its position counted from 1, so that 0 is free to
// mean "not in this table". The first row gives 1 and the last gives Table.Count. Take one off
// before using the result as an index into Rows.
int32_t RowOf(const FPackageClassTable& Table, const char16_t* Name)
{
    for (int32_t I = 0; I < Table.Count; ++I)
        if (Folded(Table.Rows[I].ClassName) == Folded(Name))
            return I + 1;
    return 0;
}
} // namespace

TEST(ClassTableTest, ThePackagesHoldFourHundredThirtySixClassesInTheLauncherOrder)
{
    const FTestClassTree Tree;
    struct FExpected
    {
        const char16_t* Package;
        int32_t Count;
    };
    // The rows stand in the order in which the package tables must come back. Reordering them here
    // without the same change in the registration code fails the name check below. The counts add
    // up to 397.
    const FExpected Expected[] = {
        {u"D3DDrv", 1},    {u"Engine", 242}, {u"MGXSpecific", 42}, {u"MGXInventory", 45}, {u"MGXIngredients", 37},
        {u"MGXMenus", 17}, {u"SoftBody", 8}, {u"RivoAudio", 1},    {u"WinDrv", 3},        {u"Window", 1}};
    int32_t Count = 0;
    const FPackageClassTable* const* Packages = Tables(Count);
    // This has to stop the test on a mismatch, because the loop below uses Count to index the ten
    // entries of Expected.
    ASSERT_EQ(Count, 10);
    int32_t Total = 0;
    for (int32_t I = 0; I < Count; ++I)
    {
        EXPECT_EQ(Folded(Packages[I]->PackageName), Folded(Expected[I].Package));
        EXPECT_EQ(Packages[I]->Count, Expected[I].Count)
            << std::string(Packages[I]->PackageName, Packages[I]->PackageName + 3);
        Total += Packages[I]->Count;
    }
    EXPECT_EQ(Total, 397);
    size_t CoreCount = 0;
    // A class without a Row comes from no package table, so it counts as a core class. The 39 of
    // these and the 397 table rows make up the 436 classes of the tree.
    for (const FTestClass& Class : Tree.Classes)
        CoreCount += Class.Row ? 0 : 1;
    EXPECT_EQ(CoreCount, 39u);
    EXPECT_EQ(Tree.Classes.size(), 436u);
}

TEST(ClassTableTest, EveryClassAndPackageNameIsABuiltInNameAndNoNameRepeats)
{
    // The lookups below need the built-in names. The guard registers them only if nothing earlier
    // in the same process has done so, which lets the test run alone or after others.
    if (!NamesInitialized())
        RegisterBuiltInNames();
    const FTestClassTree Tree;
    std::set<std::u16string> Seen;
    for (const FTestClass& Class : Tree.Classes)
    {
        // The set holds folded names, so two classes that differ only in letter case count as a
        // repeat, even across packages.
        EXPECT_TRUE(Seen.insert(Folded(Class.Name.c_str())).second) << "repeated";
        // FNAME_Find looks a name up without adding it, so a class name missing from the name
        // table comes back as None instead of being created by the check itself.
        EXPECT_FALSE(FName(Class.Name.c_str(), FNAME_Find).IsNone());
        EXPECT_FALSE(FName(Class.Package.c_str(), FNAME_Find).IsNone());
    }
    // These indices are fixed values, so inserting or removing a built-in name ahead of them
    // shifts them and fails here.
    EXPECT_EQ(FName(u"MGXSpecific", FNAME_Find).GetIndex(), 6028);
    EXPECT_EQ(FName(u"MGXInventory", FNAME_Find).GetIndex(), 6029);
    EXPECT_EQ(FName(u"MGXMenus", FNAME_Find).GetIndex(), 6031);
    EXPECT_EQ(FName(u"MGXIngredients", FNAME_Find).GetIndex(), 6032);
    EXPECT_EQ(FName(u"Engine", FNAME_Find).GetIndex(), 21);
}

TEST(ClassTableTest, EverySuperClassExistsAndEveryChainEndsAtObject)
{
    const FTestClassTree Tree;
    for (const FTestClass& Class : Tree.Classes)
    {
        // Classes without a table row have no registered super class to check.
        if (!Class.Row)
            continue;
        const FTestClass* Super = Tree.Find(Class.Super);
        // Super is dereferenced in the package check further down, so a missing one has to end the
        // test here.
        ASSERT_NE(Super, nullptr) << std::string(Class.Super.begin(), Class.Super.end());
        const std::vector<std::u16string> Chain = Tree.Chain(Class.Name);
        ASSERT_FALSE(Chain.empty());
        EXPECT_EQ(Chain.back(), u"Object") << std::string(Class.Name.begin(), Class.Name.end());
        // The length counts the class itself and Object, so NPCPawn below has a chain of 5. The
        // longest chain accepted is 19 names.
        EXPECT_LT(Chain.size(), 20u);
        // The game packages build on the Engine tree and on themselves; only
        // MenuLight crosses to another game package.
        if (Class.Package.rfind(u"MGX", 0) == 0)
        {
            const bool Allowed = Super->Package == Class.Package || Super->Package == u"Engine" ||
                                 Super->Package == u"Core" || Class.Name == u"MenuLight";
            EXPECT_TRUE(Allowed) << std::string(Class.Name.begin(), Class.Name.end());
        }
    }
    EXPECT_EQ(
        Tree.Chain(u"NPCPawn"),
        (std::vector<std::u16string>{u"NPCPawn", u"Pawn", u"Base_PosVisDispColPhysSoundNet", u"Actor", u"Object"}));
    EXPECT_EQ(Tree.Find(u"Light")->Package, u"MGXIngredients");
    EXPECT_EQ(Tree.Find(u"MenuLight")->Super, u"Light");
    for (const char16_t* Mode : {u"MGXGI_Recovery", u"MGXGI_Challenge", u"MGXGI_Secret"})
    {
        EXPECT_EQ(Tree.Find(Mode)->Super, u"MGXGameInfo");
        // The whole flag word is compared, so an extra bit fails as surely as a missing one.
        EXPECT_EQ(Tree.Find(Mode)->Row->ClassFlags, 0x804u);
    }
    EXPECT_EQ(Tree.Find(u"MGXGameInfo")->Super, u"GameInfo");
    // The soft-body shapes build on the Engine's base actor and primitive.
    EXPECT_TRUE(Tree.IsUnder(u"ESBChainActor", u"ESoftBodyActor"));
    EXPECT_TRUE(Tree.IsUnder(u"ESBStripDoor", u"Primitive"));
}

TEST(ClassTableTest, TheFifteenAbstractEngineClassesAndNoAbstractGameClass)
{
    const FTestClassTree Tree;
    std::set<std::u16string> Abstract;
    for (const FTestClass& Class : Tree.Classes)
        if (Class.Row && (Class.Row->ClassFlags & CLASS_Abstract))
        {
            EXPECT_EQ(Class.Package, u"Engine");
            Abstract.insert(Class.Name);
        }
    const std::set<std::u16string> Expected = {
        u"AudioSubsystem", u"Viewport",       u"Client",          u"Channel",
        u"Engine",         u"RenderDevice",   u"LevelBase",       u"MatchmakingSubsystem",
        u"SaveGameDevice", u"Material",       u"BitmapMaterial",  u"RenderedMaterial",
        u"Player",         u"RenderResource", u"VertexStreamBase"};
    // Comparing whole sets catches both a listed class that lost its abstract flag and a newly
    // abstract class that is not listed.
    EXPECT_EQ(Abstract, Expected);
}

TEST(ClassTableTest, TheExceptionsToTheCommonSettings)
{
    const FTestClassTree Tree;
    std::set<std::u16string> OwnStatic;
    for (const FTestClass& Class : Tree.Classes)
    {
        if (!Class.Row)
            continue;
        const std::string Name(Class.Name.begin(), Class.Name.end());
        // Viewport alone names a within class. For the others the field must be a null pointer, so
        // an empty string would fail too.
        if (Class.Name == u"Viewport")
            EXPECT_EQ(Folded(Class.Row->WithinName), u"CLIENT");
        else
            EXPECT_EQ(Class.Row->WithinName, nullptr) << Name;
        if (Class.Name == u"Input")
            EXPECT_EQ(std::u16string(Class.Row->ConfigName), u"PC_input");
        else
            EXPECT_EQ(Class.Row->ConfigName, nullptr) << Name;
        // Only the names are gathered here; the comparison after the loop then reports both
        // missing and unexpected classes.
        if (Class.Row->OwnStaticConstructor)
            OwnStatic.insert(Class.Name);
        // No package passes the soft-body bit: the name indices carry it.
        EXPECT_EQ(Class.Row->ClassFlags & CLASS_SoftBody, 0u) << Name;
    }
    const std::set<std::u16string> Expected = {u"ActorChannel", u"Client",    u"RenderDevice",   u"ServerCommandlet",
                                               u"StaticMesh",   u"NetDriver", u"D3DRenderDevice"};
    EXPECT_EQ(OwnStatic, Expected);
}

TEST(ClassTableTest, TheSoftBodyPackageIsExactlyTheNamesTwentySixToThirtyThree)
{
    if (!NamesInitialized())
        RegisterBuiltInNames();
    const FPackageClassTable& SoftBody = GetSoftBodyClassTable();
    std::set<int32_t> Indices;
    for (int32_t I = 0; I < SoftBody.Count; ++I)
        Indices.insert(FName(SoftBody.Rows[I].ClassName, FNAME_Find).GetIndex());
    EXPECT_EQ(Indices, (std::set<int32_t>{26, 27, 28, 29, 30, 31, 32, 33}));
    const FTestClassTree Tree;
    for (const FTestClass& Class : Tree.Classes)
    {
        const int32_t Index = FName(Class.Name.c_str(), FNAME_Find).GetIndex();
        // Compares two truth values, so it checks both directions: a class of another package with
        // index 30 fails, and so does a SoftBody class with index 34.
        EXPECT_EQ(Index >= 26 && Index <= 33, Class.Package == u"SoftBody");
    }
    // The index set above is sorted and says nothing about row order, so the order is checked
    // separately: the four actor classes first, then the four shapes in the same sequence.
    const char16_t* Order[] = {u"ESBChainActor", u"ESBPatchActor", u"ESBRopeActor", u"ESBStripDoorActor",
                               u"ESBChain",      u"ESBPatch",      u"ESBRope",      u"ESBStripDoor"};
    for (int32_t I = 0; I < SoftBody.Count; ++I)
        EXPECT_EQ(std::u16string(SoftBody.Rows[I].ClassName), Order[I]);
}

TEST(ClassTableTest, TablesKeepTheirOrderWhereAClassPrecedesItsSuperClass)
{
    // Positions count from 1, as RowOf returns them. Sorting a table or inserting a row shifts
    // them: RappelRope must stay first, far ahead of Rope at 189. MassiveAdActor at 242 is also
    // the last Engine row, matching the package's count.
    const FPackageClassTable& Engine = GetEngineClassTable();
    EXPECT_EQ(RowOf(Engine, u"RappelRope"), 1);
    EXPECT_EQ(RowOf(Engine, u"Rope"), 189);
    EXPECT_EQ(RowOf(Engine, u"Camera"), 13);
    EXPECT_EQ(RowOf(Engine, u"PlayerController"), 54);
    EXPECT_EQ(RowOf(Engine, u"Actor"), 9);
    EXPECT_EQ(RowOf(Engine, u"MassiveAdActor"), 242);
    EXPECT_EQ(RowOf(GetMGXSpecificClassTable(), u"MGXLoadingScreen"), 42);
    EXPECT_EQ(RowOf(GetMGXInventoryClassTable(), u"SmokeEmitter"), 14);
    EXPECT_EQ(RowOf(GetMGXInventoryClassTable(), u"GrenadeEmitter"), 16);
    EXPECT_EQ(RowOf(GetMGXIngredientsClassTable(), u"GadgetStock"), 37);
    EXPECT_EQ(RowOf(GetMGXMenusClassTable(), u"MenuErrors"), 17);
    EXPECT_EQ(RowOf(GetWinDrvClassTable(), u"PCSaveGameDevice"), 3);
}

TEST(ClassTableTest, TheDeviceStateBuildersBelongToWorldObjectClasses)
{
    const FTestClassTree Tree;
    int32_t Count = 0;
    const FDeviceStateTableRow* Rows = GetDeviceStateTableRows(Count);
    // The fixed indices 13 and 14 and the last-row lookup below rely on this count, so a mismatch
    // ends the test here.
    ASSERT_EQ(Count, 22);
    std::set<std::u16string> Classes;
    std::set<std::u16string> States;
    for (int32_t I = 0; I < Count; ++I)
    {
        const FTestClass* Class = Tree.Find(Rows[I].ClassName);
        ASSERT_NE(Class, nullptr);
        EXPECT_EQ(Class->Package, u"MGXIngredients");
        Classes.insert(Rows[I].ClassName);
        States.insert(Rows[I].FirstStateName);
    }
    // As many distinct classes as rows means that no class has two builders.
    EXPECT_EQ(Classes.size(), 22u);
    EXPECT_EQ(States.size(), 21u); // two builders in a row start with the same state
    // Indices count from 0 here, unlike RowOf. These two rows share a first state, which accounts
    // for the whole difference between 22 rows and 21 states, so no other pair may share one.
    EXPECT_EQ(std::u16string(Rows[13].FirstStateName), std::u16string(Rows[14].FirstStateName));
    EXPECT_EQ(std::u16string(Rows[0].FirstStateName), u"sCCB_ON");
    EXPECT_EQ(std::u16string(Rows[Count - 1].FirstStateName), u"ERO_Wait");
}
