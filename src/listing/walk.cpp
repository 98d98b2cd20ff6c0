// The listing's tree walk and the text of each item's line.
#include <cstring>

#include "listing/listing.h"
#include "text/text.h"

// Turns the parent/child tables in the view's work area into rows, going depth first with a stack
// instead of recursion. For each row to be shown, the walk has one function build the whole line,
// which in turn asks another to phrase the parent or IK goal as an owner and a part. That phrasing
// splits an identifier at its first colon and looks up what follows, falling back to the raw text
// with "(not in file)". Item marks and the row counter outlive a call, so successive walks
// continue down the same page without repeating items.
void genitive(const lister& a, std::string& pa, const item* I) {
    if (!I) {
        pa.assign(19, ' ');
        return;
    }
    const bool showidf = a.v.opt.showidf;
    const char* colon = strchr(I->idf, ':');
    const std::string part = colon ? std::string(I->idf, colon - I->idf) : "";
    const std::string owner = colon ? std::string(colon + 1) : std::string(I->idf);
    std::string cutname = I->name;
    cutname.resize(std::min(cutname.size(), cutname.find(':')));
    const int r = a.v.work.ids->find(a.sc.items.get(), owner.c_str());
    const item* R = r >= 0 ? &a.sc.items[r] : nullptr;
    const std::string& partname = showidf ? part : cutname;
    if (R && colon)
        pa = std::string(R->nam(showidf)) + "'s " + partname;
    else if (R)
        pa = std::string(R->nam(showidf)) + (R->type == T_CHAR ? "'s BODY" : "");
    else if (colon)
        pa = owner + "'s " + partname + " (not in file)";
    else
        pa = std::string(I->idf) + " (not in file)";
}

// One item's line: type, geometry, indented name, parent or IK text, information.
static void compose(const lister& a, const item& P, std::string& line) {
    // Indexed by bits 1 and 2 of ik: an ik of 5 gives (5 >> 1) & 3 = 2, "(set on)".
    static const char* const ikword[4] = {"(set wrong)", "(set off)", "(set on)",
                                          "(set ambiguous)"};
    const options& o = a.v.opt;
    std::string geom = geomtext(a, P);
    // Overwritten rather than removed, so the text keeps its length.
    if (!geom.empty() && geom.back() == '"') geom.back() = ' ';
    char head[64];
    snprintf(head, sizeof head, " %-7s ", P.type >= 0 && P.type < 16 ? typenames[P.type] : "");
    line = head;
    line += geom;
    if ((int)geom.size() < a.v.geomw) line.append(a.v.geomw - geom.size(), ' ');
    line += ' ';
    for (int i = 0; i < P.tl; ++i)
        line += "| ";
    const char* name = P.nam(o.showidf);
    line += name;
    line += ' ';
    // Each tree level has already used two columns: with namew 30, a 10-character name at level 3
    // gets 30 - 10 - 6 = 14 blanks.
    const int fill = a.v.namew - (int)strlen(name) - 2 * P.tl;
    if (fill > 0) line.append(fill, ' ');

    std::string g;
    if (P.ik) {
        genitive(a, g, P.ikparent);
        line += "IK: " + g + ", IKgoal" + ikword[(P.ik >> 1) & 3];
    } else if (P.type != T_JOINT && P.type != T_IKCHAIN && P.type != T_MATERIAL &&
               P.type != T_MATCONT) {
        genitive(a, g, P.parent);
        line += g;
    }
    if (P.type == T_IKCHAIN) line += P.on ? ", on" : ", off";
    if (P.sp) line += " (smart)";

    line += "     ";
    if (P.conf) {
        line += ", conforms to ";
        line += P.conf->nam(o.showidf);
    }
    if ((P.type == T_MATERIAL || P.type == T_MATCONT) && a.sc.hasline(P.geomline)) {
        const char* w = skipsp(a.sc.line(P.geomline));
        line.append(w, findsp(w) - w);
    }
    if (P.type == T_CHAR) {
        char info[64];
        line += ", " + counted(P.x / 2, "part");
        if (P.y) {
            // x counts two per part, so x = 40 with y = 20 means every part has its mesh embedded.
            if (P.x / 2 == P.y)
                line += " (all geom embedded)";
            else {
                snprintf(info, sizeof info, " (%d geom embedded)", P.y);
                line += info;
            }
        }
    }
    if (P.line < 0) line += ", <not in file>";
}

// Answers 1 when the tree is exhausted, 0 when the window is full. The child and sibling tables
// must match the current items beforehand.
int walktree(const lister& a, Surface* dc, item* parent) {
    scene& sc = a.sc;
    view& v = a.v;
    passwork& w = v.work;
    std::vector<int>& pending = w.stack; // next siblings of the items above
    pending.clear();
    const int start = slotof(sc, parent);
    int cur = start < 0 ? w.rootfirst : start < sc.nn ? w.first[start] : -1;
    std::string line;
    const int lastrow = v.maxy / v.lh;
    for (;;) {
        if (cur < 0) {
            if (pending.empty()) return 1;
            cur = pending.back();
            pending.pop_back();
            continue;
        }
        item& P = sc.items[cur];
        const int sibling = w.next[cur];
        // Moving to the sibling skips the whole subtree. The s mark also ends the walk if parent
        // links form a loop.
        if (!P.t || P.s) {
            cur = sibling;
            continue;
        }
        P.s = 1;
        // Skipped rows are counted but never composed.
        if (dc && v.displ < v.firstrow()) {
            ++v.displ; // above the window, or under the "^" marks
        } else {
            compose(a, P, line);
            TEXTCOLOR colour(dc, (P.error & RED_ERROR) ? RED : BLACK);
            if (dc) P.lp = int16_t(v.displ * v.lh);
            show(a, dc, line.c_str());
            if (dc && v.displ > lastrow) return 0;
        }
        // Pushed even when it is -1; popping that simply leads to the next pending entry.
        pending.push_back(sibling);
        cur = w.first[cur];
    }
}
