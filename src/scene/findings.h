// Findings are data: every check (the read, the error log's rules, missing files, the
// materials check, absolute references) records what it found as a finding, and the
// window's texts (error log, materials report) and the library scan's text and JSON are
// renderings of these records. Nothing parses a report back.
#pragma once

#include <string>
#include <vector>

enum class findingkind {
    unreadable,      // the file could not be read: cannot open, damaged, too large, too many items
    parentage,       // a weld or addChild pair against the joint parentage
    unresolvedname,  // a name the file refers to but never declares
    missinggeometry, // a geometry file (or embedded block) that cannot be found
    missingtexture,  // a texture file that cannot be found
    unusedmaterial,  // a material entry no geometry of its item uses
    materialwithoutentry, // a material the geometries use that has no entry
    absolutepath,         // a drive, POSIX or Mac volume path: not ready for distribution
    skipped,              // a path the scan did not enter (the system's own folders)
    missingmorph,         // a binary morph file that cannot be found
    missingscript,        // a script that cannot be found
    foundelsewhere,       // a file not where it says, that Poser's deep search finds
    // A product's own (the product check, product/): what a store and a customer meet.
    outsideruntime,   // an entry neither below Runtime nor a document at the top
    unsafeentry,      // a name that would write outside the folder, or that Windows can't hold
    caseclash,        // two entries whose names differ only in case
    dependency,       // a reference found not in the product but in the user's content
    casemismatch,     // found in the product only when case is ignored
    embeddedgeometry, // a library file that carries its mesh instead of naming an OBJ
    nothumbnail,      // a library file without its .png beside it
    unusedfile,       // an entry below Runtime that no Poser file of the product names
};
constexpr int FINDINGKINDS = 20;
// The library scan's kinds are the first ones: its summary counts these.
constexpr int SCANKINDS = 12;

// "unreadable", "parentage", "unresolved-name", ... as the scan writes them.
const char* kindname(findingkind k);
// True for the kinds that are errors; the others are warnings.
bool iserror(findingkind k);
inline const char* severityname(findingkind k) {
    return iserror(k) ? "error" : "warning";
}

struct finding {
    finding() = default;
    finding(findingkind k, std::string in, int at, std::string idf, std::string ref,
            std::string tried, std::string text)
        : kind(k), file(std::move(in)), line(at), item(std::move(idf)), reference(std::move(ref)),
          path(std::move(tried)), message(std::move(text)) {}

    findingkind kind = findingkind::unreadable;
    std::string file;      // the Poser file
    int line = 0;          // counted from 1 as the error log counts; 0 when none
    std::string item;      // the item's identifier; empty when none
    std::string reference; // the reference as written; empty when none
    std::string path;      // the path tried; empty when none (an absolute reference found in
                           // place, with suggestions: where it is)
    std::string message;   // the window's own text for it (an error log or report line)
    // Where a missing file may lie now, when they were asked for (suggested set).
    bool suggested = false;
    std::vector<std::string> candidates;
};
