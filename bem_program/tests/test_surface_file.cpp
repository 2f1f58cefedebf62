// Surface files: text (1-based, optional leading numbers) and binary (0-based) forms,
// the summary line, and refusal of truncated files, bad counts and vertex numbers, and of
// coordinates that are not finite.
#include "bem_program/surface_file.h"
#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

using namespace tesdak;

namespace {

// GoogleTest builds a new fixture object for each test, so each one writes into its own dir_.
class SurfaceFile : public testing::Test {
protected:
    std::string write(const char* name, const std::string& bytes) const
    {
        writeBytes(dir_ / name, bytes);
        return dir_ / name;
    }
    TempFolder dir_;
};

const char* kTetra = "4\n0 0 0\n1 0 0\n0 1 0\n0 0 1\n4\n1 3 2\n1 2 4\n2 3 4\n3 1 4\n";
// The same surface with a running number before each vertex and triangle, so its lines hold four
// numbers instead of three.
const char* kTetraNumbered =
    "4\n1 0 0 0\n2 1 0 0\n3 0 1 0\n4 0 0 1\n4\n1 1 3 2\n2 1 2 4\n3 2 3 4\n4 3 1 4\n";

// Builds the count (bytes 0 to 3), 12 floats (4 to 51), the triangle count (52 to 55) and 12 bytes
// per triangle from 56 on. The stored count stays 4 whatever the argument is, so passing 3 gives a
// file one triangle short. At most 4 may be passed, as t holds no more.
std::string binaryTetra(int triangles)
{
    std::string s;
    auto put = [&s](const void* p, size_t n) { s.append(static_cast<const char*>(p), n); };
    int32_t nv = 4, nt = 4;
    const float v[12] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
    const int32_t t[12] = {0, 2, 1, 0, 1, 3, 1, 2, 3, 2, 0, 3};
    put(&nv, 4);
    put(v, sizeof v);
    put(&nt, 4);
    put(t, 12 * static_cast<size_t>(triangles));
    return s;
}

}  // namespace

TEST_F(SurfaceFile, TextAndBinaryTetrahedraReadTheSame)
{
    const std::string files[] = {write("plain.tri", kTetra), write("numbered.tri", kTetraNumbered),
                                 write("tetra.bin", binaryTetra(4))};
    for (const std::string& f : files) {
        int nv = 0, nt = 0;
        float* v = nullptr;
        int* t = nullptr;
        testing::internal::CaptureStdout();
        ASSERT_EQ(1, dhkinp(f.c_str(), &nv, &nt, &v, &t)) << f;
        EXPECT_EQ(f + " contains 4 vertices and 4 triangles\n", testing::internal::GetCapturedStdout());
        // The 0-based form expected from all three files: the text triangle 1 3 2 becomes 0 2 1.
        const int tri[12] = {0, 2, 1, 0, 1, 3, 1, 2, 3, 2, 0, 3};
        EXPECT_EQ(0, std::memcmp(tri, t, sizeof tri)) << f;
        EXPECT_EQ(1.0f, v[3]);
        EXPECT_EQ(1.0f, v[11]);
        // The arrays handed out by a successful read belong to the caller and are released with
        // free.
        std::free(v);
        std::free(t);
    }
}

TEST_F(SurfaceFile, TextWithoutTriangleSectionHasNoTriangles)
{
    int nv = 0, nt = -1;
    float* v = nullptr;
    // A non-null pointer that must not be used, so the null check below proves that the reader
    // itself cleared it. The start value -1 does the same for nt.
    int* t = reinterpret_cast<int*>(8);
    testing::internal::CaptureStdout();
    ASSERT_EQ(1, dhkinp(write("points.tri", "2\n0 0 0\n1 1 1\n").c_str(), &nv, &nt, &v, &t));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(2, nv);
    EXPECT_EQ(0, nt);
    EXPECT_EQ(nullptr, t);
    std::free(v);
}

TEST_F(SurfaceFile, BadFilesFailWithTheirMessage)
{
    struct Case {
        const char* what;
        std::string bytes;
        const char* notFinite = nullptr;  // where the number that is not finite stands; null: a reading error
    };
    // The length is given because a string built from a plain literal would end at its first zero
    // byte.
    const std::string zeroVertices("\0\0\0\0\0\0\0\0", 8);
    std::string binaryInfinite = binaryTetra(4);
    const float infinite = HUGE_VALF;
    // Skips the count, two vertices of 12 bytes and the third vertex's x and y: 4 + 24 + 8 = 36.
    binaryInfinite.replace(4 + 12 * 2 + 8, 4, reinterpret_cast<const char*>(&infinite), 4);  // z of vertex 3
    std::string negativeTriangles = binaryTetra(0);
    // Four 0xff bytes at offset 52 read as the 32-bit count -1.
    negativeTriangles.replace(52, 4, std::string("\xff\xff\xff\xff", 4));
    std::string vertexOutOfRange = binaryTetra(4);
    // Byte 56 is the low byte of the first vertex number on a little-endian machine; the valid
    // numbers are 0 to 3.
    vertexOutOfRange[56] = 4;  // vertex number 4 of a 4-vertex surface, 0-based
    std::string hugeCount = binaryTetra(4);
    // Read as little-endian this is 0x3fffffff, over a billion vertices, while the file has 104
    // bytes.
    hugeCount.replace(0, 4, std::string("\xff\xff\xff\x3f", 4));
    const Case cases[] = {
        {"binary one triangle short", binaryTetra(3)},
        {"binary vertex number out of range", vertexOutOfRange},
        {"binary negative triangle count", negativeTriangles},
        {"binary zero vertices", zeroVertices},
        {"binary vertex count beyond the file", hugeCount},
        {"vertex line with two numbers", "2\n0 0\n1 1 1\n"},
        {"text file one triangle short", "4\n0 0 0\n1 0 0\n0 1 0\n0 0 1\n4\n1 3 2\n1 2 4\n2 3 4\n"},
        {"text vertex number 0", "3\n0 0 0\n1 0 0\n0 1 0\n1\n0 1 2\n"},
        {"text vertex number above the count", "3\n0 0 0\n1 0 0\n0 1 0\n1\n1 2 4\n"},
        {"text negative vertex count", "-3\n0 0 0\n"},
        {"text vertex count beyond the file", "999999999\n0 0 0\n"},
        {"text triangle line with two numbers", "3\n0 0 0\n1 0 0\n0 1 0\n1\n1 2\n"},
        {"text vertex nan", "4\n0 0 0\nnan 0 0\n0 1 0\n0 0 1\n4\n1 3 2\n1 2 4\n2 3 4\n3 1 4\n", "the number in line 3"},
        {"text vertex beyond the float range", "4\n1 0 0 0\n2 1 0 0\n3 0 1 0\n4 0 0 1e39\n", "the number in line 5"},
        {"binary vertex infinite", binaryInfinite, "vertex 3"},
    };
    for (const Case& c : cases) {
        const std::string f = write("bad", c.bytes);
        // The 7 is a marker: after a failure nv must still hold it and v must still be null, so
        // nothing is half delivered and there is nothing to free.
        int nv = 7, nt = 7;
        float* v = nullptr;
        int* t = nullptr;
        testing::internal::CaptureStderr();
        EXPECT_EQ(0, dhkinp(f.c_str(), &nv, &nt, &v, &t)) << c.what;
        const std::string message = c.notFinite ? "\n Error reading " + f + ": " + c.notFinite + " is not finite\n\n\a\a"
                                                : "\nError reading file " + f + "\a\a\n\n";
        EXPECT_EQ(message, testing::internal::GetCapturedStderr()) << c.what;
        EXPECT_EQ(nullptr, v) << c.what;
        EXPECT_EQ(7, nv) << c.what;
    }
    testing::internal::CaptureStderr();
    int nv, nt;
    float* v = nullptr;
    int* t = nullptr;
    // A file that cannot be opened has its own message, distinct from the reading error above.
    EXPECT_EQ(0, dhkinp((dir_ / "missing").c_str(), &nv, &nt, &v, &t));
    EXPECT_EQ("\nError opening file " + dir_.path() + "/missing\a\a\n\n", testing::internal::GetCapturedStderr());
}

TEST_F(SurfaceFile, ParameterLineLookup)
{
    // Only the third line answers a query for radius: the second has a space before the equals
    // sign, and the fourth comes after the first match. The value runs to the end of the line,
    // with its unit and newline.
    const std::string f = write("params", "set other=1\nset radius = 9\nset radius=8.5 cm\nset radius=7\n");
    char value[64];
    ASSERT_EQ(1, get_tri_param(f.c_str(), "radius", value, sizeof value));
    EXPECT_STREQ("8.5 cm\n", value);
    EXPECT_EQ(0, get_tri_param(f.c_str(), "missing", value, sizeof value));
    EXPECT_EQ(0, get_tri_param((dir_ / "none").c_str(), "radius", value, sizeof value));
}
