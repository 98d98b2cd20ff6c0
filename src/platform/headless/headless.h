// The headless front end: a real Platform that records every title, box and editor
// launch, and answers boxes from a script. The tests and tallyman-cli both use it.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "platform/platform.h"

struct recorded {
    enum kind { title, box, editor } what;
    std::string text;    // title text, box text, or the file given to the editor
    std::string caption; // boxes only
    unsigned style = 0;
    bool owned = false;
};

class headless : public Platform {
  public:
    void settitle(const char* text) override;
    int messagebox(const char* text, const char* caption, unsigned style, bool owned) override;
    void openineditor(const char* path) override;

    // Answers for yes/no boxes, used front first; when empty, `yesno` answers.
    std::deque<int> answers;
    int yesno = ANSWER_NO;

    std::vector<recorded> log;
    std::string title;
    // The boxes shown since the log was last cleared.
    std::vector<const recorded*> boxes() const;
};
