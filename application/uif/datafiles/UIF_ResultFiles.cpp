// One commit for the files of a result step, whichever writers of the layer make them.
#include "application/uif/datafiles/UIF_ResultFiles.h"

UIF_ResultFiles::UIF_ResultFiles(UTI_ReplacedFiles_c*& open) : m_open(open)
{
    if (!m_open) {
        m_own = std::make_unique<UTI_ReplacedFiles_c>();
        m_open = m_own.get();
    }
    m_files = m_open;
}

UIF_ResultFiles::~UIF_ResultFiles()
{
    if (m_own) m_open = nullptr;
}

bool UIF_ResultFiles::commit(UIF_FailureNote& failure)
{
    if (!m_own) return true;
    if (m_own->commit()) return true;
    return failure.noteWrite(m_own->failedFile(), m_own->failure());
}

bool UIF_ResultFiles::writeFailed(const std::string& fileName, UIF_FailureNote& failure) const
{
    return failure.noteWrite(fileName, m_files->failure());
}
