// A second set of work vectors over a built hierarchy. The multigrid cycle and the
// iteration drivers keep their intermediate vectors in the levels of the setup they are
// given; a view's levels borrow the owner's matrices, interpolations and coarse-grid
// factors (read-only during a solve) and hold vectors of their own, so solves through
// different views can run at the same time.
#ifndef KAVRINT_SETUP_SETUP_VIEW_H
#define KAVRINT_SETUP_SETUP_VIEW_H

#include "toolbox/linearalgebra/kavrint/libsrc/setup/setup.h"

namespace RS_AMG {

class SetupView : public Setup {
public:
    /// The owner's built levels with fresh vectors of the same shapes. The owner must
    /// outlive the view and keep its hierarchy unchanged meanwhile.
    explicit SetupView(const Setup& owner);
    /// Gives the borrowed objects back before the levels are freed.
    ~SetupView() override;

    // A view builds nothing: the hierarchy is the owner's.
    void MakeVector(Integer, Integer, Integer) override { Refuse(); }
    void MakeMatrix(Integer, Integer, Integer, Integer) override { Refuse(); }
    void MakeProlongation(Integer, Integer, Integer, Integer*, Integer**) override { Refuse(); }
    void MakeNode(Integer, Integer, DirichletPoint&) override { Refuse(); }
    void SetDiag(Integer, Integer) override { Refuse(); }
    void SetDiag(Matrix&, Integer) override { Refuse(); }
    void CalcFactor(Integer, Integer, Integer, Integer) override { Refuse(); }
    void TempMatrix(Integer, Integer, Integer, Integer) override { Refuse(); }
    void TempProlongation(Integer, Integer, Integer, Integer*) override { Refuse(); }
    void DeleteEntries() override { Refuse(); }

private:
    [[noreturn]] static void Refuse();
};

}  // namespace RS_AMG

#endif
