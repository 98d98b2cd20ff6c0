// Painting, keys, the wheel and clicks of the main window; the command-line hand-off.
#include "shell/screen.h"

#include <algorithm>
#include <cstring>

#include "listing/listing.h"
#include "shell/app.h"
#include "shell/window.h"
#include "text/text.h"
#include "version.h"

// False (the box shown) when no help text is there.
static bool painthelp(app& a, Surface& dc) {
    // The start folder's help text, else the one installed with the program.
    FILE* f = fsys::openread(a.st.helpname); // a regular file only: never waits on a FIFO
    for (const std::string& d : a.st.datadirs)
        if (!f)
            f = fsys::openread((d + fsys::separator(a.st.style) + "tallyman_readme.txt").c_str());
    if (!f) {
        a.v.displaymode = 0;
        a.ui.messagebox("I can't find the help file", "help error", BOX_WARNING, false);
        return false;
    }
    // The listing's fixed-pitch font: the help text's columns line up.
    const fontkind old = dc.setfont(fontkind::listing);
    char piece[256];
    int i = 0;
    for (; fgets(piece, sizeof piece, f); ++i) {
        size_t n = strlen(piece);
        while (n && (piece[n - 1] == '\n' || piece[n - 1] == '\r'))
            piece[--n] = 0;
        dc.text(5, 16 * i + 5, piece);
    }
    fclose(f);
    // Where this run's settings and reports are: the text itself can't know.
    std::string reports = a.st.logname;
    reports.resize(reports.rfind(fsys::separator(a.st.style)) + 1);
    dc.text(5, 16 * i++ + 5, ("settings: " + printable(a.st.ininame)).c_str());
    dc.text(5, 16 * i++ + 5, ("reports and logs: " + printable(reports)).c_str());
    dc.text(5, 16 * i + 5, "tallyman " TALLYMAN_VERSION);
    dc.setfont(old);
    a.v.displaymode = 0;
    return true;
}

void paintclient(app& a, Surface& dc, int clientheight) {
    if (a.ended) return;
    a.v.maxy = clientheight;
    // Without a help text the listing is drawn in the same paint: the window is never left
    // blank behind the box.
    if (a.v.displaymode != 0 && painthelp(a, dc)) return;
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

// What a key does to the view (repainting as it goes), and the command it asks for: 0
// when none.
static int keyaction(app& a, int vk) {
    view& v = a.v;
    const int step = a.KEYS[VK_CONTROL_] ? 30 : 15;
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
