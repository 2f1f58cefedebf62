// The AMG library's element preconditioning on the simulator's own element matrices: the
// surface-fitted sphere, whose symmetric patches give many elements equal up to scale.
#include "toolbox/simulator/fem/simulator/tests/KernelElementMatrices.h"
#include "toolbox/simulator/fem/simulator/tests/SimulatorTestSupport.h"
#include "toolbox/linearalgebra/kavrint/libsrc/testing/element_class_reference.h"

#include "toolbox/linearalgebra/kavrint/libsrc/prepro/amg_state.h"

TEST_F(FemSimulatorTest, ElementClassesOfTheFittedSphereAreThoseOfTheOrderedRule)
{
    VorlixSim_c settings;
    settings.m_SolverMethod = 1;
    settings.m_Associativity = 0;
    SphereModel model(16.0, 4, settings, fourShells, HexMeshStyle{0.0, true});
    Grid_c& g = model.generator.getGrid();
    const std::vector<std::vector<double>> matrices = kernelElementMatrices(g);
    std::vector<element_reference::ReferenceElement> elements;
    for (int k = 0; k < g.n_GridElements; ++k) {
        const int* nodes = g.getGridElementNodes() + 8 * k;
        // Code 2 (start matrices) and the constants in the null space, as the library's
        // default preconditioning would take them.
        elements.push_back({8, matrices[static_cast<size_t>(k)], std::vector<int>(nodes, nodes + 8), 2, 1});
    }
    RS_AMG::ResetControlValues();
    auto store = element_reference::storeOf(elements, g.n_GridNodes);
    RS_AMG::ElementPrecond precond(g.n_GridElements);
    precond.Calc(*store);
    const int classes = element_reference::expectClassesByTheRule(elements, *store, precond, RS_AMG::MATRIX_DIFF, 1);
    EXPECT_GT(classes, 10);
    EXPECT_LT(classes, g.n_GridElements / 4);
    RS_AMG::ResetControlValues();
}
