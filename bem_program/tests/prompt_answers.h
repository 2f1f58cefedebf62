// Test helper: runs code in a child whose standard input holds the given answers, and
// writes small text surface files of icospheres.
#pragma once

#include "bem_program/tests/icosphere.h"
#include "testsupport/RunInChild.h"
#include "testsupport/TempFolder.h"

#include <cstdio>
#include <functional>
#include <string>

namespace tesdak_test {

inline ChildOutcome runWithAnswers(const TempFolder& dir, const std::string& answers, const std::function<void()>& body)
{
    writeBytes(dir / "answers.txt", answers);
    const std::string path = dir / "answers.txt";
    return runInChild([&] {
        if (!std::freopen(path.c_str(), "r", stdin)) std::abort();
        body();
    });
}

/// Text surface file of an icosphere of the given vertex count, radius and centre x.
inline void writeSurfaceFile(const std::string& path, int vertices, double radius, double shiftX = 0.0)
{
    const Mesh m = icosphere(vertices);
    std::string text = std::to_string(m.v.size()) + "\n";
    char line[100];
    for (const auto& v : m.v) {
        std::snprintf(line, sizeof line, "%.7f %.7f %.7f\n", radius * v[0] + shiftX, radius * v[1], radius * v[2]);
        text += line;
    }
    text += std::to_string(m.t.size()) + "\n";
    for (const auto& t : m.t) {
        std::snprintf(line, sizeof line, "%d %d %d\n", t[0] + 1, t[1] + 1, t[2] + 1);
        text += line;
    }
    writeBytes(path, text);
}

}  // namespace tesdak_test
