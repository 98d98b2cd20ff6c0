// The window on Windows: the native Win32 main window over the same core. Its window
// procedure turns each message into one shell call (paint, keys with their own virtual-
// key codes, left button up, menu command, dropped files, destroy); Platform is
// implemented with GDI, the common dialogs, MessageBoxA and ShellExecuteA.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"

struct app;

// One text the window drew, kept for tests.
struct gdidrawn {
    int x, y;
    std::string text;
    uint32_t color;
};

class Win32Window : public Platform {
  public:
    // Registers the class (unless a previous instance did) and creates the window; its
    // creation runs the shell's creation. Null window when it could not be made.
    HWND create(HINSTANCE instance, bool registerclass, app& a, int argc, const char* argv1);

    void settitle(const char* text) override;
    int messagebox(const char* text, const char* caption, unsigned style, bool owned) override;
    bool openineditor(const char* path) override;
    bool choosefile(const filechoice& c, char* path, size_t n) override;
    void repaint() override;
    void redrawmenu() override;
    void checkmenu(int id, bool on) override;
    void enablemenu(int id, bool on) override;
    std::unique_ptr<Surface> windowsurface() override;
    void quit() override;
    void setrecent(const std::vector<std::string>& files) override;

    LRESULT proc(HWND wn, UINT msg, WPARAM S, LPARAM L);

    HWND wn = nullptr;
    HMENU mainmenu = nullptr;
    HMENU recentmenu = nullptr;
    HFONT font = nullptr;
    // Tests: every text drawn, and stand-ins for MessageBoxA (answers without a box) and
    // for the text editor.
    std::vector<gdidrawn> draws;
    std::function<int(const char*, const char*, unsigned, bool)> boxhook;
    std::function<bool(const char*)> editorhook;

  private:
    app* program = nullptr;
    int wheeldelta = 0; // wheel turn not yet a whole notch
    int argc = 0;
    const char* argv1 = nullptr;
};

// The program's name: window class, title until a file is read.
extern const char* const progname;
