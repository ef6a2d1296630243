// BMP reading and writing. Rows are stored bottom-up; palette images look every
// index up in the palette read with the header, which stays until the header is
// unloaded. RLE streams are decoded top-down and turned over at their end.
#include "sim_image/image_bmp.h"

#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <vector>

#include "image_file_util.h"

using namespace imfile;

namespace {

const char *const kErrOpening2 = "Error opening file (2)";
const char *const kErrFileHeader = "Error reading file header";
const char *const kErrInvalidHeader = "Invalid file header";
const char *const kErrInfoHeader = "Error reading info header";
const char *const kErrPlanes = "Unsupported plane format";
const char *const kErrPalette = "Error reading palette";
const char *const kErrNoHeader = "Header not loaded";
const char *const kErrPaletteNotLoaded = "Palette not loaded";
const char *const kErrCompression = "Unsupported compression";
const char *const kErrData1 = "Error reading image data (1)";
const char *const kErrData2 = "Error reading image data (2)";
const char *const kErrData3 = "Error reading image data (3)";
const char *const kErrData4 = "Error reading image data (4)";
const char *const kErrData5 = "Error reading image data (5)";
const char *const kErrData6 = "Error reading image data (6)";
const char *const kErrData7 = "Error reading image data (7)";
const char *const kErrData8 = "Error reading image data (8)";
const char *const kErrWriteHeader1 = "Error writing header (1)";
const char *const kErrWriteHeader2 = "Error writing header (2)";
const char *const kErrWriteData = "Error writing image data";
// Texts of malformed files the format leaves open.
const char *const kErrPaletteSize = "Invalid palette size";
const char *const kErrPaletteIndex = "Palette index out of range";
const char *const kErrRleOutside = "RLE data outside the image";

const int kFileHeadSize = 14;
const int kInfoHeadSize = 40;
// The header structs must match the on-disk sizes of 14 and 40 bytes. Fields are still filled one
// by one from a byte buffer, so struct padding or host byte order never affects what is read.
static_assert(sizeof(bmpFileHead) == kFileHeadSize && sizeof(bmpInfoHead) == kInfoHeadSize);

bool readBytes(FILE *f, QOV_UINT8 *buf, size_t n)
{
    // Returns true only when all n bytes arrived. A short read at end of file and a read error
    // both give false.
    return fread(buf, 1, n, f) == n;
}

bool skipBytes(FILE *f, size_t n)
{
    QOV_UINT8 pad[4];
    // Only up to 4 bytes can be skipped, which covers the 0 to 3 bytes that rowPadding returns and
    // the single pad byte of an RLE absolute run.
    return n <= sizeof(pad) && readBytes(f, pad, n);
}

size_t rowPadding(QOV_INT64 rowBytes)
{
    // Bytes needed to bring a row up to a multiple of 4. For example, rowBytes 5 gives (4 - 1) % 4
    // = 3, and rowBytes 8 gives (4 - 0) % 4 = 0.
    return static_cast<size_t>((4 - rowBytes % 4) % 4);
}

}  // namespace

CImageBmp::CImageBmp() : pPalette(nullptr)
{
    memset(&fhdr, 0, sizeof(fhdr));
    memset(&ihdr, 0, sizeof(ihdr));
}

CImageBmp::~CImageBmp()
{
    Unload();
}

void CImageBmp::UnloadHeader()
{
    memset(&fhdr, 0, sizeof(fhdr));
    memset(&ihdr, 0, sizeof(ihdr));
    free(pPalette);
    pPalette = nullptr;
    CImageBase::UnloadHeader();
}

const char *CImageBmp::LoadFileHeader(const char *filename, void *)
{
    Unload();
    FILE *f = filename ? fopen(filename, "rb") : nullptr;
    if (!f)
        return kErrOpening;
    // Every failure after the open closes the file and clears the partly read headers and palette,
    // so a failed load leaves no header behind.
    auto fail = [&](const char *err) {
        fclose(f);
        UnloadHeader();
        return err;
    };

    QOV_UINT8 b[kInfoHeadSize];
    if (!readBytes(f, b, kFileHeadSize))
        return fail(kErrFileHeader);
    fhdr.wType = static_cast<QOV_UINT16>(readLE(b, 2));
    fhdr.dwSize = readLE(b + 2, 4);
    fhdr.wRes1 = static_cast<QOV_UINT16>(readLE(b + 6, 2));
    fhdr.wRes2 = static_cast<QOV_UINT16>(readLE(b + 8, 2));
    fhdr.dwOffBits = readLE(b + 10, 4);
    // The type field must hold the format's signature value; any other value is rejected before
    // the info header is read.
    if (fhdr.wType != 0x4D42)
        return fail(kErrInvalidHeader);

    if (!readBytes(f, b, kInfoHeadSize))
        return fail(kErrInfoHeader);
    ihdr.dwSize = readLE(b, 4);
    ihdr.dwWidth = static_cast<QOV_INT32>(readLE(b + 4, 4));
    ihdr.dwHeight = static_cast<QOV_INT32>(readLE(b + 8, 4));
    ihdr.wPlanes = static_cast<QOV_UINT16>(readLE(b + 12, 2));
    ihdr.wBitCount = static_cast<QOV_UINT16>(readLE(b + 14, 2));
    ihdr.dwCompression = readLE(b + 16, 4);
    ihdr.dwSizeImage = readLE(b + 20, 4);
    ihdr.dwXPelsPerMeter = static_cast<QOV_INT32>(readLE(b + 24, 4));
    ihdr.dwYPelsPerMeter = static_cast<QOV_INT32>(readLE(b + 28, 4));
    ihdr.dwClrUsed = readLE(b + 32, 4);
    ihdr.dwClrImportant = readLE(b + 36, 4);

    if (ihdr.wPlanes != 1)
        return fail(kErrPlanes);
    const int bits = ihdr.wBitCount;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24)
        return fail(kErrBitDepth);
    // Info headers longer than 40 bytes are accepted and their extra bytes are skipped, so the
    // palette read starts right after the whole header. For example, a dwSize of 108 skips 68
    // bytes. A dwSize below 40 fails.
    if (ihdr.dwSize < kInfoHeadSize || fseeko(f, static_cast<QOV_INT64>(ihdr.dwSize) - kInfoHeadSize, SEEK_CUR) != 0)
        return fail(kErrInfoHeader);
    // Top-down bitmaps (negative height) are not read.
    if (ihdr.dwWidth < 1 || ihdr.dwHeight < 1)
        return fail(kErrImageSize);
    // When the size field is zero it is filled with unpadded pixel bytes. For example, 100 x 50 at
    // 24 bits gives 15000.
    if (ihdr.dwSizeImage == 0)
        // Unsigned: width x height x 24 of two 31-bit sizes does not fit a signed 64-bit value.
        ihdr.dwSizeImage =
            static_cast<QOV_UINT32>(static_cast<QOV_UINT64>(ihdr.dwWidth) * static_cast<QOV_UINT64>(ihdr.dwHeight) *
                                    static_cast<QOV_UINT64>(bits) / 8);

    if (bits <= 8) {
        // A zero colour count means the full table: 16 entries for 4 bits, which allocates 48
        // bytes. A count larger than the depth allows is refused, and later indices are checked
        // against this count.
        const QOV_UINT32 entries = 1u << bits;
        if (ihdr.dwClrUsed == 0)
            ihdr.dwClrUsed = entries;
        if (ihdr.dwClrUsed > entries)
            return fail(kErrPaletteSize);
        pPalette = static_cast<QOV_UINT8 *>(malloc(3 * ihdr.dwClrUsed));
        if (!pPalette)
            return fail(kErrNoMemory);
        for (QOV_UINT32 i = 0; i < ihdr.dwClrUsed; i++) {
            QOV_UINT8 bgrx[4];
            if (!readBytes(f, bgrx, 4))
                return fail(kErrPalette);
            // File entries are blue, green, red and an unused byte. They are kept as three bytes
            // in red, green, blue order, which is the order set and loadPaletteImage read them by
            // channel number.
            pPalette[3 * i] = bgrx[2];
            pPalette[3 * i + 1] = bgrx[1];
            pPalette[3 * i + 2] = bgrx[0];
        }
    }

    const QOV_INT8 depths[3] = {8, 8, 8};
    // Every supported depth, palette or 24-bit, becomes three unsigned 8-bit RGB channels, so the
    // palette is applied while loading.
    describeImage(*this, ihdr.dwWidth, ihdr.dwHeight, CM_RGB, SUBS_UNDEF, depths);
    fileName = strdup(filename);
    if (!fileName)
        return fail(kErrNoMemory);
    fclose(f);
    return nullptr;
}

const char *CImageBmp::LoadFileData(QOV_INT32)
{
    // LoadFileHeader must have succeeded first, because this method reopens the file by the name
    // stored there and relies on the palette and headers it read.
    if (!IsHeaderLoaded() || !fileName)
        return kErrNoHeader;
    if (ihdr.wBitCount <= 8 && !pPalette)
        return kErrPaletteNotLoaded;
    FILE *f = fopen(fileName, "rb");
    if (!f)
        return kErrOpening2;
    const char *err = nullptr;
    // Uncompressed rows are all in the file before the planes are allocated;
    // a short file gives the error of the read that would fail, that of a
    // row's pixels or of its padding.
    if (ihdr.dwCompression == COMPR_NONE) {
        // This checks the length before any plane is allocated. For example, width 10 at 8 bits
        // gives rowBytes 10 and stride 12, so 3 rows need 36 bytes after dwOffBits. With 34 bytes,
        // 34 % 12 = 10 falls in the padding and gives error (2). With 30 bytes, 30 % 12 = 6 falls
        // in the pixels and gives error (1).
        const QOV_INT64 rowBytes = (static_cast<QOV_INT64>(width) * ihdr.wBitCount + 7) / 8;
        const QOV_INT64 stride = rowBytes + static_cast<QOV_INT64>(rowPadding(rowBytes));
        const QOV_INT64 length = fileLength(f);
        const QOV_INT64 rowsPart = length - fhdr.dwOffBits;
        if (length < 0 || rowsPart < stride * height) {
            const bool inPadding = length >= 0 && rowsPart >= 0 && rowsPart % stride >= rowBytes;
            if (ihdr.wBitCount == 24)
                err = inPadding ? kErrData4 : kErrData3;
            else
                err = inPadding ? kErrData2 : kErrData1;
        }
    }
    for (int k = 0; !err && k < 3; k++)
        if (!AllocChannelData(k))
            err = kErrNoMemory;
    if (!err && fseeko(f, fhdr.dwOffBits, SEEK_SET) != 0)
        err = kErrData1;
    if (!err) {
        switch (ihdr.dwCompression) {
        case COMPR_NONE:
            // Rows a failed load does not reach are black rather than undefined.
            for (int k = 0; k < 3; k++)
                std::fill(chnl[k].data, chnl[k].data + static_cast<size_t>(width) * height, 0);
            err = loadPaletteImage(f);
            break;
        case COMPR_RLE8:
        case COMPR_RLE4:
            // RLE8 is accepted only with 8-bit pixels and RLE4 only with 4-bit pixels. A
            // mismatched pair counts as unsupported compression.
            err = ihdr.wBitCount == (ihdr.dwCompression == COMPR_RLE8 ? 8 : 4) ? loadRle(f) : kErrCompression;
            break;
        default:
            err = kErrCompression;
            break;
        }
    }
    fclose(f);
    return err;
}

// Uncompressed rows, bottom-up, each padded to a multiple of 4 bytes.
const char *CImageBmp::loadPaletteImage(FILE *f)
{
    const int bits = ihdr.wBitCount;
    const QOV_INT64 rowBytes = (static_cast<QOV_INT64>(width) * bits + 7) / 8;
    std::vector<QOV_UINT8> row(static_cast<size_t>(rowBytes));
    for (QOV_INT32 i = 0; i < height; i++) {
        // File rows run bottom-up, so the first row read, i = 0, lands in the image's last row,
        // height - 1.
        const size_t at = static_cast<size_t>(height - 1 - i) * width;
        if (!readBytes(f, row.data(), row.size()))
            return bits == 24 ? kErrData3 : kErrData1;
        if (bits == 24) {
            for (QOV_INT32 x = 0; x < width; x++)
                for (int k = 0; k < 3; k++)
                    chnl[k].data[at + x] = row[3 * static_cast<size_t>(x) + 2 - k];
        } else {
            const int perByte = 8 / bits;
            const unsigned mask = (1u << bits) - 1;
            for (QOV_INT32 x = 0; x < width; x++) {
                // Pixels are packed from the high bits down. With 4 bits, x = 2 gives shift 4, the
                // high nibble of row[1], and x = 3 gives shift 0, the low nibble. With 1 bit, x =
                // 0 gives shift 7.
                const int shift = 8 - bits * (x % perByte + 1);
                const QOV_UINT32 index = row[x / perByte] >> shift & mask;
                if (index >= ihdr.dwClrUsed)
                    return kErrPaletteIndex;
                for (int k = 0; k < 3; k++)
                    chnl[k].data[at + x] = pPalette[3 * index + k];
            }
        }
        // The row's padding is read and discarded so that the next row starts on its 4-byte
        // boundary.
        if (!skipBytes(f, rowPadding(rowBytes)))
            return bits == 24 ? kErrData4 : kErrData2;
    }
    return nullptr;
}

// RLE8/RLE4: pairs of (count, value); count 0 starts an escape: end of line,
// end of bitmap, a delta or an absolute run. Decoding is top-down; nothing is
// written outside the image and every index is checked against the palette.
const char *CImageBmp::loadRle(FILE *f)
{
    const bool rle4 = ihdr.dwCompression == COMPR_RLE4;
    const size_t w = static_cast<size_t>(width), h = static_cast<size_t>(height);
    size_t x = 0, y = 0;
    auto set = [&](size_t px, size_t py, QOV_UINT32 index) {
        for (int k = 0; k < 3; k++)
            chnl[k].data[py * w + px] = pPalette[3 * index + k];
    };
    // Every sample starts as palette entry 0, the colour of skipped pixels.
    for (int k = 0; k < 3; k++)
        std::fill(chnl[k].data, chnl[k].data + w * h, pPalette[k]);
    // Pixels past the end of the line are dropped.
    auto put = [&](QOV_UINT32 index) -> const char * {
        if (index >= ihdr.dwClrUsed)
            return kErrPaletteIndex;
        // When x reaches w, the index has still been checked against the palette but is not
        // stored, and x stops growing until the next end of line.
        if (x < w)
            set(x++, y, index);
        return nullptr;
    };

    for (;;) {
        QOV_UINT8 pair[2];
        if (!readBytes(f, pair, 2))
            return kErrData5;
        const unsigned count = pair[0], value = pair[1];
        if (count > 0) {
            if (y >= h)
                return kErrRleOutside;
            for (unsigned i = 0; i < count; i++)
                if (const char *err = put(rle4 ? (i % 2 ? value & 0xF : value >> 4) : value))
                    return err;
        } else if (value == 0) {  // end of line
            if (y >= h)
                return kErrRleOutside;
            x = 0;
            y++;
        } else if (value == 1) {  // end of bitmap: the first row decoded is the bottom one
            // Rows are swapped in pairs r and h - 1 - r for r below h / 2. With an odd height the
            // middle row stays in place.
            for (int k = 0; k < 3; k++)
                for (size_t r = 0; r < h / 2; r++)
                    std::swap_ranges(chnl[k].data + r * w, chnl[k].data + (r + 1) * w, chnl[k].data + (h - 1 - r) * w);
            return nullptr;
        } else if (value == 2) {  // delta: the skipped pixels keep entry 0
            QOV_UINT8 d[2];
            if (!readBytes(f, d, 2))
                return kErrData6;
            // The jump is taken as a linear offset in row-major order. For example, with w = 10,
            // at x = 8 and y = 1, dx = 4 gives 22, which lands on row 2, column 2. Reaching
            // exactly w x h is allowed, but any pixel drawn after that fails.
            const size_t to = y * w + x + static_cast<size_t>(d[1]) * w + d[0];
            if (to > w * h)
                return kErrRleOutside;
            y = to / w;
            x = to % w;
        } else {  // absolute run of value pixels, padded to a whole number of pairs
            // An RLE4 run holds two pixels per byte, so 5 pixels take 3 bytes. The run is then
            // padded: an odd byte count skips one more byte so the next pair starts on an even
            // offset. A run fits in 256 bytes because value is at most 255.
            const size_t bytes = rle4 ? (value + 1) / 2 : value;
            QOV_UINT8 run[256];
            if (!readBytes(f, run, bytes))
                return kErrData7;
            if (y >= h)
                return kErrRleOutside;
            for (unsigned i = 0; i < value; i++)
                if (const char *err = put(rle4 ? (i % 2 ? run[i / 2] & 0xF : run[i / 2] >> 4) : run[i]))
                    return err;
            if (bytes % 2 && !skipBytes(f, 1))
                return kErrData8;
        }
    }
}

bool CImageBmp::GetChannelMapToRGB(colorModelEnum model, QOV_UINT8 *pMap3)
{
    // Gray maps all three RGB outputs to channel 0, and RGB or RGBA maps channels 0 to 2. pMap3
    // may be null to only ask whether the model is supported.
    QOV_UINT8 map[3];
    switch (model) {
    case CM_GRAY:
        map[0] = map[1] = map[2] = 0;
        break;
    case CM_RGB:
    case CM_RGBA:
        map[0] = 0, map[1] = 1, map[2] = 2;
        break;
    default:
        return false;
    }
    if (pMap3)
        memcpy(pMap3, map, sizeof(map));
    return true;
}

const char *CImageBmp::SaveFileStart(const char *filename, void *pSaveFormat, void **pSC)
{
    // checkSaveable clears *pSC before anything can fail, so a caller never holds a stale context
    // after an error.
    if (const char *err = checkSaveable(*this, pSC))
        return err;
    return openSave<BMPSAVECONTEXT>(filename, pSaveFormat, pSC);
}

// The headers of the file being written are built apart from the ones loaded,
// which still describe the file this image was read from.
const char *CImageBmp::SaveFileHeader(void *pSC)
{
    BMPSAVECONTEXT *ctx = saveContext<BMPSAVECONTEXT>(pSC);
    if (!ctx)
        return kErrWriteHeader1;
    // Rows of 3 bytes per pixel are rounded up to 4. For example, width 5 with height 2 gives
    // rowSize 16, imageSize 32, a file size of 86 and a data offset of 54.
    const QOV_INT64 rowSize = (3 * static_cast<QOV_INT64>(width) + 3) / 4 * 4;
    const QOV_INT64 imageSize = rowSize * height;
    // The check keeps the total file size within the header's 32-bit size field.
    if (width < 1 || height < 1 || imageSize + kFileHeadSize + kInfoHeadSize > UINT32_MAX)
        return kErrImageSize;
    QOV_UINT8 fh[kFileHeadSize] = {}, ih[kInfoHeadSize] = {};
    writeLE(fh, 2, 0x4D42);
    writeLE(fh + 2, 4, static_cast<QOV_UINT32>(imageSize + kFileHeadSize + kInfoHeadSize));
    writeLE(fh + 10, 4, kFileHeadSize + kInfoHeadSize);
    writeLE(ih, 4, kInfoHeadSize);
    writeLE(ih + 4, 4, static_cast<QOV_UINT32>(width));
    writeLE(ih + 8, 4, static_cast<QOV_UINT32>(height));
    // These write one plane and 24 bits. The compression and colour-count fields keep the zeros
    // they were initialised with.
    writeLE(ih + 12, 2, 1);
    writeLE(ih + 14, 2, 24);
    writeLE(ih + 20, 4, static_cast<QOV_UINT32>(imageSize));
    // Both resolution fields are written with the same fixed value, whatever the loaded headers
    // held.
    writeLE(ih + 24, 4, 4000);
    writeLE(ih + 28, 4, 4000);
    if (!fileio::writeAll(ctx->f, fh, sizeof(fh)))
        return fileio::withReason(kErrWriteHeader1, errno);
    if (!fileio::writeAll(ctx->f, ih, sizeof(ih)))
        return fileio::withReason(kErrWriteHeader2, errno);
    return nullptr;
}

const char *CImageBmp::SaveFileData(void *pSC)
{
    BMPSAVECONTEXT *ctx = saveContext<BMPSAVECONTEXT>(pSC);
    if (!ctx)
        return kErrWriteData;
    QOV_UINT8 map[3];
    if (!GetChannelMapToRGB(colorModel, map) || !IsDataLoaded())
        return kErrUnsupportedModel;
    // Each mapped channel must be full size, so subsampled images are refused here rather than
    // read out of range.
    for (int k = 0; k < 3; k++)
        if (chnl[map[k]].chnlWidth != width || chnl[map[k]].chnlHeight != height)
            return kErrUnsupportedModel;
    const BMPSAVEFORMAT *fmt = ctx->pExtra;
    const size_t rowSize = (3 * static_cast<size_t>(width) + 3) / 4 * 4;
    std::vector<QOV_UINT8> row(rowSize, 0);
    for (QOV_INT32 y = 0; y < height; y++) {
        // Output goes bottom-up: the first row written is the image's last row. The trailing
        // padding bytes of row stay zero, since only the first 3 x width bytes are ever
        // overwritten.
        const size_t at = static_cast<size_t>(height - 1 - y) * width;
        for (QOV_INT32 x = 0; x < width; x++) {
            for (int k = 0; k < 3; k++) {  // red, green, blue, stored blue first
                double v = chnl[map[k]].data[at + x] * fmt->mul[k] + fmt->off[k];
                // Values are clamped to 0 to 255 and then truncated, so 254.7 becomes 254.
                v = v < 0 ? 0 : (v > 255 ? 255 : v);
                row[3 * static_cast<size_t>(x) + 2 - k] = static_cast<QOV_UINT8>(v);
            }
        }
        if (!fileio::writeAll(ctx->f, row.data(), row.size()))
            return fileio::withReason(kErrWriteData, errno);
    }
    return nullptr;
}

const char *CImageBmp::SaveFileEnd(void *pSC)
{
    return endSave<BMPSAVECONTEXT>(pSC, kErrWriteData);
}

const char *CImageBmp::GetSaveFormat(BMPSAVEFORMAT *pFmt, CImageBase *pIm)
{
    QOV_UINT8 map[3];
    if (!pFmt || !pIm || !GetChannelMapToRGB(pIm->colorModel, map))
        return kErrUnsupportedModel;
    for (int k = 0; k < 3; k++) {
        const COLCHANNEL &ch = pIm->chnl[map[k]];
        // Depths above 31 are treated as 31 so the shift stays within 64 bits. A depth of 0 writes
        // a constant 0.
        const int b = ch.bitDepth > 31 ? 31 : ch.bitDepth;
        if (b == 0) {
            pFmt->mul[k] = 0;
            pFmt->off[k] = 0;
        } else if (ch.isSigned) {
            // Signed samples are scaled by 127 / 2^(b-1) and offset by 128. For 8 bits, -128
            // becomes 1 and 127 becomes about 254.1, which is stored as 254.
            pFmt->mul[k] = 127.0 / static_cast<double>(QOV_INT64(1) << (b - 1));
            pFmt->off[k] = 128;
        } else {
            // Unsigned samples are stretched so their maximum becomes 255. For 8 bits the factor
            // is 1, and for 12 bits it is 255 / 4095.
            pFmt->mul[k] = 255.0 / static_cast<double>((QOV_INT64(1) << b) - 1);
            pFmt->off[k] = 0;
        }
    }
    return nullptr;
}
