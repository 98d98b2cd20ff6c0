// The only door from the core to the outside world besides file access (fsys.h): the
// main window's title, modal message boxes, and showing a text file in the system's
// text editor. Each front end (headless, Qt, Win32) implements Platform; the core
// never includes a window system's header. Box styles and answers use the Win32
// values so the Win32 front end passes them through unchanged.
#pragma once

// Message box styles (combinable) and answers.
enum : unsigned {
    BOX_OK = 0x0,
    BOX_YESNO = 0x4,
    BOX_WARNING = 0x30,
};
enum : int { ANSWER_OK = 1, ANSWER_YES = 6, ANSWER_NO = 7 };

// Win32 virtual-key codes, used on every platform so the key table is one code.
enum : int {
    VK_CONTROL_ = 0x11,
    VK_ESCAPE_ = 0x1B,
    VK_PRIOR_ = 0x21,
    VK_NEXT_ = 0x22,
    VK_END_ = 0x23,
    VK_HOME_ = 0x24,
};

class Platform {
  public:
    virtual ~Platform() = default;
    // Sets the main window's title text.
    virtual void settitle(const char* text) = 0;
    // Shows a modal box and answers ANSWER_OK, ANSWER_YES or ANSWER_NO. `owned`: the
    // main window owns the box (and is disabled while it shows).
    virtual int messagebox(const char* text, const char* caption, unsigned style,
                           bool owned) = 0;
    // Shows the text file at path in the system's text editor; does not wait for it.
    // Failure is not reported.
    virtual void openineditor(const char* path) = 0;
};

// The window-title wrapper the reader and the shell use.
inline void SetTitle(Platform& wn, const char* s) { wn.settitle(s); }
