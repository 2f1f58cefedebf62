// Why a data-file read, a computation or a result write of a run failed, kept for the line
// on standard error that the procedure driver adds to the failed step's record. The
// readers, operations and writers note into the record of their layer object (UIF1_c,
// which the file layer UIF2_c shares); the free helpers they call are handed it.
#ifndef UIF_DATAFILES_UIF_FAILURENOTE_H
#define UIF_DATAFILES_UIF_FAILURENOTE_H

#include <string>

class UIF_FailureNote {
public:
    /// Notes reason; the first note since the last take counts. Gives false, so that a
    /// reader may return it.
    bool note(const std::string& reason);
    /// Notes why fileName could not be written (as note): the fault of its folder when it
    /// has one ("the folder out does not exist", "... is not a folder", "... is not
    /// writable"), else `failure`, the writer's own reason. Gives false.
    bool noteWrite(const std::string& fileName, const std::string& failure);
    /// The noted reason ("" when none), forgotten as it is taken.
    std::string take();
    /// True while the noted reason is one of noteWrite; take() clears it.
    bool isWrite() const { return m_Write; }

private:
    std::string m_Reason;
    bool m_Write = false;
};

#endif
