// The native Win32 window: messages turned into the shell's calls.
#include "platform/win32/win32window.h"

#include <commdlg.h>
#include <shellapi.h>
#include <shobjidl.h>

#include <cstring>

#include "shell/screen.h"
#include "shell/app.h"
#include "shell/window.h"

// Windows finds the object through the window's user data: MainWinProc stores the pointer while
// the window is made and hands later messages to proc, which calls the shell. The shell answers
// through the Platform methods, which act on the window handle, menu and font that WM_CREATE sets,
// so they need creation to have got that far. Text is drawn through a surface over a device
// context, from BeginPaint in a paint or GetDC outside one, and both kinds record into the same
// list.
const char* const progname = "tallyman";

namespace {

// A device context of the window, with the listing font or the default one.
class GdiSurface : public SurfaceState {
  public:
    GdiSurface(HDC d, HFONT f, std::vector<gdidrawn>* rec) : dc(d), listing(f), record(rec) {}
    void text(int x, int y, const char* s) override {
        if (!s) return;
        // The record takes the text with the color current at this call. A null text has already
        // returned, so it is neither recorded nor drawn.
        if (record) record->push_back({x, y, s, color});
        SelectObject(dc, font == fontkind::listing ? listing : GetStockObject(SYSTEM_FONT));
        SetTextAlign(dc, TA_LEFT | (align == alignment::bottom ? TA_BOTTOM : TA_TOP));
        SetTextColor(dc, color);
        TextOutA(dc, x, y, s, (int)strlen(s));
    }

  private:
    HDC dc;
    HFONT listing;
    std::vector<gdidrawn>* record;
};

// A device context got outside a paint, released with the surface.
class WindowSurface : public GdiSurface {
  public:
    WindowSurface(HWND w, HDC d, HFONT f, std::vector<gdidrawn>* rec)
        : GdiSurface(d, f, rec), wn(w), dc(d) {}
    // The context must go back to the same window it came from, so the surface keeps its own copy
    // of both handles; the base class neither owns nor releases its context.
    ~WindowSurface() override {
        if (dc) ReleaseDC(wn, dc);
    }

  private:
    HWND wn;
    HDC dc;
};

LRESULT CALLBACK MainWinProc(HWND wn, UINT msg, WPARAM S, LPARAM L) {
    auto* w = reinterpret_cast<Win32Window*>(GetWindowLongPtrA(wn, GWLP_USERDATA));
    // WM_NCCREATE carries the pointer create passed as its last argument. Messages that come
    // before it, such as the first WM_GETMINMAXINFO, find no object and get the default handling.
    if (msg == WM_NCCREATE) {
        w = static_cast<Win32Window*>(reinterpret_cast<CREATESTRUCTA*>(L)->lpCreateParams);
        SetWindowLongPtrA(wn, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(w));
    }
    return w ? w->proc(wn, msg, S, L) : DefWindowProcA(wn, msg, S, L);
}

HMENU buildmenu(HMENU& recent) {
    HMENU bar = CreateMenu();
    HMENU popups[4] = {bar, nullptr, nullptr, nullptr};
    for (int i = 0; i < mainmenucount; ++i) {
        const menuentry& m = mainmenu[i];
        // An id of 0 marks a heading that opens a popup; other entries go into the popup their
        // number names, with 0 meaning the bar itself. A heading must therefore come before its
        // entries in the table, and popup numbers must stay within 0 to 3.
        if (m.id == 0) {
            popups[m.popup] = CreatePopupMenu();
            AppendMenuA(bar, MF_POPUP | MF_STRING, reinterpret_cast<UINT_PTR>(popups[m.popup]),
                        m.text);
        } else {
            AppendMenuA(popups[m.popup], MF_STRING, m.id, m.text);
        }
    }
    recent = popups[3];
    return bar;
}

} // namespace

HWND Win32Window::create(HINSTANCE instance, bool registerclass, app& a, int ac, const char* av1) {
    // These are set before the window is made because WM_CREATE runs inside CreateWindowExA and
    // already uses all three.
    program = &a;
    argc = ac;
    argv1 = av1;
    if (registerclass) {
        WNDCLASSA wc{};
        wc.style = CS_HREDRAW | CS_VREDRAW | CS_SAVEBITS;
        wc.lpfnWndProc = MainWinProc;
        wc.cbWndExtra = 2;
        wc.hInstance = instance;
        wc.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(1)); // the program's own icon
        if (!wc.hIcon) wc.hIcon = LoadIconA(nullptr, IDI_APPLICATION);
        wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
        wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
        wc.lpszClassName = progname;
        if (!RegisterClassA(&wc)) return nullptr;
    }
    // The screen's work area as the normal size: where the system does not maximise,
    // the window still covers it.
    RECT area{0, 0, 800, 600};
    // If this call fails, the 800 by 600 rectangle stays as the size.
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0);
    HWND h = CreateWindowExA(0, progname, progname, WS_OVERLAPPEDWINDOW | WS_MAXIMIZE, area.left,
                             area.top, area.right - area.left, area.bottom - area.top, nullptr,
                             nullptr, instance, this);
    if (!h) return nullptr;
    ShowWindow(h, SW_SHOWNORMAL);
    // This sends a pending WM_PAINT straight to proc, so the first paint and its handoff run
    // before create returns, ahead of the caller's message loop.
    UpdateWindow(h);
    return h;
}

LRESULT Win32Window::proc(HWND h, UINT msg, WPARAM S, LPARAM L) {
    app& a = *program;
    switch (msg) {
    case WM_CREATE: {
        // CreateWindowExA has not returned yet, so the handle is kept here: shellcreate below may
        // call Platform methods that need it, as well as the menu and the font.
        wn = h;
        mainmenu = buildmenu(recentmenu);
        SetMenu(h, mainmenu);
        DragAcceptFiles(h, TRUE);
        font = CreateFontA(15, 0, 0, 0, 400, 0, 0, 0, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                           CLIP_CHARACTER_PRECIS, DEFAULT_QUALITY, FIXED_PITCH | FF_MODERN,
                           "Courier New"); // without it, any fixed-pitch font: the columns hold
        ShowWindow(h, SW_SHOWMAXIMIZED);
        shellcreate(a, argc, argv1); // a refusal ends the program (release, quit)
        return 0;
    }
    case WM_PAINT: {
        PAINTSTRUCT ps;
        RECT r;
        GetClientRect(h, &r);
        HDC dc = BeginPaint(h, &ps);
        // The list starts afresh with each paint; texts drawn later through windowsurface are
        // added after these.
        draws.clear();
        {
            GdiSurface s(dc, font, &draws);
            paintclient(a, s, r.bottom);
        }
        EndPaint(h, &ps);
        // The handoff waits until EndPaint has closed the paint, so whatever it draws or shows
        // does not happen inside an open one.
        commandlinehandoff(a);
        return 0;
    }
    case WM_GETMINMAXINFO:
        reinterpret_cast<MINMAXINFO*>(L)->ptMaxPosition = POINT{-4, -4};
        return 0;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYUP:
        // Alt+T opens the tools menu (the system's handling below), never flips option T.
        keymessage(a, int(S & 0xFF), !(L & 0x80000000), msg == WM_SYSKEYDOWN || msg == WM_SYSKEYUP);
        break;
    case WM_LBUTTONUP:
        click(a, HIWORD(L));
        break;
    case WM_MOUSEWHEEL: {
        wheeldelta += GET_WHEEL_DELTA_WPARAM(S);
        const int notches = wheeldelta / WHEEL_DELTA;
        // Only whole notches are taken out and the rest waits for the next message. Three turns of
        // 50 make 150: one notch of 120 is used and 30 stays. Division rounds toward zero, so -150
        // likewise gives -1 and leaves -30.
        wheeldelta -= notches * WHEEL_DELTA;
        // With Shift the wheel scrolls sideways (away from the user: to the left).
        if (notches && (GET_KEYSTATE_WPARAM(S) & MK_SHIFT))
            sideways(a, -notches * SIDESTEP);
        else if (notches)
            wheel(a, notches);
        return 0;
    }
    case WM_MOUSEHWHEEL: { // a tilted wheel: positive to the right
        const int notches = GET_WHEEL_DELTA_WPARAM(S) / WHEEL_DELTA;
        sideways(a, (notches ? notches : GET_WHEEL_DELTA_WPARAM(S) > 0 ? 1 : -1) * SIDESTEP);
        return 0;
    }
    case WM_COMMAND:
        shellcommand(a, LOWORD(S));
        break;
    case WM_ENTERIDLE:
        return 0;
    case WM_DROPFILES: {
        HDROP drop = reinterpret_cast<HDROP>(S);
        std::vector<std::string> paths;
        // The index 0xFFFFFFFF asks for the number of files instead of a name.
        const UINT n = DragQueryFileA(drop, 0xFFFFFFFF, nullptr, 0);
        for (UINT i = 0; i < n; ++i) {
            char name[PATHLEN];
            if (DragQueryFileA(drop, i, name, sizeof name)) paths.push_back(name);
        }
        // The names are copied by now, so the drop's memory can be freed before the shell starts
        // on the files, however long that takes.
        DragFinish(drop);
        shelldrop(a, paths);
        return 0;
    }
    case WM_CLOSE:
        // Edits in memory are asked about first; Cancel keeps the window.
        if (!a.ended && !shellclose(a)) return 0;
        break;
    case WM_DESTROY:
        shelldestroy(a);
        if (font) DeleteObject(font);
        font = nullptr;
        return 0;
    default:
        break;
    }
    return DefWindowProcA(h, msg, S, L);
}

void Win32Window::settitle(const char* text) {
    SendMessageA(wn, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
}

int Win32Window::messagebox(const char* text, const char* caption, unsigned style, bool owned) {
    // The hook gets the text and caption as the caller gave them, before the lead is put in front
    // and the title is worked out.
    if (boxhook) return boxhook(text, caption, style, owned);
    const std::string lead = boxlead(caption);
    const std::string body = lead.empty() ? std::string(text) : lead + "\n\n" + text;
    return MessageBoxA(owned ? wn : nullptr, body.c_str(), boxtitle(caption), style);
}

bool Win32Window::openineditor(const char* path) {
    if (editorhook) return editorhook(path);
    // ShellExecute answers a value above 32 when the program started.
    return reinterpret_cast<INT_PTR>(ShellExecuteA(wn, "open", "NOTEPAD", path, "", SW_SHOW)) > 32;
}

// The common item dialog picking a folder, opened at initdir: true and the folder in path.
static bool pickfolder(HWND owner, const filechoice& c, char* path, size_t n) {
    const HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    bool chosen = false;
    IFileOpenDialog* d = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_PPV_ARGS(&d)))) {
        DWORD options = 0;
        d->GetOptions(&options);
        d->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST);
        wchar_t wide[1024];
        if (c.title && MultiByteToWideChar(CP_ACP, 0, c.title, -1, wide, 1024)) d->SetTitle(wide);
        IShellItem* start = nullptr;
        // A folder that is empty, can't be converted or doesn't exist is passed over, and the
        // dialog picks its own starting place.
        if (c.initdir && *c.initdir && MultiByteToWideChar(CP_ACP, 0, c.initdir, -1, wide, 1024) &&
            SUCCEEDED(SHCreateItemFromParsingName(wide, nullptr, IID_PPV_ARGS(&start)))) {
            d->SetFolder(start);
            start->Release();
        }
        IShellItem* item = nullptr;
        if (SUCCEEDED(d->Show(owner)) && SUCCEEDED(d->GetResult(&item))) {
            wchar_t* name = nullptr;
            if (SUCCEEDED(item->GetDisplayName(SIGDN_FILESYSPATH, &name))) {
                const int got =
                    WideCharToMultiByte(CP_ACP, 0, name, -1, path, (int)n, nullptr, nullptr);
                // The conversion answers 0 when the folder's name and its closing NUL don't fit in
                // n bytes, and that counts as nothing chosen.
                chosen = got > 0;
                CoTaskMemFree(name);
            }
            item->Release();
        }
        d->Release();
    }
    // Each successful start of COM needs its own end, even when COM was already running on this
    // thread. A failed start must not be paired with one. The dialog is released first, while COM
    // is still up.
    if (SUCCEEDED(init)) CoUninitialize();
    return chosen;
}

bool Win32Window::choosefile(const filechoice& c, char* path, size_t n) {
    if (c.folder) return pickfolder(wn, c, path, n);
    // The filter: description, NUL, patterns, NUL, and a closing NUL.
    std::string filter = std::string(c.filterdesc) + '\0' + c.patterns + '\0' + '\0';
    static char tit[1024];
    OPENFILENAMEA ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = wn;
    ofn.lpstrFilter = filter.c_str();
    // The dialog reads this buffer as the name to show first and then writes the choice into it,
    // so it must hold a terminated string, if only an empty one, when the call begins.
    ofn.lpstrFile = path;
    ofn.nMaxFile = (DWORD)n;
    ofn.lpstrFileTitle = tit;
    ofn.nMaxFileTitle = 256;
    ofn.lpstrInitialDir = c.initdir;
    ofn.lpstrTitle = c.title;
    ofn.Flags = c.save ? OFN_OVERWRITEPROMPT : OFN_FILEMUSTEXIST;
    return (c.save ? GetSaveFileNameA(&ofn) : GetOpenFileNameA(&ofn)) != 0;
}

void Win32Window::repaint() {
    InvalidateRect(wn, nullptr, TRUE);
    // The paint happens before this returns instead of waiting for the message loop, so proc is
    // entered again from within the caller.
    UpdateWindow(wn);
}

void Win32Window::redrawmenu() {
    DrawMenuBar(wn);
}

void Win32Window::checkmenu(int id, bool on) {
    CheckMenuItem(mainmenu, id, MF_BYCOMMAND | (on ? MF_CHECKED : MF_UNCHECKED));
}

void Win32Window::enablemenu(int id, bool on) {
    EnableMenuItem(mainmenu, id, MF_BYCOMMAND | (on ? MF_ENABLED : MF_GRAYED));
}

// The caller gets null when there is no context, and should let the surface go soon, since the
// context is held until then.
std::unique_ptr<Surface> Win32Window::windowsurface() {
    HDC dc = GetDC(wn);
    if (!dc) return nullptr;
    return std::make_unique<WindowSurface>(wn, dc, font, &draws);
}

void Win32Window::quit() {
    PostQuitMessage(0);
}

void Win32Window::setrecent(const std::vector<std::string>& files) {
    if (!recentmenu) return;
    // Removing position 0 moves the others up, so the loop empties the menu. The new items are
    // numbered in list order: the third file gets RECENTFIRST + 2, and files past RECENTMAX are
    // not shown.
    while (GetMenuItemCount(recentmenu) > 0)
        DeleteMenu(recentmenu, 0, MF_BYPOSITION);
    for (size_t i = 0; i < files.size() && i < size_t(RECENTMAX); ++i)
        AppendMenuA(recentmenu, MF_STRING, RECENTFIRST + UINT(i), files[i].c_str());
    if (wn) DrawMenuBar(wn);
}
