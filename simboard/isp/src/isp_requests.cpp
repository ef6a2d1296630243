// The 41 requests of the simulated ISP driver. Every handler answers like a
// kernel driver: 0 or a value on success, a negated errno on failure, and
// changes nothing when it refuses.
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "ci/ci_datagen.h"
#include "isp_state.h"

namespace simboard {

namespace {

using State = IspDriver::State;

// Update group of each load-structure word: 0-6, kStatsGroup for the
// statistics words (always taken), kNeverWritten for the rest.
constexpr uint8_t kStatsGroup = 7;
// Words marked this way are never copied from a received load structure in configUpdate and keep
// whatever p->load already holds. The gaps between the ranges below (47-48, 53-56, 75, 102-113,
// 281-282) are such words, and loadEncoderStatistics fills 281 and 282 itself.
constexpr uint8_t kNeverWritten = 0xFF;

// Built at compile time: one update group per load-structure word. configUpdate copies word w from
// the caller only when its group is kStatsGroup or when that group's bit is set in the update
// mask.
struct WordGroups {
    std::array<uint8_t, kIspLoadStructureWords> group{};
    constexpr WordGroups()
    {
        // Every word starts as never written, so any word that no range below covers keeps its
        // previous value on every update.
        for (auto &g : group)
            g = kNeverWritten;
        // The ranges are inclusive at both ends, so set(114, 114, 2) marks exactly one word. A
        // later call overwrites an earlier one for the words they share.
        auto set = [this](unsigned first, unsigned last, uint8_t value) {
            for (unsigned w = first; w <= last; ++w)
                group[w] = value;
        };
        set(0, 2, kStatsGroup);
        set(39, 46, kStatsGroup);
        set(57, 60, kStatsGroup);
        set(115, 123, kStatsGroup);
        set(130, 132, kStatsGroup);
        set(226, 230, kStatsGroup);
        set(3, 38, 0);
        set(49, 52, 0);
        set(61, 74, 1);
        set(76, 85, 1);
        set(86, 101, 2);
        set(114, 114, 2);
        set(124, 129, 2);
        set(133, 225, 3);
        set(231, 237, 4);
        set(238, 239, 5);  // encoder scaler register set
        set(242, 280, 5);
        set(240, 241, 6);  // display scaler register set, YCC to RGB, display gamut mapper
        set(283, 316, 6);
    }
};
// A single table evaluated at compile time and shared by every configUpdate call.
constexpr WordGroups kWordGroups;

// The encoder-statistics registers, which the library leaves to the driver:
// it programs them from the pipeline information, in bits 0-2 of each word.
constexpr unsigned kEnsLinesWord = 281;
// Both words lie in the gap the word table leaves unwritten, so the caller's values for them are
// always replaced by the ones derived here.
constexpr unsigned kEnsSubsamplingWord = 282;

// Keeps only the low three bits of each field. For example, ui8Log2NCouples of 9 (binary 1001)
// stores 1. It is called at registration and again after the received words are merged in
// configUpdate.
void loadEncoderStatistics(std::array<uint32_t, kIspLoadStructureWords> &load, const CI_MODULE_ENS &ens)
{
    // Word 281 takes the line-couple exponent masked to bits 0-2.
    load[kEnsLinesWord] = ens.ui8Log2NCouples & 0x7u;
    // Word 282 takes the subsampling exponent masked to bits 0-2.
    load[kEnsSubsamplingWord] = ens.ui8SubExp & 0x7u;
}

// Update bits whose tables configUpdate refuses to change while the pipeline's capture is started.
constexpr int kTableBits = CI_UPD_LSH_REG | CI_UPD_DPF_INPUT | CI_UPD_AWS_REG;

// Tallest frame a generator sends.
constexpr uint32_t kMaxFrameHeight = 16384;

// Requests that pass an int by value carry it in the pointer argument. It goes through intptr_t
// and is then narrowed to int, so a null argument reads as 0.
int intArgument(void *arg) { return static_cast<int>(reinterpret_cast<intptr_t>(arg)); }

// Only called on records whose formats passed pixelTypeKnown().
bool outputOn(const PIXELTYPE &type) { return type.eBuffer != TYPE_NONE; }

// How the ISP stores each format it reads or writes.
struct Storage {
    // The format is compared with the raw value of the caller's eFmt.
    pxlFormat format;
    // The buffer kind the format must be declared with.
    FORMAT_TYPES buffer;
    // In every entry, packedElements samples of bitDepth bits fit in packedStride bytes. For
    // example, BAYER_RGGB_10 puts 3 ten-bit samples (30 bits) in 4 bytes, and the PL12_10 formats
    // put 6 samples (60 bits) in 8 bytes.
    uint8_t hSubsampling, vSubsampling, bitDepth, packedElements, packedStride;
};

// pixelTypeKnown scans this table linearly. An enabled output whose format is absent from it is
// rejected with -EINVAL.
constexpr Storage kStorage[] = {
    {YVU_420_PL12_8, TYPE_YUV, 2, 2, 8, 1, 1},          {YUV_420_PL12_8, TYPE_YUV, 2, 2, 8, 1, 1},
    {YVU_422_PL12_8, TYPE_YUV, 2, 1, 8, 1, 1},          {YUV_422_PL12_8, TYPE_YUV, 2, 1, 8, 1, 1},
    {YVU_420_PL12_10, TYPE_YUV, 2, 2, 10, 6, 8},        {YUV_420_PL12_10, TYPE_YUV, 2, 2, 10, 6, 8},
    {YVU_422_PL12_10, TYPE_YUV, 2, 1, 10, 6, 8},        {YUV_422_PL12_10, TYPE_YUV, 2, 1, 10, 6, 8},
    {RGB_888_24, TYPE_RGB, 1, 1, 8, 1, 3},              {RGB_888_32, TYPE_RGB, 1, 1, 8, 1, 4},
    {RGB_101010_32, TYPE_RGB, 1, 1, 10, 1, 4},          {BGR_888_24, TYPE_RGB, 1, 1, 8, 1, 3},
    {BGR_888_32, TYPE_RGB, 1, 1, 8, 1, 4},              {BGR_101010_32, TYPE_RGB, 1, 1, 10, 1, 4},
    {BGR_161616_64, TYPE_RGB, 1, 1, 16, 1, 8},          {BAYER_RGGB_8, TYPE_BAYER, 1, 1, 8, 4, 4},
    {BAYER_RGGB_10, TYPE_BAYER, 1, 1, 10, 3, 4},        {BAYER_RGGB_12, TYPE_BAYER, 1, 1, 12, 16, 24},
    {BAYER_TIFF_10, TYPE_BAYER, 1, 1, 10, 4, 5},        {BAYER_TIFF_12, TYPE_BAYER, 1, 1, 12, 2, 3},
    {PXL_ISP_444IL3YCrCb8, TYPE_YUV, 1, 1, 8, 1, 3},    {PXL_ISP_444IL3YCbCr8, TYPE_YUV, 1, 1, 8, 1, 3},
    {PXL_ISP_444IL3YCrCb10, TYPE_YUV, 1, 1, 10, 1, 4},  {PXL_ISP_444IL3YCbCr10, TYPE_YUV, 1, 1, 10, 1, 4},
};

// An output that is off, or a format the ISP knows described with its own
// storage: the image model writes lines of exactly that packing.
bool pixelTypeKnown(const PIXELTYPE &type)
{
    // The buffer kind is read as a plain int32 so that it can be compared with the table's
    // enumerators.
    const int32_t buffer = rawValue(type.eBuffer);
    // An output that is off is accepted whatever its other fields hold.
    if (buffer == TYPE_NONE)
        return true;
    // The format is read the same way.
    const int32_t format = rawValue(type.eFmt);
    // The first entry with the same format decides. The format appears once in the table, so a
    // match here is final.
    for (const Storage &s : kStorage) {
        if (s.format != format)
            continue;
        // Every stored field must match exactly. For example, YUV_420_PL12_8 declared with a bit
        // depth of 10 is refused.
        return buffer == s.buffer && type.ui8HSubsampling == s.hSubsampling &&
               type.ui8VSubsampling == s.vSubsampling && type.ui8BitDepth == s.bitDepth &&
               type.ui8PackedElements == s.packedElements && type.ui8PackedStride == s.packedStride;
    }
    // A buffer kind other than TYPE_NONE with a format missing from the table is rejected.
    return false;
}

// Checks a pipeline configuration against the hardware.
int checkInfo(const State &s, const CI_PIPE_INFO &info)
{
    // The limits come from the board profile's hardware record.
    const CI_HWINFO &hw = s.profile.info;
    // Context and imager indices must lie below the counts the state reports. A refusal here
    // precedes every format check.
    if (info.config.ui8Context >= s.contexts() || info.iifConfig.ui8Imager >= s.imagers())
        return -EINVAL;
    const CI_PIPELINE_CONFIG &c = info.config;
    // Each of the five output descriptors must be off or match its storage exactly.
    for (const PIXELTYPE *type : {&c.eEncType, &c.eDispType, &c.eHDRExtType, &c.eHDRInsType, &c.eRaw2DExtraction}) {
        if (!pixelTypeKnown(*type))
            return -EINVAL;
    }
    const int32_t mosaic = rawValue(info.iifConfig.eBayerFormat);
    // The imager's mosaic must lie in the enumerator range MOSAIC_NONE to MOSAIC_BGGR, so it
    // relies on those enumerators being contiguous.
    if (mosaic < MOSAIC_NONE || mosaic > MOSAIC_BGGR)
        return -EINVAL;
    // A well-formed request for an output or tiling the hardware lacks gets -EOPNOTSUPP. Because
    // the -EINVAL checks come first, a malformed request never reaches this point.
    if ((outputOn(info.config.eHDRExtType) && !(hw.eFunctionalities & CI_INFO_SUPPORTED_HDR_EXT)) ||
        (outputOn(info.config.eHDRInsType) && !(hw.eFunctionalities & CI_INFO_SUPPORTED_HDR_INS)) ||
        (outputOn(info.config.eRaw2DExtraction) && !(hw.eFunctionalities & CI_INFO_SUPPORTED_RAW2D_EXT)) ||
        (info.config.bSupportTiling && !(hw.eFunctionalities & CI_INFO_SUPPORTED_TILING)))
        return -EOPNOTSUPP;
    // 0 means the configuration may be registered or applied.
    return 0;
}

// Checks that a capture of `info` fits its context's line store and limits.
int checkCapture(const State &s, const CI_PIPE_INFO &info)
{
    // The context index was already bounded by checkInfo when the info was registered or updated.
    const unsigned c = info.config.ui8Context;
    // The width and height are derived from the imager configuration.
    const uint32_t width = imagerWidth(info.iifConfig), height = imagerHeight(info.iifConfig);
    // The context must have a line store assigned (start 0 or more) that is at least as many units
    // wide as the frame.
    if (s.linestoreStart[c] < 0 || s.linestoreSize[c] < width)
        return -EINVAL;
    // The frame must also fit the context's single-capture width and its maximum height from the
    // profile.
    if (width > s.profile.info.context_aMaxWidthSingle[c] || height > s.profile.info.context_aMaxHeight[c])
        return -EINVAL;
    // 0 means the capture fits.
    return 0;
}

// Always fills both context entries, whatever the context count. An unassigned context reports
// start -1 and size 0, as linestoreSet stores them.
CI_LINESTORE linestoreRecord(const State &s)
{
    // Zero-initialised before the loop fills both entries.
    CI_LINESTORE ls{};
    // Both entries are filled even on hardware with a single context.
    for (unsigned c = 0; c < 2; ++c) {
        ls.aStart[c] = s.linestoreStart[c];
        ls.aSize[c] = s.linestoreSize[c];
        // A context is active while any started pipeline uses it.
        ls.aActive[c] = s.contextActive(c) ? 1 : 0;
    }
    // Returned by value; CI_LINESTORE_GET and infoGet copy it out.
    return ls;
}

// A linear search by shot id within one pipeline's pool; null when no shot matches.
Shot *findShot(Pipeline &p, int id)
{
    // The pool is unordered for this search, so every shot is checked.
    for (auto &shot : p.shots) {
        if (shot->id == id)
            return shot.get();
    }
    // No shot in this pool has that id.
    return nullptr;
}

// The oldest shot in `state` (trigger order), or null.
Shot *oldestShot(Pipeline &p, IspShotState state)
{
    // Null until a shot in the requested state is found.
    Shot *oldest = nullptr;
    for (auto &shot : p.shots) {
        // The lowest sequence wins. Sequences come from nextSequence at trigger time, so this
        // yields first-in, first-out completion and acquisition.
        if (shot->state == state && (!oldest || shot->sequence < oldest->sequence))
            oldest = shot.get();
    }
    // Null when no shot is in that state.
    return oldest;
}

// Counts the shots of one pipeline in the given state; used by the queue-depth requests and
// rtmGet.
unsigned countShots(const Pipeline &p, IspShotState state)
{
    // Starts at 0, so an empty pool counts 0.
    unsigned n = 0;
    // Each shot in the pool is checked once.
    for (const auto &shot : p.shots)
        n += shot->state == state ? 1 : 0;
    // The count feeds the queue-depth requests and the monitor.
    return n;
}

// boundShot 0 means unbound. Clearing it lets captureTrigger bind these buffers again and lets
// deregisterBuffer free them.
void unbindBuffers(Pipeline &p, const Shot &shot)
{
    // Every buffer of the pipeline is checked, since several slots may be bound to one shot.
    for (auto &[id, buffer] : p.buffers) {
        // Only buffers bound to this shot are released.
        if (buffer.boundShot == shot.id)
            buffer.boundShot = 0;
    }
}

// Looks up a buffer by its memory-object id; the returned pointer is into the map and is
// invalidated when that entry is erased.
Buffer *findBuffer(Pipeline &p, uint32_t id)
{
    // A map lookup, so a missing id yields null rather than inserting an entry.
    auto it = p.buffers.find(id);
    // Null when the pipeline owns no buffer with that id.
    return it == p.buffers.end() ? nullptr : &it->second;
}

// A linear search of the generator's frames. The pointer becomes invalid when the frames vector
// changes size.
GeneratorFrame *findFrame(Generator &g, uint32_t id)
{
    // Frames are kept in allocation order, not by state.
    for (GeneratorFrame &frame : g.frames) {
        // A frame's id is the id of its memory object.
        if (frame.id == id)
            return &frame;
    }
    // Null when the generator has no frame with that id.
    return nullptr;
}

/*-------------------------------------------------------------------------
 * Connection-level requests
 *-------------------------------------------------------------------------*/

long infoGet(State &s, void *arg)
{
    // The whole record is zeroed first, so fields not filled below read 0.
    auto *c = static_cast<CI_CONNECTION *>(arg);
    // Clears the caller's record before the three parts are copied in.
    std::memset(c, 0, sizeof(*c));
    // The line-store part reflects the current assignment and the active contexts.
    c->sLinestoreStatus = linestoreRecord(s);
    // The hardware part is the profile's record, copied as is.
    c->sHWInfo = s.profile.info;
    // The gamma table is the one CI_GMALUT_SET last stored.
    c->sGammaLUT = s.gamma;
    return 0;
}

// All new values are computed in locals and every check runs before the state is written, so a
// refused request changes nothing.
long linestoreSet(State &s, const CI_LINESTORE &ls)
{
    // Only the first n contexts are read from the request.
    const unsigned n = s.contexts();
    // The total line-store size every start must lie within.
    const uint32_t m = s.profile.info.ui32MaxLineStore;
    // Contexts at an index of n or more stay unassigned (-1, size 0).
    int32_t start[2] = {-1, -1};
    uint32_t size[2] = {0, 0};
    // Set once any context gets a start.
    bool any = false;
    // Each context the hardware has is read from the request.
    for (unsigned c = 0; c < n; ++c) {
        // Any negative start means unassigned and is stored as -1.
        start[c] = ls.aStart[c] < 0 ? -1 : ls.aStart[c];
        // Remembers that at least one context is assigned.
        any = any || start[c] >= 0;
        // A start at or beyond the end of the line store is refused.
        if (start[c] >= 0 && static_cast<uint32_t>(start[c]) >= m)
            return -EINVAL;
    }
    // At least one context must be assigned, and two assigned contexts may not share a start.
    if (!any || (n == 2 && start[0] >= 0 && start[0] == start[1]))
        return -EINVAL;
    // Sizes are derived only for assigned contexts.
    for (unsigned c = 0; c < n; ++c) {
        // An unassigned context keeps size 0.
        if (start[c] < 0)
            continue;
        // The size is the room up to the end of the store, capped by the context's maximum width,
        // and cut at the other context's start when that lies after this one. For example, with a
        // store of 4096, starts 0 and 2048, and a maximum width of 3000 for context 0: min(4096,
        // 3000) is 3000, which is then cut to 2048.
        uint32_t sz = std::min<uint32_t>(m - static_cast<uint32_t>(start[c]),
                                         s.profile.info.context_aMaxWidthSingle[c]);
        // Index of the other context.
        const unsigned other = 1 - c;
        // An unassigned other context has start -1, so it never cuts this size.
        if (n == 2 && start[other] > start[c])
            sz = std::min<uint32_t>(sz, static_cast<uint32_t>(start[other] - start[c]));
        // Kept in the local array until every check has passed.
        size[c] = sz;
    }
    // An active context must keep exactly its current start and size; only inactive contexts may
    // move.
    for (unsigned c = 0; c < 2; ++c) {
        // Any change to an active context's start or size is refused.
        if (s.contextActive(c) && (start[c] != s.linestoreStart[c] || size[c] != s.linestoreSize[c]))
            return -EADDRINUSE;
    }
    // The commit writes both entries, so contexts beyond n become unassigned.
    for (unsigned c = 0; c < 2; ++c) {
        s.linestoreStart[c] = start[c];
        s.linestoreSize[c] = size[c];
    }
    // Returns 0 once both entries are committed.
    return 0;
}

// Starts from the configured internal DPF buffer size.
long dpfInternal(State &s, void *arg)
{
    // The total internal DPF buffer size from the profile, held in 64 bits so the subtraction
    // below can go negative.
    int64_t available = s.profile.info.config_ui32DPFInternalSize;
    // Every registered pipeline is considered.
    for (const auto &[id, p] : s.pipelines) {
        // Only started pipelines that read a defect map reserve their input buffer size.
        if (p->started && (p->info.dpfConfig.eDPFEnable & CI_DPF_READ_MAP_ENABLED))
            available -= p->info.dpfConfig.sInput.ui16InternalBufSize;
    }
    *static_cast<QOV_UINT32 *>(arg) = static_cast<QOV_UINT32>(std::max<int64_t>(available, 0));
    // Negative availability, when reservations exceed the size, is reported as 0.
    return 0;
}

// Real-time monitor: core entries 0 frames received, 1 shots completed,
// 2 frames dropped for lack of a shot, 3 shots triggered, 4 frames in error;
// per context its capture status, whether no shot is queued, and positions
// 0 shots completed, 1 shots queued, 2 and 3 the last frame's width and height.
long rtmGet(State &s, void *arg)
{
    // The caller's monitor record.
    auto *r = static_cast<CI_RTM_INFO *>(arg);
    // Zeroed, so entries not listed above read 0.
    std::memset(r, 0, sizeof(*r));
    // Entry 0 is the count of frames received.
    r->aRTMEntries[0] = s.framesReceived;
    // Entry 1 is the count of shots completed.
    r->aRTMEntries[1] = s.shotsDone;
    // Entry 2 is the count of frames dropped for lack of a shot.
    r->aRTMEntries[2] = s.framesDropped;
    // Entry 3 is the count of shots triggered.
    r->aRTMEntries[3] = s.shotsTriggered;
    // Entry 4 is the count of frames in error.
    r->aRTMEntries[4] = s.framesInError;
    // Two contexts are always reported; a context no pipeline uses reports zeros apart from its
    // stored counters.
    for (unsigned c = 0; c < 2; ++c) {
        // Shots queued across every started pipeline on context c; contextActive allows only one
        // such pipeline.
        unsigned queued = 0;
        for (const auto &[id, p] : s.pipelines) {
            // Stopped pipelines are skipped even if their pools hold shots.
            if (p->started && p->context() == c)
                queued += countShots(*p, IspShotState::Queued);
        }
        // The status is 1 while a started pipeline holds the context.
        r->context_status[c] = s.contextActive(c) ? 1 : 0;
        // Link emptiness is 1 exactly when no shot is queued on the context.
        r->context_linkEmptyness[c] = queued == 0 ? 1 : 0;
        // Position 0 is the number of shots completed on this context.
        r->context_position[c][0] = s.contextDone[c];
        // Position 1 is the number of shots queued on this context.
        r->context_position[c][1] = queued;
        // Position 2 is the width of the last frame on this context.
        r->context_position[c][2] = s.contextWidth[c];
        // Position 3 is the height of the last frame on this context.
        r->context_position[c][3] = s.contextHeight[c];
    }
    return 0;
}

// Reads and writes the simulated register banks.
long debugRequest(State &s, void *arg)
{
    // Without debug support the request is unknown, and -ENOTTY is returned before the argument is
    // checked.
    if (!s.profile.debugSupport)
        return -ENOTTY;
    // A null record is refused with -EFAULT.
    if (!arg)
        return -EFAULT;
    // The caller's bank, offset, direction and value.
    auto *d = static_cast<CI_DEBUG_REG_PARAM *>(arg);
    // The number of register banks.
    constexpr unsigned kBanks = 4;
    // The byte size of each bank.
    constexpr uint32_t kBankSize = 0x4000;
    // There are four banks of 0x4000 bytes, and an offset must be word-aligned and inside its
    // bank.
    if (d->eBank >= kBanks || d->ui32Offset % 4 != 0 || d->ui32Offset >= kBankSize)
        return -EINVAL;
    // Bank 0 starts with read-only identity registers.
    const CI_HWINFO &hw = s.profile.info;
    // Identity covers bank 0, offsets 0, 4, 8 and 12 only.
    const bool identity = d->eBank == 0 && d->ui32Offset < 16;
    // Only used when the access is an identity read.
    uint32_t identityValue = 0;
    // The value is computed for any offset, but it is used only when the access is an identity
    // read, so the default branch matters only at offset 12.
    switch (d->ui32Offset) {
    case 0:
        // Packs group id, allocation id and config id. For example, 1, 2 and 3 give 0x01020003.
        identityValue = (uint32_t{hw.ui8GroupId} << 24) | (uint32_t{hw.ui8AllocationId} << 16) | hw.ui16ConfigId;
        break;
    case 4:
        // Packs the designer and the major, minor and maintenance revisions into one byte each,
        // from high to low.
        identityValue = (uint32_t{hw.rev_ui8Designer} << 24) | (uint32_t{hw.rev_ui8Major} << 16) |
                        (uint32_t{hw.rev_ui8Minor} << 8) | hw.rev_ui8Maint;
        break;
    // Offset 8 reads the hardware uid.
    case 8: identityValue = hw.rev_uid; break;
    // Offset 12, the last identity word, reads the changelist.
    default: identityValue = hw.uiChangelist; break;
    }
    // Reads fill ui32Value; writes store it.
    if (d->bRead) {
        // Identity registers read the profile's values.
        if (identity) {
            // The identity value just computed.
            d->ui32Value = identityValue;
        } else {
            // Other registers are looked up in the register map.
            auto it = s.debugRegisters.find({d->eBank, d->ui32Offset});
            // A register never written reads 0.
            d->ui32Value = it == s.debugRegisters.end() ? 0 : it->second;
        }
    } else if (!identity) {
        // Stored per bank and offset, creating the entry on first write.
        s.debugRegisters[{d->eBank, d->ui32Offset}] = d->ui32Value;
    }
    // Returns 0 for every access that passed the checks.
    return 0;
}

/*-------------------------------------------------------------------------
 * Pipelines and their configuration
 *-------------------------------------------------------------------------*/

long pipelineRegister(State &s, int fd, const CI_PIPE_INFO &info)
{
    // The configuration is validated before anything is allocated.
    if (int error = checkInfo(s, info))
        return error;
    // A new pipeline, owned through the map entry below.
    auto pipeline = std::make_unique<Pipeline>();
    // Ids come from a counter that is only ever incremented, so a deregistered id is not handed
    // out again by this code.
    pipeline->id = s.nextPipelineId++;
    // Only this fd may use or destroy the pipeline.
    pipeline->ownerFd = fd;
    // The whole configuration is kept as given.
    pipeline->info = info;
    // The caller's defect pointer is dropped; defects are copied only by configUpdate with
    // CI_UPD_DPF_INPUT.
    pipeline->info.dpfConfig.sInput.apDefectInput = nullptr;  // never followed
    // The encoder-statistics words of the initial load structure are derived from the
    // configuration.
    loadEncoderStatistics(pipeline->load, info.ensConfig);
    // Read before the pointer is moved into the map.
    const int id = pipeline->id;
    // The map owns the pipeline from here.
    s.pipelines[id] = std::move(pipeline);
    // The new id is the request's return value.
    return id;
}

// The byte size of the encoder-statistics map, or 0 when none is saved.
uint32_t encoderStatsSize(const CI_PIPE_INFO &info)
{
    // Without CI_SAVE_ENS the size is 0, so addPool allocates no map for it.
    if (!(info.config.eOutputConfig & CI_SAVE_ENS))
        return 0;
    // Each group spans 2^(exponent+3) lines, with the shift capped at 16. For example, an exponent
    // of 3 gives 64 lines.
    const uint32_t lines = 1u << std::min<unsigned>(info.ensConfig.ui8Log2NCouples + 3u, 16u);
    // The group count is rounded up. For example, 1080 lines in groups of 64 give 17 groups, so
    // 136 bytes.
    const uint32_t groups = (imagerHeight(info.iifConfig) + lines - 1) / lines;
    // At least one 8-byte entry, even for a height of 0.
    return 8 * std::max<uint32_t>(groups, 1);  // one 8-byte entry per group of lines
}

// Adds one shot, with its per-shot memory maps, to a pipeline's pool.
long addPool(State &s, int fd, CI_POOL_PARAM &param)
{
    // The pool must belong to a pipeline this fd owns.
    Pipeline *p = s.ownPipeline(fd, static_cast<int>(param.configId));
    if (!p)
        return -EINVAL;
    // Maps are allocated on the caller's connection.
    Connection &conn = *s.connection(fd);
    // The new shot, added to the pool only after every map is allocated.
    auto shot = std::make_unique<Shot>();
    // The sizes follow the CI_POOL_MAP_ID order: statistics, DPF write map, encoder statistics,
    // load structure. A size of 0 leaves that map id unallocated.
    const uint32_t sizes[CI_POOL_MAP_ID_COUNT] = {kIspStatisticsSize, p->info.config.ui32DPFWriteMapSize,
                                                  encoderStatsSize(p->info), kIspLoadStructureSize};
    // One object per nonzero-sized map.
    for (unsigned k = 0; k < CI_POOL_MAP_ID_COUNT; ++k) {
        // A size of 0, such as no DPF write map or no saved encoder statistics, allocates nothing.
        if (sizes[k] == 0)
            continue;
        // Filled by allocateObject when it fails.
        int error = 0;
        // The maps are allocated as not user-writable.
        MemObject *object = s.allocateObject(conn, sizes[k], false, &error);
        // On failure the maps allocated so far are freed, the shot is discarded, and the
        // allocator's errno is returned negated.
        if (!object) {
            for (unsigned j = 0; j < k; ++j)
                s.freeObject(conn, shot->mapIds[j]);
            return -error;
        }
        // The object's id becomes the map id reported to the caller.
        shot->mapIds[k] = object->id;
    }
    // The id is taken only after every map succeeds, so a failed request consumes no shot id.
    shot->id = s.nextShotId++;
    // Empty until captureTrigger copies the pipeline's configuration into it.
    shot->info = std::make_unique<CI_PIPE_INFO>();

    // The caller learns the new shot's id.
    param.iShotId = shot->id;
    CI_SHOT &sample = param.sample;
    // The sample description is zeroed, so outputs not filled here report 0.
    std::memset(&sample, 0, sizeof(sample));
    // The statistics map is always present.
    sample.statsSize = kIspStatisticsSize;
    // These sizes repeat the map sizes allocated above.
    sample.uiDPFSize = sizes[CI_POOL_MAP_ID_DPF];
    sample.uiENSSize = sizes[CI_POOL_MAP_ID_ENS];
    // The load-structure map is always present.
    sample.loadSize = kIspLoadStructureSize;
    // For HDR insertion, the line size is rounded up to 64 bytes. For example, a 1000-byte line
    // gives 1024.
    if (outputOn(p->info.config.eHDRInsType)) {
        const uint32_t width = imagerWidth(p->info.iifConfig);
        // The byte length of one packed line at the imager's width.
        const uint32_t line = packedLineBytes(p->info.config.eHDRInsType, width);
        sample.aHDRInsSize[0] = (line + 63) / 64 * 64;
        // One line per imager line.
        sample.aHDRInsSize[1] = imagerHeight(p->info.iifConfig);
        // The insertion data starts at the buffer's beginning.
        sample.ui32HDRInsOffset = 0;
    }
    // The ids are copied out one by one, and the corruption hook, given index k, may alter any of
    // them.
    for (unsigned k = 0; k < CI_POOL_MAP_ID_COUNT; ++k) {
        param.aMemMapIds[k] = shot->mapIds[k];
        // Only the copy in param is exposed; shot->mapIds keeps the true ids.
        s.corruption(IspCorruption::AddPoolMapId, &param.aMemMapIds[k], k);
    }
    // The sample's statistics size may be altered the same way.
    s.corruption(IspCorruption::AddPoolStatsSize, &sample.statsSize);
    // The shot joins the end of the pool. captureTrigger takes the first free shot in this order,
    // which is the lowest id.
    p->shots.push_back(std::move(shot));
    return 0;
}

// Applies a new configuration and load structure to an owned pipeline.
long configUpdate(State &s, int fd, CI_PIPE_PARAM &param)
{
    // The pipeline must be owned by this fd.
    Pipeline *p = s.ownPipeline(fd, param.identifier);
    if (!p)
        return -EINVAL;
    // A missing load-structure pointer is refused before the configuration is even checked.
    if (!param.loadstructure)
        return -EFAULT;
    // The new configuration being applied.
    const CI_PIPE_INFO &info = param.info;
    // The same validation as at registration.
    if (int error = checkInfo(s, info))
        return error;
    // The update mask selects which groups and tables are taken.
    const int mask = param.eUpdateMask;
    // While capturing, the configuration must keep its context and imager and still fit the
    // context.
    if (p->started) {
        // Moving a started capture to another context or imager is refused.
        if (info.config.ui8Context != p->context() || info.iifConfig.ui8Imager != p->imager())
            return -EADDRINUSE;
        // When the mask asks for a table, the refusal rewrites eUpdateMask to just the offending
        // table bits. That is the only change made to the request on refusal.
        if (mask & kTableBits) {
            // These tables reach the hardware only while the capture is stopped.
            param.eUpdateMask = mask & kTableBits;
            // Nothing is applied.
            return -EADDRINUSE;
        }
        // The new frame geometry must fit the context's line store and limits.
        if (int error = checkCapture(s, info))
            return error;
    }
    // The defect input carried by the new configuration.
    const CI_MODULE_DPF_INPUT &input = info.dpfConfig.sInput;
    // The defect count is checked only when the defect input is being updated.
    if (mask & CI_UPD_DPF_INPUT) {
        // A nonzero defect count needs a pointer.
        if (input.ui32NDefect > 0 && !input.apDefectInput)
            return -EFAULT;
        // At most one defect per pixel of a capture the context can take:
        // the count alone decides how much is read and kept.
        const unsigned context = info.config.ui8Context;
        // The bound is the capture area clipped to the context maxima, computed in 64 bits. For
        // example, 1920 by 1080 allows up to 2073600 defects.
        const uint64_t width = std::min<uint64_t>(imagerWidth(info.iifConfig),
                                                  s.profile.info.context_aMaxWidthSingle[context]);
        // The height is clipped to the context's maximum height.
        const uint64_t height = std::min<uint64_t>(imagerHeight(info.iifConfig),
                                                   s.profile.info.context_aMaxHeight[context]);
        // A count above that area is refused with -E2BIG.
        if (input.ui32NDefect > width * height)
            return -E2BIG;
    }

    // Load structure: the statistics words always, the words of the groups of the mask only.
    std::array<uint32_t, kIspLoadStructureWords> received;
    // Copies the caller's whole load structure, kIspLoadStructureSize bytes.
    std::memcpy(received.data(), param.loadstructure, kIspLoadStructureSize);
    // The merge starts from the current load, so unselected groups keep their values.
    std::array<uint32_t, kIspLoadStructureWords> load = p->load;
    // Each word is taken or kept according to its group.
    for (unsigned w = 0; w < kIspLoadStructureWords; ++w) {
        // The group of word w from the compile-time table.
        const uint8_t group = kWordGroups.group[w];
        // Group bits are mask bits 0-6. For example, mask 0x9 takes groups 0 and 3 as well as the
        // statistics words.
        if (group == kStatsGroup || (group < 7 && (mask & (1 << group))))
            load[w] = received[w];
    }
    // The encoder-statistics words are always rederived and override anything received.
    loadEncoderStatistics(load, info.ensConfig);
    // Rebuilt on every update: the indices of the words that differ from the previous load, in
    // ascending order.
    p->changedWords.clear();
    // Compares every word of the merged load with the current one.
    for (unsigned w = 0; w < kIspLoadStructureWords; ++w) {
        // An index is listed only when the word actually changed.
        if (load[w] != p->load[w])
            p->changedWords.push_back(w);
    }
    // The merged load replaces the pipeline's load.
    p->load = load;

    // Modules outside the mask keep their previous settings; everything else comes from the new
    // configuration.
    CI_PIPE_INFO kept = info;
    // Without CI_UPD_LSH_REG the lens-shading settings are kept.
    if (!(mask & CI_UPD_LSH_REG))
        kept.lshConfig = p->info.lshConfig;
    if (mask & CI_UPD_DPF_INPUT)
        p->defects.assign(input.apDefectInput, input.apDefectInput + 2 * static_cast<size_t>(input.ui32NDefect));
    else
        kept.dpfConfig.sInput = p->info.dpfConfig.sInput;
    // The stored configuration never keeps a caller's pointer.
    kept.dpfConfig.sInput.apDefectInput = nullptr;
    // Without CI_UPD_AWS_REG the AWS curve coefficients are kept.
    if (!(mask & CI_UPD_AWS_REG))
        kept.sAWSCurveCoeffs = p->info.sAWSCurveCoeffs;
    // Without CI_UPD_HDR the HDR settings are kept.
    if (!(mask & CI_UPD_HDR))
        kept.hdrConfig = p->info.hdrConfig;
    // The merged configuration replaces the stored one.
    p->info = kept;
    // Remembers every group ever received, from the low seven mask bits.
    p->receivedGroups |= static_cast<uint32_t>(mask) & 0x7F;
    // captureStart refuses a pipeline whose count is still 0.
    ++p->updates;

    // Otherwise only shots triggered later see this update.
    if (param.bUpdateASAP) {
        // Shots not yet processed take the new configuration.
        for (auto &shot : p->shots) {
            // Shots already done or acquired keep the configuration they were triggered with.
            if (shot->state != IspShotState::Queued)
                continue;
            *shot->info = p->info;
            // The output configuration and private value follow the new configuration.
            shot->outputConfig = p->info.config.eOutputConfig;
            shot->privateValue = p->info.config.ui8PrivateValue;
            // The shot's load-structure map is rewritten with the merged load, when the map
            // exists.
            if (MemObject *snapshot = s.object(p->ownerFd, shot->mapIds[CI_POOL_MAP_ID_LOAD]))
                std::memcpy(snapshot->view, p->load.data(), kIspLoadStructureSize);
        }
    }
    // Returns 0 once the update is stored.
    return 0;
}

/*-------------------------------------------------------------------------
 * Buffers and lens-shading matrices
 *-------------------------------------------------------------------------*/

long createBuffer(State &s, int fd, CI_ALLOC_PARAM &param)
{
    // The buffer belongs to a pipeline owned by this fd.
    Pipeline *p = s.ownPipeline(fd, static_cast<int>(param.configId));
    if (!p)
        return -EINVAL;
    // The pipeline's output configuration decides which buffer types are allowed.
    const CI_PIPELINE_CONFIG &config = p->info.config;
    // The hardware's functionality bits.
    const uint32_t functionalities = s.profile.info.eFunctionalities;
    // The buffer type requested.
    const CI_ALLOC_BUFF type = param.type;
    // Each type needs its output enabled. Hardware-dependent types first check the functionality
    // bit and report -EOPNOTSUPP before -EINVAL.
    switch (type) {
    case CI_ALLOC_ENC:
        // Encoder buffers need the encoder output to be YUV specifically.
        if (config.eEncType.eBuffer != TYPE_YUV)
            return -EINVAL;
        break;
    case CI_ALLOC_DISP:
        // Display buffers need the display output to be on.
        if (!outputOn(config.eDispType))
            return -EINVAL;
        break;
    case CI_ALLOC_HDREXT:
        // HDR extraction needs hardware support.
        if (!(functionalities & CI_INFO_SUPPORTED_HDR_EXT))
            return -EOPNOTSUPP;
        if (!outputOn(config.eHDRExtType))
            return -EINVAL;
        break;
    case CI_ALLOC_HDRINS:
        // HDR insertion needs hardware support.
        if (!(functionalities & CI_INFO_SUPPORTED_HDR_INS))
            return -EOPNOTSUPP;
        if (!outputOn(config.eHDRInsType))
            return -EINVAL;
        break;
    case CI_ALLOC_RAW2D:
        // RAW 2D extraction needs hardware support.
        if (!(functionalities & CI_INFO_SUPPORTED_RAW2D_EXT))
            return -EOPNOTSUPP;
        if (!outputOn(config.eRaw2DExtraction))
            return -EINVAL;
        break;
    case CI_ALLOC_LSHMAT:
        // A lens-shading matrix has no default size, so the caller must give one.
        if (param.uiSize == 0)
            return -EINVAL;
        break;
    default:
        // Unknown buffer types are refused.
        return -EINVAL;
    }
    // Any nonzero bTiled asks for a tiled buffer.
    const bool tiled = param.bTiled != 0;
    if (tiled) {
        // RAW 2D, HDR insertion and lens-shading buffers are never tiled. Then tiling needs
        // hardware support and a pipeline configured for it.
        if (type == CI_ALLOC_RAW2D || type == CI_ALLOC_HDRINS || type == CI_ALLOC_LSHMAT)
            return -EINVAL;
        // Hardware without tiling reports -EOPNOTSUPP.
        if (!(functionalities & CI_INFO_SUPPORTED_TILING))
            return -EOPNOTSUPP;
        // A pipeline not configured for tiling refuses tiled buffers.
        if (!config.bSupportTiling)
            return -EINVAL;
    }
    // Objects are created on the caller's connection.
    Connection &conn = *s.connection(fd);
    // Only HDR insertion and lens-shading buffers are marked user-writable.
    const bool userWritable = type == CI_ALLOC_HDRINS || type == CI_ALLOC_LSHMAT;
    // Filled by the allocator on failure.
    int error = 0;
    MemObject *object = nullptr;
    // A nonzero fd imports an existing object; 0 allocates a new one.
    if (param.fd != 0) {
        // The import is given the caller's size.
        object = s.importObject(conn, static_cast<int>(param.fd), param.uiSize, &error);
        // The writable mark is applied to the imported object too.
        if (object)
            object->userWritable = userWritable;
    } else {
        // A size of 0 takes the pipeline's default for the type. The size is rounded up to whole
        // pages; for example, with 4096-byte pages, 5000 becomes 8192.
        uint64_t size = param.uiSize != 0 ? param.uiSize : s.defaultBufferSize(*p, type, tiled);
        // A default size of 0 means there is nothing to allocate.
        if (size == 0)
            return -EINVAL;
        // Rounding up to whole pages.
        size = (size + s.pageSize - 1) / s.pageSize * s.pageSize;
        // The size is held in 64 bits so rounding cannot wrap, and anything past UINT32_MAX is
        // refused.
        if (size > UINT32_MAX)
            return -E2BIG;
        // The allocation, with the writable mark.
        object = s.allocateObject(conn, static_cast<uint32_t>(size), userWritable, &error);
    }
    // Either path failing returns its errno negated.
    if (!object)
        return -error;
    // The pipeline's record of the buffer.
    Buffer buffer;
    // The buffer is keyed by its object id.
    buffer.id = object->id;
    buffer.type = type;
    // The recorded size is the object's own size, and that is what uiSize reports back.
    buffer.size = object->size;
    // Remembers whether the buffer was imported.
    buffer.imported = param.fd != 0;
    // Remembers the tiling.
    buffer.tiled = tiled;
    // The buffer starts unbound.
    p->buffers[buffer.id] = buffer;
    // The caller receives the object id as the map id.
    param.uiMemMapId = buffer.id;
    param.uiSize = buffer.size;
    // Both values returned to the caller may be altered by the corruption hook.
    s.corruption(IspCorruption::CreateBufferMapId, &param.uiMemMapId);
    s.corruption(IspCorruption::CreateBufferSize, &param.uiSize);
    return 0;
}

// Frees one buffer of an owned pipeline.
long deregisterBuffer(State &s, int fd, const CI_ALLOC_PARAM &param)
{
    // The pipeline must be owned by this fd.
    Pipeline *p = s.ownPipeline(fd, static_cast<int>(param.configId));
    if (!p)
        return -EINVAL;
    // The buffer is looked up by map id.
    Buffer *buffer = findBuffer(*p, param.uiMemMapId);
    // The caller's type must match the buffer's recorded type.
    if (!buffer || buffer->type != param.type)
        return -EINVAL;
    // A buffer bound to a shot stays until that shot is released or its capture stopped.
    if (buffer->boundShot != 0)
        return -EADDRINUSE;
    // Freeing the matrix in use switches lens shading off.
    if (buffer->type == CI_ALLOC_LSHMAT && p->matrixInUse == buffer->id)
        p->matrixInUse = 0;  // lens shading switches off with its matrix
    // The object belongs to the owner's connection, which is this fd after the ownership check.
    s.freeObject(*s.connection(p->ownerFd), buffer->id);
    // Erasing by the caller's id; the buffer pointer is not used after this.
    p->buffers.erase(param.uiMemMapId);
    return 0;
}

// Null unless the id names a lens-shading buffer of this pipeline.
Buffer *findMatrix(Pipeline &p, uint32_t id)
{
    // Any buffer with that id.
    Buffer *buffer = findBuffer(p, id);
    // Only lens-shading buffers count as matrices.
    return buffer && buffer->type == CI_ALLOC_LSHMAT ? buffer : nullptr;
}

// Hands a matrix to the caller for filling.
long getMatrix(State &s, int fd, const CI_LSH_GET_PARAM &param)
{
    // Only the owning fd may take a matrix.
    Pipeline *p = s.ownPipeline(fd, static_cast<int>(param.configId));
    // A missing pipeline and a missing matrix both give -EINVAL.
    Buffer *matrix = p ? findMatrix(*p, param.matrixId) : nullptr;
    if (!matrix)
        return -EINVAL;
    // Only an idle matrix can be taken; one held by the caller or in use gives -EALREADY.
    if (matrix->matrix != IspMatrixState::Idle)
        return -EALREADY;
    // Held by the caller until setMatrix.
    matrix->matrix = IspMatrixState::User;
    return 0;
}

// Stores a filled matrix's description and returns it to idle.
long setMatrix(State &s, int fd, const CI_LSH_SET_PARAM &param)
{
    // The owner check again.
    Pipeline *p = s.ownPipeline(fd, static_cast<int>(param.configId));
    // The same lookup as getMatrix.
    Buffer *matrix = p ? findMatrix(*p, param.matrixId) : nullptr;
    // Only a matrix the caller took with getMatrix can be described.
    if (!matrix || matrix->matrix != IspMatrixState::User)
        return -EINVAL;
    // The matrix description supplied by the caller.
    const CI_MODULE_LSH_MAT &d = param.config;
    // Bits per difference must be 4 to 10, and stride times height, computed in 64 bits, must fit
    // the buffer.
    if (d.ui8BitsPerDiff < 4 || d.ui8BitsPerDiff > 10 ||
        static_cast<uint64_t>(d.ui32Stride) * d.ui16Height > matrix->size)
        return -EINVAL;
    // The description is stored with the matrix.
    matrix->description = d;
    // Back to idle, so changeMatrix may select it.
    matrix->matrix = IspMatrixState::Idle;
    return 0;
}

// Selects the lens-shading matrix the pipeline uses.
long changeMatrix(State &s, int fd, const CI_LSH_CHANGE_PARAM &param)
{
    // The pipeline must be owned by this fd.
    Pipeline *p = s.ownPipeline(fd, static_cast<int>(param.configId));
    if (!p)
        return -EINVAL;
    // Stays null when lens shading is being switched off.
    Buffer *next = nullptr;
    // A matrix id of 0 switches lens shading off.
    if (param.matrixId != 0) {
        // The selected id must name a matrix of this pipeline.
        next = findMatrix(*p, param.matrixId);
        if (!next)
            return -EINVAL;
        // The selected matrix must be idle, not held by the caller or already in use.
        if (next->matrix != IspMatrixState::Idle)
            return -EALREADY;
    }
    // The matrix in use before, if any, returns to idle.
    if (Buffer *previous = findMatrix(*p, p->matrixInUse))
        previous->matrix = IspMatrixState::Idle;
    // The selected matrix becomes the one in use.
    if (next)
        next->matrix = IspMatrixState::InUse;
    // Recorded even when 0.
    p->matrixInUse = param.matrixId;
    return 0;
}

/*-------------------------------------------------------------------------
 * Capture
 *-------------------------------------------------------------------------*/

long captureStart(State &s, int fd, int id)
{
    // The capture belongs to a pipeline owned by this fd.
    Pipeline *p = s.ownPipeline(fd, id);
    if (!p)
        return -EINVAL;
    // Starting twice is refused.
    if (p->started)
        return -EALREADY;
    // One started pipeline per context.
    if (s.contextActive(p->context()))
        return -EADDRINUSE;
    // The pipeline must have had at least one configUpdate.
    if (p->updates == 0)  // nothing was ever loaded
        return -EINVAL;
    // The stored configuration must fit the context.
    if (int error = checkCapture(s, p->info))
        return error;
    // Marks the context active.
    p->started = true;
    // The missed-frame count restarts.
    p->missedFrames = 0;
    p->flickerFrames = 0;  // flicker detection waits again after a restart
    return 0;
}

// Queues the oldest free shot with the given output buffers.
long captureTrigger(State &s, int fd, CI_BUFFER_TRIGG &param)
{
    // The capture must be owned by this fd.
    Pipeline *p = s.ownPipeline(fd, param.captureId);
    // A trigger must not name a shot; one is chosen below.
    if (!p || param.shotId != 0)
        return -EINVAL;
    // Scratch value for the corruption hook.
    uint32_t unused = 0;
    // The corruption hook may stop the capture first, so the caller then sees -ECANCELED.
    if (s.corruption(IspCorruption::TriggerStopsCapture, &unused))
        s.stopCapture(*p);
    // Triggers on a stopped capture are refused.
    if (!p->started)
        return -ECANCELED;
    // The buffer ids the caller names for each output.
    const CI_BUFFID &ids = param.bufferIds;
    // The slot order matches slotTypes.
    const uint32_t slotIds[kSlotCount] = {ids.encId, ids.dispId, ids.idHDRExt, ids.idHDRIns, ids.idRaw2D};
    const CI_ALLOC_BUFF slotTypes[kSlotCount] = {CI_ALLOC_ENC, CI_ALLOC_DISP, CI_ALLOC_HDREXT, CI_ALLOC_HDRINS,
                                                 CI_ALLOC_RAW2D};
    // Every named buffer is checked before any is bound, so a refusal binds nothing.
    for (unsigned k = 0; k < kSlotCount; ++k) {
        // A zero id leaves that output without a buffer.
        if (slotIds[k] == 0)
            continue;
        Buffer *buffer = findBuffer(*p, slotIds[k]);
        // Each id must name a buffer of the slot's type.
        if (!buffer || buffer->type != slotTypes[k])
            return -EINVAL;
        // A buffer already bound to another shot is refused.
        if (buffer->boundShot != 0)
            return -EADDRINUSE;
    }
    // One geometry per output slot.
    std::array<Geometry, kSlotCount> outputs{};
    // The output geometry is resolved before a shot is taken, and its error is returned as is.
    if (int error = s.resolveOutputs(*p, ids, p->info, p->load.data(), outputs))
        return error;
    Shot *shot = nullptr;
    // Scans the pool in order for the first free shot.
    for (auto &candidate : p->shots) {  // the free shot with the lowest id
        if (candidate->state == IspShotState::Free) {
            shot = candidate.get();
            break;
        }
    }
    // Nothing is queued on either refusal. Blocking gets -ETIME, non-blocking gets -EALREADY.
    if (!shot)  // only this thread could free one: never wait
        return param.bBlocking ? -ETIME : -EALREADY;

    // The shot is now queued.
    shot->state = IspShotState::Queued;
    // The sequence fixes the completion and acquisition order.
    shot->sequence = p->nextSequence++;
    // The requested buffer ids and geometry travel with the shot.
    shot->requested = ids;
    shot->outputs = outputs;
    *shot->info = p->info;
    // The output configuration and private value are taken from the configuration at trigger time.
    shot->outputConfig = p->info.config.eOutputConfig;
    shot->privateValue = p->info.config.ui8PrivateValue;
    // The error and missed-frame fields reset for the new capture.
    shot->frameError = false;
    shot->missedFrames = 0;
    // The linked-list timestamps come from the clock now; the interrupt stamps stay 0 until
    // completion.
    shot->linkedListTS = s.ticks(s.clock);
    shot->linkedListSysTime = s.clock;
    shot->interruptTS = 0;
    shot->interruptSysTime = 0;
    // The shot's load map gets a snapshot of the current load structure.
    if (MemObject *snapshot = s.object(p->ownerFd, shot->mapIds[CI_POOL_MAP_ID_LOAD]))
        std::memcpy(snapshot->view, p->load.data(), kIspLoadStructureSize);
    for (unsigned k = 0; k < kSlotCount; ++k) {
        // Each named buffer is bound to this shot until release or stop.
        if (slotIds[k] != 0)
            findBuffer(*p, slotIds[k])->boundShot = shot->id;
    }
    // Counted for the monitor.
    ++s.shotsTriggered;
    // With input already waiting, a frame is delivered at once, which may complete this shot
    // before the call returns.
    if (s.hasInput(p->imager()))
        s.deliverFrame(p->imager());
    return 0;
}

// Describes an acquired shot for the caller.
void fillShot(State &s, const Pipeline &p, const Shot &shot, CI_SHOT &out)
{
    // Zeroed, so outputs without a buffer report id 0 and zero sizes.
    std::memset(&out, 0, sizeof(out));
    const auto &o = shot.outputs;
    // The encoder reports its luma and chroma geometry.
    if (o[kEncoder].bufferId) {
        out.encId = o[kEncoder].bufferId;
        out.aEncYSize[0] = o[kEncoder].stride;
        out.aEncYSize[1] = o[kEncoder].height;
        out.aEncCbCrSize[0] = o[kEncoder].strideC;
        out.aEncCbCrSize[1] = o[kEncoder].linesC;
        out.aEncOffset[0] = o[kEncoder].offset;
        out.aEncOffset[1] = o[kEncoder].offsetC;
        out.bEncTiled = o[kEncoder].tiled;
    }
    // The display reports its stride, height, offset and tiling.
    if (o[kDisplay].bufferId) {
        out.dispId = o[kDisplay].bufferId;
        out.aDispSize[0] = o[kDisplay].stride;
        out.aDispSize[1] = o[kDisplay].height;
        out.ui32DispOffset = o[kDisplay].offset;
        out.bDispTiled = o[kDisplay].tiled;
    }
    // HDR extraction reports the same fields.
    if (o[kHdrExtraction].bufferId) {
        out.HDRExtId = o[kHdrExtraction].bufferId;
        out.aHDRExtSize[0] = o[kHdrExtraction].stride;
        out.aHDRExtSize[1] = o[kHdrExtraction].height;
        out.ui32HDRExtOffset = o[kHdrExtraction].offset;
        out.bHDRExtTiled = o[kHdrExtraction].tiled;
    }
    // HDR insertion reports sizes and an offset but no buffer id.
    if (o[kHdrInsertion].bufferId) {
        out.aHDRInsSize[0] = o[kHdrInsertion].stride;
        out.aHDRInsSize[1] = o[kHdrInsertion].height;
        out.ui32HDRInsOffset = o[kHdrInsertion].offset;
    }
    // RAW 2D reports its id, sizes and offset, with no tiling field.
    if (o[kRaw2D].bufferId) {
        out.raw2DExtId = o[kRaw2D].bufferId;
        out.aRaw2DSize[0] = o[kRaw2D].stride;
        out.aRaw2DSize[1] = o[kRaw2D].height;
        out.ui32Raw2DOffset = o[kRaw2D].offset;
    }
    // The load and statistics sizes are the fixed map sizes.
    out.loadSize = kIspLoadStructureSize;
    out.statsSize = kIspStatisticsSize;
    // The DPF and encoder-statistics sizes come from the shot's actual maps, or 0 when a map is
    // absent.
    const MemObject *dpf = s.object(p.ownerFd, shot.mapIds[CI_POOL_MAP_ID_DPF]);
    const MemObject *ens = s.object(p.ownerFd, shot.mapIds[CI_POOL_MAP_ID_ENS]);
    out.uiDPFSize = dpf ? dpf->size : 0;
    out.uiENSSize = ens ? ens->size : 0;
    // The private value, error flag, missed frames, timestamps and output configuration are those
    // stored on the shot.
    out.ui8PrivateValue = shot.privateValue;
    out.bFrameError = shot.frameError ? 1 : 0;
    out.i32MissedFrames = shot.missedFrames;
    out.ui32LinkedListTS = shot.linkedListTS;
    out.ui32InterruptTS = shot.interruptTS;
    out.ui64LinkedListSysTime = shot.linkedListSysTime;
    out.ui64InterruptSysTime = shot.interruptSysTime;
    out.eOutputConfig = shot.outputConfig;
}

// Hands the oldest completed shot to the caller.
long captureAcquire(State &s, int fd, CI_BUFFER_PARAM &param)
{
    // The capture must be owned by this fd.
    Pipeline *p = s.ownPipeline(fd, param.captureId);
    if (!p)
        return -EINVAL;
    // An already completed shot is taken first.
    Shot *shot = oldestShot(*p, IspShotState::Done);
    // A queued shot completes when its input can arrive now; bounded, never waits.
    for (size_t guard = p->shots.size() + 1; !shot && guard > 0; --guard) {
        if (!p->started || !oldestShot(*p, IspShotState::Queued) || !s.hasInput(p->imager()))
            break;
        if (!s.deliverFrame(p->imager()))
            break;
        // Each delivery may have completed a shot.
        shot = oldestShot(*p, IspShotState::Done);
    }
    // A non-blocking call gets -EALREADY. A blocking call gets -ECANCELED when the capture is
    // stopped and nothing is queued, otherwise -ETIME.
    if (!shot) {
        if (!param.bBlocking)
            return -EALREADY;
        if (!p->started && !oldestShot(*p, IspShotState::Queued))
            return -ECANCELED;
        return -ETIME;
    }
    // The shot stays acquired until captureRelease.
    shot->state = IspShotState::Acquired;
    // The id returned to the caller.
    param.shotId = shot->id;
    // The shot's description.
    fillShot(s, *p, *shot, param.shot);

    // The corruption hooks run after the description is filled, and each may overwrite what the
    // caller receives.
    uint32_t value = 0;
    if (s.corruption(IspCorruption::AcquireShotId, &value))
        param.shotId = static_cast<int>(value);
    // The four buffer ids, in order, each passed to the hook with its index.
    QOV_UINT32 *ids[4] = {&param.shot.encId, &param.shot.dispId, &param.shot.HDRExtId, &param.shot.raw2DExtId};
    for (unsigned k = 0; k < 4; ++k)
        s.corruption(IspCorruption::AcquireBufferId, ids[k], k);
    if (s.corruption(IspCorruption::AcquireMissedFrames, &value))
        param.shot.i32MissedFrames = static_cast<int>(value);
    // The shot's statistics map, when present.
    MemObject *stats = s.object(p->ownerFd, shot->mapIds[CI_POOL_MAP_ID_STAT]);
    if (s.corruption(IspCorruption::AcquireFrameError, &value)) {
        param.shot.bFrameError = 1;
        // Sets the low bit at the status-word position of the statistics map.
        if (stats)
            stats->view[kStatusWordOffset] |= 1;
    }
    // Overwrites four bytes at the status-word position.
    if (s.corruption(IspCorruption::AcquireStatusWord, &value) && stats)
        std::memcpy(stats->view + kStatusWordOffset, &value, 4);
    // Returns 0 once a shot is handed over.
    return 0;
}

// Returns an acquired shot to the pool.
long captureRelease(State &s, int fd, const CI_BUFFER_TRIGG &param)
{
    // The capture must be owned by this fd.
    Pipeline *p = s.ownPipeline(fd, param.captureId);
    // The shot is looked up by id.
    Shot *shot = p ? findShot(*p, param.shotId) : nullptr;
    // Only an acquired shot can be released.
    if (!shot || shot->state != IspShotState::Acquired)
        return -EINVAL;
    // Freeing also unbinds the shot's buffers for later triggers.
    shot->state = IspShotState::Free;
    // The buffers bound to the shot become free.
    unbindBuffers(*p, *shot);
    return 0;
}

/*-------------------------------------------------------------------------
 * Gaskets
 *-------------------------------------------------------------------------*/

long gasketAcquire(State &s, int fd, const CI_GASKET &request)
{
    // Gasket indices are bounded by the imager count.
    if (request.uiGasket >= s.imagers())
        return -EINVAL;
    // The gasket the caller asked for.
    Gasket &g = s.gaskets[request.uiGasket];
    // A gasket has one reserving connection at a time.
    if (g.reserved)
        return -EADDRINUSE;
    // Reserving resets the frame count and the MIPI error counters.
    g.reserved = true;
    // Only this fd may release it.
    g.ownerFd = fd;
    // The reservation request is kept.
    g.request = request;
    g.frameCount = 0;
    g.crc = g.header = g.ecc = g.eccCorrected = 0;
    return 0;
}

// Releases a gasket reserved by this fd.
long gasketRelease(State &s, int fd, int number)
{
    // The index must be a valid gasket.
    if (number < 0 || static_cast<unsigned>(number) >= s.imagers())
        return -EINVAL;
    // The gasket to release.
    Gasket &g = s.gaskets[static_cast<unsigned>(number)];
    // Only the reserving fd may release.
    if (!g.reserved || g.ownerFd != fd)
        return -EINVAL;
    // The gasket may now be reserved by any connection.
    g.reserved = false;
    g.ownerFd = -1;
    return 0;
}

// Reports a gasket's type, frame count and MIPI error counters.
long gasketInfo(State &s, CI_GASKET_PARAM &param)
{
    // The index must be a valid gasket.
    if (param.uiGasket >= s.imagers())
        return -EINVAL;
    // The gasket's index.
    const unsigned n = param.uiGasket;
    // The gasket's recorded state.
    const Gasket &g = s.gaskets[n];
    // Set when a started generator feeds this gasket.
    bool fed = false;
    // Any started generator on this gasket counts.
    for (const auto &[id, generator] : s.generators)
        fed = fed || (generator->started && generator->setup.ui8Gasket == n);
    // The caller's record.
    CI_GASKET_INFO &info = param.sGasketInfo;
    // Zeroed first.
    std::memset(&info, 0, sizeof(info));
    // The type is reported only while the gasket is reserved or fed; otherwise it reads 0, and so
    // does the lane count.
    info.eType = (g.reserved || fed) ? s.profile.info.gasket_aType[n] : 0;
    // Frames counted since the last reservation.
    info.ui32FrameCount = g.frameCount;
    // The lane count is reported only for MIPI gaskets.
    if (info.eType & CI_GASKET_MIPI)
        info.ui8MipiEnabledLanes = s.profile.info.gasket_aImagerPortWidth[n];
    // The MIPI error counters.
    info.ui8MipiCrcError = g.crc;
    info.ui8MipiHdrError = g.header;
    info.ui8MipiEccError = g.ecc;
    info.ui8MipiEccCorrected = g.eccCorrected;
    return 0;
}

/*-------------------------------------------------------------------------
 * Internal data generators
 *-------------------------------------------------------------------------*/

long generatorRegister(State &s, int fd, int id)
{
    // A non-negative id destroys that generator, freeing its frames, if this fd owns it.
    if (id >= 0) {
        // The generator must be owned by this fd.
        Generator *g = s.ownGenerator(fd, id);
        if (!g)
            return -EINVAL;
        // Destroying frees every frame object of the generator.
        s.destroyGenerator(*g);
        return 0;
    }
    // -1 registers; any other negative id is refused.
    if (id != -1)
        return -EINVAL;
    // Registration needs data-generator support.
    if (!(s.profile.info.eFunctionalities & CI_INFO_SUPPORTED_IIF_DATAGEN))
        return -EOPNOTSUPP;
    // The lowest slot below the configured generator count that is not yet used becomes the new
    // id.
    for (int slot = 0; slot < s.profile.info.config_ui8NIIFDataGenerator; ++slot) {
        // A slot in use is skipped.
        if (s.generators.count(slot))
            continue;
        // The new generator, owned by the map entry.
        auto g = std::make_unique<Generator>();
        // The slot number is the generator's id.
        g->id = slot;
        // Only this fd may use it.
        g->ownerFd = fd;
        // The map owns the generator from here.
        s.generators[slot] = std::move(g);
        // The request returns the new id.
        return slot;
    }
    // Every slot is already taken.
    return -EADDRINUSE;
}

// Validates a data-generator setup and starts it.
long generatorStart(State &s, int fd, const CI_DG_PARAM &param)
{
    // The generator must be owned by this fd.
    Generator *g = s.ownGenerator(fd, param.datagenId);
    if (!g)
        return -EINVAL;
    // Starting twice is refused.
    if (g->started)
        return -EALREADY;
    // The setup supplied by the caller.
    const CI_DATAGEN &dg = param.sDG;
    // The mosaic as a raw value.
    const int32_t mosaic = rawValue(dg.eBayerMosaic);
    // The generator index, wire format and bit depth, gasket, and a mosaic from RGGB to BGGR (so
    // MOSAIC_NONE is refused) are checked.
    if (dg.ui8IIFDGIndex >= s.profile.info.config_ui8NIIFDataGenerator ||
        !wireFormatSupported(static_cast<uint32_t>(dg.eFormat), dg.ui8FormatBitdepth) ||
        dg.ui8Gasket >= s.imagers() || mosaic < MOSAIC_RGGB || mosaic > MOSAIC_BGGR)
        return -EINVAL;
    // Only one started generator may feed a gasket. This generator is not started, so it never
    // matches itself.
    for (const auto &[id, other] : s.generators) {
        if (other->started && other->setup.ui8Gasket == dg.ui8Gasket)
            return -EADDRINUSE;
    }
    // The setup is stored.
    g->setup = dg;
    // Started generators may send frames.
    g->started = true;
    return 0;
}

// Stops a generator and returns its queued frames.
long generatorStop(State &s, int fd, int id)
{
    // The generator must be owned by this fd.
    Generator *g = s.ownGenerator(fd, id);
    if (!g)
        return -EINVAL;
    // Queued frames return to free. Frames the caller holds stay with the caller.
    for (GeneratorFrame &frame : g->frames) {
        if (frame.state == IspFrameState::Queued)
            frame.state = IspFrameState::Free;
    }
    // The processed count resets, so generatorWait does not report frames from before the stop.
    g->processed = 0;
    // Stopped generators accept no triggers.
    g->started = false;
    return 0;
}

// Allocates one frame for a generator.
long generatorAllocate(State &s, int fd, CI_DG_FRAMEINFO &param)
{
    // A zero-sized frame is refused.
    Generator *g = s.ownGenerator(fd, param.datagenId);
    if (!g || param.uiSize == 0)
        return -EINVAL;
    // Frames are allocated only while the generator is stopped.
    if (g->started)
        return -EADDRINUSE;
    int error = 0;
    // The frame memory is allocated user-writable on the caller's connection.
    MemObject *object = s.allocateObject(*s.connection(fd), param.uiSize, true, &error);
    // An allocation failure returns the allocator's errno negated.
    if (!object)
        return -error;
    // The new frame record.
    GeneratorFrame frame;
    // The frame id is the object id.
    frame.id = object->id;
    // The frame joins the generator's list.
    g->frames.push_back(frame);
    // The frame id, the map id and the object id are one value.
    param.mmapId = object->id;
    param.uiFrameId = object->id;
    return 0;
}

// Hands a free frame to the caller for filling.
long generatorAcquire(State &s, int fd, CI_DG_FRAMEINFO &param)
{
    // The generator must be owned by this fd.
    Generator *g = s.ownGenerator(fd, param.datagenId);
    if (!g)
        return -EINVAL;
    // Null until a frame is chosen.
    GeneratorFrame *frame = nullptr;
    // Frame id 0 picks the free frame with the lowest id; a named frame must exist and be free.
    if (param.uiFrameId == 0) {
        // Every frame is considered.
        for (GeneratorFrame &candidate : g->frames) {
            if (candidate.state == IspFrameState::Free && (!frame || candidate.id < frame->id))
                frame = &candidate;
        }
        // No free frame gives -EALREADY.
        if (!frame)
            return -EALREADY;
    } else {
        // The named frame is looked up.
        frame = findFrame(*g, param.uiFrameId);
        // A missing frame is refused.
        if (!frame)
            return -EINVAL;
        // A named frame that is not free gives -EALREADY.
        if (frame->state != IspFrameState::Free)
            return -EALREADY;
    }
    // The frame is now held by the caller.
    frame->state = IspFrameState::User;
    // The frame and map ids are reported back.
    param.uiFrameId = frame->id;
    param.mmapId = frame->id;
    // The size is reported from the frame's object when it is found.
    if (const MemObject *object = s.object(g->ownerFd, frame->id))
        param.uiSize = object->size;
    // The returned frame id may be altered by the corruption hook.
    s.corruption(IspCorruption::GeneratorAcquireFrameId, &param.uiFrameId);
    return 0;
}

// Either returns a filled frame unused or queues it for delivery.
long generatorRelease(State &s, int fd, const CI_DG_FRAMETRIG &param)
{
    // The generator must be owned by this fd.
    Generator *g = s.ownGenerator(fd, param.datagenId);
    // A missing generator and a missing frame both give -EINVAL.
    GeneratorFrame *frame = g ? findFrame(*g, param.uiFrameId) : nullptr;
    // Only a frame the caller holds can be released.
    if (!frame || frame->state != IspFrameState::User)
        return -EINVAL;
    // Releasing without a trigger returns the frame to free, even while stopped.
    if (!param.bTrigger) {
        frame->state = IspFrameState::Free;
        return 0;
    }
    // Triggering needs a started generator.
    if (!g->started)
        return -ECANCELED;
    // Width and height above 0, an even width, a stride of whole 64-byte
    // units holding a line, and every line (and a frame end) in the frame.
    const auto format = static_cast<WireFormat>(g->setup.eFormat);
    // wireFrameBytes gives 0 for geometry it rejects. The frame must also fit its object, stay
    // within 16384 lines, use a stride that is a multiple of 64, have blanking of at least 100 and
    // 14, and not be wider than the gasket.
    const uint64_t frameBytes =
        wireFrameBytes(format, g->setup.ui8FormatBitdepth, param.uiWidth, param.uiHeight, param.uiStride);
    // The frame's memory object.
    const MemObject *object = s.object(g->ownerFd, frame->id);
    // Any failing check leaves the frame with the caller.
    if (frameBytes == 0 || !object || frameBytes > object->size || param.uiHeight > kMaxFrameHeight ||
        param.uiStride % 64 != 0 || param.uiHorizontalBlanking < 100 || param.uiVerticalBlanking < 14 ||
        param.uiWidth > s.profile.info.gasket_aMaxWidth[g->setup.ui8Gasket])
        return -EINVAL;
    // The frame is queued.
    frame->state = IspFrameState::Queued;
    // The sequence orders queued frames.
    frame->sequence = g->nextSequence++;
    // The trigger parameters are kept.
    frame->trigger = param;
    // The frame is offered to its gasket at once.
    s.deliverFrame(g->setup.ui8Gasket);
    return 0;
}

// Reports one processed frame.
long generatorWait(State &s, int fd, const CI_DG_FRAMEWAIT &param)
{
    // The generator must be owned by this fd.
    Generator *g = s.ownGenerator(fd, param.datagenId);
    if (!g)
        return -EINVAL;
    // With nothing processed yet, one delivery is attempted when a frame is queued.
    if (g->processed == 0 && g->started) {
        // Checks whether any frame is queued.
        const bool queued = std::any_of(g->frames.begin(), g->frames.end(), [](const GeneratorFrame &f) {
            return f.state == IspFrameState::Queued;
        });
        // One delivery attempt.
        if (queued)
            s.deliverFrame(g->setup.ui8Gasket);
    }
    // Each success consumes one processed frame.
    if (g->processed > 0) {
        --g->processed;
        return 0;
    }
    // Blocking gets -ETIME, non-blocking gets -EALREADY.
    return param.bBlocking ? -ETIME : -EALREADY;
}

// Frees one frame of a generator.
long generatorFree(State &s, int fd, const CI_DG_FRAMEINFO &param)
{
    // The generator must be owned by this fd.
    Generator *g = s.ownGenerator(fd, param.datagenId);
    // The frame is looked up by id.
    GeneratorFrame *frame = g ? findFrame(*g, param.uiFrameId) : nullptr;
    // A missing generator or frame is refused.
    if (!frame)
        return -EINVAL;
    // A queued frame cannot be freed; free or held frames can.
    if (frame->state == IspFrameState::Queued)
        return -EADDRINUSE;
    // The frame's object is freed on its owner's connection.
    s.freeObject(*s.connection(g->ownerFd), frame->id);
    // Erases by the index derived from the pointer; the frame pointer is invalid afterwards.
    g->frames.erase(g->frames.begin() + (frame - g->frames.data()));
    return 0;
}

}  // namespace

/*-------------------------------------------------------------------------
 * Objects
 *-------------------------------------------------------------------------*/

Pipeline *IspDriver::State::ownPipeline(int fd, int id)
{
    // A pipeline owned by another fd is treated the same as a missing one.
    auto it = pipelines.find(id);
    // A missing id or another owner gives null.
    if (it == pipelines.end() || it->second->ownerFd != fd)
        return nullptr;
    // The map keeps ownership.
    return it->second.get();
}

// The same lookup with owner check, for generators.
Generator *IspDriver::State::ownGenerator(int fd, int id)
{
    // Looked up by id.
    auto it = generators.find(id);
    // A missing id or another owner gives null.
    if (it == generators.end() || it->second->ownerFd != fd)
        return nullptr;
    // The map keeps ownership.
    return it->second.get();
}

// Derived from the started pipelines each time; there is no separate flag.
bool IspDriver::State::contextActive(unsigned context) const
{
    // Every pipeline is checked.
    for (const auto &[id, p] : pipelines) {
        // Any started pipeline on the context makes it active.
        if (p->started && p->context() == context)
            return true;
    }
    // No started pipeline uses the context.
    return false;
}

// Stops a capture and returns its pending shots to the pool.
void IspDriver::State::stopCapture(Pipeline &pipeline)
{
    // Every shot of the pipeline.
    for (auto &shot : pipeline.shots) {
        // Queued and completed shots return to free and release their buffers. Acquired shots stay
        // with the caller until captureRelease.
        if (shot->state == IspShotState::Queued || shot->state == IspShotState::Done) {
            // The shot is free for the next trigger.
            shot->state = IspShotState::Free;
            // Its buffers become free.
            unbindBuffers(pipeline, *shot);
        }
    }
    // The context becomes free for another pipeline.
    pipeline.started = false;
}

// Frees a shot's map objects without removing the shot from the pool; callers clear the pool or
// destroy the pipeline afterwards.
void IspDriver::State::freeShot(Pipeline &pipeline, Shot &shot)
{
    // Its buffers are unbound first.
    unbindBuffers(pipeline, shot);
    // Nothing is freed when the owner's connection is gone.
    if (Connection *conn = connection(pipeline.ownerFd)) {
        // Every map of the shot is freed.
        for (uint32_t id : shot.mapIds)
            freeObject(*conn, id);
    }
}

// Tears down a pipeline and everything it owns.
void IspDriver::State::destroyPipeline(Pipeline &pipeline)
{
    // Stops first so that no shot stays queued, then frees the shots' maps and the buffers.
    stopCapture(pipeline);
    // Every shot's maps are freed.
    for (auto &shot : pipeline.shots)
        freeShot(pipeline, *shot);
    // Buffers are freed on the owner's connection.
    if (Connection *conn = connection(pipeline.ownerFd)) {
        // Each buffer's object is freed.
        for (const auto &[id, buffer] : pipeline.buffers)
            freeObject(*conn, id);
    }
    // Erased last: this destroys the pipeline, so the reference must not be used afterwards.
    pipelines.erase(pipeline.id);
}

// Frees a generator's frames and removes it.
void IspDriver::State::destroyGenerator(Generator &generator)
{
    // Frame objects are freed on the owner's connection.
    if (Connection *conn = connection(generator.ownerFd)) {
        // Every frame's object is freed.
        for (const GeneratorFrame &frame : generator.frames)
            freeObject(*conn, frame.id);
    }
    // Erasing destroys the generator, which invalidates the reference.
    generators.erase(generator.id);
}

// Releases everything a closing connection owns.
void IspDriver::State::closeConnection(int fd)
{
    // What the connection owns goes, as a driver's release handler would do it.
    for (auto it = pipelines.begin(); it != pipelines.end();) {
        // The iterator is advanced before destroying, because destruction erases the current map
        // entry.
        Pipeline &p = *(it++)->second;
        // Only pipelines owned by this fd are destroyed.
        if (p.ownerFd == fd)
            destroyPipeline(p);
    }
    for (auto it = generators.begin(); it != generators.end();) {
        // The same advance-then-destroy order for generators.
        Generator &g = *(it++)->second;
        // Only generators owned by this fd are destroyed.
        if (g.ownerFd == fd)
            destroyGenerator(g);
    }
    // Gaskets reserved by this fd become free.
    for (Gasket &g : gaskets) {
        // Other connections' reservations stay.
        if (g.reserved && g.ownerFd == fd) {
            // The reservation is cleared.
            g.reserved = false;
            g.ownerFd = -1;
        }
    }
    // Remaining objects are freed one at a time; the loop ends once freeObject has removed them
    // all from the map.
    if (Connection *conn = connection(fd)) {
        while (!conn->objects.empty())
            freeObject(*conn, conn->objects.begin()->first);
    }
    // Finally the connection record goes.
    connections.erase(fd);
}

// Routes one request, by index, to its handler.
long IspDriver::State::dispatch(int fd, int index, void *arg)
{
    // Requests that pass an int by value.
    switch (index) {
    // The requests in this switch take their value from arg itself, so they run before the null
    // check that guards record requests.
    case CI_PIPELINE_DEREGISTER: {
        // The pipeline id is passed by value.
        Pipeline *p = ownPipeline(fd, intArgument(arg));
        if (!p)
            return -EINVAL;
        // Destroys the pipeline and all it owns.
        destroyPipeline(*p);
        return 0;
    }
    // Deleting the pool frees every shot's maps, including acquired shots, and empties the pool.
    case CI_CONFIG_DELPOOL: {
        // The pipeline must be owned by this fd.
        Pipeline *p = ownPipeline(fd, intArgument(arg));
        if (!p)
            return -EINVAL;
        for (auto &shot : p->shots)
            freeShot(*p, *shot);
        // The pool is emptied.
        p->shots.clear();
        return 0;
    }
    case CI_CAPTURE_START:
        // Starts the capture.
        return captureStart(*this, fd, intArgument(arg));
    // Stopping always succeeds for an owned pipeline, started or not.
    case CI_CAPTURE_STOP: {
        // The pipeline must be owned by this fd.
        Pipeline *p = ownPipeline(fd, intArgument(arg));
        if (!p)
            return -EINVAL;
        // Pending shots return to free.
        stopCapture(*p);
        return 0;
    }
    // Reports 1 or 0 for an owned pipeline.
    case CI_CAPTURE_ISSTARTED: {
        Pipeline *p = ownPipeline(fd, intArgument(arg));
        // Returns -EINVAL for a missing pipeline.
        return p ? (p->started ? 1 : 0) : -EINVAL;
    }
    // Reports the queued shots beyond the context's pending-queue depth.
    case CI_CAPTURE_HASWAITING: {
        // The pipeline must be owned by this fd.
        Pipeline *p = ownPipeline(fd, intArgument(arg));
        if (!p)
            return -EINVAL;
        // Shots waiting to be processed.
        const unsigned queued = countShots(*p, IspShotState::Queued);
        // For example, 5 queued with a depth of 2 gives 3; at or below the depth it gives 0.
        const unsigned depth = profile.info.context_aPendingQueue[p->context()];
        return queued > depth ? queued - depth : 0;
    }
    // Reports the shots queued or completed but not yet acquired.
    case CI_CAPTURE_HASPENDING: {
        // The pipeline must be owned by this fd.
        Pipeline *p = ownPipeline(fd, intArgument(arg));
        if (!p)
            return -EINVAL;
        return countShots(*p, IspShotState::Queued) + countShots(*p, IspShotState::Done);
    }
    case CI_GASKET_RELEASE:
        // The gasket number is passed by value.
        return gasketRelease(*this, fd, intArgument(arg));
    case CI_IIFDG_REGISTER:
        // The id decides between registering (-1) and destroying.
        return generatorRegister(*this, fd, intArgument(arg));
    // Reports 1 or 0 for an owned generator.
    case CI_IIFDG_ISSTARTED: {
        // The generator must be owned by this fd.
        Generator *g = ownGenerator(fd, intArgument(arg));
        return g ? (g->started ? 1 : 0) : -EINVAL;
    }
    case CI_IIFDG_STOP:
        // Stops the generator.
        return generatorStop(*this, fd, intArgument(arg));
    case CI_DEBUG_REG:
        // The debug handler checks for a null argument itself, after reporting -ENOTTY without
        // debug support.
        return debugRequest(*this, arg);
    default:
        // Falls through to the record requests.
        break;
    }

    // Requests that carry a record.
    if (!arg)
        return -EFAULT;
    // Record requests follow.
    switch (index) {
    case CI_INFO_GET:
        // Connection information.
        return infoGet(*this, arg);
    case CI_LINESTORE_GET:
        *static_cast<CI_LINESTORE *>(arg) = linestoreRecord(*this);
        // The current line-store assignment.
        return 0;
    case CI_LINESTORE_SET:
        // Sets the line-store assignment.
        return linestoreSet(*this, *static_cast<const CI_LINESTORE *>(arg));
    case CI_GMALUT_GET:
        *static_cast<CI_MODULE_GMA_LUT *>(arg) = gamma;
        return 0;
    case CI_GMALUT_SET:
        // The gamma table is replaced whole, without checks.
        gamma = *static_cast<const CI_MODULE_GMA_LUT *>(arg);
        return 0;
    case CI_TIMEST_GET:
        *static_cast<QOV_UINT32 *>(arg) = ticks(clock);
        return 0;
    case CI_SYSTIME_GET:
        *static_cast<QOV_UINT64 *>(arg) = clock;
        return 0;
    case CI_DPFINT_GET:
        // The free internal DPF buffer space.
        return dpfInternal(*this, arg);
    case CI_RTM_GET:
        // The real-time monitor.
        return rtmGet(*this, arg);
    case CI_PIPELINE_REGISTER:
        // Registers a pipeline.
        return pipelineRegister(*this, fd, *static_cast<const CI_PIPE_INFO *>(arg));
    case CI_CONFIG_ADDPOOL:
        // Adds a shot to a pool.
        return addPool(*this, fd, *static_cast<CI_POOL_PARAM *>(arg));
    case CI_CONFIG_UPDATE:
        // Updates a configuration.
        return configUpdate(*this, fd, *static_cast<CI_PIPE_PARAM *>(arg));
    case CI_CREATE_BUFF:
        // Creates a buffer.
        return createBuffer(*this, fd, *static_cast<CI_ALLOC_PARAM *>(arg));
    case CI_DEREGISTER_BUFF:
        // Frees a buffer.
        return deregisterBuffer(*this, fd, *static_cast<const CI_ALLOC_PARAM *>(arg));
    case CI_PIPELINE_GET_LSH:
        // Takes a lens-shading matrix.
        return getMatrix(*this, fd, *static_cast<const CI_LSH_GET_PARAM *>(arg));
    case CI_PIPELINE_SET_LSH:
        // Describes a lens-shading matrix.
        return setMatrix(*this, fd, *static_cast<const CI_LSH_SET_PARAM *>(arg));
    case CI_PIPELINE_CHANGE_LSH:
        // Changes the lens-shading matrix in use.
        return changeMatrix(*this, fd, *static_cast<const CI_LSH_CHANGE_PARAM *>(arg));
    case CI_CAPTURE_TRIGGER:
        // Triggers a shot.
        return captureTrigger(*this, fd, *static_cast<CI_BUFFER_TRIGG *>(arg));
    case CI_CAPTURE_ACQUIRE:
        // Acquires a completed shot.
        return captureAcquire(*this, fd, *static_cast<CI_BUFFER_PARAM *>(arg));
    case CI_CAPTURE_RELEASE:
        // Releases an acquired shot.
        return captureRelease(*this, fd, *static_cast<const CI_BUFFER_TRIGG *>(arg));
    case CI_CAPTURE_HASAVAILABLE: {
        // Reports free shots and unbound output buffers.
        auto *avail = static_cast<CI_HAS_AVAIL *>(arg);
        // The pipeline must be owned by this fd.
        Pipeline *p = ownPipeline(fd, avail->captureId);
        if (!p)
            return -EINVAL;
        // Free shots in the pool.
        avail->uiShots = countShots(*p, IspShotState::Free);
        avail->uiBuffers = 0;
        // Unbound buffers are counted, excluding lens-shading matrices, which are never bound to
        // shots.
        for (const auto &[id, buffer] : p->buffers)
            avail->uiBuffers += (buffer.type != CI_ALLOC_LSHMAT && buffer.boundShot == 0) ? 1 : 0;
        return 0;
    }
    case CI_GASKET_ACQUIRE:
        // Reserves a gasket.
        return gasketAcquire(*this, fd, *static_cast<const CI_GASKET *>(arg));
    case CI_GASKET_GETINFO:
        // Reports gasket information.
        return gasketInfo(*this, *static_cast<CI_GASKET_PARAM *>(arg));
    case CI_IIFDG_START:
        // Starts a generator.
        return generatorStart(*this, fd, *static_cast<const CI_DG_PARAM *>(arg));
    case CI_IIFDG_ALLOCATE:
        // Allocates a generator frame.
        return generatorAllocate(*this, fd, *static_cast<CI_DG_FRAMEINFO *>(arg));
    case CI_IIFDG_ACQUIRE:
        // Acquires a generator frame.
        return generatorAcquire(*this, fd, *static_cast<CI_DG_FRAMEINFO *>(arg));
    case CI_IIFDG_RELEASE:
        // Releases or triggers a generator frame.
        return generatorRelease(*this, fd, *static_cast<const CI_DG_FRAMETRIG *>(arg));
    case CI_IIFDG_WAITPROCESSED:
        // Waits for a processed frame.
        return generatorWait(*this, fd, *static_cast<const CI_DG_FRAMEWAIT *>(arg));
    case CI_IIFDG_FREE:
        // Frees a generator frame.
        return generatorFree(*this, fd, *static_cast<const CI_DG_FRAMEINFO *>(arg));
    default:
        // Unknown request indices get -ENOTTY, as an unknown ioctl would.
        return -ENOTTY;
    }
}

}  // namespace simboard
