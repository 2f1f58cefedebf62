// Vista images: bands x rows x columns of one numeric pixel representation, with an
// attribute list; creation, pixel access, filling, the image methods of the type
// registry (how images are written to and read from files) and band utilities.
// Files themselves are read and written by FIL_Vista_File.h.
#ifndef FIL_VISTA_IMAGE_H
#define FIL_VISTA_IMAGE_H

#include "toolbox/fileio/vista/FIL_Vista_Attr.h"

/// Pixel (b, r, c) lies at data + ((b * nrows + r) * ncolumns + c) * size; bit pixels take
/// one byte each in memory. Record, indexes and pixels are one allocation (flags bit 0).
struct V_ImageRec {
    int nbands;
    int nrows;
    int ncolumns;
    VRepnCode pixel_repn;  // bit, ubyte, sbyte, short, long, float or double
    uint64_t flags;
    VAttrList attributes;  // owned
    VPointer data;         // first pixel
    VPointer* row_index;   // nbands * nrows row pointers
    VPointer** band_index; // nbands pointers into row_index
    int nframes;
    int nviewpoints;
    int ncolors;
    int ncomponents;
};
typedef V_ImageRec* VImage;

enum VBandInterp {
    VBandInterpNone = 0,
    VBandInterpOther = 1,
    VBandInterpStereoPair = 2,
    VBandInterpRGB = 3,
    VBandInterpComplex = 4,
    VBandInterpGradient = 5,
    VBandInterpIntensity = 6,
    VBandInterpOrientation = 7
};

extern VRepnMethods VImageMethods;

/// A new image with uninitialised pixels; null with a warning for counts below 1 or a
/// representation other than bit..double.
VImage VCreateImage(int nbands, int nrows, int ncolumns, VRepnCode pixel_repn);
void VDestroyImage(VImage image);  // null is ignored

/// Pixel address; indexes are the caller's responsibility.
inline VPointer VPixelPtr(VImage image, int band, int row, int column)
{
    return static_cast<char*>(image->band_index[band][row]) +
           static_cast<size_t>(column) * VRepnSize(image->pixel_repn);
}
inline size_t VImageNPixels(VImage image)
{
    return static_cast<size_t>(image->nbands) * image->nrows * image->ncolumns;
}

double VGetPixel(VImage image, int band, int row, int column);
void VSetPixel(VImage image, int band, int row, int column, double value);
/// Sets every pixel of `band` (-1: the whole image); integer kinds round half away from 0.
VBoolean VFillImage(VImage image, int band, double value);

// Methods of the registry, driven by the file reader and writer.
VPointer VImageCopyMethod(VPointer image);
VPointer VImageDecodeMethod(VStringConst name, VBundle bundle);
VAttrList VImageEncodeAttrMethod(VPointer image, size_t* length);
VPointer VImageEncodeDataMethod(VPointer image, VAttrList list, size_t length, VBoolean* free_it);

// Band utilities. `routine` names the caller in warnings.
VBoolean VSelectBand(VStringConst routine, VImage image, int band, size_t* npixels, VPointer* first);
VImage VSelectDestImage(VStringConst routine, VImage dest, int nbands, int nrows, int ncolumns,
                        VRepnCode pixel_repn);
VImage VCopyImageAttrs(VImage src, VImage dest);
VImage VCreateImageLike(VImage src);
VImage VCopyImagePixels(VImage src, VImage dest, int band);
VImage VCopyImage(VImage src, VImage dest, int band);
VBoolean VCopyBand(VImage src, int src_band, VImage dest, int dest_band);
VImage VCombineBands(int nels, VImage src_images[], int src_bands[], VImage dest);
/// Pairs of (VImage, int band) after `dest`, ended by a null image.
VImage VCombineBandsVa(VImage dest, ...);

VBoolean VSetBandInterp(VImage image, VBandInterp frame_interp, int nframes,
                        VBandInterp viewpoint_interp, int nviewpoints, VBandInterp color_interp,
                        int ncolors, VBandInterp component_interp, int ncomponents);
VBandInterp VImageFrameInterp(VImage image);
VBandInterp VImageViewpointInterp(VImage image);
VBandInterp VImageColorInterp(VImage image);
VBandInterp VImageComponentInterp(VImage image);

/// Minimum, maximum, mean and variance of a band (-1: all); each output may be null.
VBoolean VImageStats(VImage image, int band, VDouble* min, VDouble* max, VDouble* mean,
                     VDouble* variance);
/// Contrast stretch into a new ubyte image; percentages of pixels cut off at each end.
VImage VScaleIntensity(VImage src, double upper_percent, double lower_percent);

#endif
