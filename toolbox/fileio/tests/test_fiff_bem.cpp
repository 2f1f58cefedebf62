// FIFF BEM surfaces: files written by mne (one and three surfaces, standard and other
// surface ids) against what mne reads back, and the refusal of malformed surfaces.
#include "testsupport/FiffTestData.h"

TEST(FiffBem, SurfacesWrittenByMneReadBackInMillimetresWithZeroBasedTriangles)
{
    // Ids 1..n give layer id - 1 (bem_reversed stores 3, 2, 1); mne's 4, 3, 1 and a lone 4
    // are layered in file order.
    struct Case {
        const char* name;
        bool byId;
    } cases[] = {{"bem_one", false}, {"bem_three", false}, {"bem_reversed", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RefTables ref(fixture(std::string(c.name) + ".ref.txt"));
        const BemRead r = readBem(fixture(std::string(c.name) + ".fif"));
        ASSERT_TRUE(r.ok) << r.out;
        const int count = static_cast<int>(ref["count"].at(0, 0));
        ASSERT_EQ(r.count, count);
        ASSERT_EQ(static_cast<int>(r.nodes.getLayers()), count);
        for (int k = 0; k < count; ++k) {
            const int id = static_cast<int>(ref["ids"].at(0, k));
            const int layer = c.byId ? id - 1 : k;
            const auto& nodes = ref["nodes" + std::to_string(k)];
            const auto& tris = ref["triangles" + std::to_string(k)];
            ASSERT_EQ(static_cast<int>(r.nodes[layer].height()), nodes.rows);
            ASSERT_EQ(static_cast<int>(r.triangles[layer].height()), tris.rows);
            for (int i = 0; i < nodes.rows; ++i)
                for (int j = 0; j < 3; ++j) {
                    // Both sides widen the same stored float; only the scaling differs.
                    EXPECT_NEAR(r.nodes[layer][i][j], nodes.at(i, j), 1e-9);
                }
            for (int i = 0; i < tris.rows; ++i)
                for (int j = 0; j < 3; ++j) EXPECT_EQ(r.triangles[layer][i][j], tris.at(i, j));
        }
    }
}

TEST(FiffBem, MalformedSurfacesAreRefusedWithAMessage)
{
    struct Case {
        const char* file;
        const char* message;
    } cases[] = {
        {"bem_int_nodes.fif", "is not a float matrix of three columns"},
        {"bem_bad_triangle.fif", "names node 5 of 4"},
        {"bem_no_id.fif", "no BEM surface in the file"},
        {"bem_no_triangles.fif", "surface layer 0 has no triangles"},
    };
    for (const Case& c : cases) {
        const BemRead r = readBem(fixture(c.file));
        EXPECT_FALSE(r.ok) << c.file;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << c.file << ":\n" << r.out;
    }
}
