/*
 * Builds a second hierarchy that shares the matrix and interpolation pointers of a built one,
 * while each work vector present there gets a twin chosen by its runtime type. The base destructor
 * frees what the levels point to, so the view's destructor must first clear the shared pointers
 * and leave only its own vectors. Methods that would build or empty the levels end in Refuse.
 */
#include "toolbox/linearalgebra/kavrint/libsrc/setup/setup_view.h"

namespace RS_AMG {

namespace {

/// A zeroed vector of v's kind and length; null for null.
Vector* SameShape(const Vector* v)
{
    if (v == nullptr) return nullptr;
    if (const auto* block = dynamic_cast<const BlockVector*>(v)) return new BlockVector(block->GetSize(), block->GetBlockSize());
    if (dynamic_cast<const FullVector*>(v)) return new FullVector(v->GetSize());
    if (dynamic_cast<const SparseVector*>(v)) return new SparseVector(v->GetSize());
    Fatal({"... a level vector of unknown kind", "... exit in RS_AMG::SetupView::SetupView"});
}

}  // namespace

SetupView::SetupView(const Setup& owner) : Setup(owner.maxlevel)
{
    ahier.size = owner.ahier.size;
    for (size_t l = 0; l < owner.ahier.mat.size(); ++l) {
        const MHierachyNode& from = owner.ahier.mat[l];
        MHierachyNode& to = ahier.mat[l];
        to.a = from.a;
        to.ag = from.ag;
        to.b = from.b;
        to.p = from.p;
        to.u = SameShape(from.u), to.v = SameShape(from.v), to.w = SameShape(from.w), to.z = SameShape(from.z);
        to.r = SameShape(from.r), to.s = SameShape(from.s), to.d = SameShape(from.d);
        to.h = SameShape(from.h), to.g = SameShape(from.g);
    }
}

SetupView::~SetupView()
{
    // A pointer left standing here would be freed twice, once by the view and once by the owner.
    for (MHierachyNode& n : ahier.mat) n.a = n.ag = n.b = nullptr, n.p = nullptr;
}

void SetupView::Refuse()
{
    Fatal({"... a view of a hierarchy builds nothing", "... exit in RS_AMG::SetupView"});
}

}  // namespace RS_AMG
