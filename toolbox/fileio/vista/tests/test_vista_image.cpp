// Tests of Vista images: creation, pixel rules, filling, their file form and decoding
// (with refusals of bad shapes), band utilities, interpretations and statistics.
#include "toolbox/fileio/vista/tests/vista_test_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using vista_test::readFromString;
using vista_test::text;
using vista_test::warningLine;
using vista_test::writeToString;

// A file holding one image attribute "im" with the given describing text and block.
std::string imageFile(const std::string& attrs, const std::string& block)
{
    // The length is taken from the block, so a block of the wrong size for the image still agrees
    // with the header, and the image decoder has to notice it.
    return "V-data 2 {\n\tim: image {\n\t\tdata: 0\n\t\tlength: " + std::to_string(block.size()) +
           "\n" + attrs + "\t}\n}\n\f\n" + block;
}

TEST(VistaImage, CreationRefusesBadCountsAndRepresentations)
{
    struct Case {
        int bands, rows, columns;
        VRepnCode repn;
        const char* warning;
    } cases[] = {
        {1, 1, 0, VFloatRepn, "VCreateImage: Invalid number of columns: 0"},
        {0, 1, 1, VFloatRepn, "VCreateImage: Invalid number of bands: 0"},
        {1, -3, 1, VFloatRepn, "VCreateImage: Invalid number of rows: -3"},
        {1, 1, 1, VStringRepn, "VCreateImage: Invalid pixel representation: 13"},
        {1, 1, 1, VUnknownRepn, "VCreateImage: Invalid pixel representation: 0"},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(VCreateImage(c.bands, c.rows, c.columns, c.repn), nullptr);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), warningLine(c.warning));
    }
}

TEST(VistaImage, PixelsLieBandByBandRowByRowAndAreAligned)
{
    VImage image = VCreateImage(2, 3, 5, VDoubleRepn);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(image->data) % sizeof(double), 0u);
    // Band 1, row 2, column 4 is pixel (1 * 3 + 2) * 5 + 4 = 29, the last of the 30.
    EXPECT_EQ(VPixelPtr(image, 1, 2, 4),
              static_cast<VPointer>(static_cast<double*>(image->data) + (1 * 3 + 2) * 5 + 4));
    // The band index points into the row index: with 3 rows to a band, band 1 begins at row
    // pointer 3.
    EXPECT_EQ(image->band_index[1][0], image->row_index[3]);
    // Bands asked for at creation count as frames until VSetBandInterp says otherwise.
    EXPECT_EQ(image->nframes, 2);
    EXPECT_EQ(image->ncomponents, 1);
    VDestroyImage(image);
}

TEST(VistaImage, SetAndGetFollowEachRepresentationsRules)
{
    // Integer kinds drop the fraction and then keep the low bits: 300.7 becomes 300 and 300 - 256
    // = 44; 70000.9 becomes 70000 and 70000 - 65536 = 4464. A float gives back 0.1 at float
    // precision, so the expected value is rounded the same way.
    struct Case {
        VRepnCode repn;
        double set, get;
    } cases[] = {
        {VUByteRepn, 300.7, 44},  // truncated, then the low byte
        {VSByteRepn, 255, -1},    // 0xFF read as signed
        {VBitRepn, 2.0, 2},       // no clipping to 0/1
        {VShortRepn, 70000.9, 4464},
        {VShortRepn, -2.9, -2},
        {VLongRepn, -123456.7, -123456},
        {VFloatRepn, 0.1, static_cast<double>(0.1f)},
        {VDoubleRepn, 0.1, 0.1},
    };
    for (const Case& c : cases) {
        VImage image = VCreateImage(1, 1, 1, c.repn);
        VSetPixel(image, 0, 0, 0, c.set);
        EXPECT_EQ(VGetPixel(image, 0, 0, 0), c.get) << VRepnName(c.repn) << " " << c.set;
        VDestroyImage(image);
    }
}

TEST(VistaImage, FillRoundsIntegerKindsHalfAwayFromZero)
{
    // Unlike VSetPixel, filling rounds: -2.5 is stored as -3, where VSetPixel would cut it to -2.
    // Floating kinds are stored unrounded, with values that are exact in binary.
    struct Case {
        VRepnCode repn;
        double value, stored;
    } cases[] = {
        {VShortRepn, -2.5, -3}, {VUByteRepn, 0.4, 0},   {VLongRepn, 2.5, 3},
        {VSByteRepn, -1.2, -1}, {VDoubleRepn, 1.25, 1.25}, {VFloatRepn, -0.75, -0.75},
    };
    for (const Case& c : cases) {
        VImage image = VCreateImage(2, 2, 3, c.repn);
        ASSERT_TRUE(VFillImage(image, -1, c.value));
        for (int b = 0; b < 2; ++b)
            for (int k = 0; k < 6; ++k)
                EXPECT_EQ(VGetPixel(image, b, k / 3, k % 3), c.stored) << VRepnName(c.repn);
        VDestroyImage(image);
    }
    VImage image = VCreateImage(2, 1, 4, VFloatRepn);
    // Bytes of 0x7f make every float a large nonzero number, so a band that the fill touches can
    // be told from one it leaves alone.
    std::memset(image->data, 0x7f, 8 * sizeof(float));
    ASSERT_TRUE(VFillImage(image, 1, 0.0));
    EXPECT_EQ(VGetPixel(image, 1, 0, 3), 0.0);
    EXPECT_NE(VGetPixel(image, 0, 0, 3), 0.0);  // only band 1
    testing::internal::CaptureStderr();
    EXPECT_FALSE(VFillImage(image, 2, 1.0));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              warningLine("VFillImage: Band 2 referenced in image of 2 band(s)"));
    VDestroyImage(image);
}

// Rows and columns are written even when they are 1; the band counts appear only when they differ
// from 1, here nbands and nframes. The image's own attributes follow.
TEST(VistaImage, FileFormListsOnlyCountsOtherThanOne)
{
    VImage image = VCreateImage(3, 1, 1, VDoubleRepn);
    VFillImage(image, -1, 0.0);
    VSetAttr(image->attributes, "unit", nullptr, VStringRepn, "mm");
    VAttrList list = VCreateAttrList();
    VSetAttr(list, "im", nullptr, VImageRepn, image);
    EXPECT_EQ(writeToString(list), imageFile("\t\tnbands: 3\n\t\tnframes: 3\n\t\tnrows: 1\n\t\tncolumns: 1\n"
                                             "\t\trepn: double\n\t\tunit: mm\n",
                                             std::string(24, '\0')));
    // Writing must leave the image as it was: the counts put in the file don't stay among its
    // attributes.
    EXPECT_EQ(vista_test::names(image->attributes), "unit");
    VDestroyAttrList(list);
}

TEST(VistaImage, BitImagesPackEightPixelsToAByteAcrossRows)
{
    VImage image = VCreateImage(1, 2, 5, VBitRepn);
    // The first pixel goes to the top bit: 10110000 is 0xB0. The second row starts inside that
    // same byte, at its sixth bit, and the last two pixels are filled up with zeros to 11000000,
    // 0xC0.
    const int bits[] = {1, 0, 1, 1, 0, 0, 0, 0, 1, 1};
    for (int k = 0; k < 10; ++k)
        VSetPixel(image, 0, k / 5, k % 5, bits[k]);
    VAttrList list = VCreateAttrList();
    VSetAttr(list, "im", nullptr, VImageRepn, image);
    const std::string bytes = writeToString(list);
    EXPECT_EQ(bytes, imageFile("\t\tnrows: 2\n\t\tncolumns: 5\n\t\trepn: bit\n", "\xB0\xC0"));
    std::string warnings;
    VAttrList back = readFromString(bytes, nullptr, &warnings);
    ASSERT_NE(back, nullptr) << warnings;
    VImage read = nullptr;
    ASSERT_EQ(VGetAttr(back, "im", nullptr, VImageRepn, &read), VAttrFound);
    // In memory a bit pixel takes a whole byte, so ten pixels are 10 bytes.
    EXPECT_EQ(std::memcmp(read->data, image->data, 10), 0);
    VDestroyAttrList(back);
    VDestroyAttrList(list);
}

TEST(VistaImage, DecodingChecksCountsAndLengthBeforeAllocating)
{
    const std::string floats6(24, '\0');
    // When nbands stands alone it counts as components: 4 bands give 4. Otherwise it must equal
    // the product of the other band counts. Four counts of 65536 multiply to 2^64, which wraps to
    // 0 in 64 bits and would then match nbands 0, so the product needs an overflow check. With
    // 2000000000 for both nbands and nframes the band counts agree, so that case gets as far as
    // the length check.
    struct Case {
        std::string attrs;
        std::string block;
        const char* warning;  // null: read, and check the counts
        int ncomponents;
    } cases[] = {
        {"nbands: 4\nnrows: 1\nncolumns: 1\nrepn: ubyte\n", "abcd", nullptr, 4},
        {"nbands: 2\nncomponents: 2\nnrows: 1\nncolumns: 1\nrepn: 2\n", "ab", nullptr, 2},
        {"nbands: 4\nnframes: 3\nnrows: 1\nncolumns: 1\nrepn: ubyte\n", "abcd",
         "VImageDecodeMethod: im image has inconsistent nbands", 0},
        {"nrows: 2\nncolumns: 3\nrepn: float\n", floats6.substr(0, 20),
         "VImageDecodeMethod: im image has wrong data length", 0},
        {"nrows: 2000000000\nncolumns: 2000000000\nnbands: 2000000000\nnframes: 2000000000\nrepn: double\n",
         "abcd", "VImageDecodeMethod: im image has wrong data length", 0},
        {"nframes: 65536\nncolors: 65536\nnviewpoints: 65536\nncomponents: 65536\nnbands: 0\nnrows: 1\n"
         "ncolumns: 1\nrepn: ubyte\n",
         "a", "VImageDecodeMethod: im image has inconsistent nbands", 0},
        {"nrows: -1\nncolumns: 3\nrepn: float\n", floats6, "VCreateImage: Invalid number of rows: -1", 0},
        {"nrows: 1\nncolumns: 1\nrepn: string\n", "a", "VExtractAttr: repn attribute has bad value", 0},
        {"nrows: 1\nncolumns: 1\nrepn: 12\n", "a", "VCreateImage: Invalid pixel representation: 12", 0},
        {"ncolumns: 1\nrepn: ubyte\n", "a", "VExtractAttr: nrows attribute missing", 0},
    };
    for (const Case& c : cases) {
        std::string warnings;
        VAttrList list = readFromString(imageFile(c.attrs, c.block), nullptr, &warnings);
        if (!c.warning) {
            ASSERT_NE(list, nullptr) << c.attrs << warnings;
            VImage image = nullptr;
            ASSERT_EQ(VGetAttr(list, "im", nullptr, VImageRepn, &image), VAttrFound);
            EXPECT_EQ(image->ncomponents, c.ncomponents);
            // The last band's pixel must be the block's last byte, d for abcd, which shows that
            // the whole block was taken in.
            EXPECT_EQ(VGetPixel(image, image->nbands - 1, 0, 0), c.block.back());
            VDestroyAttrList(list);
            continue;
        }
        EXPECT_EQ(list, nullptr) << c.attrs;
        EXPECT_EQ(warnings, warningLine(c.warning)) << c.attrs;
    }
}

TEST(VistaImage, CopiesAndBandUtilitiesKeepPixelsAndAttributes)
{
    VImage src = VCreateImage(2, 1, 2, VShortRepn);
    for (int k = 0; k < 4; ++k)
        VSetPixel(src, k / 2, 0, k % 2, k + 1);
    VSetAttr(src->attributes, "name", nullptr, VStringRepn, "src");

    VImage copy = VCopyImage(src, nullptr, -1);
    EXPECT_EQ(VGetPixel(copy, 1, 0, 1), 4.0);
    EXPECT_EQ(text(copy->attributes, "name"), "src");
    // Copying an image onto itself gives back the same image, not a new one, so there is nothing
    // more to destroy.
    EXPECT_EQ(VCopyImage(src, src, -1), src);

    VImage band = VCopyImage(src, nullptr, 1);
    EXPECT_EQ(band->nbands, 1);
    EXPECT_EQ(VGetPixel(band, 0, 0, 0), 3.0);

    VImage images[] = {src, band};
    // Band -1 takes both bands of src and 0 takes the single one of the second image, 2 + 1 = 3.
    int bands[] = {-1, 0};
    VImage combined = VCombineBands(2, images, bands, nullptr);
    ASSERT_NE(combined, nullptr);
    EXPECT_EQ(combined->nbands, 3);
    EXPECT_EQ(VGetPixel(combined, 2, 0, 0), 3.0);
    // The arguments are image and band pairs closed by a null image. The cast is needed because an
    // argument of a variadic call isn't converted to VImage by itself.
    VImage va = VCombineBandsVa(nullptr, band, 0, src, 0, static_cast<VImage>(nullptr));
    ASSERT_NE(va, nullptr);
    EXPECT_EQ(VGetPixel(va, 1, 0, 1), 2.0);

    // Unlike VCopyImage, VCopyBand makes no destination when given null. With source band -1 the
    // destination needs as many bands as the source, here 2.
    struct Case {
        VImage dest;
        int srcBand, destBand;
        const char* warning;
    } refusals[] = {
        {nullptr, 0, 0, "VCopyBand: No destination specified"},
        {band, 0, 1, "VCopyBand: Band 1 referenced in image of 1 bands"},
        {band, -1, 0, "VCopyBand: Destination image has 1 bands; 2 expected"},
        {band, 5, 0, "VCopyBand: Band 5 referenced in image of 2 band(s)"},
    };
    for (const Case& c : refusals) {
        testing::internal::CaptureStderr();
        EXPECT_FALSE(VCopyBand(src, c.srcBand, c.dest, c.destBand));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), warningLine(c.warning));
    }
    // A refused destination still belongs to the caller, so wide and floats are destroyed at the
    // end.
    VImage wide = VCreateImage(1, 1, 3, VShortRepn);
    testing::internal::CaptureStderr();
    EXPECT_EQ(VCopyImagePixels(src, wide, 0), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              warningLine("VCopyImagePixels: Destination image has 3 columns; 2 expected"));
    VImage floats = VCreateImage(1, 1, 2, VFloatRepn);
    testing::internal::CaptureStderr();
    EXPECT_EQ(VSelectDestImage("X", floats, 1, 1, 2, VShortRepn), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              warningLine("X: Destination image has float pixels; short expected"));

    for (VImage im : {src, copy, band, combined, va, wide, floats})
        VDestroyImage(im);
}

TEST(VistaImage, InterpretationsFollowTheCountsAndAttributes)
{
    // Three bands from creation are three frames with one component, so only the frames get an
    // interpretation, and it is other because no attribute names one.
    VImage frames = VCreateImage(3, 1, 1, VUByteRepn);
    EXPECT_EQ(VImageComponentInterp(frames), VBandInterpNone);
    EXPECT_EQ(VImageFrameInterp(frames), VBandInterpOther);

    VImage gradient = VCreateImage(3, 1, 1, VUByteRepn);
    // Moves the three bands from frames to components: 1 * 1 * 1 * 3 = 3 matches nbands. With no
    // interpretation given, three components then read as other.
    EXPECT_TRUE(VSetBandInterp(gradient, VBandInterpNone, 1, VBandInterpNone, 1, VBandInterpNone, 1,
                               VBandInterpNone, 3));
    EXPECT_EQ(VImageComponentInterp(gradient), VBandInterpOther);
    EXPECT_TRUE(VSetBandInterp(gradient, VBandInterpNone, 1, VBandInterpNone, 1, VBandInterpNone, 1,
                               VBandInterpGradient, 3));
    EXPECT_EQ(text(gradient->attributes, "component_interp"), "gradient");
    EXPECT_EQ(VImageComponentInterp(gradient), VBandInterpGradient);

    VImage rgb = VCreateImage(2, 1, 1, VUByteRepn);
    testing::internal::CaptureStderr();
    // 1 * 1 * 3 * 1 = 3 doesn't match the 2 bands, so the call reports false. The counts are
    // stored all the same: the next call warns with 1 1 3 1 too and still answers RGB.
    EXPECT_FALSE(VSetBandInterp(rgb, VBandInterpNone, 1, VBandInterpNone, 1, VBandInterpRGB, 3,
                                VBandInterpNone, 1));
    EXPECT_EQ(VImageColorInterp(rgb), VBandInterpRGB);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              warningLine("VSetBandInterp: No. bands (2) conflicts with no. of frames, etc. (1 1 3 1)") +
                  warningLine("VImageColorInterp: No. bands (2) conflicts with no. of frames, etc. (1 1 3 1)"));
    for (VImage im : {frames, gradient, rgb})
        VDestroyImage(im);
}

TEST(VistaImage, StatisticsAndContrastStretchAgreeWithHandComputedValues)
{
    VImage image = VCreateImage(1, 1, 4, VSByteRepn);
    const double v[] = {-2, 0, 4, 6};
    for (int k = 0; k < 4; ++k)
        VSetPixel(image, 0, 0, k, v[k]);
    VDouble mn, mx, mean, var;
    ASSERT_TRUE(VImageStats(image, -1, &mn, &mx, &mean, &var));
    // numpy: a = [-2, 0, 4, 6]; a.min(), a.max(), a.mean(), a.var() = -2, 6, 2.0, 10.0
    EXPECT_EQ(mn, -2);
    EXPECT_EQ(mx, 6);
    EXPECT_DOUBLE_EQ(mean, 2.0);
    // The squared distances from 2 are 16, 4, 4 and 16; their sum 40 is divided by all 4 pixels,
    // not by 3.
    EXPECT_DOUBLE_EQ(var, 10.0);

    // Percentages of 0 cut nothing off, so the range is the full -2 to 6.
    VImage scaled = VScaleIntensity(image, 0, 0);
    ASSERT_NE(scaled, nullptr);
    EXPECT_EQ(scaled->pixel_repn, VUByteRepn);
    EXPECT_EQ(VGetPixel(scaled, 0, 0, 0), 0.0);    // the minimum maps to 0
    EXPECT_EQ(VGetPixel(scaled, 0, 0, 3), 255.0);  // the maximum to 256, clamped
    EXPECT_NEAR(VGetPixel(scaled, 0, 0, 2), 192.0, 1.0);  // (4 - -2) / 8 * 256
    testing::internal::CaptureStderr();
    EXPECT_EQ(VScaleIntensity(image, 60, 40), nullptr);
    // This message goes out without the Warning prefix, so warningLine can't build it.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "VScaleIntensity: illegal percentage given.\n");
    VDestroyImage(scaled);
    VDestroyImage(image);
}

}  // namespace
