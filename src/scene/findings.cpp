// The finding kinds' names and severities.
#include "scene/findings.h"

const char* kindname(findingkind k) {
    switch (k) {
    case findingkind::unreadable:
        return "unreadable";
    case findingkind::parentage:
        return "parentage";
    case findingkind::unresolvedname:
        return "unresolved-name";
    case findingkind::missinggeometry:
        return "missing-geometry";
    case findingkind::missingtexture:
        return "missing-texture";
    case findingkind::unusedmaterial:
        return "unused-material";
    case findingkind::materialwithoutentry:
        return "material-without-entry";
    case findingkind::absolutepath:
        return "absolute-path";
    case findingkind::skipped:
        return "skipped";
    case findingkind::missingmorph:
        return "missing-morph";
    case findingkind::missingscript:
        return "missing-script";
    case findingkind::foundelsewhere:
        return "found-elsewhere";
    }
    return "?";
}

bool iserror(findingkind k) {
    return k != findingkind::unusedmaterial && k != findingkind::materialwithoutentry &&
           k != findingkind::absolutepath && k != findingkind::skipped &&
           k != findingkind::foundelsewhere;
}
