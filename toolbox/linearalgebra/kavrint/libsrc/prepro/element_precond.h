// Element preconditioning: every element matrix that is not an M-matrix is replaced by
// one with non-positive off-diagonal entries, so that the matrix the multigrid hierarchy
// is built from is an M-matrix. Elements equal up to scale are treated once.
#ifndef KAVRINT_PREPRO_ELEMENT_PRECOND_H
#define KAVRINT_PREPRO_ELEMENT_PRECOND_H

#include "toolbox/linearalgebra/kavrint/libsrc/prepro/element_matrix.h"

#include <vector>

namespace RS_AMG {

class ElementPrecond {
public:
    /// For s elements.
    explicit ElementPrecond(Integer s);
    virtual ~ElementPrecond() = default;

    /// Replaces the non-M-matrix elements of emat (all present) class by class. A class
    /// whose representative carries a code other than 1, 2 or 3 is left unchanged; when no
    /// such element carries one of these codes no class is formed (ClassOf is 0), unless
    /// SHOW_DISPLAY > 0 asks for the classes in the log. Each element is classified through
    /// a hash of its normalised matrix (ElementClassIndex), at a cost independent of the
    /// number of classes.
    void Calc(ElementMatrix& emat);
    /// s (zero on entry, size of f) := the start matrix of f under NULLSPACE.
    void StartMatrix(FullMatrix& f, FullMatrix& s);
    /// s := the rectangle matrix of the four-node element matrix f.
    void RectMatrix(FullMatrix& f, FullMatrix& s);

    /// The classes whose elements Calc replaced (0: every element kept its matrix).
    Integer ReplacedClasses() const { return replacedClasses_; }
    Integer ClassOf(Integer l) const { return cf1[static_cast<size_t>(l)]; }
    Integer Representative(Integer c) const { return cf2[static_cast<size_t>(c)]; }

private:
    std::vector<Integer> cf1;  // class of each element, 0 for an unchanged one
    std::vector<Integer> cf2;  // representative of each class
    Integer size = 0;
    Integer replacedClasses_ = 0;
};

}  // namespace RS_AMG

#endif
