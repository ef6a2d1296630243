// A save that cannot be written says why: every writer's own failure text is
// followed by the system's reason, for a directory in the way of the file, a
// missing folder and a full disk.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "jux_test_util.h"
#include "sim_image/image_bmp.h"
#include "sim_image/image_jux.h"
#include "sim_image/image_plraw.h"
#include "sim_image/image_pxm.h"
#include "sim_image/image_yuv.h"
#include "sim_image/savefile.h"

using namespace testutil;

namespace {

// Wide enough for its rows to overflow the stream's buffer, so that a full
// disk is met while the data are written; a narrow image is still buffered
// then, and meets it only when the file is closed.
const QOV_INT32 kWide = 8192;
const QOV_INT32 kNarrow = 4;

// The failure text of an image save: what the writer returned, "" for none.
std::string imageSave(CImageBase &im, const std::string &path, void *format)
{
    const char *err = im.SaveSingleFrameImage(path.c_str(), format);
    return err ? err : "";
}

std::string saveBmp(const std::string &path, QOV_INT32 width)
{
    const QOV_INT8 depths[3] = {8, 8, 8};
    CImageBmp im;
    BMPSAVEFORMAT fmt;
    if (!im.CreateNewImage(width, 1, CM_RGB, SUBS_UNDEF, depths, nullptr) || CImageBmp::GetSaveFormat(&fmt, &im))
        return "no image";
    return imageSave(im, path, &fmt);
}

// A width x 1 image of 8-bit samples saved by the image class in `format`.
template <typename Image, typename Format>
std::string saveNew(const std::string &path, QOV_INT32 width, colorModelEnum model, subsamplingModeEnum subs,
                    Format format)
{
    const QOV_INT8 depths[4] = {8, 8, 8, 8};
    Image im;
    if (!im.CreateNewImage(width, 1, model, subs, depths, nullptr))
        return "no image";
    return imageSave(im, path, &format);
}

std::string savePxm(const std::string &path, QOV_INT32 width)
{
    return saveNew<CImagePxm>(path, width, CM_GRAY, SUBS_UNDEF, PXMSAVEFORMAT{PPTYPE_PGMB, false});
}

std::string saveYuv(const std::string &path, QOV_INT32 width)
{
    return saveNew<CImageYuv>(path, width, CM_YUV, SUBS_444, YUVSAVEFORMAT{PLANEFMT_PLANAR, false});
}

std::string savePlRaw(const std::string &path, QOV_INT32 width)
{
    return saveNew<CImagePlRaw>(path, width, CM_RGB, SUBS_UNDEF, PLRAWSAVEFORMAT{8, {0, 0, 0, 0}, {255, 255, 255, 255}});
}

std::string saveJux(const std::string &path, QOV_INT32 width)
{
    const QOV_INT8 depth[1] = {8};
    CImageBase im;
    CImageJux writer;
    JUXSAVEFORMAT fmt;
    if (!im.CreateNewImage(width, 1, CM_GRAY, SUBS_UNDEF, depth, nullptr))
        return "no image";
    CImageJux::GetSaveFormat(&fmt, &im);
    return imageSave(writer, path, &fmt);
}

// The log of a save-file session: open, one frame of bytes, close.
std::string saveFileLog(const std::string &path, QOV_INT32 width, bool jux, bool byRows)
{
    SimImageInfo info = {};
    info.ui8BitDepth = 8;
    info.ui32Width = static_cast<QOV_UINT32>(width);
    info.ui32Height = 1;
    info.stride = info.ui32Width * 3;
    info.eColourModel = SimImage_RGB24;
    info.isBGR = QOV_TRUE;
    const std::vector<QOV_UINT8> frame(info.stride, 7);
    SaveFile file;
    SaveFile_init(&file);
    const std::string log = stderrOf([&] {
        if ((jux ? SaveFile_openJUX(&file, path.c_str(), &info) : SaveFile_open(&file, path.c_str())) == QOV_SUCCESS) {
            if (byRows)
                SaveFile_writeFrame(&file, frame.data(), frame.size(), frame.size(), 1);
            else
                SaveFile_write(&file, frame.data(), frame.size());
        }
        SaveFile_close(&file);
    });
    SaveFile_destroy(&file);
    return log;
}

struct Writer {
    const char *name;
    std::function<std::string(const std::string &, QOV_INT32)> save;
    const char *creating;  // the writer's text when the file cannot be created
    const char *writing;   // ... and when its data cannot be written
};

struct Situation {
    const char *name;
    std::string path;
    bool fullDisk;  // the writer's writing text, else its creating one
    const char *reason;
};

class SaveFailure : public ::testing::Test {
protected:
    TempDir dir;
    // A folder where a save's file should go.
    const std::string taken = dir.file("display0.jux");
    void SetUp() override { ASSERT_EQ(mkdir(taken.c_str(), 0700), 0); }
    void TearDown() override { rmdir(taken.c_str()); }
};

TEST_F(SaveFailure, EveryWriterGivesTheSystemsReason)
{
    if (access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "no /dev/full";
    const Writer writers[] = {
        {"bmp", saveBmp, "Error creating file", "Error writing image data"},
        {"pxm", savePxm, "Error creating file", "Error writing frame data"},
        {"yuv", saveYuv, "Error creating file", "Error writing frame data"},
        {"plraw", savePlRaw, "Error creating file", "Error writing frame data"},
        {"jux", saveJux, "Error creating file", "Error writing file"},
        // A wide frame is 24576 bytes.
        {"savefile", [](const std::string &p, QOV_INT32 w) { return saveFileLog(p, w, false, false); },
         "failed to open file '[^']+'", "failed to write to file \\(written [0-9]+/24576B\\)"},
        {"savefile rows", [](const std::string &p, QOV_INT32 w) { return saveFileLog(p, w, false, true); },
         "failed to open file '[^']+'", "failed to write to file \\([0-9]+/24576B written\\)"},
        {"savefile jux", [](const std::string &p, QOV_INT32 w) { return saveFileLog(p, w, true, false); },
         "CImageJux::SaveFilestart Error creating file", "CImageJux::SaveFileData Error writing file"},
    };
    const Situation situations[] = {
        {"directory in the way", taken, false, "Is a directory"},
        {"missing folder", dir.file("no/such/folder.out"), false, "No such file or directory"},
        {"full disk", "/dev/full", true, "No space left on device"},
    };
    for (const Writer &w : writers) {
        for (const Situation &c : situations) {
            SCOPED_TRACE(std::string(w.name) + ", " + c.name);
            const std::string text = w.save(c.path, kWide);
            const std::string expected = std::string(c.fullDisk ? w.writing : w.creating) + ": " + c.reason + "(\n|$)";
            EXPECT_TRUE(std::regex_search(text, std::regex(expected))) << "'" << text << "' lacks " << expected;
        }
    }
}

// Bytes still buffered when the file is closed are lost on a full disk: the
// failure met then carries the reason too.
TEST(SaveFailureAtClosing, GivesTheSystemsReason)
{
    if (access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "no /dev/full";
    const struct {
        const char *name;
        std::string text;
        const char *expected;
    } cases[] = {
        {"bmp", saveBmp("/dev/full", kNarrow), "Error writing image data: No space left on device"},
        {"pxm", savePxm("/dev/full", kNarrow), "Error writing frame data: No space left on device"},
        {"yuv", saveYuv("/dev/full", kNarrow), "Error writing frame data: No space left on device"},
        {"plraw", savePlRaw("/dev/full", kNarrow), "Error writing frame data: No space left on device"},
        {"jux", saveJux("/dev/full", kNarrow), "Error writing file: No space left on device"},
        {"savefile", saveFileLog("/dev/full", kNarrow, false, false),
         " failed to write the end of the file: No space left on device\n"},
        {"savefile jux", saveFileLog("/dev/full", kNarrow, true, false),
         "CImageJux::SaveFileEnd Error writing file: No space left on device\n"},
    };
    for (const auto &c : cases)
        EXPECT_NE(c.text.find(c.expected), std::string::npos) << c.name << ": '" << c.text << "'";
}

}  // namespace
