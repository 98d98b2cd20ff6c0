// The only door from the core to the outside world besides file access (fsys.h): the
// main window (title, repaint, menu check marks, quitting), a drawing surface for a
// paint, modal message boxes, the open and save file choice, and showing a text file in
// the system's text editor. Each front end (headless, Qt, Win32) implements Platform
// and Surface; the core never includes a window system's header. Box styles, answers,
// colours and key codes use the Win32 values so the Win32 front end passes them through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

// Message box styles (combinable) and answers.
enum : unsigned {
    BOX_OK = 0x0,
    BOX_YESNOCANCEL = 0x3,
    BOX_YESNO = 0x4,
    BOX_WARNING = 0x30,
};
enum : int { ANSWER_OK = 1, ANSWER_CANCEL = 2, ANSWER_YES = 6, ANSWER_NO = 7 };

// Win32 virtual-key codes, used on every platform so the key table is one code.
enum : int {
    VK_CONTROL_ = 0x11,
    VK_ESCAPE_ = 0x1B,
    VK_PRIOR_ = 0x21,
    VK_NEXT_ = 0x22,
    VK_END_ = 0x23,
    VK_HOME_ = 0x24,
    VK_LEFT_ = 0x25,
    VK_UP_ = 0x26,
    VK_RIGHT_ = 0x27,
    VK_DOWN_ = 0x28,
};

// Colours as Win32 COLORREF values: red in the low byte.
constexpr uint32_t RGB_(unsigned r, unsigned g, unsigned b) {
    return r | (g << 8) | (b << 16);
}

enum class fontkind { listing, standard }; // "Courier New" 15 px, or the window's default
enum class alignment { top, bottom };      // y is the top or the bottom of the text

// One paint's (or one direct drawing's) device context. Text is drawn opaque on white.
class Surface {
  public:
    virtual ~Surface() = default;
    virtual fontkind setfont(fontkind f) = 0; // answers the previous font
    virtual void setalign(alignment a) = 0;
    virtual uint32_t setcolor(uint32_t c) = 0; // answers the previous text colour
    virtual void text(int x, int y, const char* s) = 0;
};

// The state every surface keeps: the current font, alignment and text colour.
class SurfaceState : public Surface {
  public:
    fontkind setfont(fontkind f) override {
        const fontkind old = font;
        font = f;
        return old;
    }
    void setalign(alignment a) override { align = a; }
    uint32_t setcolor(uint32_t c) override {
        const uint32_t old = color;
        color = c;
        return old;
    }

  protected:
    fontkind font = fontkind::standard;
    alignment align = alignment::top;
    uint32_t color = 0;
};

// What a file dialog is asked for; the chosen path comes back in the caller's buffer.
struct filechoice {
    const char* title;
    const char* filterdesc; // "files to be checked"
    const char* patterns;   // "*.CR2;*.PP2;..."
    const char* initdir;    // may be empty
    bool save;              // save (confirm overwrite) or open (must exist)
    bool folder = false;    // a folder is chosen (the platform's folder chooser), not a file
};

// A box's caption is often a whole sentence, which a title bar cuts: a caption holding
// a blank is shown also as the box's first line, the text (a path, a detail) below it.
// A one-word caption ("runtimes", "TALLYMAN") stays in the title bar only. Answers the
// lead line (empty when none).
inline std::string boxlead(const char* caption) {
    return caption && strchr(caption, ' ') ? std::string(caption) : std::string();
}

// The title bar itself holds only a short caption (a box may be narrow: its width is its
// text's); a longer one, or none, is titled with the program's name, the sentence being
// the box's first line all the same.
constexpr size_t BOXTITLE = 40;
inline const char* boxtitle(const char* caption) {
    return caption && *caption && strlen(caption) <= BOXTITLE ? caption : "tallyman";
}

// The caption of the box shown, with the file's name, when the text editor cannot be
// started, so the user can open the file another way.
constexpr const char* EDITORFAILED =
    "I can't start your text editor: please open this file yourself";

class Platform {
  public:
    virtual ~Platform() = default;
    // Sets the main window's title text.
    virtual void settitle(const char* text) = 0;
    // Shows a modal box and answers ANSWER_OK, ANSWER_YES, ANSWER_NO or (BOX_YESNOCANCEL,
    // also when the box is closed) ANSWER_CANCEL. `owned`: the main window owns the box
    // (and is disabled while it shows).
    virtual int messagebox(const char* text, const char* caption, unsigned style, bool owned) = 0;
    // Shows the text file at path in the system's text editor; does not wait for it.
    // False when the editor could not be started (the caller says so: EDITORFAILED).
    virtual bool openineditor(const char* path) = 0;
    // Runs a modal file dialog starting from the name in path (size n); true and the
    // chosen full path in path when the user confirmed one, false otherwise.
    virtual bool choosefile(const filechoice& c, char* path, size_t n) = 0;
    // Invalidates the whole client area and paints it before returning.
    virtual void repaint() = 0;
    // Redraws the menu bar (its check marks).
    virtual void redrawmenu() = 0;
    // Ticks or unticks the menu entry of command id.
    virtual void checkmenu(int id, bool on) = 0;
    // Greys a menu entry out (on false) or gives it back.
    virtual void enablemenu(int id, bool on) = 0;
    // A surface on the window for drawing outside a paint; null when there is none.
    virtual std::unique_ptr<Surface> windowsurface() = 0;
    // Ends the message loop (the window is being released).
    virtual void quit() = 0;
    // Fills the "recent" menu with these files, most recent first: entry i has the
    // command id RECENTFIRST + i and the file's path as its text.
    virtual void setrecent(const std::vector<std::string>& files) = 0;
};

// The command ids of the recent files' menu entries, and how many it holds.
constexpr int RECENTFIRST = 290;
constexpr int RECENTMAX = 8;

// The window-title wrapper the reader and the shell use.
inline void SetTitle(Platform& wn, const char* s) {
    wn.settitle(s);
}
