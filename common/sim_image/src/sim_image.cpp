/*
 * Converts between JUX image files and flat buffers of 16-bit samples described by SimImageInfo,
 * through a reader (sSimImageIn) and a writer (sSimImageOut) that each own a CImageJux. Reading
 * runs init, then loadJUX (header, frame 0, buffer allocation, colour model), then convertFrame
 * once per frame, then close. When checkMutiSegments finds that a later segment's metadata differs
 * from the first, loadJUX limits the reader to segment 0's frames. Writing runs init, filling
 * info, create (empty image and save format), open (file header), then addFrame and write for each
 * frame, then close and clean. addFrame spreads packed Bayer cells or RGB pixels into the image's
 * planes, and convertFrame packs planes back into the buffer.
 */
#include "sim_image/sim_image.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "sim_image/image_jux.h"
#include "vezaracommon/userlog.h"

#define LOG_TAG "SimImage"

namespace {

// Counts every model whose value lies from SimImage_RGGB to SimImage_BGGR as Bayer.
bool isBayerModel(sSimImageColourModel m)
{
    return m >= SimImage_RGGB && m <= SimImage_BGGR;
}

// Positions TL, TR, BL, BR of the 2x2 cell as plane numbers (R, G1, G2, B).
bool cellPlanes(subsamplingModeEnum mode, int (&planes)[4])
{
    // Each table gives, for TL, TR, BL, BR, the plane that holds that position; in GRBG, for
    // example, the top-left sample comes from plane 1 (G1) and the top-right one from plane 0 (R).
    static const int kRGGB[4] = {0, 1, 2, 3};
    static const int kGRBG[4] = {1, 0, 3, 2};
    static const int kGBRG[4] = {2, 3, 0, 1};
    static const int kBGGR[4] = {3, 2, 1, 0};
    const int *t;
    switch (mode) {
    case SUBS_RGGB:
        t = kRGGB;
        break;
    case SUBS_GRBG:
        t = kGRBG;
        break;
    case SUBS_GBRG:
        t = kGBRG;
        break;
    case SUBS_BGGR:
        t = kBGGR;
        break;
    // SUBS_UNDEF and any other mode return false and leave planes untouched.
    default:
        return false;
    }
    // sizeof on a reference to int[4] gives the size of the whole array, so all four entries are
    // copied.
    memcpy(planes, t, sizeof(planes));
    return true;
}

// Compares every segment after the first with the first one.
QOV_RESULT checkMutiSegments(const CImageJux &image)
{
    // Frame 0 belongs to segment 0, so its metadata is the reference that the first frame of each
    // later segment is compared with.
    const CMetaData *reference = image.GetMetaForFrame(0);
    if (!reference) {
        LOG_ERROR("could not load meta data for frame %d segment %d\n", 0, 0);
        return QOV_ERROR_FAILURE;
    }
    const QOV_INT32 total = image.GetNFrames();
    const QOV_INT32 segments = image.GetNSegments();
    // counted starts at segment 0's frame count, and the loop stops once the segments seen cover
    // all frames, even if more segments are listed.
    QOV_INT64 counted = image.GetNFrames(0, nullptr);
    for (QOV_INT32 i = 1; counted < total && i < segments; i++) {
        QOV_INT32 first = 0;
        // GetNFrames(i, &first) returns segment i's frame count and sets its first frame index;
        // only that first frame's metadata is compared.
        const QOV_INT32 frames = image.GetNFrames(i, &first);
        const CMetaData *meta = image.GetMetaForFrame(first);
        if (!meta) {
            LOG_ERROR("could not load meta data for frame %d segment %d\n", first, i);
            return QOV_ERROR_FAILURE;
        }
        // Any difference that operator!= detects (size, colour format, subsampling, phase, bit
        // depth) makes the segments incompatible.
        if (*reference != *meta)
            return QOV_ERROR_NOT_SUPPORTED;
        counted += frames;
    }
    return QOV_SUCCESS;
}

}  // namespace

// Two metadata sets differ when width, height or COLOUR_FORMAT differ, or when any per-plane
// subsampling, phase offset or BITDEPTH differs; a format starting with neither RGGB nor RGB
// always counts as different, so checkMutiSegments rejects it.
bool operator!=(const CMetaData &reference, const CMetaData &other)
{
    if (reference.GetMetaInt("WIDTH", 0, 0, false) != other.GetMetaInt("WIDTH", 0, 0, false) ||
        reference.GetMetaInt("HEIGHT", 0, 0, false) != other.GetMetaInt("HEIGHT", 0, 0, false))
        return true;
    const char *refFormat = reference.GetMetaStr("COLOUR_FORMAT", "");
    if (strcmp(refFormat, other.GetMetaStr("COLOUR_FORMAT", "")) != 0)
        return true;
    QOV_INT32 planes;
    // A format starting with RGGB has 4 planes and one starting with RGB has 3; the RGB prefix
    // test also matches RGBA.
    if (strncmp(refFormat, "RGGB", 4) == 0)
        planes = 4;
    else if (strncmp(refFormat, "RGB", 3) == 0)
        planes = 3;
    else
        return true;
    static const char *const kKeys[] = {"SUBSAMPLING_HOR", "SUBSAMPLING_VER", "PHASE_OFFSET_HOR", "PHASE_OFFSET_VER"};
    for (QOV_INT32 i = 0; i < planes; i++) {
        for (const char *key : kKeys)
            if (reference.GetMetaDouble(key, 1, i, false) != other.GetMetaDouble(key, 1, i, false))
                return true;
        if (reference.GetMetaInt("BITDEPTH", 8, i, false) != other.GetMetaInt("BITDEPTH", 8, i, false))
            return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// Reader

QOV_RESULT SimImageIn_init(sSimImageIn *pImage)
{
    if (!pImage)
        return QOV_ERROR_INVALID_ARGUMENT;
    // Zeroing clears pBuffer and loadFromJUX, which loadJUX and convertFrame read as the state
    // with nothing open.
    memset(pImage, 0, sizeof(*pImage));
    return QOV_SUCCESS;
}

QOV_RESULT SimImageIn_loadJUX(sSimImageIn *pImage, const char *pszFilename)
{
    if (!pImage || !pszFilename)
        return QOV_ERROR_INVALID_ARGUMENT;
    // Refused so that the open loader and buffer are not overwritten; SimImageIn_close must come
    // first.
    if (pImage->pBuffer || pImage->loadFromJUX) {
        LOG_ERROR("object already has open image - close before opening again\n");
        return QOV_ERROR_ALREADY_EXISTS;
    }
    CImageJux *loader = new (std::nothrow) CImageJux();
    if (!loader)
        return QOV_ERROR_NO_MEMORY;

    QOV_RESULT ret = QOV_SUCCESS;
    const char *err = loader->LoadFileHeader(pszFilename, nullptr);
    if (err) {
        LOG_ERROR("failed to load JUX header from '%s': %s\n", pszFilename, err);
        delete loader;
        return QOV_ERROR_FAILURE;
    }

    // nFrames counts the frames of all segments; when the segments are incompatible, only segment
    // 0's frames can be reached through convertFrame.
    pImage->nFrames = static_cast<QOV_UINT32>(loader->GetNFrames());
    if (loader->GetNSegments() > 1 && checkMutiSegments(*loader) != QOV_SUCCESS) {
        LOG_WARNING("incompatible multi-segment image: load only from 1st segment\n");
        pImage->nFrames = static_cast<QOV_UINT32>(loader->GetNFrames(0, nullptr));
    }

    // Frame 0 is loaded here because its plane sizes and depths fix the buffer layout for every
    // later frame.
    err = loader->LoadFileData(0);
    if (err) {
        LOG_ERROR("failed to load JUX data from '%s'-frame %d: %s\n", pszFilename, 0, err);
        delete loader;
        return QOV_ERROR_FAILURE;
    }
    if (!loader->GetMetaForFrame(0)) {
        LOG_ERROR("could not load meta data for frame %d in file '%s'\n", 0, pszFilename);
        delete loader;
        return QOV_ERROR_FAILURE;
    }
    // Only Bayer (CM_RGGB) and RGB models are accepted.
    if (loader->colorModel != CM_RGB && loader->colorModel != CM_RGGB) {
        fprintf(stderr, "can only load Bayer JUX, RGB or RGBA files\n");
        delete loader;
        return QOV_ERROR_NOT_SUPPORTED;
    }

    // The buffer follows the planes as loaded, whatever keys described them.
    const QOV_INT32 nPlanes = loader->GetNColChannels();
    // wq and hq are the size of plane 0; a Bayer plane holds one sample per 2x2 cell, so the
    // mosaic is 2*wq by 2*hq.
    const QOV_UINT32 wq = static_cast<QOV_UINT32>(loader->chnl[0].chnlWidth);
    const QOV_UINT32 hq = static_cast<QOV_UINT32>(loader->chnl[0].chnlHeight);
    pImage->info.ui8BitDepth = loader->chnl[0].bitDepth;
    // All planes must share plane 0's depth, because a single ui8BitDepth describes the whole
    // buffer.
    for (QOV_INT32 p = 1; p < nPlanes; p++) {
        if (loader->chnl[p].bitDepth != loader->chnl[0].bitDepth) {
            LOG_ERROR("can only load JUX files with same bit depth for all channels\n");
            delete loader;
            return QOV_ERROR_NOT_SUPPORTED;
        }
    }
    // The buffer holds 16-bit samples: deeper ones would lose their high bits.
    if (pImage->info.ui8BitDepth > 16) {
        LOG_ERROR("can only load JUX files of at most 16 bits per sample (%u given)\n",
                  static_cast<unsigned>(pImage->info.ui8BitDepth));
        // The depth is reset so that info does not report the refused file's depth.
        pImage->info.ui8BitDepth = 0;
        delete loader;
        return QOV_ERROR_NOT_SUPPORTED;
    }

    // stride is 8 bytes per plane-0 column. For RGB that is four 16-bit samples per pixel; for
    // Bayer, one plane row fills two mosaic rows of 2*wq samples (4*wq bytes each). For example,
    // wq = 100 gives a stride of 800 bytes.
    pImage->info.stride = static_cast<QOV_SIZE>(wq) * 8;
    // hq * stride bytes hold the whole frame in either model; a 100x50 plane 0 gives 40000 bytes.
    pImage->pBuffer = static_cast<QOV_UINT16 *>(malloc(static_cast<size_t>(hq) * pImage->info.stride));
    if (!pImage->pBuffer) {
        LOG_ERROR("failed to allocate internal buffer\n");
        delete loader;
        return QOV_ERROR_NO_MEMORY;
    }

    // The subsampling mode chooses which Bayer model is reported; convertFrame maps the same mode
    // through cellPlanes to place the samples.
    if (loader->colorModel == CM_RGGB) {
        switch (loader->subsMode) {
        case SUBS_RGGB:
            pImage->info.eColourModel = SimImage_RGGB;
            break;
        case SUBS_GRBG:
            pImage->info.eColourModel = SimImage_GRBG;
            break;
        case SUBS_GBRG:
            pImage->info.eColourModel = SimImage_GBRG;
            break;
        case SUBS_BGGR:
            pImage->info.eColourModel = SimImage_BGGR;
            break;
        default:
            LOG_ERROR("Mode not supported!\n");
            ret = QOV_ERROR_NOT_SUPPORTED;
            break;
        }
        if (ret != QOV_SUCCESS) {
            delete loader;
            return ret;
        }
        pImage->info.ui32Width = 2 * wq;
        pImage->info.ui32Height = 2 * hq;
        pImage->info.isBGR = QOV_FALSE;
    } else {
        pImage->info.ui32Width = wq;
        pImage->info.ui32Height = hq;
        pImage->info.eColourModel = SimImage_RGB64;
        pImage->info.isBGR = QOV_TRUE;
    }
    // Storing the loader marks the image as open; pBuffer was already stored above.
    pImage->loadFromJUX = loader;
    return QOV_SUCCESS;
}

QOV_RESULT SimImageIn_convertFrame(sSimImageIn *pImage, QOV_INT32 i32frameIndex)
{
    if (!pImage || i32frameIndex < 0)
        return QOV_ERROR_INVALID_ARGUMENT;
    if (!pImage->loadFromJUX || !pImage->pBuffer) {
        LOG_ERROR("file should be open before converting frame\n");
        return QOV_ERROR_NOT_INITIALISED;
    }
    // The index is checked against nFrames, which is segment 0's count when the segments are
    // incompatible.
    if (static_cast<QOV_UINT32>(i32frameIndex) >= pImage->nFrames) {
        LOG_ERROR("file only has %u frame(s), cannot convert frame %d\n", pImage->nFrames, i32frameIndex);
        return QOV_ERROR_INVALID_ARGUMENT;
    }
    CImageJux &image = *pImage->loadFromJUX;
    // Each call reloads this frame's planes into the loader, replacing the data of the previous
    // frame.
    if (const char *err = image.LoadFileData(i32frameIndex)) {
        LOG_ERROR("failed to load JUX data from frame %d: %s\n", i32frameIndex, err);
        return QOV_ERROR_FAILURE;
    }

    const bool bayer = image.colorModel == CM_RGGB;
    int cell[4];
    // A Bayer file needs a subsampling mode that cellPlanes knows, while RGB needs none; a Bayer
    // file with any other mode stops here.
    if (!(bayer && cellPlanes(image.subsMode, cell)) && image.colorModel != CM_RGB)
        return QOV_ERROR_NOT_SUPPORTED;

    // Every plane of this frame must have the size the buffer was made for.
    const size_t wq = pImage->info.stride / 8;
    // wq is recovered from stride (8 bytes per plane-0 column) and hq from the height, halved for
    // Bayer, so a frame whose planes differ in size from frame 0 is refused before any copy into
    // the buffer.
    const size_t hq = bayer ? pImage->info.ui32Height / 2 : pImage->info.ui32Height;
    const QOV_INT32 nPlanes = bayer ? 4 : 3;
    for (QOV_INT32 p = 0; p < nPlanes; p++) {
        if (static_cast<size_t>(image.chnl[p].chnlWidth) != wq || static_cast<size_t>(image.chnl[p].chnlHeight) != hq ||
            !image.chnl[p].data) {
            LOG_ERROR("frame %d does not have the size of frame 0\n", i32frameIndex);
            return QOV_ERROR_FAILURE;
        }
    }

    // The reader has already held samples beyond the depth (at most 16 bits
    // here) at its largest value; only a signed file's negative samples are
    // left, and they have no place in the unsigned buffer.
    auto sample = [](PIXEL v) { return static_cast<QOV_UINT16>(v < 0 ? 0 : v); };

    QOV_UINT16 *out = pImage->pBuffer;
    size_t written = 0;
    size_t expected;
    if (bayer) {
        // Plane row r gives mosaic rows 2r (TL, TR) and 2r + 1 (BL, BR).
        const PIXEL *tl = image.chnl[cell[0]].data, *tr = image.chnl[cell[1]].data;
        const PIXEL *bl = image.chnl[cell[2]].data, *br = image.chnl[cell[3]].data;
        for (size_t r = 0; r < hq; r++) {
            // out is indexed in 16-bit samples: plane row r starts r*4*wq samples in (r*stride
            // bytes), and its odd mosaic row starts 2*wq samples later; with wq = 2, row r = 1
            // starts at sample 8 and its odd row at sample 12.
            QOV_UINT16 *even = out + r * 4 * wq;
            QOV_UINT16 *odd = even + 2 * wq;
            for (size_t j = 0; j < wq; j++) {
                const size_t i = r * wq + j;
                even[2 * j] = sample(tl[i]);
                even[2 * j + 1] = sample(tr[i]);
                odd[2 * j] = sample(bl[i]);
                odd[2 * j + 1] = sample(br[i]);
            }
            // written counts bytes, 8*wq for each plane row, which gives hq*stride after hq rows.
            written += 8 * wq;
        }
        // The Bayer height is 2*hq, so height*stride/2 equals hq*stride, the size of the buffer.
        expected = pImage->info.ui32Height * pImage->info.stride / 2;
    } else {
        const PIXEL *r = image.chnl[0].data, *g = image.chnl[1].data, *b = image.chnl[2].data;
        const size_t n = wq * hq;
        for (size_t i = 0; i < n; i++) {
            out[4 * i] = sample(r[i]);
            out[4 * i + 1] = sample(g[i]);
            out[4 * i + 2] = sample(b[i]);
            // The fourth sample of each pixel is always 0.
            out[4 * i + 3] = 0;
        }
        // 8 bytes for each pixel: R, G, B and the zero sample.
        written = n * 8;
        expected = pImage->info.ui32Height * pImage->info.stride;
    }
    if (written != expected) {
        LOG_ERROR("last offset = %zu in %zuB allocated\n", written, expected);
        return QOV_ERROR_FAILURE;
    }
    return QOV_SUCCESS;
}

QOV_RESULT SimImageIn_close(sSimImageIn *pImage)
{
    if (!pImage)
        return QOV_ERROR_INVALID_ARGUMENT;
    // Deleting a null pointer and freeing a null pointer do nothing, so close also works on an
    // object that was only initialised; init then zeroes it for reuse.
    delete pImage->loadFromJUX;
    free(pImage->pBuffer);
    return SimImageIn_init(pImage);
}

QOV_RESULT SimImageIn_checkMultiSegment(const char *pszFilename, unsigned *pNSegments, unsigned *pNTotalFrames)
{
    if (!pszFilename)
        return QOV_ERROR_INVALID_ARGUMENT;
    // Only the header is read; no frame data is loaded.
    CImageJux image;
    if (const char *err = image.LoadFileHeader(pszFilename, nullptr)) {
        LOG_ERROR("failed to load JUX header from '%s': %s\n", pszFilename, err);
        return QOV_ERROR_FAILURE;
    }
    // A file with a single segment passes, because checkMutiSegments then has nothing to compare.
    const QOV_RESULT ret = checkMutiSegments(image);
    if (ret != QOV_SUCCESS)
        LOG_WARNING("incompatible multi-segment image: load only from 1st segment\n");
    // The counts are filled even when the segments are incompatible, and cover all segments and
    // all frames.
    if (pNSegments)
        *pNSegments = static_cast<unsigned>(image.GetNSegments());
    if (pNTotalFrames)
        *pNTotalFrames = static_cast<unsigned>(image.GetNFrames());
    return ret;
}

// ---------------------------------------------------------------------------
// Writer

QOV_RESULT SimImageOut_init(sSimImageOut *pImage)
{
    if (!pImage)
        return QOV_ERROR_INVALID_ARGUMENT;
    memset(pImage, 0, sizeof(*pImage));
    return QOV_SUCCESS;
}

// Checks info and builds an empty CImageJux of info's size together with an unpacked save format;
// nothing touches the disk until SimImageOut_open.
QOV_RESULT SimImageOut_create(sSimImageOut *pImage)
{
    if (!pImage)
        return QOV_ERROR_INVALID_ARGUMENT;
    const SimImageInfo &info = pImage->info;
    colorModelEnum model;
    subsamplingModeEnum subs;
    QOV_INT8 planes;
    // The three RGB models map to 3 CM_RGB planes, and each Bayer model maps to 4 CM_RGGB planes
    // with its own subsampling mode.
    switch (info.eColourModel) {
    case SimImage_RGB24:
    case SimImage_RGB32:
    case SimImage_RGB64:
        planes = 3;
        model = CM_RGB;
        subs = SUBS_UNDEF;
        break;
    case SimImage_RGGB:
        planes = 4;
        model = CM_RGGB;
        subs = SUBS_RGGB;
        break;
    case SimImage_GRBG:
        planes = 4;
        model = CM_RGGB;
        subs = SUBS_GRBG;
        break;
    case SimImage_GBRG:
        planes = 4;
        model = CM_RGGB;
        subs = SUBS_GBRG;
        break;
    case SimImage_BGGR:
        planes = 4;
        model = CM_RGGB;
        subs = SUBS_BGGR;
        break;
    default:
        LOG_ERROR("unsupported format\n");
        return QOV_ERROR_NOT_SUPPORTED;
    }
    // Element layouts exist for 1 to 16 bits, 8 at most in 3-byte RGB and more
    // than 8 in 64-bit RGB.
    const QOV_UINT8 depth = info.ui8BitDepth;
    // For example, RGB24 at depth 10 and RGB64 at depth 8 are refused, while RGB32 and the Bayer
    // models accept any depth from 1 to 16.
    if (depth < 1 || depth > 16 || (info.eColourModel == SimImage_RGB24 && depth > 8) ||
        (info.eColourModel == SimImage_RGB64 && depth <= 8)) {
        LOG_ERROR("unsupported format\n");
        return QOV_ERROR_NOT_SUPPORTED;
    }
    // The INT_MAX bound keeps each value unchanged through the cast to QOV_INT32 for
    // CreateNewImage.
    if (info.ui32Width < 1 || info.ui32Height < 1 || info.ui32Width > INT_MAX || info.ui32Height > INT_MAX) {
        LOG_ERROR("invalid image size %ux%u\n", info.ui32Width, info.ui32Height);
        return QOV_ERROR_INVALID_ARGUMENT;
    }

    CImageJux *image = new (std::nothrow) CImageJux();
    juxSaveFormatStr *format = new (std::nothrow) juxSaveFormatStr();
    // Every plane is given the same depth.
    const QOV_INT8 depths[4] = {static_cast<QOV_INT8>(depth), static_cast<QOV_INT8>(depth),
                                static_cast<QOV_INT8>(depth), static_cast<QOV_INT8>(depth)};
    // If either allocation or CreateNewImage fails, both objects are deleted (deleting null does
    // nothing) and pImage is left unchanged.
    if (!image || !format ||
        !image->CreateNewImage(static_cast<QOV_INT32>(info.ui32Width), static_cast<QOV_INT32>(info.ui32Height), model,
                               subs, depths, nullptr)) {
        delete image;
        delete format;
        return QOV_ERROR_FAILURE;
    }
    format->pixelFormat = PACKM_UNPACKEDR;
    for (int k = 0; k < 4; k++) {
        format->pixelFormatParam[k] = 0;
        // planeFormat is 1 for each plane in use and 0 for the fourth slot, which RGB leaves
        // unused.
        format->planeFormat[k] = k < planes ? 1 : 0;
    }
    format->lineAlign = 1;
    format->pMD = nullptr;
    format->pImData = nullptr;

    pImage->nPlanes = planes;
    pImage->saveToJUX = image;
    pImage->saveFormat = format;
    // saveContext stays null until open; open, write and close use it to tell a created image from
    // an open one.
    pImage->saveContext = nullptr;
    return QOV_SUCCESS;
}

QOV_RESULT SimImageOut_open(sSimImageOut *pImage, const char *pszFilename)
{
    if (!pImage)
        return QOV_ERROR_INVALID_ARGUMENT;
    if (!pImage->saveToJUX || !pImage->saveFormat) {
        LOG_ERROR("file should have been created beforehand\n");
        return QOV_ERROR_INVALID_ARGUMENT;
    }
    if (pImage->saveContext) {
        LOG_ERROR("file already open\n");
        return QOV_ERROR_IN_USE;
    }
    CImageJux &image = *pImage->saveToJUX;
    void *ctx = nullptr;
    // SaveFileStart produces the context ctx that every later save call takes.
    const char *err = image.SaveFileStart(pszFilename, pImage->saveFormat, &ctx);
    if (err) {
        LOG_ERROR("CImageJux::SaveFilestart %s\n", err);
        return QOV_ERROR_FAILURE;
    }
    err = image.StartSegment(ctx, true, true);
    if (err) {
        LOG_ERROR("CImageJux::StartSegment %s\n", err);
    } else {
        err = image.SaveFileHeader(ctx);
        if (err)
            LOG_ERROR("CImageJux::SaveFileHeader %s\n", err);
    }
    // After a failed segment start or header write, SaveFileEnd ends ctx, saveContext stays null,
    // and open can be called again.
    if (err) {
        if (const char *endErr = image.SaveFileEnd(ctx))
            LOG_ERROR("CImageJux::SaveFileEnd %s\n", endErr);
        return QOV_ERROR_FAILURE;
    }
    pImage->saveContext = ctx;
    return QOV_SUCCESS;
}

namespace {

// Little-endian: the bytes 0x34, 0x12 give 0x1234.
QOV_UINT16 read16(const QOV_UINT8 *p)
{
    return static_cast<QOV_UINT16>(p[0] | (p[1] << 8));
}

// Little-endian, so byte 0 holds the lowest 8 bits.
QOV_UINT32 read32(const QOV_UINT8 *p)
{
    return static_cast<QOV_UINT32>(p[0]) | static_cast<QOV_UINT32>(p[1]) << 8 | static_cast<QOV_UINT32>(p[2]) << 16 |
           static_cast<QOV_UINT32>(p[3]) << 24;
}

// Only the plane data pointers are exchanged, not the samples, so the next addFrame writes through
// the exchanged pointers.
void swapPlanes(CImageJux &image, int a, int b)
{
    PIXEL *t = image.chnl[a].data;
    image.chnl[a].data = image.chnl[b].data;
    image.chnl[b].data = t;
}

}  // namespace

QOV_RESULT SimImageOut_addFrame(sSimImageOut *pImage, const void *pData, QOV_SIZE size)
{
    if (!pImage || !pData)
        return QOV_ERROR_INVALID_ARGUMENT;
    if (!pImage->saveToJUX) {
        LOG_ERROR("Image not initialised\n");
        return QOV_ERROR_NOT_INITIALISED;
    }
    CImageJux &image = *pImage->saveToJUX;
    const SimImageInfo &info = pImage->info;
    // One byte per sample for depths 1 to 8, two bytes for depths 9 to 16.
    const size_t bytesPerSample = (info.ui8BitDepth + 7) / 8;
    const QOV_INT32 n = image.GetNColChannels();
    const sSimImageColourModel model = info.eColourModel;
    size_t count;

    // Rejects any model outside SimImage_RGB24 to SimImage_BGGR.
    if (model > SimImage_BGGR || model < SimImage_RGB24) {
        LOG_ERROR("unsupported format\n");
        return QOV_ERROR_NOT_SUPPORTED;
    }
    if (isBayerModel(model)) {
        if (n != 4) {
            LOG_ERROR("unexpected number of channels\n");
            return QOV_ERROR_FAILURE;
        }
        // A Bayer cell is TL, TR, BL, BR: 4 bytes at exactly depth 8, otherwise four 16-bit
        // little-endian samples (8 bytes). count is the number of cells, one sample per plane; for
        // example, 32 bytes at depth 10 give 4 cells.
        const size_t cellSize = info.ui8BitDepth == 8 ? 4 : 8;
        if (size % cellSize != 0)
            return QOV_ERROR_NOT_SUPPORTED;
        count = size / cellSize;
    } else {
        if (n != 3) {
            LOG_ERROR("unexpected number of channels\n");
            return QOV_ERROR_FAILURE;
        }
        if (model == SimImage_RGB24) {
            if (size % 3 != 0) {
                LOG_ERROR("unexpected size\n");
                return QOV_ERROR_NOT_SUPPORTED;
            }
            count = size / 3;
        } else {
            // For RGB32 and RGB64, 3*size/4 is the number of bytes of R, G and B without the
            // fourth slot, and it must split into whole triples of bytesPerSample; RGB32 at depth
            // 8 with 16 bytes gives 12, and 12 % 3 == 0.
            const size_t threeQuarters = 3 * size / 4;
            if (threeQuarters % (3 * bytesPerSample) != 0) {
                LOG_ERROR("unexpected size\n");
                return QOV_ERROR_NOT_SUPPORTED;
            }
            if (info.ui8BitDepth > 8) {
                // A whole image is copied: the buffer must hold it.
                count = static_cast<size_t>(info.ui32Width) * info.ui32Height;
                // An RGB64 pixel takes 8 bytes, and an RGB32 pixel takes 4 (one word holding three
                // 10-bit fields).
                const size_t element = model == SimImage_RGB64 ? 8 : 4;
                if (size / element < count) {
                    LOG_ERROR("unexpected size\n");
                    return QOV_ERROR_NOT_SUPPORTED;
                }
            } else {
                // At depth 8 or less this is size/4 pixels of 4 bytes each; 16 bytes give 4
                // pixels.
                count = threeQuarters / 3;
            }
        }
    }
    // Each plane must hold count samples; a buffer with more pixels than the image is refused here
    // before anything is copied.
    for (QOV_INT32 p = 0; p < n; p++) {
        const QOV_INT64 capacity = static_cast<QOV_INT64>(image.chnl[p].chnlWidth) * image.chnl[p].chnlHeight;
        if (static_cast<QOV_INT64>(count) > capacity) {
            LOG_ERROR("trying to copy more (%zd) than the channel %d can cope with (%d)\n", count, p,
                      static_cast<QOV_INT32>(capacity));
            return QOV_ERROR_FAILURE;
        }
    }

    const QOV_UINT8 *src = static_cast<const QOV_UINT8 *>(pData);
    // The fourth pointer is null for RGB, where only three planes are written.
    PIXEL *plane[4] = {image.chnl[0].data, image.chnl[1].data, image.chnl[2].data, n > 3 ? image.chnl[3].data : nullptr};
    if (isBayerModel(model)) {
        if (info.ui8BitDepth == 8) {
            // At depth 8, byte k of cell i goes to sample i of plane k.
            for (size_t i = 0; i < count; i++)
                for (int k = 0; k < 4; k++)
                    plane[k][i] = src[4 * i + k];
        } else {
            // At every other depth, the 16-bit sample at byte 2k of the 8-byte cell goes to plane
            // k.
            for (size_t i = 0; i < count; i++)
                for (int k = 0; k < 4; k++)
                    plane[k][i] = read16(src + 8 * i + 2 * k);
        }
        // Planes were filled in TL, TR, BL, BR order. The exchanges bring them into the order of
        // cellPlanes' table for the mode (in GRBG the TL data ends up in plane 1 and the TR data
        // in plane 0), which convertFrame uses to rebuild each cell; RGGB needs no exchange.
        switch (model) {
        case SimImage_GRBG:
            swapPlanes(image, 0, 1);
            swapPlanes(image, 2, 3);
            break;
        case SimImage_GBRG:
            swapPlanes(image, 0, 2);
            swapPlanes(image, 1, 3);
            break;
        case SimImage_BGGR:
            swapPlanes(image, 0, 3);
            swapPlanes(image, 1, 2);
            break;
        default:
            break;
        }
    } else {
        if (model == SimImage_RGB24) {
            for (size_t i = 0; i < count; i++)
                for (int k = 0; k < 3; k++)
                    plane[k][i] = src[3 * i + k];
        } else if (model == SimImage_RGB32 && info.ui8BitDepth <= 8) {
            // Bytes 0 to 2 of each 4-byte pixel are taken, and the fourth byte is ignored.
            for (size_t i = 0; i < count; i++)
                for (int k = 0; k < 3; k++)
                    plane[k][i] = src[4 * i + k];
        } else if (model == SimImage_RGB32) {
            // Plane k takes bits 10k to 10k+9 of the little-endian word; the word 0x00100401 gives
            // 1, 1, 1.
            for (size_t i = 0; i < count; i++) {
                const QOV_UINT32 word = read32(src + 4 * i);
                for (int k = 0; k < 3; k++)
                    plane[k][i] = static_cast<PIXEL>((word >> (10 * k)) & 0x3FF);
            }
        } else {
            // Only RGB64 reaches this branch: the first three 16-bit samples of each 8-byte pixel.
            for (size_t i = 0; i < count; i++)
                for (int k = 0; k < 3; k++)
                    plane[k][i] = read16(src + 8 * i + 2 * k);
        }
        // When isBGR is false, the first and third sample of each pixel trade planes; a buffer
        // from SimImageIn_convertFrame, whose info has isBGR set, is taken in plane order.
        if (!info.isBGR)
            swapPlanes(image, 0, 2);
    }
    return QOV_SUCCESS;
}

// Writes the image's current planes as one frame through the open context; it belongs after the
// addFrame for that frame.
QOV_RESULT SimImageOut_write(sSimImageOut *pImage)
{
    if (!pImage || !pImage->saveToJUX || !pImage->saveContext)
        return QOV_ERROR_NOT_INITIALISED;
    if (const char *err = pImage->saveToJUX->SaveFileData(pImage->saveContext)) {
        LOG_ERROR("CImageJux::SaveFileData %s\n", err);
        return QOV_ERROR_FAILURE;
    }
    return QOV_SUCCESS;
}

QOV_RESULT SimImageOut_close(sSimImageOut *pImage)
{
    if (!pImage || !pImage->saveToJUX || !pImage->saveFormat || !pImage->saveContext)
        return QOV_ERROR_NOT_INITIALISED;
    const char *err = pImage->saveToJUX->SaveFileEnd(pImage->saveContext);
    // The writer has closed the file and released its context either way.
    pImage->saveContext = nullptr;
    // On failure the image and format stay allocated for SimImageOut_clean to delete, and close
    // cannot run again because saveContext is now null.
    if (err) {
        LOG_ERROR("CImageJux::SaveFileEnd %s\n", err);
        return QOV_ERROR_FAILURE;
    }
    delete pImage->saveToJUX;
    delete pImage->saveFormat;
    pImage->saveToJUX = nullptr;
    pImage->saveFormat = nullptr;
    return QOV_SUCCESS;
}

QOV_RESULT SimImageOut_clean(sSimImageOut *pImage)
{
    if (!pImage)
        return QOV_ERROR_INVALID_ARGUMENT;
    // An open writer is closed first so that its file is ended; after a successful close the
    // pointers are null and the deletes below do nothing.
    if (pImage->saveToJUX && pImage->saveContext && pImage->saveFormat) {
        LOG_ERROR("a sSimImageOut was not closed! closing...\n");
        SimImageOut_close(pImage);
    }
    delete pImage->saveToJUX;
    delete pImage->saveFormat;
    return SimImageOut_init(pImage);
}
