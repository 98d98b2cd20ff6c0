// Writing: every file appears whole or not at all. The safe writer creates its temporary
// file exclusively beside the target (never through a link), replaces only regular files,
// and removes what it made on failure or interrupt; the copy never replaces what is there.
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>

#include "files/readfile.h"

namespace fsys {

// Copies `from` (found as openread finds it below root) to `to` unless something is at
// `to` already. A failed copy leaves no partial `to`; only a regular file is copied.
enum class copyresult { copied, exists, failed };
copyresult copyunlessexists(const char* from, const char* to, const char* root = nullptr);

// Writes a file so that it appears whole or not at all. open() looks at the target: a
// link is followed to the file it points to (the link stays), a target that is not a
// regular file, or is read-only, is refused; the bytes go to a temporary file created
// exclusively (never through a link) under a unique name beside the target, which
// replaces the target only at commit, once every byte is written and closed, with the
// replaced file's permission bits. Until then, and after any failure, the target is as
// it was and the temporary file is removed. Text mode gives the machine's line ends.
class safewriter {
  public:
    safewriter();
    ~safewriter(); // a writer not committed removes its new file
    safewriter(const safewriter&) = delete;
    safewriter& operator=(const safewriter&) = delete;
    // False when the target cannot be written; why() then tells the box's caption. With
    // gzip the bytes are written gzip-compressed (a .crz, .pzz, ... file).
    bool open(const char* path, bool text, bool gzip = false);
    // As open, to replace the file at path itself: a link there is refused (LINK), never
    // followed. With keep, the bytes are written gzip-compressed under the header keep
    // describes (name, comment, extra field, time, system), and keep's bytes after the
    // last member follow the new member as they were.
    bool openhere(const char* path, const gzipmeta* keep);
    // With openhere's keep: more bytes to follow the new member as they are.
    void keepafter(const char* p, size_t n);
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
    bool begin(const char* path, bool text, bool gzip, bool follow, const gzipmeta* keep);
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
    struct kept;                         // a gzip header and trailing bytes kept
    std::unique_ptr<kept> keep;
    const char* reason = "";
};

// The captions safewriter::why() answers.
extern const char* const CANTOPEN;   // "I can't open this file"
extern const char* const NOTREGULAR; // a device, FIFO or socket is never replaced
extern const char* const LINK;       // openhere: a link is never written through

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

} // namespace fsys
