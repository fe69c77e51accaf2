// Replays inputs through a fuzz target without libFuzzer: every file named on
// the command line or found below a named directory, each as many times and
// at as many buffer offsets as asked. The input's copy ends right before an
// unreadable page; under AddressSanitizer the bytes between it and the page
// are poisoned too, so that a read one byte past the input stops the run.
//
//   replay [-runs=N] [-offsets=all|K] PATH...
//
// -runs=N repeats each input N times at each offset (1); -offsets=K puts the
// copy K bytes (0 to 15) past a 16-byte boundary, -offsets=all at each of
// them in turn (0). In fuzz builds KYR_FUZZ_HASH_SALT fixes the parser's salt.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KYR_REPLAY_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(KYR_REPLAY_ASAN)
#define KYR_REPLAY_ASAN 1
#endif
#ifdef KYR_REPLAY_ASAN
#include <sanitizer/asan_interface.h>
#endif

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

struct Options {
    long runs = 1;
    int firstOffset = 0;
    int lastOffset = 0;
};

// Pages mapped for one replay: the input's pages, then one without access.
class GuardedCopy {
public:
    GuardedCopy(const std::vector<char>& bytes, int offset) {
        page_ = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        std::size_t room = bytes.size() + 32;
        dataPages_ = (room + page_ - 1) / page_ * page_;
        void* map = mmap(nullptr, dataPages_ + page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (map == MAP_FAILED) {
            std::perror("mmap");
            std::exit(2);
        }
        base_ = static_cast<char*>(map);
        char* guard = base_ + dataPages_;
        mprotect(guard, page_, PROT_NONE);
        // The copy starts offset bytes past a 16-byte boundary, as close to
        // the guard page as that allows; the bytes between are poisoned.
        char* start = guard - bytes.size();
        start -= (reinterpret_cast<std::uintptr_t>(start) - static_cast<std::uintptr_t>(offset)) & 15;
        if (!bytes.empty())
            std::memcpy(start, bytes.data(), bytes.size());
        data_ = start;
#ifdef KYR_REPLAY_ASAN
        ASAN_POISON_MEMORY_REGION(base_, static_cast<std::size_t>(start - base_));
        ASAN_POISON_MEMORY_REGION(start + bytes.size(), static_cast<std::size_t>(guard - start) - bytes.size());
#endif
    }
    ~GuardedCopy() {
#ifdef KYR_REPLAY_ASAN
        ASAN_UNPOISON_MEMORY_REGION(base_, dataPages_);
#endif
        munmap(base_, dataPages_ + page_);
    }
    GuardedCopy(const GuardedCopy&) = delete;
    GuardedCopy& operator=(const GuardedCopy&) = delete;
    const std::uint8_t* data() const { return reinterpret_cast<const std::uint8_t*>(data_); }

private:
    std::size_t page_;
    std::size_t dataPages_;
    char* base_;
    char* data_;
};

void replay(const std::filesystem::path& path, const Options& options, long& count) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (int offset = options.firstOffset; offset <= options.lastOffset; ++offset) {
        GuardedCopy copy(bytes, offset);
        for (long run = 0; run < options.runs; ++run) {
            LLVMFuzzerTestOneInput(copy.data(), bytes.size());
            ++count;
        }
    }
}

bool parseOption(const char* arg, Options& options) {
    if (std::strncmp(arg, "-runs=", 6) == 0) {
        char* end = nullptr;
        options.runs = std::strtol(arg + 6, &end, 10);
        return *end == '\0' && options.runs > 0;
    }
    if (std::strcmp(arg, "-offsets=all") == 0) {
        options.firstOffset = 0;
        options.lastOffset = 15;
        return true;
    }
    if (std::strncmp(arg, "-offsets=", 9) == 0) {
        char* end = nullptr;
        long offset = std::strtol(arg + 9, &end, 10);
        options.firstOffset = options.lastOffset = static_cast<int>(offset);
        return *end == '\0' && offset >= 0 && offset <= 15;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    long count = 0;
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] == '-') {
            if (!parseOption(argv[i], options)) {
                std::fprintf(stderr, "%s: unknown option (-runs=N, -offsets=all|K)\n", argv[i]);
                return 2;
            }
            continue;
        }
        std::filesystem::path path(argv[i]);
        std::error_code error;
        if (std::filesystem::is_directory(path, error)) {
            for (const auto& entry : std::filesystem::recursive_directory_iterator(path, error))
                if (entry.is_regular_file())
                    replay(entry.path(), options, count);
        } else if (std::filesystem::is_regular_file(path, error)) {
            replay(path, options, count);
        } else {
            std::fprintf(stderr, "%s: not a file or directory\n", argv[i]);
            return 2;
        }
    }
    std::printf("replayed %ld inputs\n", count);
    return 0;
}
