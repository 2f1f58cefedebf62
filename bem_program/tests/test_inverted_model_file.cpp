// The inverted A-matrix file: a model of two interfaces with 32 electrodes and with an
// isolated-source interface comes back bit for bit; other versions and modes, every
// truncation and inconsistent counts, indices and names are refused; magnetic and
// combined models keep their gradiometers.
#include "bem_program/tests/leaks_left_to_process.h"
#include "bem_program/inverted_model_file.h"
#include "bem_program/observation_input.h"
#include "bem_program/tesdak_state.h"
#include "bem_program/tesdak_storage.h"

#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace tesdak;

namespace {

void makeInterface(interface_rec& g, const char* name, int nvert, int ntri, float sigma, int seed)
{
    // Clearing the whole record also zeroes the name behind its terminator, so the bytes saved for
    // it do not depend on earlier contents.
    std::memset(&g, 0, sizeof g);
    std::snprintf(g.name, sizeof g.name, "%s", name);
    g.nvert = nvert;
    g.ntri = ntri;
    g.vert = static_cast<float*>(std::calloc(3 * nvert, sizeof(float)));
    g.tri = static_cast<int32_t*>(std::calloc(3 * ntri, sizeof(int32_t)));
    for (int i = 0; i < 3 * nvert; ++i) g.vert[i] = 0.1f * (i + seed);
    // The remainder keeps each vertex number in 0 to nvert - 1, the range the loader insists on;
    // for the scalp i = 3 gives (21 + 1) % 20 = 2. The surfaces are not closed or even sensible,
    // which is enough for storing and reading them.
    for (int i = 0; i < 3 * ntri; ++i) g.tri[i] = (i * 7 + seed) % nvert;
    g.sigma_in = sigma;
    g.sigma_out = sigma / 2;
}

// Two interfaces (20 and 16 vertices), 32 electrodes on vertices, bi 32 x 36.
void makeModel(bool isolated)
{
    reset_state();
    ngeo = 2;
    makeInterface(geo[0], "scalp", 20, 36, 0.33f, 1);
    makeInterface(geo[1], "brain", 16, 28, 1.0f, 2);
    // Sums over both interfaces: 20 + 16 vertices and 36 + 28 triangles. They must follow the
    // counts above, since bi has one column per vertex.
    totpnt = 36;
    totdhk = 64;
    geocon[0][0] = geocon[1][1] = 1;
    geocon[1][0] = 2;
    deflat[0][0] = 0.25f;
    deflat[1][0] = 0.125f;
    deflat[1][1] = 0.5f;
    std::snprintf(elname, sizeof elname, "cap.elc");
    nel = 32;
    elec_vertex = 1;
    surfelec = 1;
    // Electrodes are numbered from 1, so one extra record is needed for slot 0. That unused slot
    // is written to the file as well.
    el = static_cast<elec_rec*>(std::calloc(nel + 1, sizeof(elec_rec)));
    for (int i = 1; i <= nel; ++i) {
        // With elec_vertex set, tri holds a vertex number counted from 1 over all interfaces, so 1
        // to 36 is valid here.
        el[i].tri = i;
        std::snprintf(el[i].label, sizeof el[i].label, "E%d", i);
    }
    bi = matrix(1, nel, 1, totpnt);
    for (int i = 1; i <= nel; ++i)
        for (int j = 1; j <= totpnt; ++j) bi[i][j] = 1.0f / (i + 3 * j);
    // Index 1 is the brain, the innermost interface, and its 16 vertices fix the size of iso_b; -1
    // means there is no isolated interface.
    iso_sur = isolated ? 1 : -1;
    inner_only = 0;
    if (isolated) {
        iso_totpnt = 16;
        iso_b = matrix(1, 16, 1, 16);
        for (int i = 1; i <= 16; ++i)
            for (int j = 1; j <= 16; ++j) iso_b[i][j] = static_cast<float>(i - j) / 7;
    }
}

bool loads(const std::string& path)
{
    // Refusals print to either stream, so both are caught and dropped. Each capture has to be
    // ended before returning, since GoogleTest allows only one at a time per stream.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int ok = load_ama(path.c_str(), kModelElectric);
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    return ok == 1;
}

}  // namespace

TEST(InvertedModelFile, RoundTripsTheModelBitForBit)
{
    TempFolder dir;
    for (bool isolated : {false, true}) {
        SCOPED_TRACE(isolated ? "isolated" : "plain");
        const std::string path = dir.path() + "/m.ama";
        makeModel(isolated);
        ASSERT_EQ(save_ama(path.c_str(), kModelElectric), 1);
        const std::string saved = readBytes(path);
        // version, mode, ngeo, 2 interfaces, electric part, bi, iso_sur, inner_only, iso_b
        const size_t expected = 12 + (80 + 8 + 12 * 20 + 12 * 36 + 8 + 16) + (80 + 8 + 12 * 16 + 12 * 28 + 8 + 16) +
                                (80 + 4 + 33 * 24 + 8) + 32 * 36 * 4 + 8 + (isolated ? 16 * 16 * 4 : 0);
        // Without the isolated part this is 12 + 784 + 640 + 884 + 4608 + 8 = 6936 bytes; iso_b
        // adds 1024 to make 7960. The electric part therefore starts at 12 + 784 + 640 = 1436, the
        // offset expected in the loader's output below.
        EXPECT_EQ(saved.size(), expected);

        // Wiping the state first means that the values checked below can only have come from the
        // file.
        reset_state();
        testing::internal::CaptureStdout();
        ASSERT_EQ(load_ama(path.c_str(), kModelElectric), 1);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("elec starts at 1436\n"), std::string::npos) << out;
        EXPECT_EQ(ngeo, 2);
        EXPECT_EQ(totpnt, 36);
        EXPECT_EQ(totdhk, 64);
        EXPECT_EQ(nel, 32);
        EXPECT_EQ(iso_sur, isolated ? 1 : -1);
        EXPECT_STREQ(geo[1].name, "brain");
        EXPECT_STREQ(el[32].label, "E32");
        EXPECT_EQ(geocon[1][0], 2);
        EXPECT_EQ(deflat[1][1], 0.5f);
        // Saving the loaded state again reproduces the file.
        ASSERT_EQ(save_ama(path.c_str(), kModelElectric), 1);
        EXPECT_EQ(readBytes(path), saved);
        // None of these three is stored: the loader has to derive them from iso_sur and the
        // interfaces. The brain itself has sigma_out 0.5, but in the isolated problem it is the
        // outermost interface, so its copy gets 0.
        if (isolated) {
            EXPECT_EQ(iso_totpnt, 16);
            EXPECT_EQ(iso_ngeo, 1);
            EXPECT_EQ(iso_geo[0].sigma_out, 0.0f);
        }
    }
}

TEST(InvertedModelFile, MagneticAndCombinedModelsKeepTheirGradiometers)
{
    TempFolder dir;
    const std::string points = dir.path() + "/points.txt", path = dir.path() + "/m.ama";
    // The header gives 3 observations of 2 points each. Every line then holds its number and, per
    // point, a position and a direction, three values each.
    writeBytes(points, "3 2\n1 1 2 3 0 0 1 1 2 4 0 0 -1\n2 5 5 5 1 0 0 6 5 5 -1 0 0\n3 0 0 9 0 1 0 0 0 9.5 0 -1 0\n");
    for (int mode : {kModelMagnetic, kModelCombined}) {
        SCOPED_TRACE(mode);
        // This resets the whole state, so the observations and their names can be set only after
        // it.
        makeModel(false);
        const char* fatal = nullptr;
        ASSERT_EQ(kObservationRead, read_observation_file(points.c_str(), nullptr, &obs, &nobs, &ngrad, &fatal));
        std::snprintf(gradname, sizeof gradname, "coil.txt");
        std::snprintf(obsname, sizeof obsname, "points.txt");
        // The inverse has one row per measured value: 3 for the magnetic model, 32 + 3 = 35 for
        // the combined one. The 32-row bi from makeModel fits neither and is replaced.
        const int rows = mode == kModelMagnetic ? nobs : nel + nobs;
        float** inverse = matrix(1, rows, 1, totpnt);
        for (int i = 1; i <= rows; ++i)
            for (int j = 1; j <= totpnt; ++j) inverse[i][j] = 1.0f / (i + 5 * j);
        bi = inverse;
        ASSERT_EQ(save_ama(path.c_str(), mode), 1);
        const std::string saved = readBytes(path);

        reset_state();
        testing::internal::CaptureStdout();
        ASSERT_EQ(load_ama(path.c_str(), mode), 1);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(nobs, 3);
        EXPECT_EQ(ngrad, 2);
        EXPECT_STREQ(obsname, "points.txt");
        // Observations count from 0, unlike electrodes, so this is the third line of the points
        // file: element 5 is the z of its second point, and dir[4] the y of that point's
        // direction.
        EXPECT_EQ(obs[2].pnt[5], 9.5f);
        EXPECT_EQ(obs[2].dir[4], -1.0f);
        EXPECT_EQ(bi[rows][totpnt], 1.0f / (rows + 5 * totpnt));
        ASSERT_EQ(save_ama(path.c_str(), mode), 1);
        EXPECT_EQ(readBytes(path), saved);
        // The file is intact, but a model of another mode must still be refused when an electric
        // one is asked for.
        testing::internal::CaptureStderr();
        EXPECT_EQ(load_ama(path.c_str(), kModelElectric), 0);
        testing::internal::GetCapturedStderr();
    }
}

TEST(InvertedModelFile, RefusesOtherVersionsAndModes)
{
    TempFolder dir;
    const std::string path = dir.path() + "/m.ama";
    makeModel(false);
    ASSERT_EQ(save_ama(path.c_str(), kModelElectric), 1);
    std::string bytes = readBytes(path);

    // The file opens with the version and the mode as 4-byte integers. Changing only byte 0 or
    // byte 4 sets a small value because the low byte comes first on a little-endian machine.
    bytes[0] = 9;
    writeBytes(path, bytes);
    testing::internal::CaptureStderr();
    EXPECT_EQ(load_ama(path.c_str(), kModelElectric), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              path + " is either not an inverted A matrix, or one of an old version.\nAnyway, this program cannot use it\n");

    // The valid version is put back so that the loader gets as far as the mode, where 1 means
    // magnetic.
    bytes[0] = 10;
    bytes[4] = 1;
    writeBytes(path, bytes);
    testing::internal::CaptureStderr();
    EXPECT_EQ(load_ama(path.c_str(), kModelElectric), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "You need an electric inverted A matrix; " + path + " is a magnetic inverted A matrix\n\n\a\a");
}

TEST(InvertedModelFile, RefusesTruncatedAndInconsistentFiles)
{
    TempFolder dir;
    const std::string good = dir.path() + "/m.ama", bad = dir.path() + "/bad.ama";
    makeModel(true);
    ASSERT_EQ(save_ama(good.c_str(), kModelElectric), 1);
    const std::string bytes = readBytes(good);
    // The step of 37 is odd, so the 216 cuts fall at every alignment within the 4-byte values and
    // in all sections of the 7960 bytes. The cut by a single byte is tried separately, as the
    // steps end at 7955.
    for (size_t length = 0; length < bytes.size(); length += 37) {
        writeBytes(bad, bytes.substr(0, length));
        EXPECT_FALSE(loads(bad)) << length;
    }
    writeBytes(bad, bytes.substr(0, bytes.size() - 1));
    EXPECT_FALSE(loads(bad));

    // Each faulty file is a fresh copy of the good one with one 4-byte value changed, so a refusal
    // can be traced to that value.
    auto patched = [&](size_t offset, int32_t value) {
        std::string b = bytes;
        std::memcpy(&b[offset], &value, 4);
        return b;
    };
    // Offsets follow the layout of the saved file: the number of interfaces is at 8, the scalp's
    // name at 12, its vertex count at 92 and its first triangle at 340. Electrode slot 1 is at
    // 1544, after the unused slot 0, and iso_sur at 6928. A change of the format or of makeModel's
    // sizes moves them.
    const size_t scalpTri = 12 + 80 + 4 + 12 * 20 + 4;      // first vertex number of the scalp
    const size_t electrodes = 12 + 784 + 640 + 80 + 4 + 24;  // electrode slot 1
    const size_t isoSur = bytes.size() - 16 * 16 * 4 - 8;
    // Several values are just one past the valid range: vertex 20 where the scalp has 0 to 19,
    // electrode vertex 37 of 36, interface 2 of 0 and 1. The huge count would need 0x10000000 * 12
    // = 3221225472 bytes, more than a signed 32-bit integer holds.
    struct Case {
        const char* what;
        std::string file;
    } cases[] = {
        {"eleven interfaces", patched(8, 11)},
        {"no interfaces", patched(8, 0)},
        {"negative vertex count", patched(12 + 80, -3)},
        {"huge vertex count", patched(12 + 80, 0x10000000)},
        {"vertex number beyond the surface", patched(scalpTri, 20)},
        {"electrode on a missing vertex", patched(electrodes, 37)},
        {"isolated interface missing", patched(isoSur, 2)},
    };
    for (const Case& c : cases) {
        writeBytes(bad, c.file);
        EXPECT_FALSE(loads(bad)) << c.what;
    }
    std::string unterminated = bytes;
    // This fills all 80 bytes of the scalp's name and leaves no terminator, so using it as a
    // string would run on into the vertex count.
    std::memset(&unterminated[12], 'x', 80);
    writeBytes(bad, unterminated);
    EXPECT_FALSE(loads(bad));
    // The untouched file still loads after all the refusals, so they came from the changes and
    // left nothing behind that blocks a later load.
    EXPECT_TRUE(loads(good));
}

TEST(InvertedModelFile, SaveReportsAFileThatCannotBeOpened)
{
    makeModel(false);
    testing::internal::CaptureStdout();
    EXPECT_EQ(save_ama("/nonexistent-folder/m.ama", kModelElectric), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nerror opening /nonexistent-folder/m.ama\n\n\a\a");
    testing::internal::CaptureStdout();
    // On Linux /dev/full opens normally but fails every write with "No space left on device", so
    // this reaches the write error rather than the open error above.
    EXPECT_EQ(save_ama("/dev/full", kModelElectric), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nerror writing to /dev/full: No space left on device\n\n\a\a");
}

