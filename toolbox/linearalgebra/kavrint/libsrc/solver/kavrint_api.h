// Free functions over one global front end, for clients that do not hold a front-end
// object. Arrays start at index 1. SetSize creates the front end (matrix type 1 scalar,
// 2 block, 3 edge elements), CleanUp destroys it;
// the other functions do nothing (GetNumbIter gives 0) while no front end exists.
#ifndef KAVRINT_SOLVER_KAVRINT_API_H
#define KAVRINT_SOLVER_KAVRINT_API_H

namespace RS_AMG {
class OutBack;
/// The global front end, or null.
OutBack* CurrentFrontEnd();
}  // namespace RS_AMG

void SetSize(int size, int bsize, int esize, int dsize, int csize, int wsize, int mtype, int sym, int def, int dm);
void Init();
void Create();
void SetConnection(int* p, int q, int es, int mat);
void CreateMatrix();
void SetElement(double* v, int* p, int q, int es, int ep, int ns, int mat);
void SetMatrixRow(int row, int rs, int* p, double* val, int mat);
void SetDirichlet(int i, int ind, int comp, double val);
void UpdateDirichlet(int i, double val);
void SetConstraint(int* cm, double* cf);
void RenumberDOF(int* r, int* n2e);
void SetCount();
void ConstructMatrixHierarchy();
/// 0, 1 when the iteration limit ended the solve, 2 when BiCGStab broke down before
/// reaching its accuracy.
int SolveDiffRHS(double* f, double* u);
int SolveDiffMAT(double* f, double* u);
void ApplyPrecond(double* f, double* u);
void ApplyMatrix(double* f, double* u);
int GetNumbIter();
void CleanUp();

#endif
