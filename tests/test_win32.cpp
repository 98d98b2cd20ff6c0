// The native Win32 window (needs a display: under Wine, run inside Xvfb): created with
// a settings file in its start folder and the example scene on its command line; then
// menu commands, keys, a click with Z held and dropped files arrive as window messages.
// Its draws and its boxes (through the test's stand-in for MessageBoxA) are checked.
#include <gtest/gtest.h>

#include "platform/win32/win32window.h"

#include <shlobj.h>
#include "support.h"

namespace {

void pump() {
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageA(&m);
    }
}

struct box {
    std::string text, caption;
    unsigned style;
    bool owned;
};

struct winprogram {
    tempdir dir;
    Win32Window w;
    app a{w};
    std::vector<box> boxes;
    std::vector<std::string> edited;
    explicit winprogram(const std::string& file) {
        w.editorhook = [this](const char* path) {
            edited.push_back(path);
            return true;
        };
        dir.write("tallyman.ini", "[poserinfo]\r\nposeraddr=" + examplesdir() + "\r\n");
        w.boxhook = [this](const char* t, const char* c, unsigned s, bool o) {
            boxes.push_back({t, c, s, o});
            return ANSWER_OK;
        };
        const fs::path old = fs::current_path();
        fs::current_path(dir.path);
        static bool registered = false;
        HWND h = w.create(GetModuleHandleA(nullptr), !registered, a, 2, file.c_str());
        registered = true;
        fs::current_path(old);
        EXPECT_NE(h, nullptr);
        pump();
    }
    ~winprogram() {
        if (w.wn) DestroyWindow(w.wn);
        pump();
    }
    bool drew(const std::string& start) const {
        for (const gdidrawn& d : w.draws)
            if (d.text.compare(0, start.size(), start) == 0) return true;
        return false;
    }
    const gdidrawn* find(const std::string& start) const {
        for (const gdidrawn& d : w.draws)
            if (d.text.compare(0, start.size(), start) == 0) return &d;
        return nullptr;
    }
    void key(int vk) {
        SendMessageA(w.wn, WM_KEYDOWN, vk, 1);
        SendMessageA(w.wn, WM_KEYUP, vk, 1 | (1u << 30) | (1u << 31));
        pump();
    }
};

// A drop of the given files, built as the shell builds one.
HDROP dropof(const std::vector<std::string>& files) {
    size_t size = sizeof(DROPFILES) + 1;
    for (const std::string& f : files)
        size += f.size() + 1;
    HGLOBAL mem = GlobalAlloc(GHND, size);
    auto* df = static_cast<DROPFILES*>(GlobalLock(mem));
    df->pFiles = sizeof(DROPFILES);
    df->fWide = FALSE;
    char* p = reinterpret_cast<char*>(df) + sizeof(DROPFILES);
    for (const std::string& f : files) {
        memcpy(p, f.c_str(), f.size() + 1);
        p += f.size() + 1;
    }
    *p = 0;
    GlobalUnlock(mem);
    return static_cast<HDROP>(mem);
}

} // namespace

TEST(Win32Window, ListsTheCommandLineFile) {
    const std::string scene = examplefile("Scene/Tallyman/Workshop.pz3");
    winprogram p(scene);
    char title[1024];
    GetWindowTextA(p.w.wn, title, sizeof title);
    EXPECT_EQ(std::string(title), "tallyman: " + scene);
    ASSERT_TRUE(p.drew("listing of items in Poser file"));
    const gdidrawn* lamp = p.find(" prop    :lamp.obj");
    ASSERT_NE(lamp, nullptr);
    EXPECT_EQ(lamp->color, RGB(255, 0, 0));
    EXPECT_EQ(lamp->y, 195);
    EXPECT_EQ(p.find(" camera")->color, RGB(0, 0, 0));
    EXPECT_TRUE(p.boxes.empty());
    // The scene names hip:9 without declaring it: the error log is shown.
    ASSERT_EQ(p.edited.size(), 1u);
    EXPECT_EQ(p.edited[0], (p.dir.path / "t$error.txt").string());
    // The menu's three options that start on are ticked.
    EXPECT_EQ(GetMenuState(p.w.mainmenu, CMD_SHOWMAG, MF_BYCOMMAND) & MF_CHECKED, (UINT)MF_CHECKED);
    EXPECT_EQ(GetMenuState(p.w.mainmenu, CMD_SHOWALLIK, MF_BYCOMMAND) & MF_CHECKED, 0u);
}

TEST(Win32Window, CommandsKeysClicksAndDrops) {
    winprogram p(examplefile("Scene/Tallyman/Workshop.pz3"));
    // A menu command: materials shown, its entry ticked.
    SendMessageA(p.w.wn, WM_COMMAND, CMD_SHOWMAT, 0);
    pump();
    EXPECT_TRUE(p.drew(" materia"));
    EXPECT_EQ(GetMenuState(p.w.mainmenu, CMD_SHOWMAT, MF_BYCOMMAND) & MF_CHECKED, (UINT)MF_CHECKED);
    // A key: C hides cameras and lights.
    p.key('C');
    EXPECT_FALSE(p.drew(" camera"));
    p.key('C');
    // The listing's font is fixed-pitch whatever fonts the system has (TMPF_FIXED_PITCH
    // clear means fixed, as GDI says it).
    HDC dc = GetDC(p.w.wn);
    HGDIOBJ was = SelectObject(dc, p.w.font);
    TEXTMETRICA tm{};
    ASSERT_TRUE(GetTextMetricsA(dc, &tm));
    EXPECT_EQ(tm.tmPitchAndFamily & TMPF_FIXED_PITCH, 0);
    SelectObject(dc, was);
    ReleaseDC(p.w.wn, dc);
    // With Alt (a system key, the menus' mnemonics) a letter is no option key.
    SendMessageA(p.w.wn, WM_SYSKEYDOWN, 'C', 1 | (1u << 29));
    SendMessageA(p.w.wn, WM_SYSKEYUP, 'C', 1 | (1u << 29) | (1u << 30) | (1u << 31));
    pump();
    EXPECT_TRUE(p.drew(" camera"));
    // A click with Z held selects the crate and draws the marker.
    SendMessageA(p.w.wn, WM_COMMAND, CMD_SHOWMAT, 0);
    pump();
    const gdidrawn* crate = p.find(" prop    :crate.obj");
    ASSERT_NE(crate, nullptr);
    SendMessageA(p.w.wn, WM_KEYDOWN, 'Z', 1);
    SendMessageA(p.w.wn, WM_LBUTTONUP, 0, MAKELPARAM(100, crate->y - 5));
    SendMessageA(p.w.wn, WM_KEYUP, 'Z', 1 | (1u << 30) | (1u << 31));
    ASSERT_NE(p.a.sc.selitem, nullptr);
    EXPECT_STREQ(p.a.sc.selitem->idf, "crate_1");
    EXPECT_EQ(p.w.draws.back().text, "#");
    EXPECT_EQ(p.w.draws.back().y, crate->y);
    // Dropped files: two give the box (owned by the window); one is read.
    SendMessageA(p.w.wn, WM_DROPFILES,
                 (WPARAM)dropof({examplefile("Props/Tallyman/Ball.pp2"),
                                 examplefile("Props/Tallyman/Crate.pp2")}),
                 0);
    ASSERT_EQ(p.boxes.size(), 1u);
    EXPECT_EQ(p.boxes[0].text.rfind("You dropped 2 files", 0), 0u) << p.boxes[0].text;
    EXPECT_EQ(p.boxes[0].caption, "one file at a time please");
    EXPECT_EQ(p.boxes[0].style, (unsigned)(MB_OK | MB_ICONWARNING));
    EXPECT_TRUE(p.boxes[0].owned);
    SendMessageA(p.w.wn, WM_DROPFILES, (WPARAM)dropof({examplefile("Props/Tallyman/Ball.pp2")}), 0);
    pump();
    EXPECT_TRUE(p.drew(" prop    <embedded>"));
    EXPECT_FALSE(p.drew(" camera"));
    // Get output with the file read writes the log; help with no help file gives its box.
    SendMessageA(p.w.wn, WM_COMMAND, CMD_HELP, 0);
    pump();
    ASSERT_EQ(p.boxes.size(), 2u);
    EXPECT_EQ(p.boxes[1].text.rfind("I can't find the help file. I looked for it here:\n", 0), 0u)
        << p.boxes[1].text;
    EXPECT_EQ(p.boxes[1].caption, "help");
}

TEST(Win32Window, WheelArrowsRecentIconAndSize) {
    const std::string figure = examplefile("Character/Tallyman/Mannequin.cr2");
    winprogram p(figure);
    // The wheel: a notch (120) is three rows; finer turns add up.
    SendMessageA(p.w.wn, WM_MOUSEWHEEL, MAKEWPARAM(0, (WORD)(short)-120), 0);
    pump();
    EXPECT_EQ(p.a.v.scroffset, -3);
    SendMessageA(p.w.wn, WM_MOUSEWHEEL, MAKEWPARAM(0, (WORD)(short)60), 0);
    EXPECT_EQ(p.a.v.scroffset, -3);
    SendMessageA(p.w.wn, WM_MOUSEWHEEL, MAKEWPARAM(0, (WORD)(short)60), 0);
    pump();
    EXPECT_EQ(p.a.v.scroffset, 0);
    p.key(VK_DOWN);
    EXPECT_EQ(p.a.v.scroffset, -1);
    p.key(VK_UP);
    EXPECT_EQ(p.a.v.scroffset, 0);
    // Sideways: the arrow keys, a tilted wheel (positive: to the right), the wheel with Shift.
    p.key(VK_RIGHT);
    EXPECT_EQ(p.a.v.xoffset, SIDESTEP);
    SendMessageA(p.w.wn, WM_MOUSEHWHEEL, MAKEWPARAM(0, (WORD)(short)120), 0);
    EXPECT_EQ(p.a.v.xoffset, 2 * SIDESTEP);
    SendMessageA(p.w.wn, WM_MOUSEWHEEL, MAKEWPARAM(MK_SHIFT, (WORD)(short)120), 0);
    EXPECT_EQ(p.a.v.xoffset, SIDESTEP);
    p.key(VK_LEFT);
    EXPECT_EQ(p.a.v.xoffset, 0);
    // The recent files: the menu right after the read command, most recent first.
    char text[1024];
    ASSERT_GT(GetMenuStringA(p.w.mainmenu, 1, text, sizeof text, MF_BYPOSITION), 0);
    EXPECT_EQ(std::string(text), "re&cent");
    ASSERT_NE(p.w.recentmenu, nullptr);
    EXPECT_EQ(GetMenuItemCount(p.w.recentmenu), 1);
    ASSERT_GT(GetMenuStringA(p.w.recentmenu, RECENTFIRST, text, sizeof text, MF_BYCOMMAND), 0);
    EXPECT_EQ(std::string(text), figure);
    const std::string ball = examplefile("Props/Tallyman/Ball.pp2");
    SendMessageA(p.w.wn, WM_DROPFILES, (WPARAM)dropof({ball}), 0);
    pump();
    EXPECT_EQ(GetMenuItemCount(p.w.recentmenu), 2);
    ASSERT_GT(GetMenuStringA(p.w.recentmenu, RECENTFIRST, text, sizeof text, MF_BYCOMMAND), 0);
    EXPECT_EQ(std::string(text), ball);
    SendMessageA(p.w.wn, WM_COMMAND, RECENTFIRST + 1, 0);
    pump();
    EXPECT_EQ(std::string(p.a.sc.orig), figure);
    // The class carries the program's own icon (resource 1), not the system's.
    HICON own = LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(1));
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(reinterpret_cast<HICON>(GetClassLongPtrA(p.w.wn, GCLP_HICON)), own);
    // Its normal size is the screen's work area, so a window system that does not
    // maximise still shows it whole.
    WINDOWPLACEMENT wp{};
    wp.length = sizeof wp;
    ASSERT_TRUE(GetWindowPlacement(p.w.wn, &wp));
    RECT area{};
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0);
    EXPECT_GE(wp.rcNormalPosition.right - wp.rcNormalPosition.left, area.right - area.left);
    EXPECT_GE(wp.rcNormalPosition.bottom - wp.rcNormalPosition.top, area.bottom - area.top);
}
