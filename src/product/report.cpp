// The product check's report: the findings as the scan's writer writes them, then the
// summary and the dependencies.
#include <cstdio>

#include "product/product.h"
#include "scan/scan.h"
#include "text/text.h"

// Writes a product's report in one pass: findings go to the output as the check hands them over,
// and the totals follow once it returns. reportproduct drives this, giving the writer producterror
// so that an absolute path is labelled an error here even where iserror alone would not say so.
// writeproductsummary uses only counts, the top folder and dependencies, so it works on a result
// whose findings were not kept.
bool producterror(findingkind k) {
    return iserror(k) || k == findingkind::absolutepath;
}

void writeproductsummary(FILE* out, const productresult& r, bool json) {
    if (json) {
        std::string kinds, deps;
        // Kinds with a zero count are still written, so a reader finds the same keys in each
        // summary. The comma depends on kinds being empty, not on k, because a left-out kind may
        // come first.
        for (int k = 0; k < FINDINGKINDS; ++k)
            if (findingkind(k) != findingkind::skipped &&
                findingkind(k) != findingkind::foundelsewhere)
                kinds += textf("%s\"%s\": %d", kinds.empty() ? "" : ", ", kindname(findingkind(k)),
                               r.bykind[k]);
        for (const productresult::dependency& d : r.dependencies)
            deps += textf("%s{\"path\": %s, \"root\": %s}", deps.empty() ? "" : ", ",
                          jsonstring(d.path).c_str(), jsonstring(d.root).c_str());
        // The strings jsonstring returns live until fprintf has returned, so their c_str()
        // pointers stay valid here.
        fprintf(out,
                "{\"summary\": {\"files\": %zu, \"poser_files\": %zu, \"errors\": %d, "
                "\"warnings\": %d, \"by_kind\": {%s}, \"top_folder\": %s, "
                "\"rsr_thumbnails_only\": %d, \"dependencies\": [%s]}}\n",
                r.entries, r.poserfiles, r.errors, r.warnings, kinds.c_str(),
                r.top.empty() ? "null" : jsonstring(r.top).c_str(), r.rsronly, deps.c_str());
        return;
    }
    if (r.errors || r.warnings) fprintf(out, "\n");
    if (!r.top.empty())
        fprintf(out,
                "Runtime is in the zip's top folder \"%s\": customers unpack it one level up, so "
                "its Runtime joins theirs.\n",
                printable(r.top).c_str());
    fprintf(out, "%s, %s read; %s, %s", counted((long long)r.entries, "file").c_str(),
            counted((long long)r.poserfiles, "Poser file").c_str(),
            counted(r.errors, "error").c_str(), counted(r.warnings, "warning").c_str());
    // Unlike the JSON, this names only kinds that occurred: counts 0, 2, 0, 1 give two entries.
    for (int k = 0; k < FINDINGKINDS; ++k)
        if (r.bykind[k]) fprintf(out, "; %s %d", kindname(findingkind(k)), r.bykind[k]);
    fprintf(out, "\n");
    if (r.rsronly)
        fprintf(out,
                "%d library files have an .rsr thumbnail only (Poser 4's): Poser 5 and later "
                "show a .png.\n",
                r.rsronly);
    if (r.dependencies.empty()) return;
    fprintf(out, "It needs these files the product does not hold (the product's page must say "
                 "so):\n");
    for (const productresult::dependency& d : r.dependencies)
        fprintf(out, "  %s (in %s)\n", printable(d.path).c_str(), printable(d.root).c_str());
}

productresult reportproduct(FILE* out, bool json, productsource& src, const poserplace* user,
                            long long memory, int jobs) {
    reportwriter w(out, json, nullptr, producterror);
    // The sink holds w by reference, so w must outlive this call. The returned findings are empty
    // because the sink took them.
    const productresult r =
        checkproduct(src, user, memory, jobs, [&](const std::vector<finding>& fs) { w.add(fs); });
    // Takes the place of the writer's own finish(), which would print the scan's summary.
    writeproductsummary(out, r, json);
    return r;
}
