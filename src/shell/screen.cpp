// Painting, keys, the wheel and clicks of the main window; the command-line hand-off.
#include "shell/screen.h"

#include <algorithm>
#include <cstring>

#include "listing/listing.h"
#include "shell/app.h"
#include "shell/window.h"
#include "text/text.h"
#include "version.h"

// The help text's rows: the file's lines in pieces of 255 characters, then where this
// run's settings and reports are (the text itself can't know) and the version. False,
// with a box naming every place looked in, when there is no help file.
static bool helptext(app& a, std::vector<std::string>& rows) {
    // The start folder's help text, else the one installed with the program.
    std::vector<std::string> tried = {a.st.helpname};
    for (const std::string& d : a.st.datadirs)
        tried.push_back(d + fsys::separator(a.st.style) + "tallyman_readme.txt");
    FILE* f = nullptr;
    for (size_t i = 0; i < tried.size() && !f; ++i)
        f = fsys::openread(tried[i].c_str()); // a regular file only: never waits on a FIFO
    if (!f) {
        std::string text = "I can't find the help file. I looked for it here:";
        for (const std::string& t : tried)
            text += "\n" + printable(t);
        a.ui.messagebox(text.c_str(), "help", BOX_WARNING, false);
        return false;
    }
    rows.push_back(HELPKEYS);
    char piece[256];
    while (fgets(piece, sizeof piece, f) && rows.size() < 100000) {
        size_t n = strlen(piece);
        while (n && (piece[n - 1] == '\n' || piece[n - 1] == '\r'))
            piece[--n] = 0;
        rows.push_back(piece);
    }
    fclose(f);
    std::string reports = a.st.logname;
    reports.resize(reports.rfind(fsys::separator(a.st.style)) + 1);
    rows.push_back("settings: " + printable(a.st.ininame));
    rows.push_back("reports and logs: " + printable(reports));
    rows.push_back("tallyman " TALLYMAN_VERSION);
    return true;
}

// The help text from its row helptop on, as far as the window reaches. False when there
// is none (the box said so; the help is left).
static bool painthelp(app& a, Surface& dc, int clientheight) {
    std::vector<std::string> rows;
    if (!helptext(a, rows)) {
        a.v.displaymode = 0;
        return false;
    }
    view& v = a.v;
    v.helprows = (int)rows.size();
    v.helptop = std::max(0, std::min(v.helptop, v.helprows - 1));
    // The listing's fixed-pitch font: the help text's columns line up.
    const fontkind old = dc.setfont(fontkind::listing);
    dc.setalign(alignment::top);
    v.widest = 0;
    for (int i = v.helptop, y = 5; i < v.helprows && y < clientheight; ++i, y += HELPROW) {
        const int n = (int)rows[(size_t)i].size();
        v.widest = std::max(v.widest, n);
        dc.text(5, y, rows[(size_t)i].c_str() + std::min(v.xoffset, n));
    }
    dc.setfont(old);
    return true;
}

void paintclient(app& a, Surface& dc, int clientheight) {
    if (a.ended) return;
    a.v.maxy = clientheight;
    // Without a help text the listing is drawn in the same paint: the window is never left
    // blank behind the box.
    if (a.v.displaymode != 0 && painthelp(a, dc, clientheight)) return;
    const fontkind old = dc.setfont(fontkind::listing);
    dc.setalign(alignment::bottom);
    if (a.v.scroffset > 0) a.v.scroffset = 0;
    disptree(a.listing(), &dc);
    dc.setfont(old);
}

void commandlinehandoff(app& a) {
    if (a.ended || a.Argc < 2 || a.ui.busy) return;
    a.Argc = 0;
    scopy(a.sc.filename, a.argfile, PATHLEN);
    busyscope b(a.ui);
    readstep(a);
}

void paint(app& a, Surface& dc, int clientheight) {
    paintclient(a, dc, clientheight);
    commandlinehandoff(a);
}

static void shiftview(app& a, int columns) {
    view& v = a.v;
    const long long x = (long long)v.xoffset + std::max(-100000, std::min(columns, 100000));
    v.xoffset = (int)std::max(0LL, std::min(x, (long long)v.widest - 1));
    a.wn.repaint();
}

void sideways(app& a, int columns) {
    if (a.ended || a.ui.busy || columns == 0) return;
    busyscope b(a.ui);
    shiftview(a, columns);
}

// A key while the help text is shown: the scroll keys scroll it, Escape leaves it; true
// when the key was the help's. An option letter leaves the help and acts on the listing
// (false); any other key (Control, Z) does nothing here.
static bool helpkey(app& a, int vk) {
    view& v = a.v;
    const int page = std::max(1, v.maxy / HELPROW - 1);
    int top = v.helptop;
    switch (vk) {
    case VK_PRIOR_:
        top -= page;
        break;
    case VK_NEXT_:
        top += page;
        break;
    case VK_UP_:
        --top;
        break;
    case VK_DOWN_:
        ++top;
        break;
    case VK_HOME_:
        top = 0;
        break;
    case VK_END_:
        top = v.helprows - page;
        break;
    default: {
        const bool option = optionbykey((char)vk) != nullptr;
        if (vk != VK_ESCAPE_ && !option) return true;
        v.displaymode = 0;
        v.xoffset = 0;
        if (option) return false;
        a.wn.repaint();
        return true;
    }
    }
    v.helptop = std::max(0, std::min(top, v.helprows - 1));
    a.wn.repaint();
    return true;
}

// What a key does to the view (repainting as it goes), and the command it asks for: 0
// when none.
static int keyaction(app& a, int vk) {
    view& v = a.v;
    const int step = a.KEYS[VK_CONTROL_] ? 30 : 15;
    if (vk == VK_LEFT_ || vk == VK_RIGHT_) {
        shiftview(a, vk == VK_LEFT_ ? -SIDESTEP : SIDESTEP);
        return 0;
    }
    if (v.displaymode && helpkey(a, vk)) return 0;
    switch (vk) {
    case VK_PRIOR_:
        v.scroffset += step;
        a.wn.repaint();
        return 0;
    case VK_NEXT_:
        if (v.scroffset - step >= -v.nlines) {
            v.scroffset -= step;
            a.wn.repaint();
        }
        return 0;
    case VK_UP_:
        v.scroffset += 1;
        a.wn.repaint();
        return 0;
    case VK_DOWN_:
        if (v.scroffset - 1 >= -v.nlines) {
            v.scroffset -= 1;
            a.wn.repaint();
        }
        return 0;
    case VK_END_:
        v.scroffset = -((v.nlines - 1) / step) * step;
        a.wn.repaint();
        return 0;
    case VK_HOME_:
        v.scroffset = 0;
        a.wn.repaint();
        return 0;
    case VK_ESCAPE_: {
        const item* s = a.sc.selitem;
        if (s && s->type == T_PROP && s->ge) return CMD_EXTRACT;
        if (s && (s->type == T_PROP || s->type == T_CHAR || s->type == T_ALTGEOM) &&
            s->geomline >= 0)
            return CMD_REPOINT;
        if (a.sc.nn <= 0) return 0; // nothing read: nothing to select
        // Said, not ignored: what Escape takes, and how to select it.
        const std::string why =
            s ? "Escape changes the geometry file of a prop, a character or an alternate "
                "geometry that names one, or extracts a prop's embedded geometry: " +
                    std::string(s->nam(a.v.opt.showidf)) + " is none of these."
              : std::string("Nothing is selected. Escape changes the selected item's geometry "
                            "file, or extracts a prop's embedded geometry. ") +
                    HOWTOSELECT;
        a.ui.messagebox(why.c_str(), "Escape", BOX_OK, false);
        return 0;
    }
    default:
        if (const optionentry* e = optionbykey((char)vk)) {
            if (e->keytotop) v.scroffset = 0;
            return e->id;
        }
        return 0;
    }
}

void keymessage(app& a, int vk, bool down, bool system) {
    vk &= 0xFF;
    a.KEYS[vk] = down ? 255 : 0;
    if (!down || system || a.ended || a.ui.busy) return;
    busyscope b(a.ui);
    if (const int id = keyaction(a, vk)) runcommand(a, id);
}

void wheel(app& a, int notches) {
    if (a.ended || a.ui.busy || notches == 0) return;
    busyscope b(a.ui);
    view& v = a.v;
    if (v.displaymode) {
        const long long top = v.helptop - 3LL * std::max(-10000, std::min(notches, 10000));
        v.helptop = (int)std::max(0LL, std::min(top, (long long)v.helprows - 1));
        a.wn.repaint();
        return;
    }
    // Three rows a notch, within the limits Page Up and Page Down keep.
    if (notches > 0) {
        v.scroffset += 3 * std::min(notches, 10000);
    } else {
        for (int k = 0; k < -notches && v.scroffset - 3 >= -v.nlines; ++k)
            v.scroffset -= 3;
    }
    a.wn.repaint();
}

void click(app& a, int y) {
    if (!a.KEYS[int('Z')] || a.ended || a.ui.busy) return;
    y &= 0xFFFF;
    scene& sc = a.sc;
    const int lh = a.v.lh;
    sc.selitem = nullptr;
    for (int i = 0; i < sc.nn; ++i) {
        const item& it = sc.items[i];
        if (it.lp - lh < y && y < it.lp) {
            sc.selitem = &sc.items[i];
            break;
        }
    }
    std::unique_ptr<Surface> dc = a.wn.windowsurface();
    if (!dc) return;
    const fontkind old = dc->setfont(fontkind::listing);
    dc->setalign(alignment::bottom);
    dc->text(2, sc.sharpline, " ");
    if (sc.selitem) {
        sc.sharpline = sc.selitem->lp;
        dc->text(2, sc.sharpline, "#");
    }
    dc->setfont(old);
}
