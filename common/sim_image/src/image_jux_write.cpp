// JUX files: writing, save formats, conversion and exchange.
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <strings.h>

#include "jux_private.h"
#include "vezaracommon/file_failure.h"

using namespace jux;

namespace {

// Each segment opens with this many header bytes. SaveJuxSegmentStart reserves them as zeros, and
// SaveJuxSegmentEnd fills them in once the sizes are known. The filled header must come out
// exactly this long.
const int kHeaderSize = 64;
// "%013lld" pads to at least 13 characters, so a larger entry would make the header longer than
// kHeaderSize. Every table entry is checked against this value before the header is formatted.
const QOV_INT64 kMaxTableValue = 9999999999999LL;  // 13 decimal digits

// Keys that older files carry and that are never written.
const char *const kDroppedKeys[] = {"SUBSAMPLING",       "ISO_GAIN",          "SENSOR_DENSITY",
                                    "GAMMA_BLACK_POINT", "GAMMA_WHITE_POINT", "CHANNEL_NOMINAL_RANGE"};

// Gives the COLOUR_FORMAT text for a model. Models not listed here give nullptr.
const char *modelName(colorModelEnum model)
{
    switch (model) {
    case CM_GRAY:
        return "Grayscale";
    case CM_RGB:
        return "RGB";
    case CM_RGBA:
        return "RGBA";
    case CM_RGGB:
        return "RGGB";
    case CM_RGBW:
        return "RGBW";
    case CM_YUV:
        return "YUV";
    case CM_YUVA:
        return "YUVA";
    default:
        return nullptr;
    }
}

// An exact copy, duplicates kept: readers use the first of several items of a
// name, so the first one is what a written file must carry.
void copyItems(CMetaData *pDst, const CMetaData *pSrc)
{
    // Copying onto itself would unload the source before its items were read.
    if (pDst == pSrc)
        return;
    pDst->Unload();
    // Walks the source list from its head, so the destination gets the items in the same order.
    for (const MDITEM *item = pSrc->list; item; item = item->next)
        pDst->Add(item->name, -1, item->sVal, -1, IFEX_IGNORE, nullptr);
}

// Items of one name may repeat, so Find is called again until nothing of that name is left.
void deleteAll(CMetaData *pMD, const char *name)
{
    while (MDITEM *item = pMD->Find(name))
        pMD->Del(item);
}

// Low byte first. For example, v = 0x1234 with bytes = 2 stores 0x34 then 0x12. With bytes = 1
// only p[0] is written.
void storeContainer(QOV_UINT8 *p, QOV_UINT32 v, int bytes)
{
    p[0] = static_cast<QOV_UINT8>(v);
    if (bytes >= 2)
        p[1] = static_cast<QOV_UINT8>(v >> 8);
    if (bytes == 4) {
        p[2] = static_cast<QOV_UINT8>(v >> 16);
        p[3] = static_cast<QOV_UINT8>(v >> 24);
    }
}

// Clamped to the range of the channel's bit depth, then placed in its container.
QOV_UINT32 encodeUnpacked(PIXEL value, int bytes, QOV_UINT8 bitDepth, bool isSigned, bool leftAligned)
{
    const int cbits = bytes * 8;
    // The depth is capped at the container's width. For example, a 20-bit depth in a 2-byte
    // container encodes as 16 bits.
    const int n = bitDepth > cbits ? cbits : bitDepth;
    QOV_INT64 lo = 0, hi = 0;
    // With a depth of 0, lo and hi both stay 0, so every sample encodes as 0.
    if (n > 0) {
        // For example, a signed 10-bit channel gives lo = -512 and hi = 511, and an unsigned one
        // gives 0 to 1023.
        lo = isSigned ? -(QOV_INT64(1) << (n - 1)) : 0;
        hi = isSigned ? (QOV_INT64(1) << (n - 1)) - 1 : (QOV_INT64(1) << n) - 1;
    }
    // A 32-bit unsigned sample is held in the signed pixel by its bits (as
    // the reader leaves it): values from 2^31 up read negative.
    QOV_INT64 v = (!isSigned && n == 32) ? static_cast<QOV_INT64>(static_cast<QOV_UINT32>(value)) : value;
    // Out-of-range samples are clamped, not wrapped. For example, 5000 on an unsigned 12-bit
    // channel becomes 4095.
    if (v < lo)
        v = lo;
    if (v > hi)
        v = hi;
    QOV_UINT64 bits = static_cast<QOV_UINT64>(v);
    // Keeps only the low n bits of the two's-complement value. For example, -1 on a signed 10-bit
    // channel becomes 0x3FF.
    if (n < 64)
        bits &= (QOV_UINT64(1) << n) - 1;
    // Left alignment moves the sample to the container's top bits. For example, 10 bits in 2 bytes
    // shift by 6, so 0x3FF becomes 0xFFC0.
    if (leftAligned)
        bits <<= (cbits - n);
    return static_cast<QOV_UINT32>(bits);
}

bool validMetaItem(const MDITEM *item)
{
    // Each item is written as one name=value line. A '=' in the name, or a newline in the name or
    // the value, would change where that line splits.
    return !strchr(item->name, '=') && !strchr(item->name, '\n') && !strchr(item->sVal, '\n');
}

}  // namespace

// ---------------------------------------------------------------------------

const char *CImageJux::SaveFileStart(const char *filename, void *pExtra, void **pSC)
{
    // There is nowhere to hand back the context, so nothing is opened.
    if (!pSC)
        return kErrNoImageData;
    *pSC = nullptr;
    JUXSAVEFORMAT *pFormat = static_cast<JUXSAVEFORMAT *>(pExtra);
    const CImageBase *image = imageOf(pFormat);
    // Both the header and the pixel data of the image must be loaded before a file is created.
    if (!image->IsHeaderLoaded() || !image->IsDataLoaded())
        return kErrNoImageData;
    // Makes sure a segment exists, so pCurrSeg can serve later as the fallback source of metadata.
    if (!pSegInfo) {
        JUXSEGMENTINFO *seg = NewSegment();
        if (!seg)
            return kErrNoMemory;
        AddSegment(seg);
        if (!pCurrSeg)
            pCurrSeg = seg;
    }
    JUXSAVECONTEXT *ctx = new (std::nothrow) JUXSAVECONTEXT();
    if (!ctx)
        return kErrNoMemory;
    const char *err = nullptr;
    // On failure createFile leaves the reason in err, which is returned after the context is
    // freed.
    ctx->f = fileio::createFile(filename, kErrCreatingFile, &err);
    if (!ctx->f) {
        delete ctx;
        return err;
    }
    // -1 marks each table entry as not yet written. SaveJuxFrameData and SaveJuxSegmentEnd test
    // for negative entries.
    for (auto &e : ctx->soTableSave)
        e = -1;
    ctx->pExtra = pFormat;
    // Left false so that SaveFileHeader starts the first segment itself.
    ctx->segmentStarted = false;
    *pSC = ctx;
    return nullptr;
}

const char *CImageJux::StartSegment(void *pSC, bool, bool)
{
    // The two bool parameters are not used.
    JUXSAVECONTEXT *ctx = static_cast<JUXSAVECONTEXT *>(pSC);
    if (!ctx || !ctx->f)
        return kErrWritingFile;
    const JUXSAVEFORMAT *pFormat = ctx->pExtra;
    // Metadata comes from the format's pMD first, then from the current segment, and is otherwise
    // emptied.
    if (pFormat && pFormat->pMD)
        copyItems(&ctx->seg.meta, pFormat->pMD);
    else if (pCurrSeg)
        copyItems(&ctx->seg.meta, &pCurrSeg->meta);
    else
        ctx->seg.meta.Unload();

    // A segment that already holds content gets its header written before the next one begins. It
    // fails if that segment has no frame yet.
    if (ctx->seg.segmentSize > 0) {
        if (const char *err = SaveJuxSegmentEnd(ctx))
            return err;
    }
    return SaveJuxSegmentStart(ctx);
}

const char *CImageJux::SaveJuxSegmentStart(JUXSAVECONTEXT *pCtx)
{
    // A segment started but left without metadata gives its room to this one.
    errno = 0;
    // Seeks back to the unused segment's offset, so its reserved zero header is overwritten rather
    // than left in the file.
    if (pCtx->segmentStarted && pCtx->seg.segmentSize == 0 && fseeko(pCtx->f, pCtx->seg.segmentOffset, SEEK_SET) != 0)
        return fileio::withReason(kErrWritingFile, errno);
    pCtx->seg.Nframes = 0;
    errno = 0;
    // Records where this segment's header goes. The table offsets and segmentSize are counted from
    // this point.
    pCtx->seg.segmentOffset = ftello(pCtx->f);
    pCtx->seg.segmentSize = 0;
    for (auto &e : pCtx->soTableSave)
        e = -1;
    if (pCtx->seg.segmentOffset < 0)
        return fileio::withReason(kErrWritingFile, errno);
    // Placeholder header. The real one is written by SaveJuxSegmentEnd once the table values are
    // known.
    static const QOV_UINT8 kZeros[kHeaderSize] = {};
    if (!fileio::writeAll(pCtx->f, kZeros, kHeaderSize))
        return fileio::withReason(kErrWritingFile, errno);
    pCtx->segmentStarted = true;
    return nullptr;
}

const char *CImageJux::SaveFileHeader(void *pSC)
{
    JUXSAVECONTEXT *ctx = static_cast<JUXSAVECONTEXT *>(pSC);
    if (!ctx || !ctx->f)
        return kErrWritingFile;
    // Without a started segment the metadata would take the header's place.
    if (!ctx->segmentStarted) {
        if (const char *err = StartSegment(ctx, true, true))
            return err;
    }
    const JUXSAVEFORMAT *pFormat = ctx->pExtra;
    // The rebuild works on a copy. Only when a format is given is the rebuilt copy kept, by
    // swapping it into the segment.
    CMetaData copy;
    copyItems(&copy, &ctx->seg.meta);
    RebuildBaseMetaData(pFormat, &copy);
    if (pFormat) {
        ctx->seg.meta.SwapWith(&copy);
    } else if (pCurrSeg) {
        // The description read with the image, but with the size of the frames
        // written here, so that the file reads back.
        copyItems(&ctx->seg.meta, &pCurrSeg->meta);
        // nullptr asks for the frame size of the image's own layout, which is the layout
        // SaveJuxFrameData uses when no format is given.
        ctx->seg.meta.UpdateStrFmt("FRAME_SIZE", IFEX_REPLACE, "%lld", static_cast<long long>(FrameSize64(nullptr)));
    }
    return SaveJuxMetaData(ctx);
}

const char *CImageJux::SaveJuxMetaData(JUXSAVECONTEXT *pCtx)
{
    const CImageBase *image = imageOf(pCtx->pExtra);
    // An unknown colour model is rejected before any byte of metadata is written.
    if (!GetColorModelInfo(image->colorModel))
        return kErrColorModel;
    // Every item is checked before writing, so a bad item leaves nothing half written.
    for (const MDITEM *item = pCtx->seg.meta.list; item; item = item->next)
        if (!validMetaItem(item))
            return kErrMetaItem;

    errno = 0;
    const QOV_INT64 start = ftello(pCtx->f);
    if (start < 0)
        return fileio::withReason(kErrWritingFile, errno);
    std::string text;
    for (const MDITEM *item = pCtx->seg.meta.list; item; item = item->next) {
        bool dropped = false;
        // Dropped keys are matched without regard to case. Each key is still tested even after a
        // match.
        for (const char *key : kDroppedKeys)
            dropped = dropped || strcasecmp(item->name, key) == 0;
        if (dropped)
            continue;
        text += item->name;
        text += '=';
        text += item->sVal;
        text += '\n';
    }
    // Empty text writes nothing, but the offsets below are still set. This marks the metadata as
    // saved, with a size of 0.
    if (!text.empty() && !fileio::writeAll(pCtx->f, text.data(), text.size()))
        return fileio::withReason(kErrWritingFile, errno);
    // Offsets are relative to the segment start. For example, a segment at 1000 whose metadata
    // starts at 1064 gives 64.
    pCtx->soTableSave[SOTE_METAOFFS] = start - pCtx->seg.segmentOffset;
    pCtx->soTableSave[SOTE_METASIZE] = static_cast<QOV_INT64>(text.size());
    // The segment now spans the header plus the metadata text, for example 64 + 300 = 364 bytes.
    pCtx->seg.segmentSize = start + static_cast<QOV_INT64>(text.size()) - pCtx->seg.segmentOffset;
    return nullptr;
}

void CImageJux::RebuildBaseMetaData(const JUXSAVEFORMAT *pFormat, CMetaData *pMD)
{
    const CImageBase *image = imageOf(pFormat);
    // The items are updated in pMD if given, else in the format's metadata, else in the current
    // segment's.
    CMetaData *target = pMD ? pMD : (pFormat && pFormat->pMD ? pFormat->pMD : (pCurrSeg ? &pCurrSeg->meta : nullptr));
    const QOV_INT32 n = image->GetNColChannels();
    // Without colour channels nothing is changed.
    if (!target || n == 0)
        return;

    target->UpdateInt("WIDTH", image->width, IFEX_REPLACE);
    target->UpdateInt("HEIGHT", image->height, IFEX_REPLACE);
    target->UpdateStr("COLOUR_FORMAT", modelName(image->colorModel), IFEX_REPLACE);

    const colorModelEnum model = image->colorModel;
    // Subsampling keys are set only for these models. RGBW and YUVA set none, and YUV modes other
    // than the three listed set none, so those keys keep their current text.
    if (model == CM_RGGB || model == CM_RGBW || model == CM_YUV || model == CM_YUVA) {
        const char *hor = nullptr, *ver = nullptr, *phHor = nullptr, *phVer = nullptr;
        if (model == CM_RGGB) {
            // The phase offsets depend on the Bayer order. For example, SUBS_GRBG gives "1 0 1 0"
            // horizontally and "0 0 1 1" vertically.
            switch (image->subsMode) {
            case SUBS_RGGB:
                phHor = "0 1 0 1";
                phVer = "0 0 1 1";
                break;
            case SUBS_GRBG:
                phHor = "1 0 1 0";
                phVer = "0 0 1 1";
                break;
            case SUBS_GBRG:
                phHor = "0 1 0 1";
                phVer = "1 1 0 0";
                break;
            case SUBS_BGGR:
                phHor = "1 0 1 0";
                phVer = "1 1 0 0";
                break;
            default:
                break;
            }
            // Any defined mode gets "2 2 2 2", including modes the switch above leaves without
            // phase offsets.
            if (image->subsMode != SUBS_UNDEF)
                hor = ver = "2 2 2 2";
        } else if (model == CM_YUV) {
            if (image->subsMode == SUBS_444) {
                hor = "1 1 1";
                ver = "1 1 1";
            } else if (image->subsMode == SUBS_422) {
                hor = "1 2 2";
                ver = "1 1 1";
            } else if (image->subsMode == SUBS_420) {
                hor = "1 2 2";
                ver = "1 2 2";
            }
        }
        // Keys not set here keep their current text, if any.
        if (hor)
            target->UpdateStr("SUBSAMPLING_HOR", hor, IFEX_REPLACE);
        if (ver)
            target->UpdateStr("SUBSAMPLING_VER", ver, IFEX_REPLACE);
        if (phHor)
            target->UpdateStr("PHASE_OFFSET_HOR", phHor, IFEX_REPLACE);
        if (phVer)
            target->UpdateStr("PHASE_OFFSET_VER", phVer, IFEX_REPLACE);
    }

    // One entry per channel, space separated. For example, three unsigned 8-bit channels give "8 8
    // 8" and "0 0 0".
    std::string depths, signs;
    for (QOV_INT32 c = 0; c < n; c++) {
        if (c) {
            depths += ' ';
            signs += ' ';
        }
        depths += std::to_string(image->chnl[c].bitDepth);
        signs += image->chnl[c].isSigned ? '1' : '0';
    }
    target->UpdateStr("BITDEPTH", depths.c_str(), IFEX_REPLACE);
    target->UpdateStr("SIGNED", signs.c_str(), IFEX_REPLACE);

    const QOV_UINT32 planes = GetNFilePlanes(pFormat);
    if (!pFormat) {
        // Without a format, a valid existing PLANE_FORMAT is kept. Otherwise each channel gets its
        // own plane, so three channels give "1 1 1".
        if (!target->Find("PLANE_FORMAT") || !CheckValidMetaPlaneFormat(nullptr)) {
            std::string ones;
            for (QOV_INT32 c = 0; c < n; c++)
                ones += c ? " 1" : "1";
            target->UpdateStr("PLANE_FORMAT", ones.c_str(), IFEX_REPLACE);
        }
    } else {
        std::string planeText;
        // At most four planes are listed, each with its channel count.
        for (QOV_UINT32 p = 0; p < planes && p < 4; p++) {
            if (p)
                planeText += ' ';
            planeText += std::to_string(GetNChannelsInPlane(static_cast<QOV_INT32>(p), pFormat));
        }
        target->UpdateStr("PLANE_FORMAT", planeText.c_str(), IFEX_REPLACE);
    }

    const packingModeEnum packing = pFormat ? pFormat->pixelFormat : pixelFormat;
    const QOV_INT32 *params = pFormat ? pFormat->pixelFormatParam : pixelFormatParam;
    // Any other packing mode leaves PIXEL_FORMAT as it is.
    if (packing == PACKM_UNPACKEDR) {
        target->UpdateStr("PIXEL_FORMAT", "unpackedR", IFEX_REPLACE);
    } else if (packing == PACKM_UNPACKEDL) {
        target->UpdateStr("PIXEL_FORMAT", "unpackedL", IFEX_REPLACE);
    } else if (packing == PACKM_GROUPPACK) {
        // The group size the data are written with, so that the file reads back.
        std::string text = "grouppacked";
        for (QOV_UINT32 p = 0; p < planes && p < 4; p++) {
            text += ' ';
            // One group size per plane. Sizes below 1 are written as 1, which is also how
            // groupMode data are packed at a group of one.
            text += std::to_string(params[p] < 1 ? 1 : params[p]);
        }
        target->UpdateStr("PIXEL_FORMAT", text.c_str(), IFEX_REPLACE);
    }

    target->UpdateStrFmt("FRAME_SIZE", IFEX_REPLACE, "%lld", static_cast<long long>(FrameSize64(pFormat)));
    // LINE_ALIGN is written only above 1. Otherwise every copy of it is removed.
    if (pFormat && pFormat->lineAlign > 1)
        target->UpdateInt("LINE_ALIGN", pFormat->lineAlign, IFEX_REPLACE);
    else
        deleteAll(target, "LINE_ALIGN");
}

bool CImageJux::CheckValidMetaPlaneFormat(const JUXSAVEFORMAT *pFormat) const
{
    // Without a format, the plane counts are read from the current segment's PLANE_FORMAT, which
    // must therefore exist.
    if (!pFormat && (!pCurrSeg || !pCurrSeg->meta.Find("PLANE_FORMAT")))
        return false;
    const CImageBase *image = imageOf(pFormat);
    const COLORMODELINFO *info = GetColorModelInfo(image->colorModel);
    if (!info)
        return false;
    const QOV_INT32 n = info->Nchannels;
    // A model with no channels counts as valid.
    if (n == 0)
        return true;
    QOV_INT32 base = 0;
    // Plane counts must each be at least 1 and must add up exactly to the channel count. For three
    // channels, "1 2" passes, but "2 2" fails at the second plane because only one channel is
    // left. Channels sharing a plane must also match the first channel's width and height.
    for (QOV_INT32 p = 0; p < n; p++) {
        // With a format, plane entries past the fourth read as 0 and so fail.
        const QOV_INT32 count = pFormat ? (p < 4 ? pFormat->planeFormat[p] : 0)
                                        : pCurrSeg->meta.GetMetaInt("PLANE_FORMAT", 0, p, false);
        if (count < 1 || count > n - base)
            return false;
        for (QOV_INT32 k = 1; k < count; k++) {
            if (image->chnl[base + k].chnlWidth != image->chnl[base].chnlWidth ||
                image->chnl[base + k].chnlHeight != image->chnl[base].chnlHeight)
                return false;
        }
        base += count;
        if (base == n)
            return true;
    }
    return false;
}

const char *CImageJux::SaveFileData(void *pSC)
{
    JUXSAVECONTEXT *ctx = static_cast<JUXSAVECONTEXT *>(pSC);
    if (!ctx || !ctx->f)
        return kErrWritingFile;
    return SaveJuxFrameData(ctx);
}

const char *CImageJux::SaveJuxFrameData(JUXSAVECONTEXT *pCtx)
{
    const JUXSAVEFORMAT *pFormat = pCtx->pExtra;
    const CImageBase *image = imageOf(pFormat);
    if (GetNFilePlanes(pFormat) < 1)
        return kErrPlaneFormat;
    if (!GetColorModelInfo(image->colorModel))
        return kErrColorModel;
    // Pixels go after the segment's metadata.
    if (pCtx->soTableSave[SOTE_METAOFFS] < 0)
        return kErrMetaNotSaved;
    Layout layout;
    // On failure layoutOf leaves its reason in layout.error.
    if (!layoutOf(pFormat, &layout))
        return layout.error;
    if (layout.packing != PACKM_UNPACKEDR && layout.packing != PACKM_UNPACKEDL && layout.packing != PACKM_GROUPPACK)
        return kErrPackingMode;
    if (!image->IsDataLoaded())
        return kErrNoImageData;

    errno = 0;
    const QOV_INT64 frameStart = ftello(pCtx->f);
    if (frameStart < 0)
        return fileio::withReason(kErrWritingFile, errno);
    // Kept so that a failed frame leaves the pixel offset as it was.
    const QOV_INT64 savedPixelOffset = pCtx->soTableSave[SOTE_PIXELSOFFS];
    // Only the first frame of a segment sets the pixel offset. Later frames follow it, and
    // PIXELSSIZE covers all of them.
    if (pCtx->soTableSave[SOTE_PIXELSOFFS] < 0)
        pCtx->soTableSave[SOTE_PIXELSOFFS] = frameStart - pCtx->seg.segmentOffset;

    const char *err = nullptr;
    for (QOV_INT32 p = 0; !err && p < layout.nPlanes; p++) {
        const QOV_INT64 lineSize = lineSize64(p, pFormat);
        // The line buffer is grown to this plane's line size, which includes any padding.
        if (lineSize < 1 || !growLineBuffer(static_cast<size_t>(lineSize))) {
            err = lineSize < 1 ? kErrPlaneFormat : kErrNoMemory;
            break;
        }
        const COLCHANNEL *ch[4];
        for (QOV_INT32 k = 0; k < layout.count[p]; k++)
            ch[k] = &image->chnl[layout.base[p] + k];
        const QOV_INT32 c = layout.count[p];
        const QOV_INT32 w = ch[0]->chnlWidth;
        const QOV_INT32 g = layout.group[p];
        for (QOV_INT32 r = 0; r < ch[0]->chnlHeight; r++) {
            // Zeroed each row, so the padding bits and bytes after the samples are written as
            // zeros.
            memset(m_lineBuf, 0, static_cast<size_t>(lineSize));
            const QOV_INT64 rowStart = static_cast<QOV_INT64>(r) * w;
            // In group-packed mode the plane's channels are interleaved per pixel in one
            // continuous bit stream. After every g samples the stream skips to the next byte. For
            // example, g = 3 with 10-bit samples uses 30 bits, then pads to 32.
            if (layout.packing == PACKM_GROUPPACK) {
                CBitStreamRW bits;
                bits.SetPos(m_lineBuf);
                QOV_INT32 inGroup = 0;
                for (QOV_INT32 x = 0; x < w; x++) {
                    for (QOV_INT32 k = 0; k < c; k++) {
                        // Depths above 32 are written as 32 bits.
                        const QOV_INT8 n = static_cast<QOV_INT8>(ch[k]->bitDepth > 32 ? 32 : ch[k]->bitDepth);
                        const PIXEL v = ch[k]->data[rowStart + x];
                        if (ch[k]->isSigned)
                            bits.WriteBitsSig(v, n);
                        else
                            bits.WriteBitsUns(static_cast<QOV_UINT32>(v), n);
                        if (++inGroup == g) {
                            bits.AdvanceToByteBoundary();
                            inGroup = 0;
                        }
                    }
                }
            } else {
                // Unpacked mode gives each sample its own little-endian container, interleaved per
                // pixel.
                const bool left = layout.packing == PACKM_UNPACKEDL;
                QOV_UINT8 *dst = m_lineBuf;
                for (QOV_INT32 x = 0; x < w; x++) {
                    for (QOV_INT32 k = 0; k < c; k++) {
                        const int bytes = containerBytes(ch[k]->bitDepth);
                        storeContainer(dst,
                                       encodeUnpacked(ch[k]->data[rowStart + x], bytes, ch[k]->bitDepth,
                                                      ch[k]->isSigned, left),
                                       bytes);
                        dst += bytes;
                    }
                }
            }
            // Each row writes the full line size, including trailing padding.
            if (!fileio::writeAll(pCtx->f, m_lineBuf, static_cast<size_t>(lineSize))) {
                err = fileio::withReason(kErrWritingFile, errno);
                break;
            }
        }
    }
    // The partial frame is left in place but will be overwritten, because the position returns to
    // the frame's start.
    if (err) {
        // The frame is not counted; the next one takes its place.
        pCtx->soTableSave[SOTE_PIXELSOFFS] = savedPixelOffset;
        fseeko(pCtx->f, frameStart, SEEK_SET);
        return err;
    }
    const QOV_INT64 end = ftello(pCtx->f);
    // The pixel size runs from the first frame's start to the end. For example, a segment at 0,
    // pixels at 200 and an end at 1200 give 1000.
    pCtx->soTableSave[SOTE_PIXELSSIZE] = end - pCtx->seg.segmentOffset - pCtx->soTableSave[SOTE_PIXELSOFFS];
    pCtx->seg.segmentSize = end - pCtx->seg.segmentOffset;
    // Only frames written in full are counted.
    pCtx->seg.Nframes++;
    return nullptr;
}

const char *CImageJux::SaveJuxSegmentEnd(JUXSAVECONTEXT *pCtx)
{
    // A header is written only once the metadata and at least one frame are saved.
    if (pCtx->soTableSave[SOTE_METAOFFS] < 0)
        return kErrMetaNotSaved;
    if (pCtx->soTableSave[SOTE_PIXELSOFFS] < 0 || pCtx->soTableSave[SOTE_PIXELSSIZE] < 0)
        return kErrPixelsNotSaved;
    char header[kHeaderSize + 1];
    // The header is "JUX1\n04", then each table entry as a space and 13 digits, then a newline.
    // With four entries this is 7 + 4 × 14 + 1 = 64 bytes.
    int len = snprintf(header, sizeof(header), "JUX1\n%02d", 4);
    for (const QOV_INT64 e : pCtx->soTableSave) {
        if (e > kMaxTableValue)
            return kErrWritingFile;
        len += snprintf(header + len, sizeof(header) - static_cast<size_t>(len), " %013lld", static_cast<long long>(e));
    }
    len += snprintf(header + len, sizeof(header) - static_cast<size_t>(len), "\n");
    // Any other length means the table does not fit the fixed header, so nothing is written.
    if (len != kHeaderSize)
        return kErrWritingFile;
    // Moving away flushes the bytes still buffered: a full disk shows here.
    errno = 0;
    if (fseeko(pCtx->f, pCtx->seg.segmentOffset, SEEK_SET) != 0)
        return fileio::withReason(kErrWritingFile, errno);
    if (!fileio::writeAll(pCtx->f, header, kHeaderSize))
        return fileio::withReason(kErrWritingFile, errno);
    errno = 0;
    // The position returns to the segment's end, so the next segment or frame is appended after
    // it.
    if (fseeko(pCtx->f, pCtx->seg.segmentOffset + pCtx->seg.segmentSize, SEEK_SET) != 0)
        return fileio::withReason(kErrWritingFile, errno);
    return nullptr;
}

// The file is closed and the context released whatever happens, so that no
// caller is left holding an open file; a segment that could not be completed
// leaves its zero header, which readers refuse.
const char *CImageJux::SaveFileEnd(void *pSC)
{
    JUXSAVECONTEXT *ctx = static_cast<JUXSAVECONTEXT *>(pSC);
    if (!ctx)
        return kErrMetaNotSaved;
    // The segment-end error is reported ahead of any error from closing.
    const char *err = ctx->f ? SaveJuxSegmentEnd(ctx) : kErrWritingFile;
    const char *closed = fileio::closeWritten(ctx->f, kErrWritingFile);
    delete ctx;
    return err ? err : closed;
}

const char *CImageJux::GetSaveFormat(JUXSAVEFORMAT *pFmt, CImageBase *pIm)
{
    if (!pFmt)
        return nullptr;
    // The defaults are right-aligned unpacked samples, one channel per plane, no line alignment
    // and no metadata.
    pFmt->pixelFormat = PACKM_UNPACKEDR;
    for (int k = 0; k < 4; k++) {
        pFmt->pixelFormatParam[k] = 0;
        pFmt->planeFormat[k] = 1;
    }
    pFmt->lineAlign = 1;
    pFmt->pMD = nullptr;
    pFmt->pImData = pIm;
    return nullptr;
}

const char *CImageJux::GetSaveFormat(JUXSAVEFORMAT *pFmt, CImageJux *pIm)
{
    if (!pFmt)
        return nullptr;
    // A null image gets the plain defaults, with pImData left null.
    if (!pIm)
        return GetSaveFormat(pFmt, static_cast<CImageBase *>(nullptr));
    pFmt->pixelFormat = pIm->pixelFormat;
    const QOV_UINT32 planes = pIm->GetNFilePlanes(nullptr);
    for (int k = 0; k < 4; k++) {
        pFmt->pixelFormatParam[k] = pIm->pixelFormatParam[k];
        // Planes past the image's plane count get 0.
        const QOV_INT32 count = static_cast<QOV_UINT32>(k) < planes ? pIm->GetNChannelsInPlane(k, nullptr) : 0;
        // Counts are clamped into the signed 8-bit range of planeFormat.
        pFmt->planeFormat[k] = static_cast<QOV_INT8>(count < -128 ? -128 : (count > 127 ? 127 : count));
    }
    // The alignment is read back from the segment's LINE_ALIGN, defaulting to 1.
    pFmt->lineAlign = pIm->pCurrSeg ? pIm->pCurrSeg->meta.GetMetaInt("LINE_ALIGN", 1, 0, true) : 1;
    // pMD points at the image's own segment metadata, not at a copy.
    pFmt->pMD = pIm->pCurrSeg ? &pIm->pCurrSeg->meta : nullptr;
    pFmt->pImData = pIm;
    return nullptr;
}

QOV_INT32 CImageJux::ConvertFrom(CImageJux *pSrc, colorModelEnum newColorModel, subsamplingModeEnum newSubsMode,
                                 bool onlyCheckIfAvail)
{
    // 1 reports a null or identical source.
    if (!pSrc || pSrc == this)
        return 1;
    // The source's description outlives the base conversion, which unloads this image.
    const QOV_INT32 result = CImageBase::ConvertFrom(pSrc, newColorModel, newSubsMode, onlyCheckIfAvail);
    // A failure, or a check-only call, returns the base result without touching the JUX state.
    if (result != 0 || onlyCheckIfAvail)
        return result;
    if (!pSegInfo) {
        JUXSEGMENTINFO *seg = NewSegment();
        // 2 reports that no segment could be allocated.
        if (!seg)
            return 2;
        AddSegment(seg);
    }
    pixelFormat = pSrc->pixelFormat;
    for (int k = 0; k < 4; k++)
        pixelFormatParam[k] = pSrc->pixelFormatParam[k];
    // An image without a current segment uses its first one.
    if (!pCurrSeg)
        pCurrSeg = pSegInfo;
    if (pSrc->pCurrSeg)
        copyItems(&pCurrSeg->meta, &pSrc->pCurrSeg->meta);
    else
        pCurrSeg->meta.Unload();
    // With no format and no target, the rebuild updates pCurrSeg's metadata to match the converted
    // image.
    RebuildBaseMetaData(nullptr, nullptr);
    return result;
}

void CImageJux::SwapWith(CImageJux *pOther)
{
    if (!pOther || pOther == this)
        return;
    // The base image is swapped first, then the JUX packing and segments.
    CImageBase::SwapWith(pOther);
    const packingModeEnum p = pixelFormat;
    pixelFormat = pOther->pixelFormat;
    pOther->pixelFormat = p;
    for (int k = 0; k < 4; k++) {
        const QOV_INT32 t = pixelFormatParam[k];
        pixelFormatParam[k] = pOther->pixelFormatParam[k];
        pOther->pixelFormatParam[k] = t;
    }
    // The segment lists and the current pointers are swapped together, so each pCurrSeg stays
    // inside the list it came from.
    JUXSEGMENTINFO *s = pSegInfo;
    pSegInfo = pOther->pSegInfo;
    pOther->pSegInfo = s;
    JUXSEGMENTINFO *c = pCurrSeg;
    pCurrSeg = pOther->pCurrSeg;
    pOther->pCurrSeg = c;
}
