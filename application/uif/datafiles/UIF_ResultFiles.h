// The files of one result step of the file layer, made by one writer or by several (a
// measurement file and its Vista copy, a lead field's image and its matrix pair, the FEM
// outputs of a simulation) and put in place by one commit, so that a reader finds the old
// set or the whole new one. The writers of the layer join the set their caller opened;
// a writer called alone opens and commits its own.
#ifndef UIF_DATAFILES_UIF_RESULTFILES_H
#define UIF_DATAFILES_UIF_RESULTFILES_H

#include "application/uif/datafiles/UIF_FailureNote.h"
#include "toolbox/utilities/UTI_ReplacedFiles_c.h"

#include <memory>

class UIF_ResultFiles {
public:
    /// Joins the set that `open` points to; with none open, makes one and points `open` at
    /// it until this object ends. `open` is the layer's slot (UIF2_c::m_ResultFiles).
    explicit UIF_ResultFiles(UTI_ReplacedFiles_c*& open);
    /// A set made here and not committed is discarded: the old files stay.
    ~UIF_ResultFiles();
    UIF_ResultFiles(const UIF_ResultFiles&) = delete;
    UIF_ResultFiles& operator=(const UIF_ResultFiles&) = delete;

    UTI_ReplacedFiles_c& files() { return *m_files; }
    /// The set made here: puts every file in place, true when all are. A joined set: true,
    /// its maker commits it after the last writer. False, with the file and the system's
    /// reason noted in failure, when a file could not be written or renamed.
    bool commit(UIF_FailureNote& failure);
    /// Notes in failure why a write to one of the set's files failed (the file and the
    /// system's reason, else "fileName could not be written"); gives false.
    bool writeFailed(const std::string& fileName, UIF_FailureNote& failure) const;

private:
    UTI_ReplacedFiles_c*& m_open;
    std::unique_ptr<UTI_ReplacedFiles_c> m_own;
    UTI_ReplacedFiles_c* m_files;
};

#endif
