// The element types the program uses, instantiated once so that template errors show
// here rather than in a distant caller.
#include "toolbox/container/CON_Block_t.h"
#include "toolbox/container/CON_Matrix_t.h"
#include "toolbox/container/CON_SparseMatrix_t.h"
#include "toolbox/container/CON_Vector_t.h"

// Explicitly instantiates the dense, block and sparse containers for the listed element types,
// which makes the compiler generate and check their ordinary members here, including those that no
// caller uses. An element type added to the list must therefore support the operations of all
// those members, not just the ones a caller needs.
template class CON_Vector_t<double>;
template class CON_Vector_t<float>;
template class CON_Vector_t<int>;
template class CON_Vector_t<unsigned int>;
template class CON_Vector_t<long>;
template class CON_Vector_t<bool>;
template class CON_Vector_t<char>;
template class CON_Vector_td<std::set<int>>;

template class CON_Matrix_t<double>;
template class CON_Matrix_t<float>;
template class CON_Matrix_t<int>;
template class CON_Matrix_t<unsigned int>;
template class CON_Matrix_t<char>;
template class CON_Matrix_t<bool>;

template class CON_Block_t<double>;
template class CON_Block_t<float>;

template class CON_SparseVector_t<float>;
template class CON_SparseVector_t<double>;
template class CON_SparseVector_t<int>;
template class CON_SparseMatrix_t<float>;
template class CON_SparseMatrix_t<double>;
template class CON_SparseMatrix_t<int>;
