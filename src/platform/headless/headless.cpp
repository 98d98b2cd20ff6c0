#include "platform/headless/headless.h"

void headless::settitle(const char* text) {
    title = text ? text : "";
    log.push_back({recorded::title, title, "", 0, false});
}

int headless::messagebox(const char* text, const char* caption, unsigned style, bool owned) {
    log.push_back({recorded::box, text ? text : "", caption ? caption : "", style, owned});
    if ((style & 0xF) != BOX_YESNO) return ANSWER_OK;
    if (answers.empty()) return yesno;
    int a = answers.front();
    answers.pop_front();
    return a;
}

void headless::openineditor(const char* path) {
    log.push_back({recorded::editor, path ? path : "", "", 0, false});
}

std::vector<const recorded*> headless::boxes() const {
    std::vector<const recorded*> v;
    for (const recorded& r : log)
        if (r.what == recorded::box) v.push_back(&r);
    return v;
}
