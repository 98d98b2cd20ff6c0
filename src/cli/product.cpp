// tallyman-cli product: a product's zip or folder checked as a store and a customer see it.
#include <cstdio>

#include "cli/cli.h"
#include "product/product.h"
#include "text/text.h"

namespace cli {

int productcommand(options& opt, const given& g, const std::vector<std::string>& paths) {
    if (paths.size() != 1) return fail("'product' checks one zip or folder");
    // The user's content is optional: without it, every reference outside the product is
    // missing, as on a customer's machine that holds nothing else.
    settings st;
    checkoptions c;
    if (const int rc = readcheckoptions(opt, g, st, c)) return rc;
    std::string why;
    const std::unique_ptr<productsource> src = openproduct(paths[0], why);
    if (!src) return fail((printable(paths[0]) + ": " + why).c_str());
    for (const std::string& n : src->notes)
        fprintf(stderr, "tallyman-cli: %s: %s\n", printable(paths[0]).c_str(), n.c_str());
    if (!c.known)
        fprintf(stderr, "tallyman-cli: no Poser folder given: the product is checked on its own, "
                        "and what it names from elsewhere is missing\n");
    poserplace user = st.place();
    user.search = searchmode::shallow;
    const productresult r =
        reportproduct(stdout, c.json, *src, c.known ? &user : nullptr, c.memory, c.jobs);
    if (r.errors) return 1;
    return opt.count("--strict") && r.warnings ? 1 : 0;
}

} // namespace cli
