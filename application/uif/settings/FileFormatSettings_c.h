// The file format of each kind of input and of the results of one run.
#ifndef UIF_SETTINGS_FILEFORMATSETTINGS_C_H
#define UIF_SETTINGS_FILEFORMATSETTINGS_C_H

#include "application/uif/settings/UIF_FileTypes.h"

// Holds plain enumerators and one flag, so the defaulted copies are independent of each other. The
// defaults are given by name because the Ezu enumerators have different numbers from one enum to
// the next.
class FileFormatSettings_c {
public:
    FileFormatSettings_c() = default;
    FileFormatSettings_c(const FileFormatSettings_c&) = default;
    FileFormatSettings_c& operator=(const FileFormatSettings_c&) = default;
    virtual ~FileFormatSettings_c() = default;

    MatrixFileType_e m_eLeadFieldMatrixIn = EzuLeadField;
    BEMSystemMatrixFileType_e m_eBEMSystemMatrixIn = EzuMatrix;
    SignalFileType_e m_eReferenceDataIn = EzuIn;
    ElectrodeFileType_e m_eSensorconfigurationIn = EzuElec;
    // The head grid and the source space grid share one enum but are held separately, so their
    // formats can differ.
    GridFileType_e m_eHeadGridFileType = EzuGrid;
    GridFileType_e m_eSourceSpaceGridFileType = EzuGrid;
    DipoleInFileType_e m_eDipoleInFileType = EzuDipole;
    ResultFileType_e m_eResultOut = VistaEzuOut;
    bool m_bUpdatedSettings = false;
};

#endif
