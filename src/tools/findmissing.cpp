// Finding the missing files of the examined file: each reference found in one place is
// offered at once; each found in several is asked for with the file chooser; the text in
// memory changes only when the user says yes, and the write command saves it.
#include <algorithm>
#include <string>
#include <unordered_set>

#include "mend/mend.h"
#include "scene/references.h"
#include "text/text.h"
#include "tools/tools.h"

namespace {

// At most this many references are named in the box; the rest are counted.
constexpr size_t SHOWN = 20;

// The plans' references replaced in their lines, all or none: the count changed, or -1
// when the work space can't hold them (the box shown, nothing changed). A plan whose
// reference is no longer where it was planned is left out.
int replace(const toolenv& t, const std::vector<mendplan*>& plans) {
    scene& sc = t.sc;
    std::vector<lineedit> edits;
    for (const mendplan* m : plans) {
        if (!sc.hasline(m->line)) continue;
        const std::string old = sc.lines[m->line];
        if (old.compare(m->at, m->reference.size(), m->reference) != 0) continue;
        edits.push_back(
            {m->line, old.substr(0, m->at) + m->newref + old.substr(m->at + m->reference.size())});
    }
    if (edits.empty()) return 0;
    if (!newlines(t, edits)) return -1;
    // Their items now name a file that is there: no longer red. A listing pass never
    // clears the mark, so the tool that mended the reference does (one pass over the items
    // for all the lines changed).
    std::unordered_set<int> changed;
    for (const lineedit& e : edits)
        changed.insert(e.line);
    for (int i = 1; i < sc.nn; ++i) {
        item& it = sc.items[i];
        bool names = false;
        eachgeomline(sc, it, [&](int g) { names = names || changed.count(g); });
        if (names) unmarkmissing(sc, it);
    }
    return int(edits.size());
}

// Each of plans as line() says it, SHOWN at the most, the rest counted.
template <class Line> std::string named(const std::vector<mendplan*>& plans, Line line) {
    std::string list;
    for (size_t i = 0; i < plans.size() && i < SHOWN; ++i)
        list += line(*plans[i]) + "\n";
    if (plans.size() > SHOWN) list += textf("and %d more\n", int(plans.size() - SHOWN));
    return list;
}

} // namespace

int findmissing(const toolenv& t) {
    scene& sc = t.sc;
    if (!sc.lines || sc.filelines <= 0) {
        t.ui.messagebox(READFIRST, READFIRSTCAPTION, BOX_WARNING, false);
        return 0;
    }
    // Every folder of the runtimes is listed once: on a large library this takes a while.
    SetTitle(t.ui.wn, "tallyman: looking through your Poser folder and runtimes...");
    fsys::foldercache folders;
    const candidateindex ix(t.pl, &folders);
    std::vector<mendplan> plans = planmends(sc, t.pl, ix, &folders);
    SetTitle(t.ui.wn, (std::string("tallyman: ") + sc.orig).c_str());
    std::vector<mendplan*> sure, several, left, nowhere;
    for (mendplan& m : plans) {
        switch (m.status) {
        case mendstatus::planned:
            sure.push_back(&m);
            break;
        case mendstatus::unwritable:
        case mendstatus::uncertain:
            left.push_back(&m);
            break;
        case mendstatus::notfound:
            nowhere.push_back(&m);
            break;
        case mendstatus::ambiguous:
            if (m.candidates.size() > 1) several.push_back(&m);
            break;
        case mendstatus::mended:
            break;
        }
    }
    // Each reference on its own line, what is found for it indented below: a box wraps
    // long lines, and a path broken inside an arrow can't be read.
    auto head = [](const mendplan& m) {
        return textf("line %d: %s", m.line + 1, printable(m.reference).c_str());
    };
    // Found, but not to be written: a name a Poser line can't carry, or a folder not
    // looked into that may hold another. Said, never offered.
    const std::string notoffered = named(left, [&](const mendplan& m) {
        return head(m) + "\n    " + printable(m.candidates[0]) + "\n    (" + printable(m.why) + ")";
    });
    if (!notoffered.empty())
        t.ui.messagebox(notoffered.c_str(), "I found these, but won't write them", BOX_WARNING,
                        false);
    int changed = 0;
    if (!sure.empty()) {
        const std::string list = named(
            sure, [&](const mendplan& m) { return head(m) + "\n    -> " + printable(m.newref); });
        // The question leads the box; the title stays short (a narrow box cuts it).
        const std::string ask =
            sure.size() == 1 ? std::string("Shall I change this reference?")
                             : textf("Shall I change these %d references?", int(sure.size()));
        if (t.ui.messagebox((ask + "\n\n" + list).c_str(), "find the missing files", BOX_YESNO,
                            false) == ANSWER_YES)
            changed = std::max(0, replace(t, sure));
    }
    // Several candidates: every one named first, then the user picks each reference's file
    // with the chooser, starting in its first candidate's folder.
    if (!several.empty()) {
        const std::string list = named(several, [&](const mendplan& m) {
            std::string s = head(m);
            for (const std::string& c : m.candidates)
                s += "\n    " + printable(c);
            return s;
        });
        t.ui.messagebox(list.c_str(), "Found in several places: you choose", BOX_OK, false);
    }
    const char sep = fsys::separator(t.pl.style);
    for (mendplan* m : several) {
        char folder[PATHLEN], chosen[PATHLEN];
        folderof(folder, m->candidates[0].c_str(), sep);
        scopy(chosen, m->candidates[0].c_str(), PATHLEN);
        const std::string title =
            textf("Which file for line %d, %s?", m->line + 1, printable(m->reference).c_str());
        if (!t.ui.choosefile(chosen, folder, title.c_str(), filterall, false)) continue;
        m->newref = pointableref(t, chosen);
        if (m->newref.empty()) continue;
        const int n = replace(t, {m});
        if (n < 0) break; // the work space is used up: said once
        changed += n;
    }
    // Under the deep search, files found elsewhere than they say are loaded by Poser: not
    // offered, but counted as the check names them.
    int elsewhere = 0;
    if (t.pl.search == searchmode::deep) {
        std::vector<finding> found;
        filefindings(sc, t.pl, folders, found);
        for (const finding& f : found)
            elsewhere += f.kind == findingkind::foundelsewhere;
    }
    // The closing word: what changed, and what is still missing.
    std::string text;
    if (changed == 1)
        text = "I changed 1 reference: write the Poser file to keep it";
    else if (changed)
        text = textf("I changed %d references: write the Poser file to keep them", changed);
    if (!nowhere.empty())
        text += std::string(text.empty() ? "" : "\n\n") +
                "I found these nowhere in your Poser folder or your runtimes:\n" +
                named(nowhere, [&](const mendplan& m) {
                    return head(m) + (m.why.empty() ? "" : "\n    (" + printable(m.why) + ")");
                });
    else if (plans.empty() && !elsewhere)
        text = "Every file this one refers to is where it says";
    if (elsewhere)
        text += std::string(text.empty() ? "" : "\n\n") +
                (elsewhere == 1
                     ? std::string("1 file is not where this one says, but Poser's deep search "
                                   "finds it elsewhere (check materials names it)")
                     : textf("%d files are not where this one says, but Poser's deep search "
                             "finds them elsewhere (check materials names them)",
                             elsewhere));
    if (changed) sc.edited = true;
    if (!text.empty()) t.ui.messagebox(text.c_str(), "find the missing files", BOX_OK, false);
    t.ui.menurepaint();
    return changed;
}
