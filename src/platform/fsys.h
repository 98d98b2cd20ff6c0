// File access for the core: every open, folder test, folder creation and copy goes
// through here, so the path conventions live in one place. Paths are 8-bit text in
// the style of the machine (PathStyle): Windows uses '\' and drive letters, POSIX '/'.
// Poser content is authored on Windows, where case does not matter, so on POSIX an
// open below the Poser folder falls back to a case-insensitive match of each component
// when the exact path does not exist. Functions answer null/false on failure, never throw.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace fsys {

enum class PathStyle { windows, posix };

// The style of the machine the program runs on.
PathStyle nativestyle();

// '\\' for Windows, '/' for POSIX.
char separator(PathStyle st);

// True for a path that does not need the current folder: "C:..." on either style (a
// Windows path written into content stays absolute when read on POSIX), a leading
// '/' on POSIX. False for null or empty text.
bool isabsolute(PathStyle st, const char* path);

// True exactly when path names an existing folder; false for null, files, nothing.
bool isfolder(const char* path);

// Opens for reading in binary mode. When the exact path fails on POSIX and the path
// lies below `root` (non-null, non-empty), each component after root is matched
// without regard to case. Returns null when nothing opens. The caller closes it.
FILE* openread(const char* path, const char* root = nullptr);

// Size of an open file in bytes, or -1 when it cannot be told.
long long filesize(FILE* f);

// Makes one folder; true when it exists afterwards.
bool makefolder(const char* path);

// Copies `from` (found as openread finds it below root) to `to` unless `to` exists;
// true when the copy was made. A failed copy leaves no partial `to`.
bool copyunlessexists(const char* from, const char* to, const char* root = nullptr);

// The current folder into buf (size n); false when it does not fit or is unknown.
bool currentfolder(char* buf, size_t n);

// Writes a file so that it appears whole or not at all: the bytes go to a new file
// beside `path` ("<path>.tallyman-new"), which replaces `path` only at commit, once every
// byte is written. Until then, and after any failure, `path` is as it was. Text mode
// gives the machine's line ends for '\n'.
class safewriter {
  public:
    safewriter() = default;
    ~safewriter(); // a writer not committed removes its new file
    safewriter(const safewriter&) = delete;
    safewriter& operator=(const safewriter&) = delete;
    bool open(const char* path, bool text);
    void write(const char* p, size_t n); // buffered; a failure shows at commit
    // Writes a line: n bytes and a line break.
    void writeline(const char* p, size_t n);
    // For callers that fill the buffer themselves: free space of at least 4096 bytes
    // (its size in avail), then advance by the bytes actually filled.
    char* space(size_t& avail);
    void advance(size_t n) { used += n; }
    bool commit();                       // false when anything failed (path untouched)

  private:
    void flush();
    static constexpr size_t CAP = size_t(1) << 20;
    std::FILE* f = nullptr;
    std::string target, temp;
    std::unique_ptr<char[]> buf{new char[CAP]};
    size_t used = 0;
    bool ok = false;
};

// Writes n bytes as the whole content of path through a safewriter. False on failure.
bool writewhole(const char* path, const char* data, size_t n);

// Memory for a whole file's text or tables: n bytes, released with std::free; null
// when it cannot be had. Where the system allows, backed by large pages, so touching
// a 100 MB buffer costs a few hundred page faults instead of tens of thousands.
void* bigalloc(size_t n);
struct freer {
    void operator()(void* p) const { std::free(p); }
};

} // namespace fsys
