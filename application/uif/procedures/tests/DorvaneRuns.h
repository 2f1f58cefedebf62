// The built dorvane program run in a scratch folder that holds a copy of a shipped example.
#ifndef UIF_PROCEDURES_TESTS_DORVANERUNS_H
#define UIF_PROCEDURES_TESTS_DORVANERUNS_H

#include "testsupport/RunInChild.h"
#include "testsupport/TempFolder.h"

#include <filesystem>
#include <string>
#include <vector>

/// Every file of an example folder copied into a fresh folder.
struct ExampleCopy {
    explicit ExampleCopy(const std::string& example)
    {
        for (const auto& entry : std::filesystem::directory_iterator(example))
            if (entry.is_regular_file()) std::filesystem::copy_file(entry.path(), dir / entry.path().filename().string());
    }
    std::string operator/(const std::string& name) const { return dir / name; }
    TempFolder dir;
};

/// Runs dorvane in folder with the given arguments.
inline ChildOutcome runDorvane(const TempFolder& folder, std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), DORVANE_PROGRAM);
    return runInChild([&] {
        if (chdir(folder.path().c_str()) != 0) _exit(99);
        std::vector<char*> argv;
        for (std::string& a : arguments) argv.push_back(&a[0]);
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(98);
    });
}

/// Its exit status (-1 when it did not exit) and, when asked, everything it printed.
inline int dorvaneStatus(const TempFolder& folder, const std::vector<std::string>& arguments,
                         std::string* console = nullptr)
{
    const ChildOutcome outcome = runDorvane(folder, arguments);
    if (console) *console = outcome.out + outcome.err;
    return outcome.exited ? outcome.exitStatus : -1;
}

#endif
