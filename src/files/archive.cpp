// A zip read where it lies, through libzip; gzip bytes inflated in memory, through zlib.
#include "files/archive.h"

#include <zip.h>
#include <zlib.h>
#ifdef TALLYMAN_LIBZIP_SONAME
#include <dlfcn.h>
#endif

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <new>
#ifdef TALLYMAN_ISAL
#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#elif defined(TALLYMAN_LIBDEFLATE)
#include <libdeflate.h>
#endif

#include "files/readfile.h"

namespace fsys {

namespace {

// The libzip functions the reader calls, as one table. Where libzip is a shared library
// (Linux) it is loaded when the first zip is opened: the commands that read no zip, nearly
// every run, do not pay for loading it and what it needs (libcrypto among them), a few
// milliseconds a process. Where it is built in (Windows), the table holds its functions.
// clang-format off
#define TALLYMAN_LIBZIP(X)                                                                         \
    X(compression_method_supported) X(discard) X(error_clear) X(error_code_zip) X(error_fini)      \
    X(error_init) X(error_strerror) X(fclose) X(file_get_external_attributes) X(fopen_index)       \
    X(fread) X(get_error) X(get_num_entries) X(open_from_source) X(source_filep_create)            \
    X(source_free) X(stat_index) X(stat_init)
// clang-format on

struct libzip {
#define TALLYMAN_SLOT(f) decltype(&::zip_##f) f = nullptr;
    TALLYMAN_LIBZIP(TALLYMAN_SLOT)
#undef TALLYMAN_SLOT
    std::string missing; // why it could not be loaded; empty when it was
};

const libzip& lz() {
    static const libzip table = [] {
        libzip t;
#ifdef TALLYMAN_LIBZIP_SONAME
        void* h = dlopen(TALLYMAN_LIBZIP_SONAME, RTLD_NOW | RTLD_LOCAL);
        if (!h) {
            t.missing = std::string("I need libzip (" TALLYMAN_LIBZIP_SONAME ") to read a zip: ") +
                        dlerror();
            return t;
        }
#define TALLYMAN_LOAD(f)                                                                           \
    t.f = reinterpret_cast<decltype(&::zip_##f)>(dlsym(h, "zip_" #f));                             \
    if (!t.f) t.missing = "my libzip (" TALLYMAN_LIBZIP_SONAME ") lacks zip_" #f;
#else
#define TALLYMAN_LOAD(f) t.f = &::zip_##f;
#endif
        TALLYMAN_LIBZIP(TALLYMAN_LOAD)
#undef TALLYMAN_LOAD
        return t;
    }();
    return table;
}

} // namespace

struct zipreader::state {
    zip_t* z = nullptr;
    std::mutex m;  // libzip's archive is one thread's at a time
    struct known { // what the directory says of each entry, kept for reading it
        long long size = 0;
        bool link = false, encrypted = false, unsupported = false;
        bool deflated = false;
        zip_uint64_t compressed = 0;
        zip_uint32_t crc = 0;
    };
    std::vector<known> entries;
    ~state() {
        if (z) lz().discard(z); // read only: nothing to write back
    }
};

zipreader::zipreader() = default;
zipreader::~zipreader() = default;

namespace {

// A deflated entry whose size the directory gives is inflated in one call where the build
// has ISA-L or libdeflate (several times zlib's speed, which libzip uses), its size and
// CRC checked as libzip checks them; elsewhere libzip inflates it.
constexpr bool fastinflate =
#if defined(TALLYMAN_ISAL) || defined(TALLYMAN_LIBDEFLATE)
    true;
#else
    false;
#endif

// Raw deflate in -> exactly n bytes at out, the stream ending there; false for anything else.
bool inflateraw(const char* in, size_t inn, char* out, size_t n) {
#ifdef TALLYMAN_ISAL
    inflate_state st;
    isal_inflate_init(&st);
    st.crc_flag = ISAL_DEFLATE;
    st.next_in = (uint8_t*)in;
    st.avail_in = (uint32_t)inn;
    st.next_out = (uint8_t*)out;
    st.avail_out = (uint32_t)n;
    const int rc = isal_inflate_stateless(&st);
    return rc == ISAL_DECOMP_OK && st.avail_out == 0;
#elif defined(TALLYMAN_LIBDEFLATE)
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    if (!d) return false;
    size_t got = 0;
    const libdeflate_result r = libdeflate_deflate_decompress(d, in, inn, out, n, &got);
    libdeflate_free_decompressor(d);
    return r == LIBDEFLATE_SUCCESS && got == n;
#else
    (void)in, (void)inn, (void)out, (void)n;
    return false;
#endif
}

unsigned long crcof(const char* p, size_t n) {
#ifdef TALLYMAN_ISAL
    return crc32_gzip_refl(0, (const unsigned char*)p, (uint64_t)n);
#elif defined(TALLYMAN_LIBDEFLATE)
    return libdeflate_crc32(0, p, n);
#else
    return crc32(0, (const Bytef*)p, (uInt)n);
#endif
}

// Names longer than this are kept cut one byte past it, so the caller still sees them long
// without a hostile directory's names taking memory.
constexpr size_t KEEPNAME = 4097;

bool islinkmode(zip_t* z, zip_uint64_t i) {
    zip_uint8_t os = 0;
    zip_uint32_t attr = 0;
    if (lz().file_get_external_attributes(z, i, 0, &os, &attr) != 0) return false;
    return os == ZIP_OPSYS_UNIX && ((attr >> 16) & 0170000) == 0120000;
}

} // namespace

bool zipreader::open(const char* path, std::string& why) {
    list.clear();
    left = 0;
    if (!lz().missing.empty()) {
        why = lz().missing;
        return false;
    }
    FILE* f = openread(path); // a regular file only: never a FIFO that would wait
    if (!f) {
        why = "I can't open it as a file";
        return false;
    }
    zip_error_t err;
    lz().error_init(&err);
    zip_source_t* src = lz().source_filep_create(f, 0, -1, &err); // owns f from here
    if (!src) {
        fclose(f);
        why = "I can't read it";
        lz().error_fini(&err);
        return false;
    }
    auto s = std::make_unique<state>();
    s->z = lz().open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &err);
    if (!s->z) {
        const int code = lz().error_code_zip(&err);
        why = code == ZIP_ER_NOZIP    ? "it is no zip"
              : code == ZIP_ER_INCONS ? "its directory is damaged (it contradicts itself)"
              : code == ZIP_ER_MEMORY
                  ? "its directory is too large for my memory"
                  : std::string("I can't read its directory: ") + lz().error_strerror(&err);
        lz().source_free(src);
        lz().error_fini(&err);
        return false;
    }
    lz().error_fini(&err);
    z = std::move(s);
    const zip_int64_t n = lz().get_num_entries(z->z, 0);
    const zip_uint64_t count = n > 0 ? zip_uint64_t(n) : 0;
    const zip_uint64_t take = std::min<zip_uint64_t>(count, MAXZIPENTRIES);
    left = size_t(count - take);
    list.reserve(size_t(take));
    z->entries.resize(size_t(take));
    for (zip_uint64_t i = 0; i < take; ++i) {
        zipentry e;
        zip_stat_t st;
        lz().stat_init(&st);
        if (lz().stat_index(z->z, i, 0, &st) == 0) {
            if (st.valid & ZIP_STAT_NAME) {
                const char* name = st.name;
                size_t len = 0;
                while (len < KEEPNAME && name[len])
                    ++len;
                e.name.assign(name, len);
            }
            if (st.valid & ZIP_STAT_SIZE)
                e.size = (long long)std::min<zip_uint64_t>(st.size, 1ULL << 62);
            e.encrypted =
                (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE;
            e.unsupported = (st.valid & ZIP_STAT_COMP_METHOD) &&
                            !lz().compression_method_supported(st.comp_method, 0);
            const zip_uint64_t need =
                ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC | ZIP_STAT_COMP_METHOD;
            state::known& k = z->entries[size_t(i)];
            k.deflated = (st.valid & need) == need && st.comp_method == ZIP_CM_DEFLATE;
            k.compressed = st.comp_size;
            k.crc = st.crc;
        } else {
            e.unsupported = true; // nothing known of it: never read
        }
        e.folder = !e.name.empty() && e.name.back() == '/';
        e.link = islinkmode(z->z, i);
        state::known& k = z->entries[size_t(i)];
        k.size = e.size;
        k.link = e.link;
        k.encrypted = e.encrypted;
        k.unsupported = e.unsupported;
        list.push_back(std::move(e));
    }
    return true;
}

zipreader::got zipreader::read(size_t i, std::string& out, long long limit) {
    out.clear();
    if (!z || i >= z->entries.size()) return got::damaged;
    const long long size = z->entries[i].size;
    if (size > limit) return got::toolarge; // said before anything is inflated
    out.resize(size_t(size));
    const got g = readinto(i, out.data(), out.size());
    if (g != got::ok) std::string().swap(out);
    return g;
}

zipreader::got zipreader::readinto(size_t i, char* out, size_t n) {
    if (!z || i >= z->entries.size() || (long long)n != z->entries[i].size) return got::damaged;
    const state::known& k = z->entries[i];
    if (k.link) return got::link;
    if (k.encrypted) return got::encrypted;
    if (k.unsupported) return got::unsupported;
    // Deflate shrinks by 1032 at the most: more compressed bytes than that are no such entry.
    if (fastinflate && k.deflated && k.compressed <= n + (1 << 16)) {
        // The compressed bytes are fetched under the lock, and inflated outside it.
        const std::unique_ptr<char[]> in(new (std::nothrow) char[size_t(k.compressed) + 1]);
        size_t have = 0;
        {
            std::lock_guard<std::mutex> lock(z->m);
            zip_file_t* f = in ? lz().fopen_index(z->z, i, ZIP_FL_COMPRESSED) : nullptr;
            while (f && have < k.compressed) {
                const zip_int64_t r = lz().fread(f, in.get() + have, size_t(k.compressed) - have);
                if (r <= 0) break;
                have += size_t(r);
            }
            if (f) lz().fclose(f);
            lz().error_clear(z->z);
        }
        // Its bytes inflate to the size and the CRC the directory gives, or it is damaged.
        if (!in || have != k.compressed || !inflateraw(in.get(), have, out, n) ||
            crcof(out, n) != k.crc)
            return got::damaged;
        return got::ok;
    }
    std::lock_guard<std::mutex> lock(z->m);
    zip_file_t* f = lz().fopen_index(z->z, i, 0);
    if (!f) {
        const int code = lz().error_code_zip(lz().get_error(z->z));
        lz().error_clear(z->z);
        return code == ZIP_ER_NOPASSWD || code == ZIP_ER_WRONGPASSWD      ? got::encrypted
               : code == ZIP_ER_COMPNOTSUPP || code == ZIP_ER_ENCRNOTSUPP ? got::unsupported
                                                                          : got::damaged;
    }
    // Exactly the size the directory gives, then its end (where libzip checks the CRC): an
    // entry that gives more or fewer bytes is damaged, however it inflates.
    size_t have = 0;
    got answer = got::ok;
    for (;;) {
        char spare[1];
        const bool full = have >= n;
        const zip_int64_t r = lz().fread(f, full ? spare : out + have, full ? 1 : n - have);
        if (r < 0 || (r > 0 && full)) {
            answer = got::damaged;
            break;
        }
        if (r == 0) {
            if (have != n) answer = got::damaged;
            break;
        }
        have += size_t(r);
    }
    lz().fclose(f);
    lz().error_clear(z->z);
    return answer;
}

const char* zipfailure(zipreader::got g) {
    switch (g) {
    case zipreader::got::ok:
        return nullptr;
    case zipreader::got::toolarge:
        return "it is larger than the memory I may take for one file";
    case zipreader::got::damaged:
        return "it is damaged (its bytes don't inflate, or don't match its checksum)";
    case zipreader::got::encrypted:
        return "it is encrypted";
    case zipreader::got::unsupported:
        return "it is compressed in a way I can't inflate";
    case zipreader::got::link:
        return "it is a link";
    }
    return "?";
}

bool gunzipbytes(const std::string& in, std::string& out, long long limit, bool& toolarge) {
    out.clear();
    toolarge = false;
    z_stream zs{};
    if (inflateInit2(&zs, 15 + 16) != Z_OK) return false;
    zs.next_in = (Bytef*)in.data();
    zs.avail_in = (uInt)std::min<size_t>(in.size(), 1u << 30);
    // Where the next byte of in is (the stream takes at most 1 GiB a pass).
    auto at = [&] { return size_t((const char*)zs.next_in - in.data()); };
    bool ok = false;
    char buf[1 << 16];
    for (;;) {
        zs.next_out = (Bytef*)buf;
        zs.avail_out = sizeof buf;
        const int r = inflate(&zs, Z_NO_FLUSH);
        const size_t made = sizeof buf - zs.avail_out;
        if ((long long)(out.size() + made) > limit) {
            toolarge = true;
            break;
        }
        out.append(buf, made);
        if (r == Z_STREAM_END) {
            // Another member follows when its magic does; anything else after the last
            // member is left, as gzip -d leaves it.
            const size_t next = at();
            if (in.size() - next >= 2 && (unsigned char)in[next] == 0x1f &&
                (unsigned char)in[next + 1] == 0x8b) {
                inflateReset(&zs);
                continue;
            }
            ok = true;
            break;
        }
        if ((r == Z_OK || r == Z_BUF_ERROR) && zs.avail_in == 0) {
            if (at() < in.size()) // more than one pass takes
                zs.avail_in = (uInt)std::min<size_t>(in.size() - at(), 1u << 30);
            else if (made == 0)
                break; // cut short: no more input, and nothing more comes out
            continue;
        }
        if (r != Z_OK) break; // damaged
    }
    inflateEnd(&zs);
    if (!ok) std::string().swap(out);
    return ok;
}

} // namespace fsys
