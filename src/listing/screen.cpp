/*
 * Turns paints, keys, wheel turns, clicks and option commands into changes of the view, and draws
 * the listing or the help text. Most handlers only move the scroll offset and ask for a repaint;
 * the next paint composes the listing afresh from that state. The offset is 0 at the top and goes
 * negative further down. Key actions, the wheel, clicks and the command-line read are dropped
 * while the program is busy or has ended.
 */
#include "listing/screen.h"

#include <algorithm>
#include <cstring>

#include "listing/listing.h"
#include "shell/app.h"
#include "shell/window.h"
#include "text/text.h"
#include "version.h"

// The third field makes the option's key scroll to the top. It is false for the two options that
// change only the text within rows, not which rows show.
const optionentry optiontable[12] = {
    {260, 'K', true, &options::showonik, "showing I&K goals whose IKchains are set on"},
    {261, 'I', true, &options::showallik, "showing all I&K goals"},
    {262, 'M', true, &options::showmag, "showing &magnets and waves"},
    {263, 'C', true, &options::showcam, "showing &cameras and lights"},
    {264, 'F', true, &options::showchar, "showing c&haracters only"},
    {265, 'G', false, &options::fullgeom, "showing &geometry filenames with full pathnames"},
    {266, 'A', true, &options::showaltgeom, "showing &alternate geometry refs"},
    {267, 'J', true, &options::showalljoints, "showing all &joints"},
    {268, 'T', true, &options::treefull, "showing &trees of joints in full"},
    {269, 'H', true, &options::showiks, "showing IKchain entries in t&he figures"},
    {270, 'L', true, &options::showmat, "showing materia&ls"},
    {278, 'N', false, &options::showidf, "showing Poser internal names or normal &names"},
};

const optionentry* optionbyid(int id) {
    for (const optionentry& e : optiontable)
        if (e.id == id) return &e;
    return nullptr;
}

const optionentry* optionbykey(char key) {
    for (const optionentry& e : optiontable)
        if (e.key == key) return &e;
    return nullptr;
}

static void painthelp(app& a, Surface& dc) {
    // The start folder's help text, else the one installed with the program.
    FILE* f = fsys::openread(a.st.helpname); // a regular file only: never waits on a FIFO
    for (const std::string& d : a.st.datadirs)
        if (!f) f = fsys::openread((d + fsys::separator(a.st.style) + "tallyman_readme.txt").c_str());
    if (!f) {
        // Cleared before the box opens, so a paint arriving meanwhile shows the listing instead of
        // failing here again.
        a.v.displaymode = 0;
        messagebox(a, "I can't find the help file", "help error", BOX_WARNING, false);
        return;
    }
    char piece[256];
    int i = 0;
    // A line over 255 characters continues on the next row, as i counts pieces read, not lines.
    for (; fgets(piece, sizeof piece, f); ++i) {
        size_t n = strlen(piece);
        while (n && (piece[n - 1] == '\n' || piece[n - 1] == '\r')) piece[--n] = 0;
        dc.text(5, 16 * i + 5, piece);
    }
    fclose(f);
    dc.text(5, 16 * i + 5, "tallyman " TALLYMAN_VERSION);
    a.v.displaymode = 0;
}

void paintclient(app& a, Surface& dc, int clientheight) {
    if (a.ended) return;
    a.v.maxy = clientheight;
    if (a.v.displaymode == 0) {
        const fontkind old = dc.setfont(fontkind::listing);
        dc.setalign(alignment::bottom);
        // Page Up, Up and the wheel don't stop at the top: from -10, Page Up gives 5, which
        // becomes 0 here.
        if (a.v.scroffset > 0) a.v.scroffset = 0;
        disptree(a, &dc);
        dc.setfont(old);
    } else {
        painthelp(a, dc);
    }
}

void commandlinehandoff(app& a) {
    if (a.ended || a.Argc < 2 || a.busy) return;
    // Cleared before reading, so later paints don't start the read again.
    a.Argc = 0;
    scopy(a.sc.filename, a.argfile, PATHLEN);
    busyscope b(a);
    readstep(a);
}

void paint(app& a, Surface& dc, int clientheight) {
    paintclient(a, dc, clientheight);
    commandlinehandoff(a);
}

void keymessage(app& a, int vk, bool down) {
    vk &= 0xFF;
    // Recorded even while busy, or a key released meanwhile would still count as held for Ctrl
    // steps and Z clicks.
    a.KEYS[vk] = down ? 255 : 0;
    if (!down || a.ended || a.busy) return;
    busyscope b(a);
    view& v = a.v;
    const int step = a.KEYS[VK_CONTROL_] ? 30 : 15;
    switch (vk) {
    case VK_PRIOR_:
        v.scroffset += step;
        a.wn.repaint();
        return;
    case VK_NEXT_:
        // With 40 lines and steps of 15 this stops at -30, since -45 would pass -40.
        if (v.scroffset - step >= -v.nlines) {
            v.scroffset -= step;
            a.wn.repaint();
        }
        return;
    case VK_UP_:
        v.scroffset += 1;
        a.wn.repaint();
        return;
    case VK_DOWN_:
        if (v.scroffset - 1 >= -v.nlines) {
            v.scroffset -= 1;
            a.wn.repaint();
        }
        return;
    case VK_END_:
        // The last whole step that still leaves a line to show: 40 lines by 15 give -30, and an
        // empty listing gives 0.
        v.scroffset = -((v.nlines - 1) / step) * step;
        a.wn.repaint();
        return;
    case VK_HOME_:
        v.scroffset = 0;
        a.wn.repaint();
        return;
    case VK_ESCAPE_: {
        const item* s = a.sc.selitem;
        // Tested first, so a prop with ge set takes this command even when it also has a geometry
        // line.
        if (s && s->type == T_PROP && s->ge)
            runcommand(a, 274);
        else if (s && (s->type == T_PROP || s->type == T_CHAR || s->type == T_ALTGEOM) &&
                 s->geomline >= 0)
            runcommand(a, 275);
        return;
    }
    default:
        if (const optionentry* e = optionbykey((char)vk)) {
            if (e->keytotop) v.scroffset = 0;
            runcommand(a, e->id);
        }
    }
}

void wheel(app& a, int notches) {
    if (a.ended || a.busy || notches == 0) return;
    busyscope b(a);
    view& v = a.v;
    // Three rows a notch, within the limits Page Up and Page Down keep.
    if (notches > 0) {
        // The cap keeps the product from overflowing.
        v.scroffset += 3 * std::min(notches, 10000);
    } else {
        for (int k = 0; k < -notches && v.scroffset - 3 >= -v.nlines; ++k) v.scroffset -= 3;
    }
    a.wn.repaint();
}

void click(app& a, int y) {
    if (!a.KEYS[int('Z')] || a.ended || a.busy) return;
    y &= 0xFFFF;
    scene& sc = a.sc;
    const int lh = a.v.lh;
    sc.selitem = nullptr;
    for (int i = 0; i < sc.nn; ++i) {
        const item& it = sc.items[i];
        // lp is the row's bottom edge: with lh 16 and lp 48, y from 33 to 47 hits. Undrawn items
        // hold -9999 and can't match.
        if (it.lp - lh < y && y < it.lp) {
            sc.selitem = &sc.items[i];
            break;
        }
    }
    std::unique_ptr<Surface> dc = a.wn.windowsurface();
    if (!dc) return;
    const fontkind old = dc->setfont(fontkind::listing);
    dc->setalign(alignment::bottom);
    // The mark is moved directly, without a repaint, so font and alignment must be those the
    // listing was painted with.
    dc->text(2, sc.sharpline, " ");
    if (sc.selitem) {
        sc.sharpline = sc.selitem->lp;
        dc->text(2, sc.sharpline, "#");
    }
    dc->setfont(old);
}

void optioncommand(app& a, int id) {
    const optionentry* e = optionbyid(id);
    if (!e) return;
    uint8_t& flag = a.v.opt.*(e->flag);
    flag ^= 1;
    a.wn.checkmenu(id, flag);
    menurepaint(a);
}
