// tallyman-cli pack: a model and everything it needs in one zip, then checked as a product.
#include <cstdio>
#include <memory>

#include "cli/cli.h"
#include "mend/mend.h"
#include "product/pack.h"
#include "product/product.h"
#include "scan/scan.h"
#include "text/text.h"

namespace cli {

// Settles the roots, finds the Poser files, plans and writes the zip, then opens that zip again
// and checks it. Whatever can be refused from the arguments is refused before planpack and
// writepack run.
int packcommand(options& opt, const given& g, const std::vector<std::string>& paths) {
    if (paths.empty()) return fail("'pack' needs the Poser files or folders to pack");
    // count comes first because opt["-o"] alone would add an empty entry to the caller's map.
    if (!opt.count("-o") || opt["-o"].empty()) return fail("'pack' needs -o OUT.zip");
    settings st;
    checkoptions c;
    if (const int rc = readcheckoptions(opt, g, st, c)) return rc;
    // What goes into the zip is placed by the root that holds it, so without known roots there is
    // nothing to pack from.
    if (!c.known) return fail(needposer(st).c_str());
    const bool json = c.json;
    // The deep search asks an index of the roots' files, made once.
    fsys::foldercache indexed;
    // st.finder gets only a bare pointer to this index. It is declared out here, not inside the
    // if, so that it lives until the command returns, and after indexed, which it points to.
    std::unique_ptr<candidateindex> deep;
    if (st.search == searchmode::deep) {
        deep = std::make_unique<candidateindex>(st.place(), &indexed);
        st.finder = deep.get();
    }
    // Taken after st.finder is set, so the order of these steps matters. The same place serves the
    // plan and the check at the end.
    const poserplace pl = st.place();
    // The roots packed besides those holding the paths.
    std::vector<int> own;
    for (const std::string& d : g.includes) {
        // Becomes the number of the root that is the same folder as d, or stays -1. The loop stops
        // at the first match, and a folder that is no root ends the command rather than being
        // skipped.
        int found = -1;
        for (int i = 0; i < pl.nroots() && found < 0; ++i)
            if (fsys::samefile(pl.root(i), fsys::absolutepath(d).c_str())) found = i;
        if (found < 0)
            return fail(
                ("--include-root names none of your Poser folder and runtimes: " + d).c_str());
        own.push_back(found);
    }
    std::vector<std::string> absolute, missing;
    for (const std::string& p : paths)
        absolute.push_back(fsys::absolutepath(p));
    std::vector<finding> problems;
    // Paths with nothing there and folders with problems are only reported, on standard error. The
    // rest is still packed, and the command gives up only when no file at all was found.
    const std::vector<std::string> files = findposerfiles(absolute, missing, &problems);
    for (const std::string& m : missing)
        fprintf(stderr, "tallyman-cli: nothing at %s\n", printable(m).c_str());
    for (const finding& f : problems)
        fprintf(stderr, "tallyman-cli: %s: %s\n", printable(f.path).c_str(),
                printable(f.message).c_str());
    if (files.empty()) return fail("I found no Poser file to pack");
    // One file outside every root refuses the whole pack, before any zip is written.
    for (const std::string& f : files)
        if (pl.rootof(f.c_str()) < 0)
            return fail(("this file is in none of your Poser folder and runtimes: " + f).c_str());

    const packplan plan = planpack(files, pl, own);
    const std::string out = fsys::absolutepath(opt["-o"]);
    fsys::removeoninterrupt(); // an interrupt leaves no part of the zip
    std::string why;
    std::vector<std::string> leftout;
    if (!writepack(plan, out, why, leftout)) return fail((printable(out) + ": " + why).c_str());
    // What was packed, what it needs from elsewhere, what is nowhere.
    if (json) {
        // One JSON object a line, its first key telling the kind: packed, dependency, not_found,
        // not_packed or left_out.
        for (const packplan::file& f : plan.files)
            printf("{\"packed\": %s, \"from\": %s}\n", jsonstring(f.entry).c_str(),
                   jsonstring(f.path).c_str());
        for (const packplan::dependency& d : plan.dependencies)
            printf("{\"dependency\": %s, \"root\": %s}\n", jsonstring(d.path).c_str(),
                   jsonstring(d.root).c_str());
        for (const packplan::missing& m : plan.notfound)
            printf("{\"not_found\": %s, \"file\": %s, \"line\": %d}\n",
                   jsonstring(m.reference).c_str(), jsonstring(m.file).c_str(), m.line);
        for (const std::string& s : plan.problems)
            printf("{\"not_packed\": %s}\n", jsonstring(s).c_str());
        for (const std::string& s : leftout)
            printf("{\"left_out\": %s}\n", jsonstring(s).c_str());
    } else {
        printf("Packed into %s:\n", printable(out).c_str());
        for (const packplan::file& f : plan.files)
            printf("  %s\n", printable(f.entry).c_str());
        if (!plan.dependencies.empty()) {
            printf("Dependencies (not packed: they are in another of your content folders):\n");
            for (const packplan::dependency& d : plan.dependencies)
                printf("  %s (in %s)\n", printable(d.path).c_str(), printable(d.root).c_str());
        }
        if (!plan.notfound.empty()) {
            printf("Not found anywhere:\n");
            for (const packplan::missing& m : plan.notfound)
                printf("  %s line %d: %s\n", printable(m.file).c_str(), m.line,
                       printable(m.reference).c_str());
        }
        for (const std::string& s : plan.problems)
            printf("%s\n", s.c_str());
        for (const std::string& s : leftout)
            printf("Left out: %s\n", s.c_str());
        if (plan.absolutes)
            printf("%d absolute references are packed as they are: run tallyman-cli fix on the "
                   "runtime first.\n",
                   plan.absolutes);
        printf("\nThe product check of %s:\n", printable(out).c_str());
    }
    // The list of what was packed is out before the check begins, even if the zip then can't be
    // opened.
    fflush(stdout);
    // Then the zip is checked as a store would check it, with the same content.
    const std::unique_ptr<productsource> src = openproduct(out, why);
    if (!src) return fail((printable(out) + ": " + why).c_str());
    const productresult r = reportproduct(stdout, json, *src, &pl, c.memory, c.jobs);
    // Warnings of the check don't count here. A reference found nowhere or a file left out gives 1
    // even when the check finds no error.
    return r.errors || !plan.notfound.empty() || !leftout.empty() ? 1 : 0;
}

} // namespace cli
