/*
 * Creates the global uif2, its patient and examination texts starting as "Unknown" placeholders.
 */
#include "application/uif/datafiles/UIF2_c.h"

UIF2_c uif2;

UIF2_c::UIF2_c()
{
    m_PatientName = "PatientNameUnknown";
    m_PatientBirthDate = "PatientBirthDateUnknown";
    m_PatientSex = "PatientSexUnknown";
    m_ExaminationDate = "ExaminationDateUnknown";
}
