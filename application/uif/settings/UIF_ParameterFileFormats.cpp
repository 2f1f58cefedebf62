// The [FileFormats] section: each format is written as a small number from 1 on, mapped
// to its enumerator by a table; numbers outside a table leave the format.
#include "application/uif/settings/UIF_ParameterFileReader.h"

namespace {

// The table size N is deduced from the array, so the accepted range grows by itself when an entry
// is appended. E ties the table and the target to the same enumeration.
template <class E, size_t N> void choose(UIF_ParameterFileReader_c& reader, const char* key, const E (&table)[N], E& target)
{
    int value = 0;
    // The lower bound is tested before the cast, since a negative number would turn into a huge
    // unsigned one. With the four lead field entries, 3 selects table[2], VorlixLeadField, while 0
    // and 5 change nothing.
    if (reader.readInt(key, value) && value >= 1 && static_cast<size_t>(value) <= N) target = table[value - 1];
}

}  // namespace

void UIF_ParameterFileReader_c::readFileFormats(FileFormatSettings_c& f)
{
    enterSection(f.m_bUpdatedSettings, "FileFormats Section present\n");
    // The position in each table is the number users write in their files. Append new formats at
    // the end: reordering or inserting would change the meaning of existing parameter files.
    static const MatrixFileType_e leadFields[] = {VistaLeadField, EzuLeadField, VorlixLeadField, wqMatrixLeadField};
    static const BEMSystemMatrixFileType_e bemMatrices[] = {VistaMatrix, EzuMatrix};
    static const SignalFileType_e referenceData[] = {VistaIn, EzuIn, ASCIIIn, MultiFileEzuIn, APPIn, FIFIn};
    static const ElectrodeFileType_e sensors[] = {VistaElec, EzuElec, FIFElec};
    static const GridFileType_e headGrids[] = {VistaGrid, EzuGrid, VorlixGrid, FIFGrid};
    // There is no fourth entry here, so "SourceSpaceIn=4" leaves the setting unchanged, whereas
    // "HeadGridIn=4" selects FIFGrid.
    static const GridFileType_e sourceSpaces[] = {VistaGrid, EzuGrid, VorlixGrid};
    static const DipoleInFileType_e dipoles[] = {VistaDipole, EzuDipole};
    static const ResultFileType_e results[] = {VistaOut,       EzuOut,         VistaEzuOut, VistaAsciiOut,
                                               MorvakOut,      BaskelAsciiOut, wqMatrixOut};
    choose(*this, "LeadFieldIn=", leadFields, f.m_eLeadFieldMatrixIn);
    choose(*this, "BEMSystemMatrixIn=", bemMatrices, f.m_eBEMSystemMatrixIn);
    choose(*this, "ReferenceDataIn=", referenceData, f.m_eReferenceDataIn);
    choose(*this, "SensorconfigurationIn=", sensors, f.m_eSensorconfigurationIn);
    choose(*this, "HeadGridIn=", headGrids, f.m_eHeadGridFileType);
    choose(*this, "SourceSpaceIn=", sourceSpaces, f.m_eSourceSpaceGridFileType);
    choose(*this, "DipoleIn=", dipoles, f.m_eDipoleInFileType);
    choose(*this, "ResultOut=", results, f.m_eResultOut);
}
