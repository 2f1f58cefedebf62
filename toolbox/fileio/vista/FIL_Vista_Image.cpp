// Vista image records: creation in one allocation, pixel access, filling, and the image
// methods through which the file reader and writer decode and encode images. Band
// utilities, interpretations and statistics are in FIL_Vista_ImageUtil.cpp.
#include "toolbox/fileio/vista/FIL_Vista_Image.h"

#include <cmath>
#include <cstring>

namespace {

// Gives VDestroyImage the VPointer signature that the method table needs.
void destroyMethod(VPointer image) { VDestroyImage(static_cast<VImage>(image)); }

// Takes long so that VImageDecodeMethod can test file values before they are cast to VRepnCode.
// The representation test relies on the codes from VBitRepn to VDoubleRepn being consecutive.
bool shapeIsValid(long nbands, long nrows, long ncolumns, long repn)
{
    if (nbands < 1) {
        VWarning("VCreateImage: Invalid number of bands: %ld", nbands);
        return false;
    }
    if (nrows < 1) {
        VWarning("VCreateImage: Invalid number of rows: %ld", nrows);
        return false;
    }
    if (ncolumns < 1) {
        VWarning("VCreateImage: Invalid number of columns: %ld", ncolumns);
        return false;
    }
    if (repn < VBitRepn || repn > VDoubleRepn) {
        VWarning("VCreateImage: Invalid pixel representation: %ld", repn);
        return false;
    }
    return true;
}

// Pixel count and packed file length of a shape, in checked arithmetic; false on overflow.
bool fileLength(size_t nbands, size_t nrows, size_t ncolumns, VRepnCode repn, size_t* pixels,
                size_t* length)
{
    size_t n;
    if (__builtin_mul_overflow(nbands, nrows, &n) || __builtin_mul_overflow(n, ncolumns, &n))
        return false;
    *pixels = n;
    // Bits are packed eight to a byte in files, the last byte possibly partly filled: 10 pixels
    // give 10 / 8 = 1, plus 1 for the remainder, so 2 bytes.
    if (repn == VBitRepn) {
        *length = n / 8 + (n % 8 != 0);
        return true;
    }
    return !__builtin_mul_overflow(n, static_cast<size_t>(VRepnPrecision(repn)) / 8, length);
}

// The caller converts the value to T once, outside the loop. The address must be aligned for T,
// which VCreateImage ensures for its own pixels.
template <class T>
void fillAs(VPointer first, size_t n, T value)
{
    T* p = static_cast<T*>(first);
    for (size_t k = 0; k < n; ++k)
        p[k] = value;
}

}  // namespace

// Sets up shape, indexes and an empty attribute list but leaves the pixel values unset; VFillImage
// gives them a defined start.
VImage VCreateImage(int nbands, int nrows, int ncolumns, VRepnCode pixel_repn)
{
    if (!shapeIsValid(nbands, nrows, ncolumns, pixel_repn))
        return nullptr;
    const size_t pixelSize = VRepnSize(pixel_repn);
    size_t rows, pixels, pixelBytes, indexBytes, total;
    const size_t header = sizeof(V_ImageRec) + static_cast<size_t>(nbands) * sizeof(VPointer*);
    // Every product and sum is checked, because a wrapped total would allocate a small block that
    // the index loops below then overrun. The extra pixelSize in the last sum is room for aligning
    // the pixels.
    if (__builtin_mul_overflow(static_cast<size_t>(nbands), static_cast<size_t>(nrows), &rows) ||
        __builtin_mul_overflow(rows, static_cast<size_t>(ncolumns), &pixels) ||
        __builtin_mul_overflow(pixels, pixelSize, &pixelBytes) ||
        __builtin_mul_overflow(rows, sizeof(VPointer), &indexBytes) ||
        __builtin_add_overflow(header, indexBytes, &total) ||
        __builtin_add_overflow(total, pixelSize + pixelBytes, &total))
        VError("VCreateImage: Image of %d x %d x %d %s pixels is too large", nbands, nrows,
               ncolumns, VRepnName(pixel_repn));

    // Record, band index, row index, then the pixels at the first address behind the
    // row index that is a multiple of the pixel size.
    char* block = static_cast<char*>(VMalloc(total));
    auto* image = reinterpret_cast<V_ImageRec*>(block);
    image->band_index = reinterpret_cast<VPointer**>(block + sizeof(V_ImageRec));
    image->row_index = reinterpret_cast<VPointer*>(block + header);
    size_t offset = header + indexBytes;
    // Rounds up to a multiple of the pixel size: with 8-byte pixels, offset 100 becomes 107 / 8 *
    // 8 = 104. The shift is at most pixelSize - 1, which the extra room covers.
    offset = (offset + pixelSize - 1) / pixelSize * pixelSize;
    image->data = block + offset;

    image->nbands = nbands;
    image->nrows = nrows;
    image->ncolumns = ncolumns;
    image->pixel_repn = pixel_repn;
    // Bit 0 tells VDestroyImage that indexes and pixels lie inside the record's own block and must
    // not be freed separately.
    image->flags = 1;
    image->attributes = VCreateAttrList();
    // With the other three counts at 1, the product of the four equals nbands, the rule
    // VImageDecodeMethod checks when reading.
    image->nframes = nbands;
    image->nviewpoints = image->ncolors = image->ncomponents = 1;
    // Rows of all bands lie one after another: with 3 rows per band, row 1 of band 2 is row 2 * 3
    // + 1 = 7 of the block. Copying, filling and packing rely on this unbroken run.
    for (size_t b = 0; b < static_cast<size_t>(nbands); ++b) {
        image->band_index[b] = image->row_index + b * nrows;
        for (size_t r = 0; r < static_cast<size_t>(nrows); ++r)
            image->row_index[b * nrows + r] =
                static_cast<char*>(image->data) + (b * nrows + r) * ncolumns * pixelSize;
    }
    return image;
}

void VDestroyImage(VImage image)
{
    if (!image)
        return;
    // With bit 0 clear, pixels and both indexes are separate allocations. They are freed before
    // the record, which holds the only pointers used here to reach them.
    if (!(image->flags & 1)) {
        VFree(image->data);
        VFree(image->row_index);
        VFree(image->band_index);
    }
    if (image->attributes)
        VDestroyAttrList(image->attributes);
    VFree(image);
}

double VGetPixel(VImage image, int band, int row, int column)
{
    const VPointer p = VPixelPtr(image, band, row, column);
    switch (image->pixel_repn) {
    // A bit pixel takes a whole byte in memory, so it is read like a signed byte.
    case VBitRepn:
    case VSByteRepn: return *static_cast<VSByte*>(p);
    case VUByteRepn: return *static_cast<VUByte*>(p);
    case VShortRepn: return *static_cast<VShort*>(p);
    case VLongRepn: return *static_cast<VLong*>(p);
    case VFloatRepn: return *static_cast<VFloat*>(p);
    case VDoubleRepn: return *static_cast<VDouble*>(p);
    default: VError("VGetPixel: %s images not supported", VRepnName(image->pixel_repn));
    }
}

// Integer pixels are cut toward zero, not rounded as in VFillImage: 2.7 stores 2. The value must
// fit an int for them; the narrower types then keep the low bits, so 300 in an unsigned byte
// becomes 44.
void VSetPixel(VImage image, int band, int row, int column, double value)
{
    const VPointer p = VPixelPtr(image, band, row, column);
    switch (image->pixel_repn) {
    case VBitRepn:
    case VUByteRepn:
    // Signed bytes can share this case because the bit pattern is the same: -1 is stored as 255
    // and VGetPixel reads it back as -1.
    case VSByteRepn: *static_cast<VUByte*>(p) = static_cast<VUByte>(static_cast<int>(value)); break;
    case VShortRepn: *static_cast<VShort*>(p) = static_cast<VShort>(static_cast<int>(value)); break;
    case VLongRepn: *static_cast<VLong*>(p) = static_cast<VLong>(static_cast<int>(value)); break;
    case VFloatRepn: *static_cast<VFloat*>(p) = static_cast<VFloat>(value); break;
    case VDoubleRepn: *static_cast<VDouble*>(p) = value; break;
    default: VError("VSetPixel: %s images not supported", VRepnName(image->pixel_repn));
    }
}

VBoolean VFillImage(VImage image, int band, double value)
{
    size_t n;
    VPointer first;
    if (!VSelectBand("VFillImage", image, band, &n, &first))
        return 0;
    const VRepnCode repn = image->pixel_repn;
    const bool integer = repn >= VBitRepn && repn <= VLongRepn;
    // Adding or subtracting a half makes the cast below round to nearest, halves away from zero:
    // 2.5 becomes 3.0 and stores 3, -2.5 stores -3, and 0.4 becomes 0.9 and stores 0.
    if (integer)
        value = value > 0 ? value + 0.5 : value - 0.5;
    const int truncated = integer ? static_cast<int>(value) : 0;
    // memset repeats one byte, so it suits one-byte pixels and zeros of any width. A wider
    // non-zero value needs the typed loops below: a 2-byte 1 set bytewise would come out as 257.
    if (VRepnSize(repn) == 1 || value == 0.0 || (integer && truncated == 0)) {
        std::memset(first, truncated & 0xff, n * VRepnSize(repn));
        return 1;
    }
    switch (repn) {
    case VShortRepn: fillAs(first, n, static_cast<VShort>(truncated)); break;
    case VLongRepn: fillAs(first, n, static_cast<VLong>(truncated)); break;
    case VFloatRepn: fillAs(first, n, static_cast<VFloat>(value)); break;
    case VDoubleRepn: fillAs(first, n, value); break;
    default: break;
    }
    return 1;
}

// ---- Methods -------------------------------------------------------------------------

VRepnMethods VImageMethods = {VImageCopyMethod, destroyMethod, VImageDecodeMethod,
                              VImageEncodeAttrMethod, VImageEncodeDataMethod};

VPointer VImageCopyMethod(VPointer value)
{
    auto* src = static_cast<VImage>(value);
    if (!src)
        return nullptr;
    VImage copy = VCreateImage(src->nbands, src->nrows, src->ncolumns, src->pixel_repn);
    if (!copy)
        return nullptr;
    // One copy covers all bands, so the source pixels must lie in one unbroken run.
    std::memcpy(copy->data, src->data, VImageNPixels(src) * VRepnSize(src->pixel_repn));
    // VCreateImage already gave the copy an empty list; it is released before the pointer is
    // replaced, or it would leak.
    VDestroyAttrList(copy->attributes);
    copy->attributes = VCopyAttrList(src->attributes);
    // VCreateImage set nframes to nbands and the rest to 1, so the source's own split of the bands
    // has to be restored.
    copy->nframes = src->nframes;
    copy->nviewpoints = src->nviewpoints;
    copy->ncolors = src->ncolors;
    copy->ncomponents = src->ncomponents;
    return copy;
}

// Writes the shape into the image's own list and returns that list, not a copy.
// VImageEncodeDataMethod must follow to take the entries out again, or they stay among the image's
// attributes.
VAttrList VImageEncodeAttrMethod(VPointer value, size_t* length)
{
    auto* image = static_cast<VImage>(value);
    if (!image->attributes)
        image->attributes = VCreateAttrList();
    VAttrList list = image->attributes;
    // "repn" goes in first and so ends up last of the added entries, which makes it the end mark
    // for the later deletion. A 3-band image with 3 frames gets nbands, nframes, nrows, ncolumns,
    // repn in front.
    VPrependAttr(list, "repn", VNumericRepnDict, VLongRepn, static_cast<long>(image->pixel_repn));
    VPrependAttr(list, "ncolumns", nullptr, VLongRepn, image->ncolumns);
    VPrependAttr(list, "nrows", nullptr, VLongRepn, image->nrows);
    // Counts of 1 are left out, since VImageDecodeMethod starts these from 1.
    if (image->ncomponents != 1)
        VPrependAttr(list, "ncomponents", nullptr, VLongRepn, image->ncomponents);
    if (image->ncolors != 1)
        VPrependAttr(list, "ncolors", nullptr, VLongRepn, image->ncolors);
    if (image->nviewpoints != 1)
        VPrependAttr(list, "nviewpoints", nullptr, VLongRepn, image->nviewpoints);
    if (image->nframes != 1)
        VPrependAttr(list, "nframes", nullptr, VLongRepn, image->nframes);
    if (image->nbands != 1)
        VPrependAttr(list, "nbands", nullptr, VLongRepn, image->nbands);
    size_t pixels;
    fileLength(image->nbands, image->nrows, image->ncolumns, image->pixel_repn, &pixels, length);
    return list;
}

VPointer VImageEncodeDataMethod(VPointer value, VAttrList list, size_t length, VBoolean* free_it)
{
    auto* image = static_cast<VImage>(value);
    // Undo VImageEncodeAttrMethod: everything in front up to and including "repn".
    VDeleteAttrsThrough(list, "repn");
    size_t packedLength = 0;
    VPointer packed = nullptr;
    if (!VPackData(image->pixel_repn, VImageNPixels(image), image->data, VHighByteFirst,
                   &packedLength, &packed, free_it))
        return nullptr;
    // The length was announced by VImageEncodeAttrMethod, so the packed block has to match it
    // exactly.
    if (packedLength != length)
        VError("VImageEncodeDataMethod: Encoded data has unexpected length");
    return packed;
}

VPointer VImageDecodeMethod(VStringConst name, VBundle bundle)
{
    VAttrList list = bundle->list;
    // Counts that the writer may omit start at 1. nrows and ncolumns start at 0, which
    // shapeIsValid rejects if no value replaces it.
    VLong nbands = 1, nrows = 0, ncolumns = 0, repn = 0;
    VLong nframes = 1, nviewpoints = 1, ncolors = 1, ncomponents = 1;
    if (!VExtractAttr(list, "nbands", nullptr, VLongRepn, &nbands, 0) ||
        !VExtractAttr(list, "nrows", nullptr, VLongRepn, &nrows, 1) ||
        !VExtractAttr(list, "ncolumns", nullptr, VLongRepn, &ncolumns, 1) ||
        !VExtractAttr(list, "repn", VNumericRepnDict, VLongRepn, &repn, 1) ||
        !VExtractAttr(list, "nframes", nullptr, VLongRepn, &nframes, 0) ||
        !VExtractAttr(list, "nviewpoints", nullptr, VLongRepn, &nviewpoints, 0) ||
        !VExtractAttr(list, "ncolors", nullptr, VLongRepn, &ncolors, 0) ||
        !VExtractAttr(list, "ncomponents", nullptr, VLongRepn, &ncomponents, 0))
        return nullptr;

    int64_t product = 1;
    const bool overflow = __builtin_mul_overflow(product, int64_t{nframes}, &product) ||
                          __builtin_mul_overflow(product, int64_t{nviewpoints}, &product) ||
                          __builtin_mul_overflow(product, int64_t{ncolors}, &product) ||
                          __builtin_mul_overflow(product, int64_t{ncomponents}, &product);
    // nbands must be the product of the four counts: 6 bands fit 2 frames of 3 colors. Several
    // bands with all four at 1 are taken as components, so nbands 3 alone gives ncomponents 3.
    // With 6 bands and only nframes 2 the image is rejected.
    if (overflow || nbands != product) {
        if (nbands > 1 && nframes == 1 && nviewpoints == 1 && ncolors == 1 && ncomponents == 1) {
            ncomponents = nbands;
        } else {
            VWarning("VImageDecodeMethod: %s image has inconsistent nbands", name);
            return nullptr;
        }
    }

    // The shape comes from outside: check it and compare its length with the block
    // before anything is allocated.
    if (!shapeIsValid(nbands, nrows, ncolumns, repn))
        return nullptr;
    size_t pixels, length;
    // A 10 x 20 image of 2-byte pixels needs exactly 400 bytes. When fileLength fails, length may
    // be unset, and the || keeps it from being read.
    if (!fileLength(static_cast<size_t>(nbands), static_cast<size_t>(nrows),
                    static_cast<size_t>(ncolumns), static_cast<VRepnCode>(repn), &pixels, &length) ||
        length != bundle->length) {
        VWarning("VImageDecodeMethod: %s image has wrong data length", name);
        return nullptr;
    }

    VImage image = VCreateImage(nbands, nrows, ncolumns, static_cast<VRepnCode>(repn));
    if (!image)
        return nullptr;
    image->nframes = nframes;
    image->nviewpoints = nviewpoints;
    image->ncolors = ncolors;
    image->ncomponents = ncomponents;
    // The lists are swapped, not copied: the image takes the file's attributes and the bundle gets
    // the new empty list, so each list keeps exactly one owner. Failures before this point leave
    // the bundle's list in place.
    bundle->list = image->attributes;
    image->attributes = list;

    // This is the size in memory, not in the file: 10 bit pixels fill 2 bytes there but 10 here.
    // Passing the image's own buffer as target lets the data be unpacked straight into it.
    size_t capacity = pixels * VRepnSize(image->pixel_repn);
    VPointer target = image->data;
    if (!VUnpackData(image->pixel_repn, pixels, bundle->data, VHighByteFirst, &capacity, &target,
                     nullptr)) {
        // Also frees the attribute list taken over from the bundle, which by now holds the
        // replacement.
        VDestroyImage(image);
        return nullptr;
    }
    return image;
}
