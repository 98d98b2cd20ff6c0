// The floor of a compressed read: what any reader of a gzip Poser file must do and no
// more. It inflates the file into fresh memory (huge pages where the system gives them)
// and builds the table of line starts, then ends; bench/read.sh runs it as a whole process
// beside tallyman-cli. Two inflaters, each the fastest way its library offers:
//   bench_floor isal FILE        ISA-L's streaming inflate, the compressed bytes read in
//                                small pieces (never held whole)
//   bench_floor libdeflate FILE  libdeflate's whole-buffer inflate, the compressed bytes
//                                read into huge pages first
//   bench_floor plain FILE       a plain file: read whole into fresh memory, each line end
//                                made a NUL (as any in-place parser needs) and the table
//                                built
// Prints "lines N bytes N". Multi-member files are inflated member by member.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#ifdef TALLYMAN_ISAL
#include <isa-l/igzip_lib.h>
#endif
#ifdef TALLYMAN_LIBDEFLATE
#include <libdeflate.h>
#endif

namespace {

// Fresh anonymous memory, huge pages asked for.
unsigned char* fresh(size_t n) {
    void* p = mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) {
        perror("mmap");
        exit(2);
    }
    madvise(p, n, MADV_HUGEPAGE);
    return static_cast<unsigned char*>(p);
}

// The inflated size the last member's trailer tells (a first guess: grown when wrong).
size_t guess(int fd, size_t compressed) {
    unsigned char t[4] = {};
    if (pread(fd, t, 4, off_t(compressed) - 4) != 4) return compressed * 4;
    return size_t(t[0]) | size_t(t[1]) << 8 | size_t(t[2]) << 16 | size_t(t[3]) << 24;
}

// Calls f(offset) for each line feed of text, 16 bytes at a time.
template <class F> void eachfeed(const unsigned char* text, size_t n, F f) {
    size_t at = 0;
#ifdef __SSE2__
    const __m128i feed = _mm_set1_epi8('\n');
    for (; at + 16 <= n; at += 16) {
        unsigned m = unsigned(_mm_movemask_epi8(
            _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at)), feed)));
        for (; m; m &= m - 1)
            f(at + unsigned(__builtin_ctz(m)));
    }
#endif
    for (; at < n; ++at)
        if (text[at] == '\n') f(at);
}

// The table of line starts, in fresh memory: one pass to count, one to fill (each line
// end made a NUL when nul).
size_t linetable(unsigned char* text, size_t n, bool nul = false) {
    size_t lines = 1;
    eachfeed(text, n, [&](size_t) { ++lines; });
    const unsigned char** starts =
        reinterpret_cast<const unsigned char**>(fresh(lines * sizeof(char*)));
    size_t k = 0;
    starts[k++] = text;
    eachfeed(text, n, [&](size_t at) {
        starts[k++] = text + at + 1;
        if (nul) text[at] = 0;
    });
    return k;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: bench_floor isal|libdeflate FILE\n");
        return 2;
    }
    const int fd = open(argv[2], O_RDONLY);
    struct stat sb;
    if (fd < 0 || fstat(fd, &sb) != 0) {
        perror(argv[2]);
        return 2;
    }
    const size_t compressed = size_t(sb.st_size);
    const std::string mode = argv[1];
    if (mode == "plain") {
        unsigned char* text = fresh(compressed + 1);
        size_t at = 0;
        for (ssize_t r; at < compressed && (r = read(fd, text + at, compressed - at)) > 0;)
            at += size_t(r);
        text[at] = 0;
        printf("lines %zu bytes %zu\n", linetable(text, at, true), at);
        return 0;
    }
    size_t cap = guess(fd, compressed) + 1, got = 0;
    unsigned char* out = fresh(cap);
    if (mode == "isal") {
#ifdef TALLYMAN_ISAL
        static unsigned char in[1 << 18];
        inflate_state s;
        isal_inflate_init(&s);
        s.crc_flag = ISAL_GZIP;
        for (;;) {
            if (s.avail_in == 0) {
                const ssize_t r = read(fd, in, sizeof in);
                if (r <= 0) break;
                s.next_in = in;
                s.avail_in = uint32_t(r);
            }
            if (s.block_state == ISAL_BLOCK_FINISH) { // the next member
                if (s.next_in[0] != 0x1f) break;
                isal_inflate_reset(&s);
                s.crc_flag = ISAL_GZIP;
            }
            s.next_out = out + got;
            s.avail_out = uint32_t(std::min<size_t>(cap - got, 1u << 30));
            const uint32_t before = s.avail_out;
            if (isal_inflate(&s) < 0) {
                fprintf(stderr, "damaged\n");
                return 1;
            }
            got += before - s.avail_out;
            if (got == cap) {
                fprintf(stderr, "the trailer lied: no growth in the floor program\n");
                return 1;
            }
        }
#else
        fprintf(stderr, "built without ISA-L\n");
        return 2;
#endif
    } else if (mode == "libdeflate") {
#ifdef TALLYMAN_LIBDEFLATE
        unsigned char* in = fresh(compressed);
        for (size_t at = 0; at < compressed;) {
            const ssize_t r = read(fd, in + at, compressed - at);
            if (r <= 0) return 1;
            at += size_t(r);
        }
        libdeflate_decompressor* d = libdeflate_alloc_decompressor();
        size_t used = 0;
        for (size_t at = 0; at < compressed && in[at] == 0x1f; at += used) {
            size_t member = 0;
            if (libdeflate_gzip_decompress_ex(d, in + at, compressed - at, out + got, cap - got,
                                              &used, &member) != LIBDEFLATE_SUCCESS) {
                fprintf(stderr, "damaged\n");
                return 1;
            }
            got += member;
        }
#else
        fprintf(stderr, "built without libdeflate\n");
        return 2;
#endif
    } else {
        fprintf(stderr, "no inflater '%s'\n", argv[1]);
        return 2;
    }
    printf("lines %zu bytes %zu\n", linetable(out, got), got);
    return 0;
}
