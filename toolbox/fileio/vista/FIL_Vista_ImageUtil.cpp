// Vista image utilities: band selection and copies, combining bands, band
// interpretations, statistics and contrast stretching. No file I/O here.
#include "toolbox/fileio/vista/FIL_Vista_Image.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

size_t pixelBytes(VImage image, size_t n) { return n * VRepnSize(image->pixel_repn); }

// Widens one stored pixel to double, so that statistics and contrast stretching need one loop for
// the different representations. The address must be a whole number of pixels from the first one,
// because the casts rely on its alignment. A representation that is not a pixel kind yields 0.
double readPixel(VRepnCode repn, const char* p)
{
    switch (repn) {
    case VBitRepn:
    case VSByteRepn: return *reinterpret_cast<const VSByte*>(p);
    case VUByteRepn: return *reinterpret_cast<const VUByte*>(p);
    case VShortRepn: return *reinterpret_cast<const VShort*>(p);
    case VLongRepn: return *reinterpret_cast<const VLong*>(p);
    case VFloatRepn: return *reinterpret_cast<const VFloat*>(p);
    case VDoubleRepn: return *reinterpret_cast<const VDouble*>(p);
    default: return 0.0;
    }
}

// Removes the first attribute of this name; a missing one is no error, so callers need not look
// first.
void removeAttr(VAttrList list, VStringConst name)
{
    VAttrCursor cursor;
    if (VLookupAttr(list, name, &cursor))
        VDeleteAttr(&cursor);
}

// Shared body of VCombineBands and VCombineBandsVa: one pass counts the bands needed, a second
// copies the entries one behind another. Shape and representation come from the first image, so
// VCopyBand refuses a later image that differs. A band of -1 takes a whole image: 3 bands by -1
// and then one single band make 4, with `at` going 0, 3, 4. Attributes are not copied.
VImage combine(VStringConst routine, const std::vector<VImage>& images, const std::vector<int>& bands,
               VImage dest)
{
    if (images.empty())
        return nullptr;
    int total = 0;
    for (size_t i = 0; i < images.size(); ++i)
        total += bands[i] == -1 ? images[i]->nbands : 1;
    VImage first = images[0];
    // Noted before dest is overwritten: on failure only an image made here may be destroyed, never
    // the caller's.
    const bool made = dest == nullptr;
    dest = VSelectDestImage(routine, dest, total, first->nrows, first->ncolumns, first->pixel_repn);
    if (!dest)
        return nullptr;
    int at = 0;
    for (size_t i = 0; i < images.size(); ++i) {
        if (!VCopyBand(images[i], bands[i], dest, at)) {
            if (made)
                VDestroyImage(dest);
            return nullptr;
        }
        at += bands[i] == -1 ? images[i]->nbands : 1;
    }
    return dest;
}

// Warns when frames x viewpoints x colors x components differs from the band count; 2 x 1 x 3 x 1
// fits 6 bands. The getters below ignore the result, so they still answer after a conflict.
bool countsConflict(VStringConst routine, VImage image)
{
    const long product = static_cast<long>(image->nframes) * image->nviewpoints * image->ncolors *
                         image->ncomponents;
    if (product == image->nbands)
        return false;
    VWarning("%s: No. bands (%d) conflicts with no. of frames, etc. (%d %d %d %d)", routine,
             image->nbands, image->nframes, image->nviewpoints, image->ncolors, image->ncomponents);
    return true;
}

// The interpretation attribute's code: -1 when absent, 1 (other) when it does not decode.
long interpAttr(VImage image, VStringConst name)
{
    if (!image->attributes)
        return -1;
    VLong v;
    switch (VGetAttr(image->attributes, name, VBandInterpDict, VLongRepn, &v)) {
    case VAttrMissing: return -1;
    case VAttrBadValue: return VBandInterpOther;
    default: return v;
    }
}

}  // namespace

// Turns a band number into a pixel count and a first address. Band -1 covers the whole image,
// which works as one block because bands lie one behind another. For 4 bands of 10 x 20, -1 gives
// 800 pixels and band 2 gives 200, starting at pixel 400. Either output may be null; a bad band
// leaves both unset.
VBoolean VSelectBand(VStringConst routine, VImage image, int band, size_t* npixels, VPointer* first)
{
    if (band == -1) {
        if (npixels)
            *npixels = VImageNPixels(image);
        if (first)
            *first = image->data;
        return 1;
    }
    if (band < 0 || band >= image->nbands) {
        VWarning("%s: Band %d referenced in image of %d band(s)", routine, band, image->nbands);
        return 0;
    }
    if (npixels)
        *npixels = static_cast<size_t>(image->nrows) * image->ncolumns;
    if (first)
        *first = image->band_index[band][0];
    return 1;
}

// Gives routines an optional destination: null creates an image, anything else must match exactly
// and is returned as it is. The match matters because callers move raw bytes without conversion.
// On a mismatch the caller's image is neither changed nor freed.
VImage VSelectDestImage(VStringConst routine, VImage dest, int nbands, int nrows, int ncolumns,
                        VRepnCode pixel_repn)
{
    if (!dest)
        return VCreateImage(nbands, nrows, ncolumns, pixel_repn);
    if (dest->nbands != nbands) {
        VWarning("%s: Destination image has %d bands; %d expected", routine, dest->nbands, nbands);
        return nullptr;
    }
    if (dest->nrows != nrows) {
        VWarning("%s: Destination image has %d rows; %d expected", routine, dest->nrows, nrows);
        return nullptr;
    }
    if (dest->ncolumns != ncolumns) {
        VWarning("%s: Destination image has %d columns; %d expected", routine, dest->ncolumns,
                 ncolumns);
        return nullptr;
    }
    if (dest->pixel_repn != pixel_repn) {
        VWarning("%s: Destination image has %s pixels; %s expected", routine,
                 VRepnName(dest->pixel_repn), VRepnName(pixel_repn));
        return nullptr;
    }
    return dest;
}

// Replaces dest's attributes by a deep copy of src's; earlier ones are dropped, not merged. A null
// dest creates an image of src's shape, whose pixels stay uninitialised. The result is null only
// when that creation fails.
VImage VCopyImageAttrs(VImage src, VImage dest)
{
    // Without this exit, an image passed twice would have its list destroyed before it is copied.
    if (src == dest)
        return src;
    if (!dest) {
        dest = VCreateImage(src->nbands, src->nrows, src->ncolumns, src->pixel_repn);
        if (!dest)
            return nullptr;
    }
    // `next` is null for an empty list, so an empty or absent source list takes the other branch,
    // which empties dest's list.
    if (src->attributes && src->attributes->next) {
        if (dest->attributes)
            VDestroyAttrList(dest->attributes);
        dest->attributes = VCopyAttrList(src->attributes);
    } else if (dest->attributes && dest->attributes->next) {
        VDestroyAttrList(dest->attributes);
        dest->attributes = VCreateAttrList();
    }
    if (!dest->attributes)
        dest->attributes = VCreateAttrList();
    if (src->nbands > 1 && src->nbands == dest->nbands) {
        dest->nframes = src->nframes;
        dest->nviewpoints = src->nviewpoints;
        dest->ncolors = src->ncolors;
        dest->ncomponents = src->ncomponents;
    } else {
        // The counts must multiply to the band count, so they are not carried over when the number
        // of bands changes. One band taken from a 2 x 1 x 3 x 1 image loses its interpretations
        // and becomes 1 x 1 x 1 x 1; several plain bands count as frames.
        for (VStringConst name : {"frame_interp", "viewpoint_interp", "color_interp", "component_interp"})
            removeAttr(dest->attributes, name);
        dest->nframes = dest->nbands;
        dest->nviewpoints = dest->ncolors = dest->ncomponents = 1;
    }
    return dest;
}

VImage VCreateImageLike(VImage src) { return VCopyImageAttrs(src, nullptr); }

// Copies one band, or the whole image for -1, without attributes. A single band needs a one-band
// destination; VCopyBand writes into a larger image. The band is checked first, so a bad number
// cannot leave a new image behind.
VImage VCopyImagePixels(VImage src, VImage dest, int band)
{
    size_t n;
    VPointer first;
    if (!VSelectBand("VCopyImagePixels", src, band, &n, &first))
        return nullptr;
    dest = VSelectDestImage("VCopyImagePixels", dest, band == -1 ? src->nbands : 1, src->nrows,
                            src->ncolumns, src->pixel_repn);
    if (!dest)
        return nullptr;
    std::memmove(dest->data, first, pixelBytes(src, n));
    return dest;
}

VImage VCopyImage(VImage src, VImage dest, int band)
{
    // Band 0 is the whole image only if there is a single band. Band 0 of a 3-band image onto
    // itself goes on and is refused, as one band is expected.
    if (src == dest && (band == -1 || (band == 0 && src->nbands == 1)))
        return src;
    VImage result = VCopyImagePixels(src, dest, band);
    if (result)
        VCopyImageAttrs(src, result);
    return result;
}

// Writes into an existing image at dest_band and creates none; with src_band -1 the source bands
// fill dest_band and those after it. The checks come before the move, so a refusal leaves dest's
// pixels untouched. Attributes and band counts are not updated.
VBoolean VCopyBand(VImage src, int src_band, VImage dest, int dest_band)
{
    if (!dest) {
        VWarning("VCopyBand: No destination specified");
        return 0;
    }
    if (dest_band < 0 || dest_band >= dest->nbands) {
        VWarning("VCopyBand: Band %d referenced in image of %d bands", dest_band, dest->nbands);
        return 0;
    }
    // A whole image needs room behind dest_band: 3 bands placed at band 3 need 6, so a destination
    // of 5 is refused.
    if (src_band == -1 && dest->nbands < dest_band + src->nbands) {
        VWarning("%s: Destination image has %d bands; %d expected", "VCopyBand", dest->nbands,
                 dest_band + src->nbands);
        return 0;
    }
    if (dest->nrows != src->nrows) {
        VWarning("%s: Destination image has %d rows; %d expected", "VCopyBand", dest->nrows, src->nrows);
        return 0;
    }
    if (dest->ncolumns != src->ncolumns) {
        VWarning("%s: Destination image has %d columns; %d expected", "VCopyBand", dest->ncolumns,
                 src->ncolumns);
        return 0;
    }
    if (dest->pixel_repn != src->pixel_repn) {
        VWarning("%s: Destination image has %s pixels; %s expected", "VCopyBand",
                 VRepnName(dest->pixel_repn), VRepnName(src->pixel_repn));
        return 0;
    }
    size_t n;
    VPointer first;
    if (!VSelectBand("VCopyBand", src, src_band, &n, &first))
        return 0;
    // One move covers several bands because they are contiguous; memmove also allows source and
    // target to lie in the same image.
    std::memmove(dest->band_index[dest_band][0], first, pixelBytes(src, n));
    return 1;
}

VImage VCombineBands(int nels, VImage src_images[], int src_bands[], VImage dest)
{
    // A count of 0 or less gives empty vectors, for which combine returns null without a warning.
    std::vector<VImage> images(src_images, src_images + (nels > 0 ? nels : 0));
    std::vector<int> bands(src_bands, src_bands + (nels > 0 ? nels : 0));
    return combine("VCombineBands", images, bands, dest);
}

// The end mark must have pointer type, as in static_cast<VImage>(nullptr): a bare 0 is passed as
// an int, and reading that as a VImage is undefined.
VImage VCombineBandsVa(VImage dest, ...)
{
    std::vector<VImage> images;
    std::vector<int> bands;
    va_list args;
    va_start(args, dest);
    while (VImage image = va_arg(args, VImage)) {
        images.push_back(image);
        bands.push_back(va_arg(args, int));
    }
    va_end(args);
    return combine("VCombineBandsVa", images, bands, dest);
}

// ---- Band interpretation -------------------------------------------------------------

VBoolean VSetBandInterp(VImage image, VBandInterp frame_interp, int nframes,
                        VBandInterp viewpoint_interp, int nviewpoints, VBandInterp color_interp,
                        int ncolors, VBandInterp component_interp, int ncomponents)
{
    VBoolean result = 1;
    const long product = static_cast<long>(nframes) * nviewpoints * ncolors * ncomponents;
    // A conflict only warns and makes the result 0; the counts and attributes are stored all the
    // same.
    if (product != image->nbands) {
        VWarning("VSetBandInterp: No. bands (%d) conflicts with no. of frames, etc. (%d %d %d %d)",
                 image->nbands, nframes, nviewpoints, ncolors, ncomponents);
        result = 0;
    }
    if (!image->attributes)
        image->attributes = VCreateAttrList();
    const struct {
        VStringConst name;
        VBandInterp interp;
        int count;
        int* field;
    } dims[] = {{"frame_interp", frame_interp, nframes, &image->nframes},
                {"viewpoint_interp", viewpoint_interp, nviewpoints, &image->nviewpoints},
                {"color_interp", color_interp, ncolors, &image->ncolors},
                {"component_interp", component_interp, ncomponents, &image->ncomponents}};
    for (const auto& d : dims) {
        // VBandInterpNone is 0 and is kept as a missing attribute; the getters then judge by the
        // count alone.
        if (d.interp)
            VSetAttr(image->attributes, d.name, VBandInterpDict, VLongRepn, static_cast<int>(d.interp));
        else
            removeAttr(image->attributes, d.name);
        *d.field = d.count;
    }
    return result;
}

// A stored code of 0 or more gives VBandInterpOther whatever its value. Without the attribute, 5
// frames give VBandInterpOther and 1 gives VBandInterpNone.
VBandInterp VImageFrameInterp(VImage image)
{
    countsConflict("VImageFrameInterp", image);
    if (interpAttr(image, "frame_interp") < 0)
        return image->nframes > 1 ? VBandInterpOther : VBandInterpNone;
    return VBandInterpOther;
}

// A stereo pair is reported only with exactly 2 viewpoints; with another count it warns and
// becomes VBandInterpOther.
VBandInterp VImageViewpointInterp(VImage image)
{
    countsConflict("VImageViewpointInterp", image);
    const long v = interpAttr(image, "viewpoint_interp");
    if (v < 0)
        return image->nviewpoints > 1 ? VBandInterpOther : VBandInterpNone;
    if (v == VBandInterpStereoPair) {
        if (image->nviewpoints != 2) {
            VWarning("VBandViewpointInterp: Stereo-pair image has %d viewpoint dimension(s)",
                     image->nviewpoints);
            return VBandInterpOther;
        }
        return VBandInterpStereoPair;
    }
    return VBandInterpOther;
}

VBandInterp VImageColorInterp(VImage image)
{
    countsConflict("VImageColorInterp", image);
    const long v = interpAttr(image, "color_interp");
    if (v < 0)
        return image->ncolors > 1 ? VBandInterpOther : VBandInterpNone;
    if (v == VBandInterpRGB) {
        if (image->ncolors != 3) {
            VWarning("VBandColorInterp: RGB image has %d color dimension(s)", image->ncolors);
            return VBandInterpOther;
        }
        return VBandInterpRGB;
    }
    return VBandInterpOther;
}

// The stored code is believed only if ncomponents fits it: 2 for complex, up to 3 for gradient, at
// most 1 for intensity and orientation. The default case returns at once, so `ok` and `what` are
// set wherever they are read.
VBandInterp VImageComponentInterp(VImage image)
{
    countsConflict("VImageComponentInterp", image);
    const long v = interpAttr(image, "component_interp");
    const int n = image->ncomponents;
    if (v < 0)
        return n > 1 ? VBandInterpOther : VBandInterpNone;
    bool ok;
    VStringConst what;
    switch (v) {
    case VBandInterpComplex: ok = n == 2; what = "Complex"; break;
    case VBandInterpGradient: ok = n <= 3; what = "Gradient"; break;
    case VBandInterpIntensity: ok = n <= 1; what = "Intensity"; break;
    case VBandInterpOrientation: ok = n <= 1; what = "Orientation"; break;
    default: return VBandInterpOther;
    }
    if (!ok) {
        VWarning("VBandColorInterp: %s image has %d component(s)", what, n);
        return VBandInterpOther;
    }
    return static_cast<VBandInterp>(v);
}

// ---- Statistics and contrast ---------------------------------------------------------

VBoolean VImageStats(VImage image, int band, VDouble* pmin, VDouble* pmax, VDouble* pmean,
                     VDouble* pvariance)
{
    size_t n;
    VPointer first;
    if (!VSelectBand("VImageStats", image, band, &n, &first))
        return 0;
    const VRepnCode repn = image->pixel_repn;
    const size_t size = VRepnSize(repn);
    double lo = 0, hi = 0, sum = 0, sumsq = 0;
    if (repn >= VBitRepn && repn <= VDoubleRepn) {
        const char* p = static_cast<const char*>(first);
        // Starting from the first pixel and not from 0 keeps the range right when the values lie
        // entirely above or below 0.
        lo = hi = readPixel(repn, p);
        for (size_t k = 0; k < n; ++k) {
            const double v = readPixel(repn, p + k * size);
            lo = v < lo ? v : lo;
            hi = v > hi ? v : hi;
            sum += v;
            sumsq += v * v;
        }
    }
    const double mean = n ? sum / n : 0.0;
    if (pmin)
        *pmin = lo;
    if (pmax)
        *pmax = hi;
    if (pmean)
        *pmean = mean;
    // Mean of the squares minus the square of the mean, divided by n and not n - 1: pixels 1, 2, 3
    // give 14/3 - 4, about 0.67.
    if (pvariance)
        *pvariance = (n ? sumsq / n : 0.0) - mean * mean;
    return 1;
}

// Finds the value range, builds a histogram over it, moves both ends inward by the given
// percentages and maps what remains linearly to 0..255. The bands share one mapping. The caller
// owns the result; bad percentages or a constant image give null.
VImage VScaleIntensity(VImage src, double upper, double lower)
{
    if (upper < 0 || upper > 100 || lower < 0 || lower > 100 || upper + lower >= 100) {
        std::fprintf(stderr, "VScaleIntensity: illegal percentage given.\n");
        return nullptr;
    }
    const size_t n = VImageNPixels(src);
    const size_t size = VRepnSize(src->pixel_repn);
    const char* p = static_cast<const char*>(src->data);
    double lo = readPixel(src->pixel_repn, p), hi = lo;
    for (size_t k = 0; k < n; ++k) {
        const double v = readPixel(src->pixel_repn, p + k * size);
        lo = v < lo ? v : lo;
        hi = v > hi ? v : hi;
    }
    if (lo == hi) {
        std::fprintf(stderr, "VScaleIntensity: illegal data in image.\n");
        return nullptr;
    }

    const long nbins = 32767;
    const double w = (hi - lo) / nbins;
    std::vector<long> histogram(nbins, 0);
    for (size_t k = 0; k < n; ++k) {
        // Rounds to the nearest bin. The maximum lands on 32767, one past the end, and is put into
        // bin 32766.
        long bin = static_cast<long>((readPixel(src->pixel_repn, p + k * size) - lo) / w + 0.5);
        histogram[bin < nbins ? bin : nbins - 1]++;
    }
    const long lowCount = static_cast<long>(lower * static_cast<double>(n) / 100.0);
    const long highCount = static_cast<long>(upper * static_cast<double>(n) / 100.0);
    long lowCut = 0, highCut = nbins - 1, sum = 0;
    for (long b = 0; b < nbins; ++b) {
        sum += histogram[b];
        // With 0 percent lowCount is 0, so bin 0 is taken at once and the minimum remains the
        // lower end.
        if (sum >= lowCount) {
            lowCut = b;
            break;
        }
    }
    sum = 0;
    // The same count from the top. Since the percentages add up to less than 100, the two cuts can
    // meet but not cross.
    for (long b = nbins - 1; b >= 0; --b) {
        sum += histogram[b];
        if (sum >= highCount) {
            highCut = b;
            break;
        }
    }

    VImage dest = VCreateImage(src->nbands, src->nrows, src->ncolumns, VUByteRepn);
    if (!dest)
        return nullptr;
    // The line sends lowCut to 0 and highCut to 256. For values 0 to 32767, w is 1; cuts at 1000
    // and 3000 give s = 0.128 and o = -128, so 2000 maps to 128.
    const double s = 256.0 / ((highCut - lowCut) * w);
    const double o = 256.0 - (highCut * w + lo) * s;
    auto* out = static_cast<VUByte*>(dest->data);
    for (size_t k = 0; k < n; ++k) {
        // The 0.5 makes the truncating cast round. The limits are tested before the cast because
        // converting a double that does not fit an int is undefined.
        const double x = readPixel(src->pixel_repn, p + k * size) * s + o + 0.5;
        // NaN (equal cuts) and values below 0 clamp to 0, above 255 to 255.
        out[k] = !(x > 0) ? 0 : x >= 255 ? 255 : static_cast<VUByte>(static_cast<int>(x));
    }
    VCopyImageAttrs(src, dest);
    return dest;
}
