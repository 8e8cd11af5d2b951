// Parses a generated Unix/Linux listing of a million lines and prints lines per
// second, set against a bare line split of the same buffer (the least any reader
// must do). See README.

#include "Listing/DirListing.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <time.h>
#include <vector>

namespace {

// Lines in the shapes real servers send: padded vsftpd columns, recent times and
// years, folders, links, names with blanks and of varied length, mixed case.
std::string makeListing(std::size_t lineCount)
{
    static const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    static const char *const owners[] = {"ftp", "www-data", "1000", "anna", "root"};
    static const char *const words[] = {"report", "IMG", "backup", "Photo", "notes", "data", "index", "Final Draft"};
    static const char *const extensions[] = {".txt", ".jpg", ".tar.gz", ".html", ".csv", "", ".JPG", ".pdf"};
    std::mt19937_64 random(42);
    std::string data;
    data.reserve(lineCount * 72);
    char line[512];
    for (std::size_t i = 0; i < lineCount; ++i) {
        const unsigned kind = random() % 20;
        const char *owner = owners[random() % 5];
        const char *month = months[random() % 12];
        const unsigned day = 1 + random() % 28;
        char when[16];
        if (random() % 3)
            std::snprintf(when, sizeof when, "%02u:%02u", static_cast<unsigned>(random() % 24),
                          static_cast<unsigned>(random() % 60));
        else
            std::snprintf(when, sizeof when, " %u", static_cast<unsigned>(1995 + random() % 31));
        char name[160];
        std::snprintf(name, sizeof name, "%s_%zu%s", words[random() % 8], i, extensions[random() % 8]);
        int n;
        if (kind == 0)
            n = std::snprintf(line, sizeof line, "drwxr-xr-x    2 %-8s %-8s %12u %s %2u %5s %s\r\n", owner, owner,
                              4096u, month, day, when, name);
        else if (kind == 1)
            n = std::snprintf(line, sizeof line, "lrwxrwxrwx    1 %-8s %-8s %12u %s %2u %5s %s -> ../target/%s\r\n",
                              owner, owner, 12u, month, day, when, name, name);
        else
            n = std::snprintf(line, sizeof line, "-rw-r--r--    1 %-8s %-8s %12llu %s %2u %5s %s\r\n", owner, owner,
                              static_cast<unsigned long long>(random() % 50000000000ull), month, day, when, name);
        data.append(line, static_cast<std::size_t>(n));
    }
    return data;
}

double seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// CPU time of this thread: on a shared machine the wall clock also counts the time
// other processes held the core.
double threadSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

struct Timing
{
    double wall = 1e30;
    double cpu = 1e30;
};

// `prepare` runs before each timed run, outside the timing.
template <typename P, typename F> Timing bestOf(int runs, P &&prepare, F &&run)
{
    Timing best;
    for (int r = 0; r < runs; ++r) {
        prepare();
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = threadSeconds();
        run();
        best.cpu = std::min(best.cpu, threadSeconds() - cpuStart);
        best.wall = std::min(best.wall, seconds(std::chrono::steady_clock::now() - start));
    }
    return best;
}

} // namespace

int main(int argc, char **argv)
{
    const std::size_t lineCount = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    const std::string listing = makeListing(lineCount);

    // The bare split: find every LF and keep each line as a view.
    std::vector<std::string_view> views;
    const Timing split = bestOf(
        runs, [] {},
        [&] {
            views.clear();
            views.reserve(lineCount + 1);
            const char *p = listing.data();
            const char *end = p + listing.size();
            for (;;) {
                const char *lf = static_cast<const char *>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
                if (!lf) {
                    views.emplace_back(p, static_cast<std::size_t>(end - p));
                    break;
                }
                views.emplace_back(p, static_cast<std::size_t>(lf - p));
                p = lf + 1;
            }
        });

    // The whole reader as the FTP component runs it on one connection's state: the
    // reply's bytes handed over (the component hands over the buffer it decoded
    // into, so the copy is made before the clock starts), the last listing's
    // entries dropped, split, detection, parsing, dates.
    ListingState state;
    state.clock = ListingClock::fixedAt(1782734400);
    std::size_t entries = 0;
    std::string reply;
    const Timing parse = bestOf(
        runs, [&] { reply = listing; },
        [&] {
            CallLog log;
            if (parseListingReply(state, std::move(reply), log, true) != ListingOutcome::Recognized)
                std::abort();
            entries = state.dirEntries.size();
        });
    // The name index is built when first asked for (the sync reads entries by
    // position and never asks); what it costs when someone does.
    const auto indexStart = std::chrono::steady_clock::now();
    const bool found = state.hasEntryName(state.dirEntries.back().filename);
    const double index = seconds(std::chrono::steady_clock::now() - indexStart);
    if (!found)
        std::abort();
    if (entries != lineCount) {
        std::fprintf(stderr, "expected %zu entries, got %zu\n", lineCount, entries);
        return 1;
    }

    std::printf("listing: %zu lines, %.1f MB, best of %d runs (wall clock / CPU time of the thread)\n", lineCount,
                listing.size() / 1e6, runs);
    std::printf("bare line split:   %8.1f / %8.1f ms  %6.2f M lines/s\n", split.wall * 1e3, split.cpu * 1e3,
                lineCount / split.cpu / 1e6);
    std::printf("parseDirListing:   %8.1f / %8.1f ms  %6.2f M lines/s\n", parse.wall * 1e3, parse.cpu * 1e3,
                lineCount / parse.cpu / 1e6);
    std::printf("ratio parse/split: %8.1f (CPU time)\n", parse.cpu / split.cpu);
    std::printf("name index, built on first lookup: %.1f ms\n", index * 1e3);
    std::printf("goal: at least 2.00 M lines/s on one core: %s\n", lineCount / parse.cpu >= 2e6 ? "met" : "NOT met");
    return 0;
}
