// Leaves the machine's free memory as a busy desktop's is: the page cache fills it, and what is
// still free lies in small holes between cached pages, so that a huge page can only be had by
// compacting (moving pages) or reclaiming. The window benchmark runs it before each load of its
// "fragmented" figure, ours and lnav's alike.
//
// How: the page cache of a scratch file is dropped, then the file is read 64 KiB at a time while
// anonymous memory is touched 64 KiB at a time in between, until free memory is down to a floor;
// then the anonymous memory is freed. The file is sparse (its holes read as zeros and take no
// disk space) and is made once at the given path, as large as the machine's memory. It must lie
// on a disk's file system: a memory file system's pages cannot be reclaimed.
//
// Usage: fragment_memory <scratch file> [hole MiB (default 2048)] [floor MiB (default 256)]
//        fragment_memory <scratch file> --release   (drops the file's pages from the cache again)
// Prints "# " lines: free memory and how much of it lies in blocks of a huge page or more, before
// and after. Refuses a scratch file on a memory file system (exit status 3).
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/mman.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr size_t kMiB = size_t(1) << 20;
constexpr size_t kStep = size_t(64) << 10;

// A field of /proc/meminfo in bytes, or 0.
size_t meminfo(const char* name) {
    std::ifstream f("/proc/meminfo");
    std::string line;
    const size_t n = std::strlen(name);
    while (std::getline(f, line)) {
        if (line.compare(0, n, name) == 0 && line.size() > n && line[n] == ':')
            return size_t(std::strtoull(line.c_str() + n + 1, nullptr, 10)) * 1024;
    }
    return 0;
}

// Free bytes in all zones, and those in free blocks of at least 2 MiB (order 9 and up).
std::pair<size_t, size_t> free_blocks() {
    std::ifstream f("/proc/buddyinfo");
    std::string line;
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    size_t all = 0, huge = 0;
    while (std::getline(f, line)) {
        std::istringstream in(line);
        std::string word;
        in >> word >> word >> word >> word;  // "Node 0, zone Normal"
        size_t count = 0;
        for (int order = 0; in >> count; ++order) {
            const size_t bytes = count * (page << order);
            all += bytes;
            if ((page << order) >= 2 * kMiB) huge += bytes;
        }
    }
    return {all, huge};
}

void report(const char* when) {
    const auto [all, huge] = free_blocks();
    std::printf("# %s: %zu MiB free, %zu MiB of it in blocks of 2 MiB or more; %zu MiB cached\n", when, all / kMiB,
                huge / kMiB, meminfo("Cached") / kMiB);
}

[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "fragment_memory: %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 4) {
        std::fprintf(stderr, "usage: fragment_memory <scratch file> [hole MiB] [floor MiB]\n");
        return 2;
    }
    const std::string path = argv[1];
    const bool release = argc == 3 && std::string(argv[2]) == "--release";
    const size_t hole = (argc > 2 && !release ? size_t(std::strtoull(argv[2], nullptr, 10)) : 2048) * kMiB;
    const size_t floor = (argc > 3 ? size_t(std::strtoull(argv[3], nullptr, 10)) : 256) * kMiB;

    const int fd = open(path.c_str(), O_RDWR | O_CREAT, 0600);
    if (fd < 0) die("cannot open " + path);
    if (release) {
        posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        close(fd);
        return 0;
    }
    struct statfs fs {};
    if (fstatfs(fd, &fs) == 0 && (fs.f_type == TMPFS_MAGIC || fs.f_type == RAMFS_MAGIC)) {
        std::fprintf(stderr, "fragment_memory: %s lies on a memory file system, whose pages cannot be reclaimed\n",
                     path.c_str());
        close(fd);
        return 3;
    }
    const size_t total = meminfo("MemTotal");
    const off_t size = lseek(fd, 0, SEEK_END);
    if (size < off_t(total) && ftruncate(fd, off_t(total)) != 0) die("cannot size " + path);
    // Its cached pages go, so that reading it takes fresh pages, in between the anonymous ones.
    posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);  // 64 KiB a read, not large read-ahead folios
    report("before");

    const size_t free_now = meminfo("MemFree");
    const size_t anon = std::min(hole, free_now / 4);
    const size_t cache = free_now > anon + floor ? free_now - anon - floor : 0;
    char* mem = static_cast<char*>(mmap(nullptr, anon, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    if (mem == MAP_FAILED) die("cannot map memory");
    madvise(mem, anon, MADV_NOHUGEPAGE);  // small pages, each its own hole later
    std::vector<char> buf(kStep);
    const size_t anon_steps = anon / kStep;
    const size_t cache_steps = cache / kStep;
    size_t read_steps = 0;
    off_t pos = 0;
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    for (size_t a = 0; a < anon_steps; ++a) {
        for (size_t off = 0; off < kStep; off += page) mem[a * kStep + off] = 1;
        // The file's share of the memory, spread evenly between the anonymous steps.
        const size_t until = (a + 1) * cache_steps / std::max<size_t>(anon_steps, 1);
        for (; read_steps < until; ++read_steps) {
            if (pread(fd, buf.data(), kStep, pos) <= 0) die("cannot read " + path);
            pos += off_t(kStep);
            if (pos + off_t(kStep) > off_t(total)) pos = 0;
        }
        if (a % 1024 == 0 && meminfo("MemFree") < floor) break;
    }
    munmap(mem, anon);
    close(fd);
    report("after");
    return 0;
}
