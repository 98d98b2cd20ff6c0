// The rules: a line's first word decides what it declares or sets.
#include <cstring>

#include "platform/platform.h"
#include "scene/parser.h"
#include "text/text.h"

// Keywords compare with a whole word, case-sensitively.
static bool wordis(const char* w, int n, const char* k) {
    return (int)strlen(k) == n && memcmp(w, k, n) == 0;
}
bool parser::words::is1(const char* k) const {
    return wordis(w1, n1, k);
}
bool parser::words::is2(const char* k) const {
    return wordis(w2, n2, k);
}

// Block kinds whose item takes "parent", "smartparent", "conformingTarget" like a prop.

parser::parser(scene& s, const readenv& e) : sc(s), env(e) {}

void parser::recognise(int ln, char* line, int depth) {
    words w;
    w.w1 = skipsp(line);
    w.n1 = int(findsp(w.w1) - w.w1);
    w.rest1 = w.w1;
    w.w2 = skipsp(w.w1 + w.n1);
    w.n2 = int(findsp(w.w2) - w.w2);
    w.rest2 = w.w2;
    if (depth == 1)
        depth1(ln, w);
    else if (depth == 2)
        weld ? weldline(ln, w) : depth2(ln, w);
    else if (cursub)
        depth3(ln, w);
}

// A declaration without a name cannot be told from another, so its block is treated
// like an unrecognised one rather than attributed to an empty identifier.
void parser::depth1(int ln, const words& w) {
    struct decl {
        const char* key;
        int8_t type;
        uint8_t builtin; // an object Poser makes itself, declared as a prop is
    };
    // Since Poser 5 files declare more kinds of object, each as a prop is declared.
    static const decl decls[] = {{"prop", T_PROP, 0},
                                 {"light", T_LIGHT, 0},
                                 {"camera", T_CAMERA, 0},
                                 {"baseProp", T_MAGBASE, 0},
                                 {"magnetDeformerProp", T_MAGNET, 0},
                                 {"sphereZoneProp", T_MAGZONE, 0},
                                 {"waveDeformerProp", T_WAVE, 0},
                                 {"controlProp", T_PROP, 1},
                                 {"groupingObject", T_PROP, 1},
                                 {"hairProp", T_PROP, 1},
                                 {"curveProp", T_PROP, 1},
                                 {"uniformForceFieldProp", T_PROP, 1},
                                 {"coneForceFieldProp", T_PROP, 1},
                                 {"controlHandleProp", T_PROP, 1},
                                 {"measurementLine", T_PROP, 1},
                                 {"measurementAngle", T_PROP, 1},
                                 {"measurementCircle", T_PROP, 1},
                                 {"measurementPolyline", T_PROP, 1}};
    if (w.is1("actor") && w.n2) {
        if (w.is2("UNIVERSE")) {
            sc.items[0].line = ln;
        } else if (strncmp(w.w2, "BODY:", 5) == 0 || strcmp(w.rest2, "BODY") == 0) {
            // "BODY" without ":n" (poses, later characters) is the file's character, known
            // as "BODY": the name such files give it in their parent lines.
            itemtype = T_CHAR;
            curchar = curitem = findidf(sc, T_CHAR, w.rest2, ln);
            if (curchar->geomline < 0) curchar->geomline = pendinggeom;
        } else {
            itemtype = T_JOINT;
            curitem = findidf(sc, T_JOINT, w.rest2, ln);
            // A joint names its character by its ":n"; a name without one belongs to the
            // file's current character (never to one named after the joint's name).
            const char* colon = strchr(w.rest2, ':');
            item* owner = colon ? findidf(sc, T_CHAR, colon + 1, ln) : curchar;
            if (owner && owner->x < INT16_MAX) ++owner->x;
            curitem->parent = curchar;
            acpar[0] = acikpar[0] = acnikpar[0] = 0;
        }
        return;
    }
    for (const decl& d : decls)
        if (w.is1(d.key) && w.n2) {
            itemtype = d.type;
            curitem = findidf(sc, d.type, w.rest2, ln);
            if (d.builtin) curitem->builtin = 1;
            return;
        }
    if (w.is1("figureResFile")) {
        if (w.n2 && strcmp(w.rest2, "none") != 0) pendinggeom = ln;
        return;
    }
    // A material collection holds what a MAT pose's figure block holds: the materials of
    // whatever it is applied to.
    const bool collection = w.is1("mtlCollection");
    if (w.is1("figure") || collection) {
        itemtype = T_FIGURE;
        curitem = newitem(sc);
        curitem->type = T_FIGURE;
        curitem->line = ln;
        curitem->geomline = collection ? -1 : pendinggeom;
        if (collection) scopy64(curitem->name, "mtlCollection");
        indexitem(sc, curitem);
        return;
    }
    if (w.is1("}")) {
        if (itemtype == T_FIGURE) pendinggeom = -1;
        if (itemtype == T_JOINT) closejoint();
        itemtype = T_CHAR;
        cursub = nullptr;
        return;
    }
    itemtype = T_JUNK;
    curitem = sc.junk();
}

void parser::closejoint() {
    if (!curitem) return;
    if (acnikpar[0]) curitem->parent = lookup(acnikpar);
    if (acpar[0] && acikpar[0] && acnikpar[0]) {
        curitem->ik = int8_t(IK_JOINT + (strcmp(acpar, acikpar) == 0 ? IK_PARENTIK : 0) +
                             (strcmp(acpar, acnikpar) == 0 ? IK_PARENTNONIK : 0));
        curitem->ikparent = lookup(acikpar);
        curitem->parent = lookup(acnikpar);
    }
}

item* parser::subitem(int8_t type, const words& w, int ln) {
    item* it = newitem(sc);
    it->type = type;
    scopy64(it->idf, w.rest2);
    it->line = ln;
    it->parent = curitem;
    indexitem(sc, it);
    return it;
}

void parser::depth2(int ln, const words& w) {
    const int k = itemtype;
    if (w.is1("geomCustom")) {
        if (curitem) curitem->ge = 1;
        if (k == T_JOINT && curchar && curchar->y < INT16_MAX) ++curchar->y;
        return;
    }
    if (w.is1("objFileGeom") || w.is1("objFile")) {
        if (!curitem) return;
        // An item's blocks may each name its geometry: every such line is a reference.
        if (curitem->geomline >= 0 && curitem->line >= 0 && curitem != sc.junk())
            sc.moregeom.push_back({curitem->line, curitem->geomline});
        curitem->geomline = ln;
        return;
    }
    if (w.is1("alternateGeom")) {
        cursub = subitem(T_ALTGEOM, w, ln);
        return;
    }
    if (w.is1("inkyChain")) {
        cursub = subitem(T_IKCHAIN, w, ln);
        return;
    }
    if (w.is1("material")) {
        cursub = subitem(T_MATERIAL, w, ln);
        return;
    }
    if (w.is1("weld") || w.is1("addChild")) {
        if (w.n2) {
            scopy(weldname, w.rest2, sizeof weldname);
            weld = w.is1("weld") ? 1 : 2;
        }
        return;
    }
    // The remaining keywords take a value; without one they are ignored.
    if (!w.n2) return;
    if (w.is1("name")) {
        if (curitem && (k == T_JOINT || k == T_FIGURE || proplike(k)))
            scopy64(curitem->name, w.rest2);
    } else if (w.is1("root")) {
        if (k == T_FIGURE && curitem) {
            item* r = lookup(w.rest2);
            curitem->parent = r;
            scopy64(r->name, curitem->name);
            r->ikparent = curitem;
        }
    } else if (w.is1("conformingTarget")) {
        if (k == T_CHAR && curchar && !curchar->conf) curchar->conf = lookup(w.rest2);
        if (proplike(k) && curitem && !curitem->conf) curitem->conf = lookup(w.rest2);
    } else if (w.is1("parent")) {
        if (k == T_CHAR && curchar) curchar->parent = lookup(w.rest2);
        if (proplike(k) && curitem && !curitem->parent) curitem->parent = lookup(w.rest2);
        if (k == T_JOINT && curitem) {
            curitem->parent = lookup(w.rest2);
            scopy64(acpar, w.rest2);
        }
    } else if (w.is1("smartparent")) {
        if (k == T_CHAR && curchar && !curchar->parent) {
            curchar->parent = lookup(w.rest2);
            curchar->sp = 1;
        }
        if ((k == T_JOINT || proplike(k)) && curitem) {
            curitem->sp = 1;
            if (!curitem->parent) curitem->parent = lookup(w.rest2);
        }
    } else if (w.is1("inkyParent")) {
        if (k == T_JOINT) scopy64(acikpar, w.rest2);
    } else if (w.is1("nonInkyParent")) {
        if (k == T_JOINT) scopy64(acnikpar, w.rest2);
    }
}

void parser::depth3(int ln, const words& w) {
    if (w.is1("objFile")) {
        if (w.n2) cursub->geomline = ln;
    } else if (w.is1("name")) {
        if (w.n2) scopy64(cursub->name, w.rest2);
    } else if (w.is1("on")) {
        cursub->on = 1;
    } else if (w.is1("off")) {
        cursub->on = 0;
    } else if ((cursub->type == T_MATERIAL || cursub->type == T_MATCONT) && w.n1 >= 3 &&
               memcmp(w.w1 + w.n1 - 3, "Map", 3) == 0 && w.n2 && !w.is2("NO_MAP")) {
        if (cursub->geomline < 0) {
            cursub->geomline = ln;
        } else {
            item* src = cursub;
            item* it = newitem(sc);
            if (it != src) *it = *src;
            it->type = T_MATCONT;
            it->line = it->geomline = ln;
            indexitem(sc, it);
            cursub = it;
        }
    }
}

static const char* prefix(const item* it) {
    return it && it->type == T_CHAR ? "BODY:" : "";
}
static const char* ident(const item* it) {
    return it ? it->idf : "NIL";
}

void parser::weldline(int ln, const words& w) {
    const int kind = weld;
    weld = 0;
    if (!w.n1) {
        ++sc.err;
        sc.found.push_back({findingkind::parentage, sc.orig, ln + 1, weldname, "", "",
                            "bad second line in weld or addChild"});
        return;
    }
    item* child = findidf(sc, T_JOINT, weldname, -1);
    item* named = findidf(sc, T_JOINT, w.rest1, -1);
    // Poser's own figures weld the right shoulder to the chest against their parentage;
    // only a user holding Control wants to see that pair.
    const bool control = env.KEYS && env.KEYS[VK_CONTROL_];
    if (strncmp(child->idf, "rShldr:", 7) == 0 && strncmp(named->idf, "chest:", 6) == 0 && !control)
        return;
    const item* expected = kind == 1                   ? child->parent
                           : (child->ik & IK_PARENTIK) ? child->ikparent
                                                       : child->parent;
    if (named == expected) return;
    ++sc.err;
    std::string text =
        textf("`%s %s %s' does not follow parentage: ", kind == 1 ? "weld" : "addChild", child->idf,
              named->idf);
    if (child->ik) {
        static const char* const state[8] = {"", "(IK set wrong)", "", "(IK off)",
                                             "", "(IK on)",        "", "(IK set ambiguous)"};
        text += textf("%s parent=%s%s, ikparent=%s%s", state[child->ik & 7], prefix(child->parent),
                      ident(child->parent), prefix(child->ikparent), ident(child->ikparent));
    } else {
        text += textf("parent=%s%s", prefix(child->parent), ident(child->parent));
    }
    sc.found.push_back(
        {findingkind::parentage, sc.orig, ln + 1, child->idf, "", "", std::move(text)});
}
