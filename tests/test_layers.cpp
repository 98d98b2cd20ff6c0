// The rooms of src/ and the one rule between them: a file includes only files of its own
// room or of rooms below it, so no circle can come back. The order is written here once;
// docs/architecture.md explains it.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support.h"

namespace {

// From the top down: front ends, then the shell, then what the shell drives, down to file
// access and the platform's interface at the bottom. A path matches the longest prefix.
const std::vector<std::pair<std::string, int>> rooms = {
    {"cli/", 0},       {"platform/qt/", 0}, {"platform/win32/", 0}, {"platform/headless/", 1},
    {"shell/", 2},     {"product/", 3},     {"scan/", 4},           {"tools/", 5},
    {"mend/", 6},      {"materials/", 7},   {"listing/", 8},        {"services/", 9},
    {"scene/", 10},    {"names/", 11},      {"text/", 12},          {"files/", 13},
    {"platform/", 14}, {"version/", 14},    {"version.h", 14},
};

// The room of a path below src/, or -1 when it lies in none.
int roomof(const std::string& rel) {
    int rank = -1;
    size_t best = 0;
    for (const auto& [prefix, r] : rooms)
        if (rel.compare(0, prefix.size(), prefix) == 0 && prefix.size() > best) {
            best = prefix.size();
            rank = r;
        }
    return rank;
}

} // namespace

TEST(Layers, IncludesPointDownOnly) {
    const fs::path src = fs::path(native(TALLYMAN_SOURCE)) / "src";
    ASSERT_TRUE(fs::is_directory(src)) << src;
    int files = 0;
    std::vector<std::string> wrong;
    for (const auto& e : fs::recursive_directory_iterator(src)) {
        const std::string ext = e.path().extension().string();
        if (ext != ".cpp" && ext != ".h" && ext != ".inc" && ext != ".in") continue;
        ++files;
        const std::string rel = fs::relative(e.path(), src).generic_string();
        const int mine = roomof(rel);
        if (mine < 0) {
            wrong.push_back(rel + ": lies in no room (add its folder to the order)");
            continue;
        }
        std::ifstream in(e.path());
        std::string line;
        for (int n = 1; std::getline(in, line); ++n) {
            const size_t at = line.find("#include \"");
            if (at == std::string::npos || line.find_first_not_of(" \t") != at) continue;
            const std::string inc = line.substr(at + 10, line.find('"', at + 10) - at - 10);
            if (inc.find('/') == std::string::npos && inc != "version.h") continue; // beside it
            const int theirs = roomof(inc);
            if (theirs < 0 || theirs < mine)
                wrong.push_back(rel + ":" + std::to_string(n) + " includes " + inc +
                                " from a room above it");
        }
    }
    EXPECT_GT(files, 40);
    EXPECT_TRUE(wrong.empty()) << [&] {
        std::string s;
        for (const std::string& w : wrong)
            s += w + "\n";
        return s;
    }();
}

// The rule catches what it is for.
TEST(Layers, TheOrderItself) {
    EXPECT_LT(roomof("shell/window.cpp"), roomof("tools/tools.h"));
    EXPECT_LT(roomof("platform/headless/headless.h"), roomof("platform/platform.h"));
    EXPECT_EQ(roomof("platform/qt/qtwindow.cpp"), 0);
    EXPECT_EQ(roomof("nowhere/x.h"), -1);
}
