// The item table: slots, lookups by identifier, the work space.
#include "scene/scene.h"

#include <cassert>

#include <cstring>

#include "text/text.h"

// Keeps the item table and answers look-ups by identifier. blankitems sets the table up with its
// root; findidf then searches for a name and, when it is new, takes a slot from newitem and enters
// it through indexitem. They share the count nn and the hash index, which is consulted only while
// indexvalid is set and otherwise gives way to a scan in table order.
const char* const typenames[16] = {"",      "char",    "joint",   "prop",    "figure", "junk",
                                   "light", "camera",  "altgeom", "magbase", "magnet", "magzone",
                                   "wave",  "ikchain", "materia", "matcont"};

void item::blank() {
    type = 0;
    s = t = 0;
    idf[0] = name[0] = 0;
    tl = 0;
    sp = error = 0;
    ik = 0;
    ge = on = builtin = 0;
    x = y = 0;
    line = geomline = -1;
    parent = ikparent = conf = nullptr;
}

void item::setline(int n) {
    if (line < 0) line = n;
}

item* item::par(bool treefull) const {
    if (treefull) return parent;
    // Bounded walk: a parent chain that loops has no non-joint ancestor.
    item* p = parent;
    for (int steps = 0; p && p->type == T_JOINT; ++steps) {
        if (steps > MAXITEMS) return nullptr;
        p = p->parent;
    }
    return p;
}

void idindex::clear() {
    // Filling every byte with 0xFF makes each 32-bit entry -1, the mark of an empty place that add
    // and find stop at.
    memset(slot, -1, sizeof slot);
}

scene::scene() : items(new item[MAXITEMS + 1]), index(new idindex) {
    for (int i = 0; i <= MAXITEMS; ++i) {
        items[i].blank();
        items[i].lp = -9999;
    }
    used = 1; // every slot is blank now: the first read need not blank them again
    index->clear();
}

scene::~scene() {
    if (ERR) fclose(ERR);
    if (budget) budget->give(held);
}

void scene::blankitems() {
    // Slots past `used` were never filled since they were last blanked.
    for (int i = 0; i < used; ++i)
        items[i].blank();
    // The junk item lies behind the slots the loop covers, so it is blanked apart; its type comes
    // after, since blank resets it.
    junk()->blank();
    used = 1;
    junk()->type = T_JUNK;
    nn = 1;
    scopy64(items[0].idf, "UNIVERSE");
    index->clear();
    indexvalid = true;
    index->add(items.get(), 0);
    selitem = nullptr;
}

void scene::releasetext() {
    file.reset();
    lines.reset();
    bnest.reset();
    nullines.clear();
    moregeom.clear();
    reflines.clear();
    reflinesknown = false;
    bom = hascr = edited = false;
    // Must run before held is overwritten: with held 500 and reserved 200 it gives back 300, and
    // the destructor returns the other 200.
    if (budget) budget->give(held - reserved);
    held = reserved;
    charged = 0;
    fileleng = 0;
    filelines = 0;
    ww = wwe = nullptr;
}

int nnadd(scene& sc) {
    if (sc.nn >= MAXITEMS) return 0;
    ++sc.nn;
    return 1;
}

char* getws(scene& sc, int n) {
    // Comparing n with the space left, before moving ww, keeps the pointer from ever passing wwe;
    // n equal to the rest still fits.
    if (!sc.ww || n < 0 || n > sc.wwe - sc.ww) return nullptr;
    char* p = sc.ww;
    sc.ww += n;
    assert(sc.ww <= sc.wwe);
    return p;
}

int slotof(const scene& sc, const item* p) {
    if (!p) return -1;
    const int s = int(p - sc.items.get());
    assert(s >= 0 && s <= MAXITEMS); // a slot of the table, or the junk item behind it
    return s;
}

static uint32_t hashidf(const char* s) {
    uint32_t h = 2166136261u; // FNV-1a
    for (; *s; ++s)
        h = (h ^ (unsigned char)*s) * 16777619u;
    return h;
}

void idindex::add(const item* items, int i) {
    const char* k = items[i].idf;
    // Linear probing: the mask wraps 16383 to 0. The loop ends because at most 10240 slots are
    // indexed in 16384 places, so an empty one is always met.
    for (uint32_t h = hashidf(k) & (SIZE - 1);; h = (h + 1) & (SIZE - 1)) {
        if (slot[h] < 0) {
            slot[h] = i;
            return;
        }
        if (strcmp(items[slot[h]].idf, k) == 0) return;
    }
}

int idindex::find(const item* items, const char* k) const {
    assert(k);
    for (uint32_t h = hashidf(k) & (SIZE - 1);; h = (h + 1) & (SIZE - 1)) {
        if (slot[h] < 0) return -1;
        if (strcmp(items[slot[h]].idf, k) == 0) return slot[h];
    }
}

item* newitem(scene& sc) {
    if (!nnadd(sc)) {
        sc.junk()->blank();
        return sc.junk();
    }
    assert(sc.nn >= 1 && sc.nn <= MAXITEMS);
    item* it = &sc.items[sc.nn - 1];
    it->blank();
    // A high-water mark: it only grows here, so blankitems knows how far it must clean.
    if (sc.nn > sc.used) sc.used = sc.nn;
    return it;
}

void indexitem(scene& sc, item* it) {
    int i = slotof(sc, it);
    // The junk item has slot MAXITEMS, which nn never exceeds, so this test keeps it out of the
    // index.
    if (sc.indexvalid && i >= 0 && i < sc.nn) sc.index->add(sc.items.get(), i);
}

item* findidf(scene& sc, int8_t type, const char* text, int ln) {
    const char* t = skipsp(text ? text : "");
    if (strncmp(t, "BODY:", 5) == 0) t += 5;
    // The index covers slots 0..nn-1, so it answers the first match in table order.
    int i = -1;
    if (sc.indexvalid) {
        i = sc.index->find(sc.items.get(), t);
    } else {
        for (int k = 0; k < sc.nn && i < 0; ++k)
            if (strcmp(sc.items[k].idf, t) == 0) i = k;
    }
    if (i >= 0) return &sc.items[i];
    item* it = newitem(sc);
    scopy(it->idf, t, IDLEN);
    it->type = type < 0 ? 0 : type;
    it->line = ln;
    // Comes after the copy because add hashes the idf as it stands in the slot.
    indexitem(sc, it);
    return it;
}
