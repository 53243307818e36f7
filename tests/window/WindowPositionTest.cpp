// Window positions kept in "WindowPositions", the dispatcher's routing of
// unknown handles, AutoPlay and "NoRoute", and the virtual-screen clamp.

#include "WindowTestSupport.h"

using namespace plat;

namespace
{

class WPlaced : public WWindow
{
public:
    explicit WPlaced(const char16_t* Name) : WWindow(Name ? FName(Name, FNAME_Add) : FName(), nullptr) {}
    ~WPlaced() override { DestroyFromDestructor(); }
    const char16_t* GetFrameworkClassName() const override { return u"WProperties"; }
    bool Open(uint32_t Style) { return CreateHandle(0, u"", Style, 100, 100, 50, 40, nullptr, 0); }
    WinRect Rect() const { return GetWindowRectIn(false); }
};

} // namespace

TEST_F(WindowTest, AStoredPositionPlacesWindowsAndCopiesCascade)
{
    FScopedSettings Settings(u"[WindowPositions]\r\nBrowser=(X=10,Y=20,XL=300,YL=200)\r\n");
    WPlaced Fixed(u"Browser");
    ASSERT_TRUE(Fixed.Open(WS_CAPTION));
    EXPECT_EQ(Fixed.Rect().Left, 10);
    EXPECT_EQ(Fixed.Rect().Top, 20);
    EXPECT_EQ(Fixed.Rect().Width(), 50); // the size only for a sizing frame
    WPlaced Second(u"Browser");
    ASSERT_TRUE(Second.Open(WS_CAPTION | WS_THICKFRAME));
    EXPECT_EQ(Second.Rect().Left, 26);
    EXPECT_EQ(Second.Rect().Top, 36);
    EXPECT_EQ(Second.Rect().Width(), 300);
    WPlaced Third(u"Browser");
    ASSERT_TRUE(Third.Open(WS_CAPTION));
    EXPECT_EQ(Third.Rect().Left, 42);
    EXPECT_EQ(Third.Rect().Top, 52);

    // Destroyed, a window writes its position; a maximised one does not.
    MoveWindow(Third.Handle, 5, 6, 70, 80, false);
    Third.DestroyNow();
    EXPECT_EQ(Settings.Read(u"WindowPositions", u"Browser"), u"(X=5,Y=6,XL=70,YL=80)");
    ShowWindow(Second.Handle, SW_MAXIMIZE);
    Second.DestroyNow();
    EXPECT_EQ(Settings.Read(u"WindowPositions", u"Browser"), u"(X=5,Y=6,XL=70,YL=80)");
    // A window named "None" neither reads nor writes a position.
    WPlaced Unnamed(nullptr);
    ASSERT_TRUE(Unnamed.Open(WS_CAPTION));
    EXPECT_EQ(Unnamed.Rect().Left, 100);
    Unnamed.DestroyNow();
    EXPECT_EQ(Settings.Read(u"WindowPositions", u"None"), u"<missing>");
}

TEST_F(WindowTest, ActivationBringsAWindowBackOntoTheVirtualScreen)
{
    WPlaced Left(nullptr);
    ASSERT_TRUE(Left.Open(WS_CAPTION));
    for (const auto& [X, Expected] : {std::pair{-5, 0}, std::pair{-4, -4}, std::pair{1028, 0}, std::pair{1027, 1027}})
    {
        MoveWindow(Left.Handle, X, 10, 50, 40, false);
        SendMessageW(Left.Handle, WM_ACTIVATE, WA_ACTIVE, 0);
        EXPECT_EQ(Left.Rect().Left, Expected) << X;
    }
}

TEST_F(WindowTest, UnknownHandlesAndAutoPlayGetTheDefaultAnswers)
{
    WNDCLASSEXW Class;
    Class.lpfnWndProc = &FrameworkWindowProc;
    Class.lpszClassName = u"PlainFrameworkClass";
    RegisterClassExW(Class);
    // A window that no framework object owns (no creation parameter).
    const HWND Stray = CreateWindowExW(0, u"PlainFrameworkClass", u"stray", 0, 0, 0, 10, 10, nullptr, 0, nullptr);
    ASSERT_TRUE(IsWindow(Stray));
    EXPECT_EQ(SendMessageW(Stray, WM_GETMINMAXINFO, 0, 0), 0);
    const UINT AutoPlay = RegisterWindowMessageW(u"QueryCancelAutoPlay");
    EXPECT_EQ(SendMessageW(Stray, AutoPlay, 0, 0), 1);
    EXPECT_EQ(GetWindowLongPtrW(Stray, DWLP_MSGRESULT), 1);
    DestroyWindow(Stray);

    WPlaced Owned(nullptr);
    ASSERT_TRUE(Owned.Open(WS_CAPTION));
    Owned.PrivateResult = 77;
    EXPECT_EQ(SendMessageW(Owned.Handle, PrivateResultMessage, 0, 0), 77);
    // WM_DRAWITEM for an item no control owns still answers 1.
    DRAWITEMSTRUCT Item;
    EXPECT_EQ(SendMessageW(Owned.Handle, WM_DRAWITEM, 0, reinterpret_cast<LPARAM>(&Item)), 1);
}
