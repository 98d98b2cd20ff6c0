// The headless front end: a real Platform that records every title, box, dialog,
// editor launch, menu change and draw call, and answers boxes and file dialogs from a
// script. Painting calls back into the program (the `paint` hook) at once, with a
// recording surface, as a real window's synchronous repaint does. The tests and
// tallyman-cli both use it.
#pragma once

#include <deque>
#include <memory>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

struct recorded {
    enum kind { title, box, editor, dialog, quit } what;
    std::string text;    // title text, box text, editor's file, dialog's title
    std::string caption; // box caption; dialog's starting name
    unsigned style = 0;  // box style; dialog: 1 for save, 2 for a folder
    bool owned = false;
    std::string extra; // dialog: initial folder and filter, "initdir|desc|patterns"
};

struct drawn {
    int x, y;
    std::string text;
    uint32_t color;
    fontkind font;
    alignment align;
};

class recordingsurface : public SurfaceState {
  public:
    explicit recordingsurface(std::vector<drawn>& to) : out(to) {}
    void text(int x, int y, const char* s) override;

  private:
    std::vector<drawn>& out;
};

class headless : public Platform {
  public:
    void settitle(const char* text) override;
    int messagebox(const char* text, const char* caption, unsigned style, bool owned) override;
    bool openineditor(const char* path) override;
    bool choosefile(const filechoice& c, char* path, size_t n) override;
    void repaint() override;
    void redrawmenu() override { ++menuredraws; }
    void checkmenu(int id, bool on) override { checks[id] = on; }
    void enablemenu(int id, bool on) override { enabled[id] = on; }
    std::unique_ptr<Surface> windowsurface() override;
    void quit() override;
    void setrecent(const std::vector<std::string>& list) override { recent = list; }

    // The script. Yes/no boxes take `answers` front first, then `yesno`. File dialogs
    // take `files` front first (nullopt: the user cancels); none left means cancel.
    std::deque<int> answers;
    int yesno = ANSWER_NO;
    bool editorstarts = true; // what openineditor answers
    std::deque<std::optional<std::string>> files;
    // Runs once while the next box or dialog is open, as a user acting meanwhile would.
    std::function<void()> whilemodal;
    int height = 600; // client-area height in pixels
    std::function<void(Surface&, int)> paint;

    // The record.
    std::vector<recorded> log;
    std::string title;
    std::deque<std::vector<drawn>> paints; // each paint's draw calls (a paint may nest)
    std::vector<drawn> direct;             // draws outside a paint
    std::map<int, bool> checks;
    std::map<int, bool> enabled;     // menu entries greyed out (false) or given back
    std::vector<std::string> recent; // the recent menu's entries
    int menuredraws = 0;
    bool quitted = false;

    std::vector<const recorded*> boxes() const;
    std::vector<const recorded*> dialogs() const;
    // The last paint's draw calls (empty before the first).
    const std::vector<drawn>& lastpaint() const;

  private:
    void modal();
};
