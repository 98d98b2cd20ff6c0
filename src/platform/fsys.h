// File access for the core: every open, folder test, folder creation and copy goes
// through here, so the path conventions and the safety rules live in one place. Paths
// are 8-bit text in the style of the machine (PathStyle): Windows uses '\' and drive
// letters, POSIX '/'. Poser content is authored on Windows, where case does not matter,
// so on POSIX an open below a root falls back to a case-insensitive match of each
// component when the exact path does not exist.
//
// Content folders may be hostile: only regular files are read (a FIFO, device or folder
// is looked at, never read), and every write goes through safewriter, which creates its
// temporary file exclusively and replaces only regular files. Reads may follow links;
// writes are checked against the real path of the folder they belong to (writeinside).
// Functions answer null/false on failure, never throw.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

struct z_stream_s; // zlib's stream

namespace fsys {

enum class PathStyle { windows, posix };

// The style of the machine the program runs on.
PathStyle nativestyle();

// '\\' for Windows, '/' for POSIX.
char separator(PathStyle st);

// True for a path that does not need the current folder: "C:..." on either style (a
// Windows path written into content stays absolute when read on POSIX), "\\server\..."
// (UNC) on Windows, a leading '/' on POSIX. False for null or empty text.
bool isabsolute(PathStyle st, const char* path);

// True when path is folder itself or lies below it: folder's text followed by a
// separator or the end of path. A trailing separator of folder is ignored, so "/" and
// "C:\" contain every path of their drive. Case is ignored for Windows style only. False
// for null. Text only: nothing is resolved on disk.
bool inside(const char* path, const char* folder, PathStyle st);

// True for the names Windows keeps for devices (CON, PRN, AUX, NUL, COM1..9, LPT1..9),
// with or without an extension, any case, as the last component of path.
bool isdevicename(const char* path);

// True exactly when path names an existing folder; false for null, files, nothing.
bool isfolder(const char* path);

// True when path itself is a symbolic link (dangling or not).
bool islink(const char* path);

// Folder listings kept for a pass, so lookups below a root list each folder at most once
// and then cost no system call. Safe to share between threads.
class foldercache {
  public:
    // The entry of folder named comp: with its exact case when there is one, else the
    // first in the listing that matches without regard to case; into out. False when
    // there is none or the folder cannot be listed.
    bool find(const std::string& folder, const std::string& comp, std::string& out);
    int listed() const; // folders listed so far

  private:
    struct listing {
        std::unordered_map<std::string, std::string> folded; // lower case -> first name
        std::unordered_map<std::string, bool> exact;          // every name
    };
    mutable std::mutex m;
    std::unordered_map<std::string, std::unique_ptr<const listing>> lists;
};

// The existing path that `path` names below `root`, each component after root taken with
// its exact case when that entry exists, else as the one entry that matches it without
// regard to case: linear in the depth, each folder listed at most once (per cache). With
// a cache, the walk below root uses only its listings. On Windows, and for a path not
// below root, the path as it stands. False when nothing is there.
bool findpath(const char* path, const char* root, std::string& out, foldercache* cache = nullptr);

// path (below root) spelled as the disk spells it: each component after root that exists
// with another case takes the disk's case, the rest stays as given, so a copy lands
// beside what is there instead of in a second folder differing in case. On Windows, and
// for a path not below root, path as it stands.
std::string diskspelling(const std::string& path, const char* root, foldercache& cache);

// Opens a regular file for reading in binary mode; anything else (folder, FIFO, device,
// socket, Windows device name) answers null without blocking or reading. When the exact
// path fails on POSIX and the path lies below `root` (non-null, non-empty), it is found
// as findpath finds it. The caller closes the file.
FILE* openread(const char* path, const char* root = nullptr, foldercache* cache = nullptr);

// Opens the program's own log file for writing from its start, in text mode: a regular
// file or a new one; anything else (a FIFO that would wait for a reader, a device)
// answers null. The caller closes it.
FILE* openlog(const char* path);

// True when openread would open path (a regular file that can be read).
bool isreadable(const char* path, const char* root = nullptr, foldercache* cache = nullptr);

// True when the file just opened starts with the gzip magic (1F 8B); it is rewound to
// its start. Poser's compressed files (.crz, .pzz, ..., .obz) are gzip.
bool isgzip(FILE* f);

// Calls each(p, n) with the bytes of a file just opened, in order, inflated when they are
// gzip (every member, as gzip -d does). False when reading fails, a compressed stream
// is damaged or cut short, or (limit >= 0) more than limit bytes come; what came before
// was handed over.
bool eachchunk(FILE* f, const std::function<void(const char*, size_t)>& each, long long limit = -1);

// An identity of the file at path that two spellings of it share (device and inode on
// POSIX; the lower-cased path on Windows); empty when nothing is there.
std::string fileid(const char* path);

// Size of an open file in bytes, or -1 when it cannot be told.
long long filesize(FILE* f);

// True when a and b both exist and are the same file (links and case followed).
bool samefile(const char* a, const char* b);

// True when a file written at path would land inside the real path of root: the real
// path of path's deepest existing folder (links followed), with the rest of path after
// it, must lie inside root's real path. An existing path is followed to its end (a link
// to elsewhere is outside). False when root does not exist or path climbs with "..".
bool writeinside(const char* path, const char* root);

// Makes one folder; true when it exists afterwards.
bool makefolder(const char* path);

// Copies `from` (found as openread finds it below root) to `to` unless something is at
// `to` already. A failed copy leaves no partial `to`; only a regular file is copied.
enum class copyresult { copied, exists, failed };
copyresult copyunlessexists(const char* from, const char* to, const char* root = nullptr);

// The current folder into buf (size n); false when it does not fit or is unknown.
bool currentfolder(char* buf, size_t n);

// Writes a file so that it appears whole or not at all. open() looks at the target: a
// link is followed to the file it points to (the link stays), a target that is not a
// regular file, or is read-only, is refused; the bytes go to a temporary file created
// exclusively (never through a link) under a unique name beside the target, which
// replaces the target only at commit, once every byte is written and closed, with the
// replaced file's permission bits. Until then, and after any failure, the target is as
// it was and the temporary file is removed. Text mode gives the machine's line ends.
class safewriter {
  public:
    safewriter() = default;
    ~safewriter(); // a writer not committed removes its new file
    safewriter(const safewriter&) = delete;
    safewriter& operator=(const safewriter&) = delete;
    // False when the target cannot be written; why() then tells the box's caption. With
    // gzip the bytes are written gzip-compressed (a .crz, .pzz, ... file).
    bool open(const char* path, bool text, bool gzip = false);
    const char* why() const { return reason; }
    void write(const char* p, size_t n); // buffered; a failure shows at commit
    // Writes a line: n bytes and a line break.
    void writeline(const char* p, size_t n);
    // For callers that fill the buffer themselves: free space of at least 4096 bytes
    // (its size in avail), then advance by the bytes actually filled.
    char* space(size_t& avail);
    void advance(size_t n) { used += n; }
    // Appends the rest of an open file; false when reading or writing failed.
    bool copyfrom(FILE* in);
    // False when anything failed (target untouched). With replace false the new file
    // never replaces anything that appeared at the target meanwhile.
    bool commit(bool replace = true);
    const std::string& temppath() const { return temp; }

  private:
    void flush();
    void discard();
    void put(const char* p, size_t n, bool finish);
    static constexpr size_t CAP = size_t(1) << 20;
    std::FILE* f = nullptr;
    std::string target, temp;
    std::unique_ptr<char[]> buf{new char[CAP]};
    size_t used = 0;
    bool ok = false;
    int slot = -1; // in the list of files removed on an interrupt
    struct zend {
        void operator()(z_stream_s* z) const; // ends the stream and frees it
    };
    std::unique_ptr<z_stream_s, zend> z; // set while writing a gzip file
    const char* reason = "";
};

// The captions safewriter::why() answers.
extern const char* const CANTOPEN;   // "I can't open this file"
extern const char* const NOTREGULAR; // a device, FIFO or socket is never replaced

// Writes n bytes as the whole content of path through a safewriter. False on failure.
bool writewhole(const char* path, const char* data, size_t n);

// Files and folders removed when the program is interrupted: safewriter's temporary
// files are listed while they exist; a caller may list its own (a scratch folder first,
// then its files, as they are removed last-listed first). A listing answers a slot for
// unlist, or -1 when the list is full.
int listforinterrupt(const char* path);
void unlistforinterrupt(int slot);
// Installs handlers for SIGINT and SIGTERM (and on POSIX SIGHUP, SIGQUIT and SIGPIPE)
// that remove every listed path, then end the program as the signal would.
void removeoninterrupt();

// Memory for a whole file's text or tables: n bytes, released with std::free; null
// when it cannot be had. Where the system allows, backed by large pages, so touching
// a 100 MB buffer costs a few hundred page faults instead of tens of thousands.
void* bigalloc(size_t n);
struct freer {
    void operator()(void* p) const { std::free(p); }
};

} // namespace fsys
