// The finding kinds' names and severities.
#include "scene/findings.h"

namespace {

// Gives each finding kind its printed name and severity from one table indexed by the
// enumeration's value. kindname and iserror both go through entry, and each has its own answer
// when that returns null.
struct kindentry {
    findingkind kind;
    const char* name;
    bool error;
};
// In the enumeration's order.
const kindentry kinds[FINDINGKINDS] = {
    {findingkind::unreadable, "unreadable", true},
    {findingkind::parentage, "parentage", true},
    {findingkind::unresolvedname, "unresolved-name", true},
    {findingkind::missinggeometry, "missing-geometry", true},
    {findingkind::missingtexture, "missing-texture", true},
    {findingkind::unusedmaterial, "unused-material", false},
    {findingkind::materialwithoutentry, "material-without-entry", false},
    {findingkind::absolutepath, "absolute-path", false},
    {findingkind::skipped, "skipped", false},
    {findingkind::missingmorph, "missing-morph", true},
    {findingkind::missingscript, "missing-script", true},
    {findingkind::foundelsewhere, "found-elsewhere", false},
    {findingkind::outsideruntime, "outside-runtime", false},
    {findingkind::unsafeentry, "unsafe-entry", true},
    {findingkind::caseclash, "case-clash", true},
    {findingkind::dependency, "dependency", false},
    {findingkind::casemismatch, "case-mismatch", false},
    {findingkind::embeddedgeometry, "embedded-geometry", false},
    {findingkind::nothumbnail, "no-thumbnail", false},
    {findingkind::unusedfile, "unused-file", false},
};

const kindentry* entry(findingkind k) {
    const int i = int(k);
    // The range is tested before the table is read. The row must then name the kind asked for:
    // were the rows of absolutepath (7) and skipped (8) swapped, both would give null, not each
    // other's name. A row left out at the end is zeroed, reads as unreadable (0) and fails the
    // same test.
    return i >= 0 && i < FINDINGKINDS && kinds[i].kind == k ? &kinds[i] : nullptr;
}

} // namespace

const char* kindname(findingkind k) {
    const kindentry* e = entry(k);
    return e ? e->name : "?";
}

bool iserror(findingkind k) {
    const kindentry* e = entry(k);
    // A kind without a row counts as no error, so severityname calls it a warning.
    return e && e->error;
}
