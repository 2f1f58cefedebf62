// Numbers of the FIFF format that the reader understands: tag kinds, data types, block
// kinds, channel kinds and coil types, with the standard names. Only the numbers the
// reader consults are listed; this is not a full table of the format.
#ifndef FILEIO_FIL_FIFFCONSTANTS_H
#define FILEIO_FIL_FIFFCONSTANTS_H

namespace FIL_FiffConstants {

// Tag kinds.
constexpr int FIFF_FILE_ID = 100;
constexpr int FIFF_DIR_POINTER = 101;
constexpr int FIFF_DIR = 102;
constexpr int FIFF_BLOCK_START = 104;
constexpr int FIFF_BLOCK_END = 105;
constexpr int FIFF_NCHAN = 200;
constexpr int FIFF_SFREQ = 201;
constexpr int FIFF_CH_INFO = 203;
constexpr int FIFF_COMMENT = 206;
constexpr int FIFF_NAVE = 207;
constexpr int FIFF_FIRST_SAMPLE = 208;
constexpr int FIFF_LAST_SAMPLE = 209;
constexpr int FIFF_ASPECT_KIND = 210;
constexpr int FIFF_DIG_POINT = 213;
constexpr int FIFF_LOWPASS = 219;
constexpr int FIFF_COORD_TRANS = 222;
constexpr int FIFF_HIGHPASS = 223;
constexpr int FIFF_NAME = 233;
constexpr int FIFF_EPOCH = 302;
constexpr int FIFF_BEM_SURF_ID = 3101;
constexpr int FIFF_BEM_SURF_NNODE = 3103;
constexpr int FIFF_BEM_SURF_NTRI = 3104;
constexpr int FIFF_BEM_SURF_NODES = 3105;
constexpr int FIFF_BEM_SURF_TRIANGLES = 3106;
constexpr int FIFF_BEM_COORD_FRAME = 3112;
constexpr int FIFF_BEM_SIGMA = 3113;
constexpr int FIFF_PROJ_ITEM_KIND = 3411;
constexpr int FIFF_PROJ_ITEM_NVEC = 3414;
constexpr int FIFF_PROJ_ITEM_VECTORS = 3415;
constexpr int FIFF_PROJ_ITEM_CH_NAME_LIST = 3417;

// Data types; a matrix type has a non-zero upper half and its element type below.
constexpr int FIFFT_BYTE = 1;
constexpr int FIFFT_INT = 3;
constexpr int FIFFT_FLOAT = 4;
constexpr int FIFFT_STRING = 10;
constexpr int FIFFT_OLD_PACK = 23;
constexpr int FIFFT_CH_INFO_STRUCT = 30;
constexpr int FIFFT_ID_STRUCT = 31;
constexpr int FIFFT_DIR_ENTRY_STRUCT = 32;
constexpr int FIFFT_DIG_POINT_STRUCT = 33;
constexpr int FIFFT_COORD_TRANS_STRUCT = 35;
constexpr int FIFFT_MATRIX_MASK = static_cast<int>(0xFFFF0000u);
constexpr int FIFFT_ELEMENT_MASK = 0xFFFF;

// Block kinds.
constexpr int FIFFB_MEAS = 100;
constexpr int FIFFB_MEAS_INFO = 101;
constexpr int FIFFB_PROCESSED_DATA = 103;
constexpr int FIFFB_EVOKED = 104;
constexpr int FIFFB_ASPECT = 105;
constexpr int FIFFB_ISOTRAK = 107;
constexpr int FIFFB_HPI_RESULT = 109;
constexpr int FIFFB_PROJ = 313;
constexpr int FIFFB_PROJ_ITEM = 314;
constexpr int FIFFB_MNE_BAD_CHANNELS = 359;

// Channel kinds, coordinate frames, aspect and projection-item kinds.
constexpr int FIFFV_MEG_CH = 1;
constexpr int FIFFV_EEG_CH = 2;
constexpr int FIFFV_REF_MEG_CH = 301;
constexpr int FIFFV_COORD_DEVICE = 1;
constexpr int FIFFV_COORD_HEAD = 4;
constexpr int FIFFV_COORD_MRI = 5;
constexpr int FIFFV_ASPECT_AVERAGE = 100;
constexpr int FIFFV_PROJ_ITEM_EEG_AVREF = 10;

// Coil types with integration points.
constexpr int FIFFV_COIL_VV_PLANAR_T1 = 3012;
constexpr int FIFFV_COIL_VV_MAG_T1 = 3022;
constexpr int FIFFV_COIL_VV_MAG_T3 = 3024;

}  // namespace FIL_FiffConstants

#endif
