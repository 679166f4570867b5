// Records the size and CRC-32C of the program's windows module, for the
// program to check before it loads the module (src/app/launch/
// windows_module.cpp). Run by the build after linking the module and by
// the install on the installed (stripped) copy:
//   module_checksum MODULE RECORD
// writes "SIZE CRC32C\n" (the checksum in 8 hexadecimal digits) to RECORD.

#include "platform/crc32c.h"

#include <cinttypes>
#include <cstdio>
#include <vector>

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: module_checksum MODULE RECORD\n");
        return 2;
    }
    std::FILE *in = std::fopen(argv[1], "rb");
    if (!in) {
        std::perror(argv[1]);
        return 1;
    }
    std::vector<char> buffer(1 << 20);
    std::uint64_t size = 0;
    std::uint32_t crc = 0;
    for (std::size_t got; (got = std::fread(buffer.data(), 1, buffer.size(), in)) > 0;) {
        crc = parlova::crc32c(buffer.data(), got, crc);
        size += got;
    }
    const bool failed = std::ferror(in);
    std::fclose(in);
    if (failed) {
        std::perror(argv[1]);
        return 1;
    }
    std::FILE *out = std::fopen(argv[2], "w");
    if (!out || std::fprintf(out, "%" PRIu64 " %08" PRIx32 "\n", size, crc) < 0 || std::fclose(out) != 0) {
        std::perror(argv[2]);
        return 1;
    }
    return 0;
}
