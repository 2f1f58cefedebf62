// The files that the beamformer procedures read and write under fixed names ("PARAMS",
// "R", "C1", ...) live in one folder, the folder of the procedure's result. They are
// read without following symbolic links and replaced atomically (written to a fresh
// file beside the target, then renamed over it), so that a link planted under one of
// these names never redirects a write to another file.
#ifndef INVERSE_BEAMF_INV_WORKFILES_H
#define INVERSE_BEAMF_INV_WORKFILES_H

#include "toolbox/container/CON_Matrix_t.h"
#include "toolbox/container/CON_Vector_t.h"

#include <string>

/// The folder of a result file name ("." for a bare name).
std::string INV_folderOf(const std::string& resultFileName);
/// folder + "/" + name.
std::string INV_workFile(const std::string& folder, const std::string& name);
/// Writes a wqMatrix file in place of path; false (nothing replaced) on any failure.
bool INV_saveWorkFile(const CON_Matrix_t<double>& M, const std::string& path);
bool INV_saveWorkFile(const CON_Vector_t<double>& v, const std::string& path);
/// Reads a one-row or one-column wqMatrix file that is not a symbolic link.
bool INV_loadWorkFile(CON_Vector_t<double>& v, const std::string& path);

#endif
