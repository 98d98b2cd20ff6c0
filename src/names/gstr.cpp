// Poser's internal names (GetStringRes) as Poser shows them.
#include "names/gstr.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "names/gstr_table.inc"

namespace {
// Matches the fixed prefix, parses two numbers and looks them up in constant per-group name
// arrays, giving null at the first check that fails.
struct group {
    long id;
    const char* const* names;
    long count;
};
// Each count follows its array's size, so names added there need no change here; a new group needs
// a row.
const group groups[] = {
    {1024, group1024, sizeof group1024 / sizeof *group1024},
    {1025, group1025, sizeof group1025 / sizeof *group1025},
    {1026, group1026, sizeof group1026 / sizeof *group1026},
    {1027, group1027, sizeof group1027 / sizeof *group1027},
    {1029, group1029, sizeof group1029 / sizeof *group1029},
    {1828, group1828, sizeof group1828 / sizeof *group1828},
};
} // namespace

const char* getstringres(const char* s) {
    static const char prefix[] = "GetStringRes(";
    if (!s || strncmp(s, prefix, sizeof prefix - 1) != 0) return nullptr;
    const char* a = s + sizeof prefix - 1;
    // strtol's manner: blanks, sign, digits; huge values only need to miss the table.
    long g = strtol(a, nullptr, 10);
    const char* comma = strchr(a, ',');
    if (!comma) return nullptr;
    long i = strtol(comma + 1, nullptr, 10);
    // The first closing bracket must also end the text: even a trailing blank gives null.
    const char* close = strchr(comma + 1, ')');
    if (!close || close[1] != 0) return nullptr;
    // Indexes start at 1: (1024,1) gives group1024[0], while 0 or count + 1 gives null.
    for (const group& gr : groups)
        if (gr.id == g) return (i >= 1 && i <= gr.count) ? gr.names[i - 1] : nullptr;
    return nullptr;
}
