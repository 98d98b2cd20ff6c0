// The recording front end: every title, box, dialog and draw kept; answers from a script.
#include "platform/headless/headless.h"

#include <cstring>

// Keeps the font, colour and alignment set at the time of the call; a null s is recorded as empty
// text.
void recordingsurface::text(int x, int y, const char* s) {
    out.push_back({x, y, s ? s : "", color, font, align});
}

void headless::settitle(const char* text) {
    title = text ? text : "";
    log.push_back({recorded::title, title, "", 0, false, ""});
}

void headless::modal() {
    if (!whilemodal) return;
    // Taken out and cleared before the call, so a box or dialog that the hook itself opens doesn't
    // run it again, and the hook may set a new one.
    auto f = std::move(whilemodal);
    whilemodal = nullptr;
    f();
}

int headless::messagebox(const char* text, const char* caption, unsigned style, bool owned) {
    // Logged before modal(), so anything the hook records comes after this box.
    log.push_back({recorded::box, text ? text : "", caption ? caption : "", style, owned, ""});
    modal();
    // The low four bits choose the buttons: 0x34 (warning plus yes/no) gives 4 and takes an
    // answer, while an OK box leaves the script untouched.
    if ((style & 0xF) != BOX_YESNO && (style & 0xF) != BOX_YESNOCANCEL) return ANSWER_OK;
    if (answers.empty()) return yesno;
    int a = answers.front();
    answers.pop_front();
    return a;
}

bool headless::openineditor(const char* path) {
    log.push_back({recorded::editor, path ? path : "", "", 0, false, ""});
    return editorstarts;
}

bool headless::choosefile(const filechoice& c, char* path, size_t n) {
    log.push_back({recorded::dialog, c.title ? c.title : "", path ? path : "",
                   c.folder ? 2u
                   : c.save ? 1u
                            : 0u,
                   false,
                   std::string(c.initdir ? c.initdir : "") + "|" +
                       (c.filterdesc ? c.filterdesc : "") + "|" + (c.patterns ? c.patterns : "")});
    modal();
    if (files.empty()) return false;
    std::optional<std::string> f = files.front();
    files.pop_front();
    // The entry is already used up, even when it doesn't fit; n counts the ending zero, so "a.cr2"
    // needs 6.
    if (!f || f->size() + 1 > n) return false;
    memcpy(path, f->c_str(), f->size() + 1);
    return true;
}

void headless::repaint() {
    // A deque keeps references to its elements valid as it grows at the end, so a nested repaint
    // leaves the outer surface's list usable.
    paints.emplace_back();
    if (!paint) return;
    recordingsurface s(paints.back());
    paint(s, height);
}

std::unique_ptr<Surface> headless::windowsurface() {
    return std::make_unique<recordingsurface>(direct);
}

void headless::quit() {
    quitted = true;
    log.push_back({recorded::quit, "", "", 0, false, ""});
}

// The pointers go into log, so they hold only until the next entry is recorded.
std::vector<const recorded*> headless::boxes() const {
    std::vector<const recorded*> v;
    for (const recorded& r : log)
        if (r.what == recorded::box) v.push_back(&r);
    return v;
}

std::vector<const recorded*> headless::dialogs() const {
    std::vector<const recorded*> v;
    for (const recorded& r : log)
        if (r.what == recorded::dialog) v.push_back(&r);
    return v;
}

const std::vector<drawn>& headless::lastpaint() const {
    static const std::vector<drawn> none;
    // After nested paints this is the one begun last, not the one that ended last.
    return paints.empty() ? none : paints.back();
}
