// The file formats a run reads and writes, and the source models of result files.
// The numbers are the enumerator values (stored as 32-bit integers); the parameter
// file names formats by other numbers, mapped where [FileFormats] is read.
#ifndef UIF_SETTINGS_UIF_FILETYPES_H
#define UIF_SETTINGS_UIF_FILETYPES_H

#include <cstdint>

enum SignalFileType_e : int32_t { ASCIIIn = 0, VistaIn = 1, EzuIn = 2, MultiFileEzuIn = 3, APPIn = 4, FIFIn = 5 };
enum ElectrodeFileType_e : int32_t { VistaElec = 0, EzuElec = 1, FIFElec = 2 };
enum DipoleInFileType_e : int32_t { VistaDipole = 0, EzuDipole = 1 };
enum MatrixFileType_e : int32_t { VistaLeadField = 0, EzuLeadField = 1, VorlixLeadField = 2, wqMatrixLeadField = 3 };
enum BEMSystemMatrixFileType_e : int32_t { VistaMatrix = 0, EzuMatrix = 1, FIFMatrix = 2 };
enum GridFileType_e : int32_t { VistaGrid = 0, VorlixGrid = 1, EzuGrid = 2, FIFGrid = 3 };
enum ResultFileType_e : int32_t {
    VistaOut = 0,
    EzuOut = 1,
    VistaEzuOut = 2,
    VistaAsciiOut = 3,
    MorvakOut = 4,
    BaskelAsciiOut = 5,
    wqMatrixOut = 6
};
enum ModelType_e : int32_t { Model_Moving = 0, Model_Rotating = 1, Model_Fixed = 2, Model_Scalar = 3 };

#endif
