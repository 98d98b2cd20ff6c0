// Reading a zip where it lies, never unpacked: its central directory (each entry's name,
// size and what it is) and an entry's bytes into memory, at most a limit of them however
// large the entry says it is, its CRC checked. The zip is content from someone else: it is
// opened as a regular file only, nothing is written, a damaged or encrypted entry answers
// so and leaves the others readable. libzip reads the directory, so any entry is read
// when it is wanted, in any order. Also here: inflating gzip bytes held in memory (a
// compressed Poser file inside a zip).
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace fsys {

struct zipentry {
    std::string name;    // as stored ('/' between names), the zip's own encoding as UTF-8
    long long size = 0;  // inflated, as the directory says (it may lie)
    bool folder = false; // a folder entry (its name ends in '/')
    bool link = false;   // a symbolic link (Unix mode): never read
    bool encrypted = false;
    bool unsupported = false; // a compression method this build can't inflate
};

// At most this many entries are listed; a zip that holds more says how many were left.
constexpr size_t MAXZIPENTRIES = 1000000;

class zipreader {
  public:
    zipreader();
    ~zipreader();
    zipreader(const zipreader&) = delete;
    zipreader& operator=(const zipreader&) = delete;

    // Opens the regular file at path and reads its directory; false, and why in one
    // sentence, when it is no regular file, no zip, or its directory is damaged.
    bool open(const char* path, std::string& why);
    const std::vector<zipentry>& entries() const { return list; }
    // The entries handed over (entries() is empty afterwards; reading is not changed), so
    // their names are not held twice.
    std::vector<zipentry> takeentries() { return std::move(list); }
    size_t leftout() const { return left; } // entries past MAXZIPENTRIES, not listed

    enum class got { ok, toolarge, damaged, encrypted, unsupported, link };
    // Entry i's bytes into out: more than limit bytes (however large the directory says it
    // is) answers toolarge, and out is emptied; so is it on any other failure.
    got read(size_t i, std::string& out, long long limit);
    // read and readinto may be called from several threads at once.
    // Entry i's bytes into out, which holds exactly n, its size as the directory gives it:
    // an entry that gives more or fewer bytes, or another CRC, is damaged.
    got readinto(size_t i, char* out, size_t n);

  private:
    struct state;
    std::unique_ptr<state> z;
    std::vector<zipentry> list;
    size_t left = 0;
};

// Why an entry's read failed, as a sentence's end ("it is encrypted"); null for ok.
const char* zipfailure(zipreader::got g);

// Inflates the gzip bytes in (every member, as gzip -d does) into out: false when the
// stream is damaged or cut short, or more than limit bytes would come (toolarge set).
bool gunzipbytes(const std::string& in, std::string& out, long long limit, bool& toolarge);

} // namespace fsys
