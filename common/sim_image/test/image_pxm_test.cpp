/*
 * Tests the PGM/PPM image class in its text (P2, P3) and byte-coded (P5, P6) forms. It covers
 * header parsing, with comments kept as metadata, splitting a grey mosaic into four Bayer planes,
 * multi-frame reads, shifting samples on load, and writing files back. LoadFileHeader takes an
 * optional PXMLOADFORMAT that can force a colour model or subsampling, or let a "CFA" comment
 * choose the Bayer order. LoadFileData then reads one frame, and loading a new header resets what
 * the previous file set. Saving goes through a PXMSAVEFORMAT, and each failure comes back as an
 * error string.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "image_test_util.h"
#include "jux_test_util.h"
#include "sim_image/image_pxm.h"
#include "sim_image/image_yuv.h"

using namespace testutil;

namespace {

using V = std::vector<PIXEL>;

// dir must be declared before path, which is built from it.
class Pxm : public ::testing::Test {
protected:
    TempDir dir;
    std::string path = dir.file("in.pgm");
};

TEST_F(Pxm, TextMosaicSplitByItsCfaComment)
{
    CImagePxm im;
    // Without a load format the file loads as one text plane of 4 x 2 samples at 10 bits.
    ASSERT_EQ(im.LoadFileHeader(fixture("mosaic_bggr.pgm").c_str(), nullptr), nullptr);
    EXPECT_EQ(im.colorModel, CM_GRAY);  // the comment alone does not split the mosaic
    EXPECT_EQ(im.fileFormat, PPTYPE_PGMT);
    EXPECT_EQ(im.chnl[0].bitDepth, 10);
    EXPECT_FALSE(im.chnl[0].isSigned);
    ASSERT_EQ(im.LoadFileData(0), nullptr);
    EXPECT_EQ(samples(im, 0), V({0, 1, 2, 3, 1000, 1001, 1002, 1023}));
    // Each comment line is stored under its first word, the rest of the line being the value.
    EXPECT_STREQ(im.meta.GetMetaStr("CFA", nullptr), "BGGR");
    EXPECT_STREQ(im.meta.GetMetaStr("written", nullptr), "by hand");
    // A text file holds one image, so frame 1 is refused.
    EXPECT_STREQ(im.LoadFileData(1), "Multiple images in this file type are not supported");

    // With the third field true and nothing forced, the CFA comment sets the Bayer order.
    PXMLOADFORMAT lf = {CM_UNDEF, SUBS_UNDEF, true, LOADBD_SIGNED};
    ASSERT_EQ(im.LoadFileHeader(fixture("mosaic_bggr.pgm").c_str(), &lf), nullptr);
    EXPECT_EQ(im.colorModel, CM_RGGB);
    EXPECT_EQ(im.subsMode, SUBS_BGGR);
    EXPECT_EQ(im.chnl[3].chnlWidth, 2);
    EXPECT_EQ(im.chnl[3].chnlHeight, 1);
    ASSERT_EQ(im.LoadFileData(0), nullptr);
    // Raster 0 1 2 3 / 1000 1001 1002 1023 in BGGR is B G B G over G R G R. R takes 1001 and 1023,
    // G1 the greens on R's row, G2 those on B's row, and B 0 and 2; each plane is 2 x 1.
    EXPECT_EQ(samples(im, 0), V({1001, 1023}));  // R
    EXPECT_EQ(samples(im, 1), V({1000, 1002}));  // G1
    EXPECT_EQ(samples(im, 2), V({1, 3}));        // G2
    EXPECT_EQ(samples(im, 3), V({0, 2}));        // B

    // Written back as one byte-coded mosaic and read again.
    PXMSAVEFORMAT sf;
    ASSERT_EQ(CImagePxm::GetSaveFormat(&sf, &im), nullptr);
    // useBayerCells makes the four planes be woven back into one raster grey map.
    EXPECT_EQ(sf.fileFormat, PPTYPE_PGMB);
    EXPECT_TRUE(sf.useBayerCells);
    const std::string out = dir.file("out.pgm");
    ASSERT_EQ(im.SaveSingleFrameImage(out.c_str(), &sf), nullptr);
    // The maxval 1023 comes from the 10-bit depth; each sample follows high byte first, in the
    // original raster order.
    Bytes expected = toBytes("P5\n4 2\n1023\n");
    for (int v : {0, 1, 2, 3, 1000, 1001, 1002, 1023}) {
        expected.push_back(static_cast<unsigned char>(v >> 8));
        expected.push_back(static_cast<unsigned char>(v));
    }
    EXPECT_EQ(readFile(out), expected);
    PXMLOADFORMAT bggr = {CM_RGGB, SUBS_BGGR, true, LOADBD_SIGNED};
    CImagePxm back;
    ASSERT_EQ(back.LoadFileHeader(out.c_str(), &bggr), nullptr);
    ASSERT_EQ(back.LoadFileData(0), nullptr);
    for (int k = 0; k < 4; k++)
        EXPECT_EQ(samples(back, k), samples(im, k)) << k;
}

TEST_F(Pxm, ByteCodedRgbRoundTrip)
{
    CImagePxm im;
    ASSERT_EQ(im.LoadFileHeader(fixture("rgb_3x2.ppm").c_str(), nullptr), nullptr);
    EXPECT_EQ(im.colorModel, CM_RGB);
    EXPECT_EQ(im.chnl[0].bitDepth, 8);
    ASSERT_EQ(im.LoadFileData(0), nullptr);
    EXPECT_EQ(samples(im, 0), V({10, 40, 70, 100, 130, 160}));
    EXPECT_EQ(samples(im, 1), V({20, 50, 80, 110, 140, 170}));
    EXPECT_EQ(samples(im, 2), V({30, 60, 90, 120, 150, 180}));
    EXPECT_STREQ(im.meta.GetMetaStr("three", nullptr), "by two");
    EXPECT_STREQ(im.meta.GetMetaStr("data", nullptr), "follows");

    PXMSAVEFORMAT sf;
    ASSERT_EQ(CImagePxm::GetSaveFormat(&sf, &im), nullptr);
    EXPECT_EQ(sf.fileFormat, PPTYPE_PPMB);
    const std::string out = dir.file("out.ppm");
    ASSERT_EQ(im.SaveSingleFrameImage(out.c_str(), &sf), nullptr);
    // The written header carries no comments: only the plain P6 header and then the source's last
    // 3 x 2 x 3 = 18 bytes.
    const Bytes in = readFile(fixture("rgb_3x2.ppm"));
    Bytes expected = toBytes("P6\n3 2\n255\n");
    expected.insert(expected.end(), in.end() - 18, in.end());
    EXPECT_EQ(readFile(out), expected);

    // Text: ten samples to a line, every row ending with a line feed.
    PXMSAVEFORMAT text = {PPTYPE_PPMT, false};
    ASSERT_EQ(im.SaveSingleFrameImage(out.c_str(), &text), nullptr);
    const std::string written(reinterpret_cast<const char *>(readFile(out).data()), readFile(out).size());
    // A row of three RGB pixels has nine samples, so each row fits on one line.
    EXPECT_EQ(written, "P3\n3 2\n255\n10 20 30 40 50 60 70 80 90\n100 110 120 130 140 150 160 170 180\n");
    CImagePxm back;
    ASSERT_EQ(back.LoadFileHeader(out.c_str(), nullptr), nullptr);
    ASSERT_EQ(back.LoadFileData(0), nullptr);
    for (int k = 0; k < 3; k++)
        EXPECT_EQ(samples(back, k), samples(im, k));
}

TEST_F(Pxm, TextRowOfTwelveSamples)
{
    const QOV_INT8 depth[1] = {8};
    CImagePxm im;
    ASSERT_TRUE(im.CreateNewImage(12, 1, CM_GRAY, SUBS_UNDEF, depth, nullptr));
    for (int i = 0; i < 12; i++)
        im.chnl[0].data[i] = i;
    PXMSAVEFORMAT text = {PPTYPE_PGMT, false};
    ASSERT_EQ(im.SaveSingleFrameImage(path.c_str(), &text), nullptr);
    const Bytes b = readFile(path);
    // The line breaks after the tenth sample, and the row's last two samples end with their own
    // line feed.
    EXPECT_EQ(std::string(b.begin(), b.end()), "P2\n12 1\n255\n0 1 2 3 4 5 6 7 8 9\n10 11\n");
}

TEST_F(Pxm, CommentsOfOneFileDoNotDecideTheNext)
{
    PXMLOADFORMAT lf = {CM_UNDEF, SUBS_UNDEF, true, LOADBD_SIGNED};
    CImagePxm im;
    ASSERT_EQ(im.LoadFileHeader(fixture("mosaic_bggr.pgm").c_str(), &lf), nullptr);
    EXPECT_EQ(im.subsMode, SUBS_BGGR);
    // A file without comments is loaded into the same object with the same format.
    writeFile(path, toBytes("P5\n4 2\n255\nABCDEFGH"));
    ASSERT_EQ(im.LoadFileHeader(path.c_str(), &lf), nullptr);
    EXPECT_EQ(im.colorModel, CM_GRAY);
    EXPECT_EQ(im.subsMode, SUBS_UNDEF);
    // Model, subsampling and metadata left by the mosaic file are all reset.
    EXPECT_EQ(im.meta.GetNItems(), 0);
    ASSERT_EQ(im.LoadFileData(0), nullptr);
    EXPECT_EQ(samples(im, 0), V({'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'}));
}

// A forced colour model takes its Bayer order from the forced subsampling,
// else from the "CFA" comment; comments of one name gather line by line.
TEST_F(Pxm, ForcedModelsAndRepeatedComments)
{
    // The CFA line ends in \r\n, yet its stored value is "GRBG"; the two NOTE lines are joined by
    // a line feed.
    writeFile(path, toBytes("P5\n# CFA GRBG\r\n# NOTE a\n# NOTE b\n4 2\n255\nABCDEFGH"));
    // A forced subsampling beats the comment and turns a forced CM_GRAY into CM_RGGB. Grey with no
    // subsampling stays grey despite the comment, and with nothing forced the comment decides.
    const struct {
        PXMLOADFORMAT lf;
        colorModelEnum model;
        subsamplingModeEnum subs;
    } cases[] = {
        {{CM_RGGB, SUBS_UNDEF, true, LOADBD_SIGNED}, CM_RGGB, SUBS_GRBG},
        {{CM_RGGB, SUBS_BGGR, true, LOADBD_SIGNED}, CM_RGGB, SUBS_BGGR},
        {{CM_GRAY, SUBS_BGGR, true, LOADBD_SIGNED}, CM_RGGB, SUBS_BGGR},
        {{CM_GRAY, SUBS_UNDEF, true, LOADBD_SIGNED}, CM_GRAY, SUBS_UNDEF},
        {{CM_UNDEF, SUBS_UNDEF, true, LOADBD_SIGNED}, CM_RGGB, SUBS_GRBG},
    };
    for (const auto &c : cases) {
        CImagePxm im;
        // The case table is const, while the format is passed as PXMLOADFORMAT *.
        ASSERT_EQ(im.LoadFileHeader(path.c_str(), const_cast<PXMLOADFORMAT *>(&c.lf)), nullptr);
        EXPECT_EQ(im.colorModel, c.model) << c.lf.forceColorModel << " " << c.lf.forceSubsampling;
        EXPECT_EQ(im.subsMode, c.subs) << c.lf.forceColorModel << " " << c.lf.forceSubsampling;
        EXPECT_STREQ(im.meta.GetMetaStr("CFA", nullptr), "GRBG");
        EXPECT_STREQ(im.meta.GetMetaStr("NOTE", nullptr), "a\nb");
    }
}

// Each Bayer order a "CFA" comment can name splits the mosaic in that order.
TEST_F(Pxm, EveryCfaOrderSplitsTheMosaic)
{
    const struct {
        const char *name;
        subsamplingModeEnum subs;
    } orders[] = {{"RGGB", SUBS_RGGB}, {"GRBG", SUBS_GRBG}, {"GBRG", SUBS_GBRG}, {"BGGR", SUBS_BGGR}};
    PXMLOADFORMAT lf = {CM_UNDEF, SUBS_UNDEF, true, LOADBD_SIGNED};
    for (const auto &o : orders) {
        writeFile(path, toBytes(std::string("P5\n# CFA ") + o.name + "\n4 2\n255\nABCDEFGH"));
        CImagePxm im;
        ASSERT_EQ(im.LoadFileHeader(path.c_str(), &lf), nullptr);
        EXPECT_EQ(im.colorModel, CM_RGGB) << o.name;
        EXPECT_EQ(im.subsMode, o.subs) << o.name;
    }
}

TEST_F(Pxm, SixteenBitSamplesAreUnsigned)
{
    for (pxmLoadBitDepthEnum bd : {LOADBD_SIGNED, LOADBD_DOWNSIZE}) {
        // Both maxvals need 16 bits, and neither load option makes the channel signed.
        for (int maxval : {32768, 65535}) {
            Bytes b = toBytes("P5\n2 1\n" + std::to_string(maxval) + "\n");
            // Big-endian 0xFFFF and 0x8000 read as 65535 and 32768.
            append(b, {0xFF, 0xFF, 0x80, 0x00});
            writeFile(path, b);
            PXMLOADFORMAT lf = {CM_UNDEF, SUBS_UNDEF, false, bd};
            CImagePxm im;
            ASSERT_EQ(im.LoadFileHeader(path.c_str(), &lf), nullptr);
            EXPECT_EQ(im.chnl[0].bitDepth, 16);
            EXPECT_FALSE(im.chnl[0].isSigned) << maxval;
            ASSERT_EQ(im.LoadFileData(0), nullptr);
            EXPECT_EQ(samples(im, 0), V({65535, 32768}));
            // 65535 exceeds maxval 32768, yet nothing is clipped, since each two-byte value fits
            // an unsigned 16-bit channel.
            EXPECT_EQ(im.ClipChannelValuesToBD(0, true), 0u);
        }
    }
}

TEST_F(Pxm, FramesOfByteCodedFiles)
{
    // Two frames back to back; two blanks after the maxval make the second one a sample.
    writeFile(path, toBytes("P5\n2 1\n255\n\n\x07\x08\x09\x0A"));
    CImagePxm im;
    ASSERT_EQ(im.LoadFileHeader(path.c_str(), nullptr), nullptr);
    ASSERT_EQ(im.LoadFileData(0), nullptr);
    // The header ends at the first \n after 255, so the second \n is sample 10 and frame 0 is {10,
    // 7}; frame 1 is {8, 9}.
    EXPECT_EQ(samples(im, 0), V({'\n', 7}));
    ASSERT_EQ(im.LoadFileData(1), nullptr);
    EXPECT_EQ(samples(im, 0), V({8, 9}));
    // Frame 2 starts on the last byte. The failed read also leaves the data marked as not loaded.
    EXPECT_STREQ(im.LoadFileData(2), "Error reading frame data");  // one sample of two
    EXPECT_FALSE(im.IsDataLoaded());
    // Frame 3 starts past the end and -1 before the start; both fail at the seek, not the read.
    EXPECT_STREQ(im.LoadFileData(3), "Failed to fseek to required frame");
    EXPECT_STREQ(im.LoadFileData(-1), "Failed to fseek to required frame");

    // After the white space that ends the header, a "#" is a sample.
    writeFile(path, toBytes("P5\n2 1\n255\n#\x01"));
    ASSERT_EQ(im.LoadFileHeader(path.c_str(), nullptr), nullptr);
    ASSERT_EQ(im.LoadFileData(0), nullptr);
    EXPECT_EQ(samples(im, 0), V({'#', 1}));
    EXPECT_EQ(im.meta.GetNItems(), 0);
}

TEST_F(Pxm, MalformedFilesAreRefused)
{
    struct Case {
        const char *text;
        const char *headerErr;
        const char *dataErr;
    };
    // Header errors: an empty file or a first letter other than P, the P4 type, end of file inside
    // the header even after a comment, a maxval over 65535 or of 20 digits, and a width that is
    // zero or too large. Data errors: files shorter than a frame, and text samples that are
    // missing, not digits or negative.
    const Case cases[] = {
        {"", "Invalid file header", nullptr},
        {"Q5\n1 1 255\n\x01", "Invalid file header", nullptr},
        {"P4\n1 1\n\x01", "Unrecognized PPM/PGM format", nullptr},
        {"P5\n4 ", "Incomplete file", nullptr},
        {"P5\n4 # two\n", "Incomplete file", nullptr},
        {"P5\n4 x 2 255\n", "Invalid file header (number expected)", nullptr},
        {"P5\n2 1 255x\x01\x02", "Invalid file format (space expected before data)", nullptr},
        {"P5\n2 1 255", "Invalid file format (space expected before data)", nullptr},
        {"P5\n2 1 65536\n\x01\x02", "Invalid maxval in header", nullptr},
        {"P5\n2 1 99999999999999999999\n", "Invalid maxval in header", nullptr},
        {"P5\n99999999999 1 255\n\x01", "Invalid image size", nullptr},
        {"P5\n0 1 255\n", "Invalid image size", nullptr},
        {"P6\n65535 65535 255\n\x01\x02\x03", nullptr, "Error reading frame data"},
        {"P5\n4 2 255\n\x01\x02\x03\x04\x05\x06\x07", nullptr, "Error reading frame data"},
        {"P5\n2 1 1023\n\x01\x02\x03", nullptr, "Error reading frame data"},
        {"P2\n3 1 255\n7 8", nullptr, "Error reading frame data"},
        {"P2\n2 1 255\n7 z", nullptr, "Error reading frame data"},
        {"P3\n1 1 255\n1 2 -3", nullptr, "Error reading frame data"},
    };
    for (const auto &c : cases) {
        writeFile(path, toBytes(c.text));
        CImagePxm im;
        EXPECT_STREQ(im.LoadFileHeader(path.c_str(), nullptr), c.headerErr) << c.text;
        if (c.headerErr) {
            // A refused header leaves no header marked loaded and no metadata.
            EXPECT_FALSE(im.IsHeaderLoaded());
            EXPECT_EQ(im.meta.GetNItems(), 0);
            continue;
        }
        EXPECT_STREQ(im.LoadFileData(0), c.dataErr) << c.text;
    }
    CImagePxm im;
    // The file is opened while the header is read, so a missing file fails here.
    EXPECT_STREQ(im.LoadFileHeader(dir.file("missing.pgm").c_str(), nullptr), "Error opening file");
    EXPECT_STREQ(im.LoadFileData(0), "File header not loaded");
    PXMLOADFORMAT rggb420 = {CM_RGGB, SUBS_420, false, LOADBD_SIGNED};
    writeFile(path, toBytes("P6\n2 2 255\n012345678901"));
    // A forced 4:2:0 subsampling is refused at the header of a P6 file.
    EXPECT_STREQ(im.LoadFileHeader(path.c_str(), &rggb420), "Subsampling not supported for this file type");
}

TEST_F(Pxm, WriteFailuresAreReported)
{
    const QOV_INT8 depth[1] = {8};
    CImagePxm im;
    PXMSAVEFORMAT sf = {PPTYPE_PGMB, false};
    EXPECT_STREQ(im.SaveSingleFrameImage(path.c_str(), &sf), "No image data to save");
    // Small enough to stay in the stream's buffer until the file is closed, and
    // large enough to fail while the data are written.
    for (int w : {4, 300000}) {
        ASSERT_TRUE(im.CreateNewImage(w, 1, CM_GRAY, SUBS_UNDEF, depth, nullptr));
        EXPECT_STREQ(im.SaveSingleFrameImage("/dev/full", &sf), "Error writing frame data: No space left on device")
            << w;
    }
    EXPECT_STREQ(im.SaveSingleFrameImage(dir.file("no/such/dir.pgm").c_str(), &sf),
                 "Error creating file: No such file or directory");
    EXPECT_STREQ(im.SaveSingleFrameImage(path.c_str(), nullptr), "Save format missing");
    PXMSAVEFORMAT bad = {PPTYPE_UNDEF, false};
    EXPECT_STREQ(im.SaveSingleFrameImage(path.c_str(), &bad), "File format not supported");
    // Channels deeper than 8 bits beside an 8-bit channel 0 are all written in two bytes.
    const QOV_INT8 depths[3] = {8, 10, 8};
    ASSERT_TRUE(im.CreateNewImage(1, 1, CM_RGB, SUBS_UNDEF, depths, nullptr));
    im.chnl[1].data[0] = 1000;
    PXMSAVEFORMAT ppm = {PPTYPE_PPMB, false};
    ASSERT_EQ(im.SaveSingleFrameImage(path.c_str(), &ppm), nullptr);
    // Channel 1 needs 10 bits, so maxval becomes 1023 and every sample takes two bytes, high
    // first: 0, 1000 (0x03E8) and 0.
    Bytes expected = toBytes("P6\n1 1\n1023\n");
    append(expected, {0, 0, 0x03, 0xE8, 0, 0});
    EXPECT_EQ(readFile(path), expected);
    // An RGB image does not fit a grey-map header.
    EXPECT_STREQ(im.SaveSingleFrameImage(path.c_str(), &sf), "File format not supported");
}

// Only what the header can announce is written.
TEST_F(Pxm, RefusedLayouts)
{
    struct Case {
        colorModelEnum model;
        subsamplingModeEnum subs;
        int depth;
        PXMSAVEFORMAT fmt;
        const char *message;
    };
    // YUV subsampling fits neither header. A mosaic written as cells needs the grey-map type and a
    // Bayer order, so PPMB and SUBS_444 fail. RGBA fits no header, 17 bits exceed the largest
    // maxval of 65535, and 5 is no known type.
    const Case cases[] = {
        {CM_YUV, SUBS_422, 8, {PPTYPE_PPMB, false}, "Subsampling not supported for this file type"},
        {CM_YUV, SUBS_420, 8, {PPTYPE_PPMT, false}, "Subsampling not supported for this file type"},
        {CM_RGGB, SUBS_RGGB, 8, {PPTYPE_PPMB, true}, "File format not supported"},
        {CM_RGGB, SUBS_444, 8, {PPTYPE_PGMB, true}, "File format not supported"},
        {CM_RGBA, SUBS_UNDEF, 8, {PPTYPE_PPMB, false}, "File format not supported"},
        {CM_GRAY, SUBS_UNDEF, 17, {PPTYPE_PGMB, false}, "Unsupported bit depth"},
        {CM_GRAY, SUBS_UNDEF, 8, {static_cast<pxmTypeEnum>(5), false}, "File format not supported"},
    };
    for (const auto &c : cases) {
        const QOV_INT8 depths[4] = {static_cast<QOV_INT8>(c.depth), static_cast<QOV_INT8>(c.depth),
                                    static_cast<QOV_INT8>(c.depth), static_cast<QOV_INT8>(c.depth)};
        CImagePxm im;
        ASSERT_TRUE(im.CreateNewImage(4, 2, c.model, c.subs, depths, nullptr)) << c.message;
        PXMSAVEFORMAT fmt = c.fmt;
        EXPECT_STREQ(im.SaveSingleFrameImage(path.c_str(), &fmt), c.message) << c.model << " " << c.subs;
    }
    // A mosaic whose cells do not cover the image is not written as one.
    const QOV_INT8 depths[4] = {8, 8, 8, 8};
    CImagePxm mosaic;
    ASSERT_TRUE(mosaic.CreateNewImage(4, 2, CM_RGGB, SUBS_RGGB, depths, nullptr));
    // The planes of 2 x 1 cells cover 4 columns, not the 6 the image now claims.
    mosaic.width = 6;
    PXMSAVEFORMAT cells = {PPTYPE_PGMB, true};
    EXPECT_STREQ(mosaic.SaveSingleFrameImage(path.c_str(), &cells), "Subsampling not supported for this file type");
}

// A shift asked for before the data are read applies to every sample, within
// the width of a sample; a header read afresh forgets it.
TEST_F(Pxm, SamplesShiftedOnLoad)
{
    struct Case {
        int shift;
        V first;
    };
    // 255 << 2 = 1020 and 255 >> 3 = 31; a shift of 32 either way leaves 255, and 0 stays 0.
    const Case cases[] = {{2, {0, 4 * 255}}, {-3, {0, 255 >> 3}}, {32, {0, 255}}, {-32, {0, 255}}};
    Bytes file = toBytes("P5\n2 1\n255\n");
    append(file, {0x00, 0xFF});
    writeFile(path, file);
    for (const auto &c : cases) {
        CImagePxm im;
        ASSERT_EQ(im.LoadFileHeader(path.c_str(), nullptr), nullptr);
        im.pixelOnLoadResize = static_cast<QOV_INT8>(c.shift);
        ASSERT_EQ(im.LoadFileData(0), nullptr) << c.shift;
        EXPECT_EQ(samples(im, 0), c.first) << c.shift;
        ASSERT_EQ(im.LoadFileHeader(path.c_str(), nullptr), nullptr);
        EXPECT_EQ(im.pixelOnLoadResize, 0) << c.shift;
    }
}

TEST(PxmSaveFormat, ByColourModel)
{
    const QOV_INT8 depths[4] = {8, 8, 8, 8};
    struct Case {
        colorModelEnum model;
        subsamplingModeEnum subs;
        const char *err;
        pxmTypeEnum type;
        bool cells;
    };
    // Grey and RGBW become plain grey maps, RGB a colour map and the RGGB mosaic a grey map of
    // cells. YUV and RGBA have no type, and their refusal sets fileFormat to PPTYPE_UNDEF and
    // useBayerCells to false.
    const Case cases[] = {
        {CM_GRAY, SUBS_UNDEF, nullptr, PPTYPE_PGMB, false},  {CM_RGBW, SUBS_RGGB, nullptr, PPTYPE_PGMB, false},
        {CM_RGB, SUBS_UNDEF, nullptr, PPTYPE_PPMB, false},   {CM_RGGB, SUBS_GRBG, nullptr, PPTYPE_PGMB, true},
        {CM_YUV, SUBS_444, "Unsupported color model", PPTYPE_UNDEF, false},
        {CM_RGBA, SUBS_UNDEF, "Unsupported color model", PPTYPE_UNDEF, false},
    };
    for (const auto &c : cases) {
        CImageBase im;
        ASSERT_TRUE(im.CreateNewImage(2, 2, c.model, c.subs, depths, nullptr));
        PXMSAVEFORMAT f;
        memset(&f, 0x7F, sizeof(f));  // every field is set, also on refusal
        EXPECT_STREQ(CImagePxm::GetSaveFormat(&f, &im), c.err) << c.model;
        EXPECT_EQ(f.fileFormat, c.type) << c.model;
        EXPECT_EQ(f.useBayerCells, c.cells) << c.model;
    }
    // Neither file class writes the other's images.
    CImageYuv yuv;
    PXMSAVEFORMAT pf;
    memset(&pf, 0x7F, sizeof(pf));
    // A default-constructed CImageYuv holds no image; it is refused and the record is cleared.
    EXPECT_STREQ(CImagePxm::GetSaveFormat(&pf, &yuv), "Unsupported color model");
    EXPECT_EQ(pf.fileFormat, PPTYPE_UNDEF);
    EXPECT_FALSE(pf.useBayerCells);
    CImagePxm pxm;
    ASSERT_TRUE(pxm.CreateNewImage(2, 2, CM_YUV, SUBS_444, depths, nullptr));
    YUVSAVEFORMAT yf;
    // A YUV 4:4:4 image held by a CImagePxm is refused by the YUV class as well.
    EXPECT_STREQ(CImageYuv::GetSaveFormat(&yf, &pxm), "Unsupported color model");
}

}  // namespace
