// Stand-in for an external random-number program, started by the tests of the program
// source: writes N native floats to the file named by its only argument. Settings come
// from the environment: STA_HELPER_COUNT (N, default 5), STA_HELPER_COUNTER (a file
// holding the run number; run r writes r*100, r*100+1, ...), STA_HELPER_FAIL_RUN and
// STA_HELPER_STATUS (from that run on, exit with that status without writing).
#include <cstdio>
#include <cstdlib>

static long envNumber(const char* name, long fallback)
{
    const char* text = std::getenv(name);
    return text ? std::strtol(text, nullptr, 10) : fallback;
}

int main(int argc, char** argv)
{
    if (argc != 2) return 64;
    long run = 1;
    if (const char* counter = std::getenv("STA_HELPER_COUNTER")) {
        if (FILE* in = std::fopen(counter, "r")) {
            if (std::fscanf(in, "%ld", &run) != 1) run = 0;
            std::fclose(in);
            ++run;
        }
        FILE* out = std::fopen(counter, "w");
        if (!out) return 65;
        std::fprintf(out, "%ld\n", run);
        std::fclose(out);
    }
    const long failRun = envNumber("STA_HELPER_FAIL_RUN", 0);
    if (failRun > 0 && run >= failRun) return static_cast<int>(envNumber("STA_HELPER_STATUS", 2));
    FILE* out = std::fopen(argv[1], "wb");
    if (!out) return 66;
    const long count = envNumber("STA_HELPER_COUNT", 5);
    for (long i = 0; i < count; ++i) {
        const float value = static_cast<float>(run * 100 + i);
        std::fwrite(&value, sizeof value, 1, out);
    }
    return std::fclose(out) == 0 ? 0 : 67;
}
