// libFuzzer target for a product's zip: any bytes as a zip, its directory read and every
// entry checked as the product check does, with a small memory limit so a bomb ends quickly.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "product/product.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = "/tmp/tallyman-fuzz-" + std::to_string(getpid()) + ".zip";
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return 0;
    fwrite(data, 1, size, f);
    fclose(f);
    std::string why;
    if (const std::unique_ptr<productsource> src = openproduct(path, why)) {
        if (FILE* null = fopen("/dev/null", "w")) {
            reportproduct(null, true, *src, nullptr, 1 << 20, 1);
            fclose(null);
        }
    }
    remove(path.c_str());
    return 0;
}
