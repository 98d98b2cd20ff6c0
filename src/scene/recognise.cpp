// The rules: a line's first word decides what it declares or sets.
#include <array>
#include <cstring>
#include <string_view>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "platform/platform.h"
#include "scene/parser.h"
#include "text/text.h"

namespace {

// Every word a rule starts from, at any depth; each depth's rules take their own.
enum class kw : uint8_t {
    none,
    actor,
    declaration,
    figureResFile,
    figure,
    mtlCollection,
    close,
    geomCustom,
    objFileGeom,
    objFile,
    alternateGeom,
    inkyChain,
    material,
    weld,
    addChild,
    name,
    root,
    conformingTarget,
    parent,
    smartparent,
    inkyParent,
    nonInkyParent,
    on,
    off
};

} // namespace

struct parser::keyword {
    std::string_view word;
    kw id;
    int8_t type = 0;     // a declaration's item kind
    uint8_t builtin = 0; // an object Poser makes itself, declared as a prop is
};

namespace {

// Since Poser 5 files declare more kinds of object, each as a prop is declared.
constexpr parser::keyword keywords[] = {{"actor", kw::actor},
                                        {"prop", kw::declaration, T_PROP, 0},
                                        {"light", kw::declaration, T_LIGHT, 0},
                                        {"camera", kw::declaration, T_CAMERA, 0},
                                        {"baseProp", kw::declaration, T_MAGBASE, 0},
                                        {"magnetDeformerProp", kw::declaration, T_MAGNET, 0},
                                        {"sphereZoneProp", kw::declaration, T_MAGZONE, 0},
                                        {"waveDeformerProp", kw::declaration, T_WAVE, 0},
                                        {"controlProp", kw::declaration, T_PROP, 1},
                                        {"groupingObject", kw::declaration, T_PROP, 1},
                                        {"hairProp", kw::declaration, T_PROP, 1},
                                        {"curveProp", kw::declaration, T_PROP, 1},
                                        {"uniformForceFieldProp", kw::declaration, T_PROP, 1},
                                        {"coneForceFieldProp", kw::declaration, T_PROP, 1},
                                        {"controlHandleProp", kw::declaration, T_PROP, 1},
                                        {"measurementLine", kw::declaration, T_PROP, 1},
                                        {"measurementAngle", kw::declaration, T_PROP, 1},
                                        {"measurementCircle", kw::declaration, T_PROP, 1},
                                        {"measurementPolyline", kw::declaration, T_PROP, 1},
                                        {"figureResFile", kw::figureResFile},
                                        {"figure", kw::figure},
                                        {"mtlCollection", kw::mtlCollection},
                                        {"}", kw::close},
                                        {"geomCustom", kw::geomCustom},
                                        {"objFileGeom", kw::objFileGeom},
                                        {"objFile", kw::objFile},
                                        {"alternateGeom", kw::alternateGeom},
                                        {"inkyChain", kw::inkyChain},
                                        {"material", kw::material},
                                        {"weld", kw::weld},
                                        {"addChild", kw::addChild},
                                        {"name", kw::name},
                                        {"root", kw::root},
                                        {"conformingTarget", kw::conformingTarget},
                                        {"parent", kw::parent},
                                        {"smartparent", kw::smartparent},
                                        {"inkyParent", kw::inkyParent},
                                        {"nonInkyParent", kw::nonInkyParent},
                                        {"on", kw::on},
                                        {"off", kw::off}};

// Most lines start with a word no rule takes: one hashed probe answers them, with no
// comparison when the slot is empty or holds a word of another length.
constexpr unsigned SLOTS = 128;
constexpr unsigned slotof(std::string_view w) {
    return (unsigned(w.size()) * 37u + (unsigned char)w.front() * 5u + (unsigned char)w.back()) %
           SLOTS;
}
constexpr std::array<int8_t, SLOTS> slots = [] {
    std::array<int8_t, SLOTS> s{};
    s.fill(-1);
    for (int i = 0; i < int(std::size(keywords)); ++i) {
        unsigned h = slotof(keywords[i].word);
        while (s[h] >= 0)
            h = (h + 1) % SLOTS;
        s[h] = int8_t(i);
    }
    return s;
}();
static_assert(std::size(keywords) < SLOTS / 2, "the table's probes stay short");

const parser::keyword* keywordof(const char* w, int n) {
    if (n == 0) return nullptr;
    const std::string_view word(w, size_t(n));
    for (unsigned h = slotof(word); slots[h] >= 0; h = (h + 1) % SLOTS)
        if (keywords[slots[h]].word == word) return &keywords[slots[h]];
    return nullptr;
}

// The end of the word at p: its first blank, line feed or NUL. The reader's lines lie in
// its buffer, which has room behind the text: 16 bytes load from anywhere in a line.
const char* wordend(const char* p) {
#ifdef __SSE2__
    const __m128i sp = _mm_set1_epi8(' '), tab = _mm_set1_epi8('\t'), lf = _mm_set1_epi8('\n'),
                  nul = _mm_setzero_si128();
    for (;; p += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i stop =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, sp), _mm_cmpeq_epi8(v, tab)),
                         _mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, nul)));
        if (const int m = _mm_movemask_epi8(stop)) return p + __builtin_ctz(unsigned(m));
    }
#else
    return findsp(p);
#endif
}

} // namespace

// Keywords compare with a whole word, case-sensitively.
bool parser::words::is2(const char* k) const {
    return int(strlen(k)) == n2 && memcmp(w2, k, n2) == 0;
}

parser::parser(scene& s, const readenv& e) : sc(s), env(e) {}

void parser::recognise(int ln, char* line, int depth) {
    words w;
    w.w1 = line;
    w.n1 = int(wordend(w.w1) - w.w1);
    w.key = keywordof(w.w1, w.n1);
    // Past depth 1 a line whose word no rule takes is done with here: nearly every line.
    if (depth == 2 && !weld && !w.key) return;
    if (depth == 3 && (!cursub || (!w.key && !mapline(w)))) return;
    w.rest1 = w.w1;
    w.w2 = skipsp(w.w1 + w.n1);
    w.n2 = int(wordend(w.w2) - w.w2);
    w.rest2 = w.w2;
    if (depth == 1)
        depth1(ln, w);
    else if (depth == 2)
        weld ? weldline(ln, w) : depth2(ln, w);
    else
        depth3(ln, w);
}

// A texture of the current material ("textureMap", "bumpMap", ...), told by its first
// word alone.
bool parser::mapline(const words& w) const {
    return (cursub->type == T_MATERIAL || cursub->type == T_MATCONT) && w.n1 >= 3 &&
           memcmp(w.w1 + w.n1 - 3, "Map", 3) == 0;
}

// A declaration without a name cannot be told from another, so its block is treated
// like an unrecognised one rather than attributed to an empty identifier.
void parser::depth1(int ln, const words& w) {
    switch (w.key ? w.key->id : kw::none) {
    case kw::actor:
        if (!w.n2) break;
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
    case kw::declaration:
        if (!w.n2) break;
        itemtype = w.key->type;
        curitem = findidf(sc, w.key->type, w.rest2, ln);
        if (w.key->builtin) curitem->builtin = 1;
        return;
    case kw::figureResFile:
        if (w.n2 && strcmp(w.rest2, "none") != 0) pendinggeom = ln;
        return;
    case kw::figure:
    case kw::mtlCollection: {
        // A material collection holds what a MAT pose's figure block holds: the materials
        // of whatever it is applied to.
        const bool collection = w.key->id == kw::mtlCollection;
        itemtype = T_FIGURE;
        curitem = newitem(sc);
        curitem->type = T_FIGURE;
        curitem->line = ln;
        curitem->geomline = collection ? -1 : pendinggeom;
        if (collection) scopy64(curitem->name, "mtlCollection");
        indexitem(sc, curitem);
        return;
    }
    case kw::close:
        if (itemtype == T_FIGURE) pendinggeom = -1;
        if (itemtype == T_JOINT) closejoint();
        itemtype = T_CHAR;
        cursub = nullptr;
        return;
    default:
        break;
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
    const kw id = w.key->id;
    switch (id) {
    case kw::geomCustom:
        if (curitem) curitem->ge = 1;
        if (k == T_JOINT && curchar && curchar->y < INT16_MAX) ++curchar->y;
        return;
    case kw::objFileGeom:
    case kw::objFile:
        if (!curitem) return;
        // An item's blocks may each name its geometry: every such line is a reference.
        if (curitem->geomline >= 0 && curitem->line >= 0 && curitem != sc.junk())
            sc.moregeom.push_back({curitem->line, curitem->geomline});
        curitem->geomline = ln;
        return;
    case kw::alternateGeom:
        cursub = subitem(T_ALTGEOM, w, ln);
        return;
    case kw::inkyChain:
        cursub = subitem(T_IKCHAIN, w, ln);
        return;
    case kw::material:
        cursub = subitem(T_MATERIAL, w, ln);
        return;
    case kw::weld:
    case kw::addChild:
        if (w.n2) {
            scopy(weldname, w.rest2, sizeof weldname);
            weld = id == kw::weld ? 1 : 2;
        }
        return;
    default:
        break;
    }
    // The remaining keywords take a value; without one they are ignored.
    if (!w.n2) return;
    switch (id) {
    case kw::name:
        if (curitem && (k == T_JOINT || k == T_FIGURE || proplike(k)))
            scopy64(curitem->name, w.rest2);
        break;
    case kw::root:
        if (k == T_FIGURE && curitem) {
            item* r = lookup(w.rest2);
            curitem->parent = r;
            scopy64(r->name, curitem->name);
            r->ikparent = curitem;
        }
        break;
    case kw::conformingTarget:
        if (k == T_CHAR && curchar && !curchar->conf) curchar->conf = lookup(w.rest2);
        if (proplike(k) && curitem && !curitem->conf) curitem->conf = lookup(w.rest2);
        break;
    case kw::parent:
        if (k == T_CHAR && curchar) curchar->parent = lookup(w.rest2);
        if (proplike(k) && curitem && !curitem->parent) curitem->parent = lookup(w.rest2);
        if (k == T_JOINT && curitem) {
            curitem->parent = lookup(w.rest2);
            scopy64(acpar, w.rest2);
        }
        break;
    case kw::smartparent:
        if (k == T_CHAR && curchar && !curchar->parent) {
            curchar->parent = lookup(w.rest2);
            curchar->sp = 1;
        }
        if ((k == T_JOINT || proplike(k)) && curitem) {
            curitem->sp = 1;
            if (!curitem->parent) curitem->parent = lookup(w.rest2);
        }
        break;
    case kw::inkyParent:
        if (k == T_JOINT) scopy64(acikpar, w.rest2);
        break;
    case kw::nonInkyParent:
        if (k == T_JOINT) scopy64(acnikpar, w.rest2);
        break;
    default:
        break;
    }
}

void parser::depth3(int ln, const words& w) {
    switch (w.key ? w.key->id : kw::none) {
    case kw::objFile:
        if (w.n2) cursub->geomline = ln;
        return;
    case kw::name:
        if (w.n2) scopy64(cursub->name, w.rest2);
        return;
    case kw::on:
        cursub->on = 1;
        return;
    case kw::off:
        cursub->on = 0;
        return;
    default:
        break;
    }
    if (mapline(w) && w.n2 && !w.is2("NO_MAP")) {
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
