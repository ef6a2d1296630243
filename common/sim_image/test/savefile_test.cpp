/*
 * Tests the SaveFile record and the Bayer repacking converters. SaveFile_init prepares the record
 * and its lock. SaveFile_open attaches a plain file that takes bytes as given, while
 * SaveFile_openJUX attaches an image writer that turns each write into one frame. SaveFile_write
 * and the strided SaveFile_writeFrame feed either kind, ui32TimeWritten counts the accepted
 * writes, and close or destroy releases the file and the writer. A failed openJUX leaves its
 * writer in the record, so the record counts as open until it is closed or destroyed. The
 * converter tests pass captures of exactly height x stride bytes and compare the planar 2 x 2
 * cells that come back.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "jux_test_util.h"
#include "sim_image/image_jux.h"
#include "sim_image/savefile.h"

using namespace testutil;

namespace {

// Describes a packed 8-bit RGB24 image at 3 bytes a pixel, so a 2 x 1 image has stride 6 and a
// 6-byte frame. isBGR is set, which makes the JUX writer send each pixel's first byte to plane 0.
// Fields not set here stay zero from the value-initialisation.
SimImageInfo rgb24Info(unsigned w, unsigned h)
{
    SimImageInfo info = {};
    info.ui8BitDepth = 8;
    info.ui32Width = w;
    info.ui32Height = h;
    info.stride = w * 3;
    info.eColourModel = SimImage_RGB24;
    info.isBGR = QOV_TRUE;
    return info;
}

// Every test starts with an initialised, unopened record and a fresh temporary directory. TearDown
// destroys the record, so a test that destroys it itself must initialise it again before it
// returns.
class SaveFileTest : public ::testing::Test {
protected:
    TempDir dir;
    SaveFile file;
    void SetUp() override { ASSERT_EQ(SaveFile_init(&file), QOV_SUCCESS); }
    void TearDown() override { SaveFile_destroy(&file); }
};

// A plain file takes bytes as given. The expected contents trace as 1 2 from the first write, then
// rows 1 2 and 4 5 (offsets 0 and 3) from the strided frame, then 1 2 3 from the one-row frame:
// nine bytes in all.
TEST_F(SaveFileTest, PlainFile)
{
    // Save locks are expected to be on; the threaded test below needs whole frames from writers
    // running at the same time.
    EXPECT_EQ(SaveFile_useSaveLocks(), QOV_TRUE);
    const std::string path = dir.file("plain.bin");
    ASSERT_EQ(SaveFile_open(&file, path.c_str()), QOV_SUCCESS);
    // A second open on an open record is refused and leaves the first file open for the writes
    // that follow.
    EXPECT_EQ(SaveFile_open(&file, path.c_str()), QOV_ERROR_IN_USE);
    const QOV_UINT8 bytes[6] = {1, 2, 3, 4, 5, 6};
    ASSERT_EQ(SaveFile_write(&file, bytes, 2), QOV_SUCCESS);
    // Rows of 2 bytes, 3 bytes apart; size equal to the stride works too.
    ASSERT_EQ(SaveFile_writeFrame(&file, bytes, 3, 2, 2), QOV_SUCCESS);
    // One line of 3 bytes appends 1 2 3.
    ASSERT_EQ(SaveFile_writeFrame(&file, bytes, 3, 3, 1), QOV_SUCCESS);
    // A row longer than its stride is refused rather than read across into the next row.
    EXPECT_EQ(SaveFile_writeFrame(&file, bytes, 3, 4, 1), QOV_ERROR_NOT_SUPPORTED);
    // A zero stride, like the zero size below, is an invalid argument.
    EXPECT_EQ(SaveFile_writeFrame(&file, bytes, 0, 2, 1), QOV_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(SaveFile_write(&file, bytes, 0), QOV_ERROR_INVALID_ARGUMENT);
    // Only the three accepted writes count; the four refused calls leave the counter alone.
    EXPECT_EQ(file.ui32TimeWritten, 3u);
    ASSERT_EQ(SaveFile_close(&file), QOV_SUCCESS);
    // Closing a record that is already closed succeeds, so close may be called more than once.
    EXPECT_EQ(SaveFile_close(&file), QOV_SUCCESS);
    EXPECT_EQ(readFile(path), Bytes({1, 2, 1, 2, 4, 5, 1, 2, 3}));
    // After close the record has no file, and a write reports it as not open.
    EXPECT_EQ(SaveFile_write(&file, bytes, 2), QOV_ERROR_NOT_INITIALISED);
    // A path in a missing directory fails to open and leaves saveTo null, so the record can still
    // be opened later.
    EXPECT_EQ(SaveFile_open(&file, dir.file("no/dir/x").c_str()), QOV_ERROR_FAILURE);
    EXPECT_EQ(file.saveTo, nullptr);
}

// Bytes still buffered when the file is closed are lost if they cannot be
// written then: closing says so.
TEST_F(SaveFileTest, ClosingReportsBufferedBytesThatCannotBeWritten)
{
    // /dev/full opens for writing, but every write to it fails for lack of space; hosts without it
    // skip the test.
    if (access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "no /dev/full";
    ASSERT_EQ(SaveFile_open(&file, "/dev/full"), QOV_SUCCESS);
    const QOV_UINT8 bytes[4] = {1, 2, 3, 4};
    ASSERT_EQ(SaveFile_write(&file, bytes, sizeof(bytes)), QOV_SUCCESS);  // still buffered
    EXPECT_EQ(SaveFile_close(&file), QOV_ERROR_FAILURE);
    // Even a failing close drops the stream, so a second close finds nothing to do and succeeds.
    EXPECT_EQ(file.saveTo, nullptr);
    EXPECT_EQ(SaveFile_close(&file), QOV_SUCCESS);
}

TEST_F(SaveFileTest, StateErrors)
{
    // A zeroed record that never went through init has no file and no lock.
    SaveFile raw;
    memset(&raw, 0, sizeof(raw));
    const QOV_UINT8 b[1] = {0};
    // The "not open" test comes before the lock test.
    EXPECT_EQ(SaveFile_write(&raw, b, 1), QOV_ERROR_NOT_INITIALISED);
    EXPECT_EQ(SaveFile_writeFrame(&raw, b, 1, 1, 1), QOV_ERROR_NOT_INITIALISED);
    // With no file open, the record passes the in-use test and fails on the missing initialisation
    // instead.
    EXPECT_EQ(SaveFile_open(&raw, dir.file("x").c_str()), QOV_ERROR_FAILURE);
    // Close also checks for initialisation and refuses the zeroed record.
    EXPECT_EQ(SaveFile_close(&raw), QOV_ERROR_FAILURE);
    EXPECT_EQ(SaveFile_init(nullptr), QOV_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(SaveFile_open(nullptr, "x"), QOV_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(SaveFile_open(&file, nullptr), QOV_ERROR_INVALID_ARGUMENT);
    const SimImageInfo info = rgb24Info(1, 1);
    EXPECT_EQ(SaveFile_openJUX(&file, nullptr, &info), QOV_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(SaveFile_openJUX(&file, "x", nullptr), QOV_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(SaveFile_close(nullptr), QOV_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(SaveFile_destroy(nullptr), QOV_ERROR_INVALID_ARGUMENT);
    // Destroying a zeroed record succeeds, even though init never touched it.
    EXPECT_EQ(SaveFile_destroy(&raw), QOV_SUCCESS);
}

// Each failure is checked for its return code and for the single ERROR line it writes to standard
// error under the Savefile tag.
TEST_F(SaveFileTest, MessagesAndCodes)
{
    SaveFile raw;
    memset(&raw, 0, sizeof(raw));
    SaveFile openRaw;  // open but never initialised
    memset(&openRaw, 0, sizeof(openRaw));
    // Pointing saveTo at stdout makes the record look open, so the write cases get past the "not
    // open" test and reach the initialisation test.
    openRaw.saveTo = stdout;
    const QOV_UINT8 b[4] = {};
    const SimImageInfo info = rgb24Info(1, 1);
    const std::string absent = dir.file("no/dir/x");
    const std::string plain = dir.file("plain.bin");
    ASSERT_EQ(SaveFile_open(&file, plain.c_str()), QOV_SUCCESS);
    char pointers[64];
    // The writeFrame message prints the record and data pointers with %p. Building the expected
    // text with the same format keeps the test independent of how the C library prints a null
    // pointer.
    snprintf(pointers, sizeof(pointers), "pFile(%p) or ptr(%p)", static_cast<void *>(&file), nullptr);

    struct Case {
        const char *what;
        std::function<QOV_RESULT()> call;
        QOV_RESULT code;
        std::string message;
    };
    // The "twice" cases rely on file being open from above, and the "uninitialised" cases on raw
    // and openRaw. openJUX with a null info fails its argument test before any state is looked at.
    const Case cases[] = {
        {"init null", [] { return SaveFile_init(nullptr); }, QOV_ERROR_INVALID_ARGUMENT, "pFile is NULL\n"},
        {"open null", [] { return SaveFile_open(nullptr, "x"); }, QOV_ERROR_INVALID_ARGUMENT,
         "pFile or filename is NULL\n"},
        {"open twice", [&] { return SaveFile_open(&file, plain.c_str()); }, QOV_ERROR_IN_USE,
         "pFile->saveTo or pFile->pSimImage is not NULL (file alread opened)\n"},
        {"open uninitialised", [&] { return SaveFile_open(&raw, plain.c_str()); }, QOV_ERROR_FAILURE,
         "file not initialised!\n"},
        {"openJUX null", [&] { return SaveFile_openJUX(&raw, "x", nullptr); }, QOV_ERROR_INVALID_ARGUMENT,
         "pFile or filename or info is NULL\n"},
        {"openJUX twice", [&] { return SaveFile_openJUX(&file, "x", &info); }, QOV_ERROR_IN_USE,
         "pFile->saveTo or pFile->pSimImage is not NULL (file alread opened)\n"},
        {"openJUX uninitialised", [&] { return SaveFile_openJUX(&raw, "x", &info); }, QOV_ERROR_FAILURE,
         "file not initialised!\n"},
        {"write null", [&] { return SaveFile_write(&file, nullptr, 1); }, QOV_ERROR_INVALID_ARGUMENT,
         "pFile or ptr is NULL (or size is 0)\n"},
        {"write not open", [&] { return SaveFile_write(&raw, b, 1); }, QOV_ERROR_NOT_INITIALISED,
         "pFile->saveTo and pFile->pSimImage is NULL\n"},
        {"write uninitialised", [&] { return SaveFile_write(&openRaw, b, 1); }, QOV_ERROR_FAILURE,
         "file not initialised!\n"},
        {"writeFrame zero lines", [&] { return SaveFile_writeFrame(&file, nullptr, 4, 4, 0); },
         QOV_ERROR_INVALID_ARGUMENT, std::string(pointers) + " or is NULL (or stride, size or lines is 0)\n"},
        {"writeFrame size > stride", [&] { return SaveFile_writeFrame(&file, b, 2, 3, 1); }, QOV_ERROR_NOT_SUPPORTED,
         "size > stride\n"},
        {"writeFrame not open", [&] { return SaveFile_writeFrame(&raw, b, 4, 4, 1); }, QOV_ERROR_NOT_INITIALISED,
         "pFile->saveTo and pFile->pSimImage are NULL\n"},
        {"writeFrame uninitialised", [&] { return SaveFile_writeFrame(&openRaw, b, 4, 4, 1); }, QOV_ERROR_FAILURE,
         "file not initialised!\n"},
        {"close null", [] { return SaveFile_close(nullptr); }, QOV_ERROR_INVALID_ARGUMENT, "pFile is NULL\n"},
        {"close uninitialised", [&] { return SaveFile_close(&raw); }, QOV_ERROR_FAILURE, "file not initialised!\n"},
        {"destroy null", [] { return SaveFile_destroy(nullptr); }, QOV_ERROR_INVALID_ARGUMENT, "pFile is NULL\n"},
    };
    // stderrOf runs the call with standard error captured, so each message is matched against that
    // one call alone.
    for (const auto &c : cases) {
        QOV_RESULT ret = QOV_SUCCESS;
        const std::string out = stderrOf([&] { ret = c.call(); });
        EXPECT_EQ(ret, c.code) << c.what;
        EXPECT_TRUE(isLogLine(out, "ERROR", "Savefile", c.message)) << c.what;
    }
    // The file is closed here so the next open is not refused as in use.
    ASSERT_EQ(SaveFile_close(&file), QOV_SUCCESS);

    QOV_RESULT ret = QOV_SUCCESS;
    // The message carries the path and the system's text for the missing directory.
    std::string out = stderrOf([&] { ret = SaveFile_open(&file, absent.c_str()); });
    EXPECT_EQ(ret, QOV_ERROR_FAILURE);
    EXPECT_TRUE(
        isLogLine(out, "ERROR", "Savefile", "failed to open file '" + absent + "': No such file or directory\n"));

    // The writer's own failures, each with its code.
    SimImageInfo bad = info;
    // This is a colour model value that openJUX refuses. The writer's own code comes back and is
    // also printed in the message.
    bad.eColourModel = static_cast<sSimImageColourModel>(9);
    out = stderrOf([&] { ret = SaveFile_openJUX(&file, plain.c_str(), &bad); });
    EXPECT_EQ(ret, QOV_ERROR_NOT_SUPPORTED);
    EXPECT_NE(out.find("failed to create JUX file for saving (returned " + std::to_string(QOV_ERROR_NOT_SUPPORTED) +
                       ")\n"),
              std::string::npos)
        << out;
    // The failed openJUX leaves its writer in the record, which stays open until it is closed.
    ASSERT_EQ(SaveFile_close(&file), QOV_SUCCESS);
    // This time the writer is created but its file cannot be opened, so the code differs from the
    // refusal above.
    out = stderrOf([&] { ret = SaveFile_openJUX(&file, absent.c_str(), &info); });
    EXPECT_EQ(ret, QOV_ERROR_FAILURE);
    EXPECT_NE(out.find("failed to open JUX file for saving (returned " + std::to_string(QOV_ERROR_FAILURE) + ")\n"),
              std::string::npos)
        << out;
    // The writer left by the failed open has no file: the write fails with its code.
    out = stderrOf([&] { ret = SaveFile_write(&file, b, 3); });
    EXPECT_EQ(ret, QOV_ERROR_NOT_INITIALISED);
    EXPECT_TRUE(isLogLine(out, "ERROR", "Savefile",
                          "failed to write a frame (returned " + std::to_string(QOV_ERROR_NOT_INITIALISED) + "\n"));
    // Close releases the writer left by the failed open.
    ASSERT_EQ(SaveFile_close(&file), QOV_SUCCESS);

    // A 1 x 1 RGB24 image takes frames of 3 bytes, so the writer refuses the 4-byte write, and the
    // refusal is reported as a failed frame.
    ASSERT_EQ(SaveFile_openJUX(&file, plain.c_str(), &info), QOV_SUCCESS);
    out = stderrOf([&] { ret = SaveFile_write(&file, b, 4); });
    EXPECT_EQ(ret, QOV_ERROR_NOT_SUPPORTED);
    EXPECT_NE(out.find("failed to add a frame (returned " + std::to_string(QOV_ERROR_NOT_SUPPORTED) + ")\n"),
              std::string::npos)
        << out;
}

// openJUX turns each write into one frame of the image, here 2 x 1 RGB24 at 6 bytes. The strided
// frame gathers rows 7 8 9 and 10 11 12 and skips the 0 padding after each.
TEST_F(SaveFileTest, JuxFile)
{
    const std::string path = dir.file("out.jux");
    const SimImageInfo info = rgb24Info(2, 1);
    ASSERT_EQ(SaveFile_openJUX(&file, path.c_str(), &info), QOV_SUCCESS);
    // Both kinds of open are refused while the JUX writer is in place.
    EXPECT_EQ(SaveFile_openJUX(&file, path.c_str(), &info), QOV_ERROR_IN_USE);
    EXPECT_EQ(SaveFile_open(&file, path.c_str()), QOV_ERROR_IN_USE);
    const QOV_UINT8 frame1[6] = {1, 2, 3, 4, 5, 6};
    const QOV_UINT8 frame2[8] = {7, 8, 9, 0, 10, 11, 12, 0};  // rows of 3 bytes, 4 apart
    ASSERT_EQ(SaveFile_write(&file, frame1, 6), QOV_SUCCESS);
    ASSERT_EQ(SaveFile_writeFrame(&file, frame2, 4, 3, 2), QOV_SUCCESS);
    // A frame the writer refuses is not written.
    EXPECT_EQ(SaveFile_write(&file, frame1, 5), QOV_ERROR_NOT_SUPPORTED);
    // Two rows of 2 bytes make 4 bytes, not the 6 the image needs.
    EXPECT_EQ(SaveFile_writeFrame(&file, frame2, 4, 2, 2), QOV_ERROR_NOT_SUPPORTED);
    // Only the two accepted frames count.
    EXPECT_EQ(file.ui32TimeWritten, 2u);
    ASSERT_EQ(SaveFile_close(&file), QOV_SUCCESS);
    // Close writes out the file and releases the writer.
    EXPECT_EQ(file.pSimImage, nullptr);

    CImageJux check;
    // The image class returns null on success, so header loading is asserted null before frame 1
    // is loaded.
    ASSERT_EQ(check.LoadFileHeader(path.c_str(), nullptr), nullptr);
    ASSERT_EQ(check.GetNFrames(), 2);
    ASSERT_EQ(check.LoadFileData(1), nullptr);
    // With isBGR set, the pixel bytes go to the planes in memory order. Plane 0 therefore starts
    // with 7, and plane 2's second sample is the last gathered byte, 12.
    EXPECT_EQ(check.chnl[0].data[0], 7);
    EXPECT_EQ(check.chnl[2].data[1], 12);
}

#if defined(__GLIBC__)
// Frames passed on to a JUX file, written or refused, leave nothing behind.
TEST_F(SaveFileTest, JuxFramesKeepNoMemory)
{
    const std::string path = dir.file("out.jux");
    const SimImageInfo info = rgb24Info(2, 1);
    ASSERT_EQ(SaveFile_openJUX(&file, path.c_str(), &info), QOV_SUCCESS);
    const QOV_UINT8 rows[8] = {7, 8, 9, 0, 10, 11, 12, 0};
    auto round = [&] {
        EXPECT_EQ(SaveFile_write(&file, rows, 6), QOV_SUCCESS);
        EXPECT_EQ(SaveFile_writeFrame(&file, rows, 4, 3, 2), QOV_SUCCESS);
        EXPECT_EQ(SaveFile_writeFrame(&file, rows, 4, 2, 2), QOV_ERROR_NOT_SUPPORTED);
    };
    // The refused frame logs an error, and capturing standard error keeps it out of the test
    // output.
    testing::internal::CaptureStderr();
    round();  // buffers the writer keeps for the next frames
    // uordblks is the total of bytes handed out and still allocated.
    const long before = static_cast<long>(mallinfo2().uordblks);
    const int rounds = 8;
    for (int i = 0; i < rounds; i++)
        round();
    const long grown = static_cast<long>(mallinfo2().uordblks) - before;
    testing::internal::GetCapturedStderr();
    // Every block kept back costs at least 16 bytes a round.
    EXPECT_LT(grown, 16 * rounds);
    // Two accepted frames a round over nine rounds make 18.
    EXPECT_EQ(file.ui32TimeWritten, 2u * (rounds + 1));
    ASSERT_EQ(SaveFile_close(&file), QOV_SUCCESS);

    // Opening and closing a JUX file, then destroying the record, gives back the writer.
    auto file = [&] {
        SaveFile another;
        ASSERT_EQ(SaveFile_init(&another), QOV_SUCCESS);
        ASSERT_EQ(SaveFile_openJUX(&another, path.c_str(), &info), QOV_SUCCESS);
        EXPECT_EQ(SaveFile_write(&another, rows, 6), QOV_SUCCESS);
        EXPECT_EQ(SaveFile_close(&another), QOV_SUCCESS);
        EXPECT_EQ(SaveFile_destroy(&another), QOV_SUCCESS);
    };
    file();
    const long opened = static_cast<long>(mallinfo2().uordblks);
    for (int i = 0; i < rounds; i++)
        file();
    // The file's own stream buffers may come and go; a writer kept back is far larger.
    EXPECT_LT(static_cast<long>(mallinfo2().uordblks) - opened, 64 * rounds);
}
#endif

TEST_F(SaveFileTest, FailedJuxOpenStaysOpenUntilClosed)
{
    // A writer that could not be created or opened stays in the record: the
    // file counts as open until it is closed.
    SimImageInfo bad = rgb24Info(2, 1);
    bad.eColourModel = static_cast<sSimImageColourModel>(9);
    EXPECT_EQ(SaveFile_openJUX(&file, dir.file("bad.jux").c_str(), &bad), QOV_ERROR_NOT_SUPPORTED);
    // The writer stays in the record after the refusal.
    EXPECT_NE(file.pSimImage, nullptr);
    // Even a plain open is refused while that writer is in place.
    EXPECT_EQ(SaveFile_open(&file, dir.file("fine.bin").c_str()), QOV_ERROR_IN_USE);
    const QOV_UINT8 px[6] = {1, 2, 3, 4, 5, 6};
    // The writer refuses the frame, and nothing counts as written.
    EXPECT_NE(SaveFile_write(&file, px, 6), QOV_SUCCESS);
    EXPECT_EQ(file.ui32TimeWritten, 0u);
    ASSERT_EQ(SaveFile_close(&file), QOV_SUCCESS);
    // Close releases the writer and clears the pointer.
    EXPECT_EQ(file.pSimImage, nullptr);

    const SimImageInfo info = rgb24Info(2, 1);
    EXPECT_EQ(SaveFile_openJUX(&file, dir.file("no/dir/x.jux").c_str(), &info), QOV_ERROR_FAILURE);
    // The writer was created but its file could not be opened; it is kept in the record as before.
    EXPECT_NE(file.pSimImage, nullptr);
    EXPECT_NE(SaveFile_write(&file, px, 6), QOV_SUCCESS);  // created, but no file to write to
    EXPECT_EQ(SaveFile_openJUX(&file, dir.file("x.jux").c_str(), &info), QOV_ERROR_IN_USE);
    ASSERT_EQ(SaveFile_close(&file), QOV_SUCCESS);
    EXPECT_EQ(file.pSimImage, nullptr);
    // After close, the record is free to take a plain file again.
    EXPECT_EQ(SaveFile_open(&file, dir.file("fine.bin").c_str()), QOV_SUCCESS);
}

// Destroy, not close, releases the writer left by a failed openJUX here, and the pointer is
// cleared.
TEST_F(SaveFileTest, DestroyReleasesAWriterLeftByAFailedOpen)
{
    const SimImageInfo info = rgb24Info(2, 1);
    EXPECT_EQ(SaveFile_openJUX(&file, dir.file("no/dir/x.jux").c_str(), &info), QOV_ERROR_FAILURE);
    ASSERT_EQ(SaveFile_destroy(&file), QOV_SUCCESS);  // no leak under the sanitizer
    EXPECT_EQ(file.pSimImage, nullptr);
    ASSERT_EQ(SaveFile_init(&file), QOV_SUCCESS);  // for TearDown
}

// Destroy on a record with an open JUX file finishes the file, so its header reads back with the
// one written frame, and destroy also clears the lock flag.
TEST_F(SaveFileTest, DestroyEndsAnOpenJuxFile)
{
    const std::string path = dir.file("d.jux");
    const SimImageInfo info = rgb24Info(1, 1);
    ASSERT_EQ(SaveFile_openJUX(&file, path.c_str(), &info), QOV_SUCCESS);
    const QOV_UINT8 px[3] = {1, 2, 3};
    ASSERT_EQ(SaveFile_write(&file, px, 3), QOV_SUCCESS);
    ASSERT_EQ(SaveFile_destroy(&file), QOV_SUCCESS);
    EXPECT_FALSE(file.bInitiliasedLock);
    CImageJux check;
    ASSERT_EQ(check.LoadFileHeader(path.c_str(), nullptr), nullptr);
    EXPECT_EQ(check.GetNFrames(), 1);
    ASSERT_EQ(SaveFile_init(&file), QOV_SUCCESS);  // for TearDown
}

TEST_F(SaveFileTest, PackedBayerFrameToJuxAndBack)
{
    // A 4 x 2 capture in 10-bit words: even line 1 2 3 4, odd line 5 6 7 8.
    const QOV_UINT32 words[4] = {1u | 2u << 10 | 3u << 20, 4u, 5u | 6u << 10 | 7u << 20, 8u};
    // Each 32-bit word is stored least significant byte first, the way the converter reads it. A
    // line of four samples takes two words, 8 bytes.
    QOV_UINT8 capture[16];
    for (int w = 0; w < 4; w++)
        for (int k = 0; k < 4; k++)
            capture[4 * w + k] = static_cast<QOV_UINT8>(words[w] >> (8 * k));
    const QOV_UINT16 size[2] = {4, 2};
    void *cells = nullptr;
    QOV_SIZE cellBytes = 0;
    // Depth 10 sends the capture, with its 8-byte stride, to the 10-bit converter. The converter
    // returns a malloc'd buffer of 2 x 2 cells that the caller frees.
    ASSERT_EQ(convertToPlanarBayer(size, capture, 8, 10, &cells, &cellBytes), QOV_SUCCESS);

    const std::string path = dir.file("bayer.jux");
    SimImageInfo info = {};
    info.ui8BitDepth = 10;
    info.ui32Width = 4;
    info.ui32Height = 2;
    info.stride = 4 * 8;
    info.eColourModel = SimImage_RGGB;
    ASSERT_EQ(SaveFile_openJUX(&file, path.c_str(), &info), QOV_SUCCESS);
    EXPECT_EQ(SaveFile_write(&file, cells, cellBytes), QOV_SUCCESS);
    // The converter's buffer belongs to the caller and is freed once the write has returned.
    free(cells);
    ASSERT_EQ(SaveFile_close(&file), QOV_SUCCESS);

    sSimImageIn in;
    SimImageIn_init(&in);
    ASSERT_EQ(SimImageIn_loadJUX(&in, path.c_str()), QOV_SUCCESS);
    ASSERT_EQ(SimImageIn_convertFrame(&in, 0), QOV_SUCCESS);
    // Read back and converted, the reader's mosaic holds the capture's lines in order: 1 2 3 4,
    // then 5 6 7 8.
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(in.pBuffer[i], i + 1) << i;
    SimImageIn_close(&in);
}

// Four threads write ten frames each, alternating write with a one-block writeFrame whose stride
// equals its size. Each thread fills every frame with its own number, 64 x 16 x 3 = 3072 bytes.
TEST_F(SaveFileTest, ThreadsWriteWholeFrames)
{
    const std::string path = dir.file("threads.jux");
    const unsigned w = 64, h = 16;
    const SimImageInfo info = rgb24Info(w, h);
    ASSERT_EQ(SaveFile_openJUX(&file, path.c_str(), &info), QOV_SUCCESS);
    std::vector<std::thread> threads;
    for (int t = 1; t <= 4; t++) {
        threads.emplace_back([this, t, w, h] {
            std::vector<QOV_UINT8> frame(w * h * 3, static_cast<QOV_UINT8>(t));
            for (int i = 0; i < 10; i++) {
                if (i % 2)
                    SaveFile_write(&file, frame.data(), frame.size());
                else
                    SaveFile_writeFrame(&file, frame.data(), w * 3, w * 3, h);
            }
        });
    }
    for (auto &th : threads)
        th.join();
    // The threads do not check return values, so the count of 40 accepted frames is checked here
    // instead.
    EXPECT_EQ(file.ui32TimeWritten, 40u);
    ASSERT_EQ(SaveFile_close(&file), QOV_SUCCESS);
    CImageJux check;
    ASSERT_EQ(check.LoadFileHeader(path.c_str(), nullptr), nullptr);
    ASSERT_EQ(check.GetNFrames(), 40);
    // Each frame must hold a single value in every sample of every plane, which shows that no two
    // threads' frames were mixed.
    for (int f = 0; f < 40; f++) {
        ASSERT_EQ(check.LoadFileData(f), nullptr);
        const PIXEL first = check.chnl[0].data[0];
        for (int c = 0; c < 3; c++)
            for (unsigned i = 0; i < w * h; i++)
                ASSERT_EQ(check.chnl[c].data[i], first) << "frame " << f;
    }
}

// A 64 KiB write is far larger than a usual stdio buffer, so the device's failure shows in the
// write itself. The small write in the earlier /dev/full test failed only at close.
TEST_F(SaveFileTest, WriteFailureOnAFullDevice)
{
    if (access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "no /dev/full";
    ASSERT_EQ(SaveFile_open(&file, "/dev/full"), QOV_SUCCESS);
    std::vector<QOV_UINT8> big(1 << 16, 1);
    EXPECT_EQ(SaveFile_write(&file, big.data(), big.size()), QOV_ERROR_FAILURE);
    // The failed write is not counted, and the file stays open for TearDown's destroy.
    EXPECT_EQ(file.ui32TimeWritten, 0u);
    EXPECT_NE(file.saveTo, nullptr);  // still open
}

// ---------------------------------------------------------------------------
// Converters

struct Converted {
    // The converter's return code.
    QOV_RESULT ret;
    std::vector<QOV_UINT16> samples;  // bytes widened at depth 8
    // Output size in bytes, as the converter reported it.
    size_t size;
};

// Runs a converter on a copy of input and gathers its output. The output is read as 16-bit samples
// unless bytes is set, in which case each output byte is one sample.
Converted convert(QOV_RESULT (*fn)(const QOV_UINT16 *, const void *, QOV_SIZE, void **, QOV_SIZE *), unsigned w,
                  unsigned h, const Bytes &input, size_t stride, bool bytes = false)
{
    // An input of exactly height x stride bytes, so that any over-read shows.
    QOV_UINT8 *in = static_cast<QOV_UINT8 *>(malloc(input.size() ? input.size() : 1));
    if (!input.empty())
        memcpy(in, input.data(), input.size());
    // size is {width, height}, the converters' shape argument.
    const QOV_UINT16 size[2] = {static_cast<QOV_UINT16>(w), static_cast<QOV_UINT16>(h)};
    void *out = nullptr;
    QOV_SIZE outSize = 0;
    Converted c;
    c.ret = fn(size, in, stride, &out, &outSize);
    c.size = outSize;
    if (out) {
        // outSize counts bytes, so 16-bit output has half as many samples.
        const size_t n = bytes ? outSize : outSize / 2;
        for (size_t i = 0; i < n; i++)
            c.samples.push_back(bytes ? static_cast<const QOV_UINT8 *>(out)[i] : static_cast<const QOV_UINT16 *>(out)[i]);
        // The converter allocates the output with malloc, and it is freed here.
        free(out);
    }
    free(in);
    return c;
}

TEST(BayerConverters, EightBit)
{
    const Converted c = convert(convertToPlanarBayer8, 4, 2, {1, 2, 3, 4, 5, 6, 7, 8}, 4, true);
    ASSERT_EQ(c.ret, QOV_SUCCESS);
    EXPECT_EQ(c.size, 8u);
    EXPECT_EQ(c.samples, std::vector<QOV_UINT16>({1, 2, 5, 6, 3, 4, 7, 8}));
}

Bytes word10(int a, int b, int c)
{
    // Places the three 10-bit samples at bits 0, 10 and 20 and returns the word as 4 little-endian
    // bytes.
    const QOV_UINT32 w = static_cast<QOV_UINT32>(a) | static_cast<QOV_UINT32>(b) << 10 | static_cast<QOV_UINT32>(c) << 20;
    return {static_cast<unsigned char>(w), static_cast<unsigned char>(w >> 8), static_cast<unsigned char>(w >> 16),
            static_cast<unsigned char>(w >> 24)};
}

TEST(BayerConverters, TenBit)
{
    Bytes in = word10(1, 2, 3);
    append(in, word10(4, 5, 6));
    append(in, word10(11, 12, 13));
    append(in, word10(14, 15, 16));
    const Converted c = convert(convertToPlanarBayer10, 6, 2, in, 8);
    ASSERT_EQ(c.ret, QOV_SUCCESS);
    EXPECT_EQ(c.size, 24u);
    EXPECT_EQ(c.samples, std::vector<QOV_UINT16>({1, 2, 11, 12, 3, 4, 13, 14, 5, 6, 15, 16}));

    // One word a line: three samples, one cell; the rest of the row stays zero
    // and nothing past the stride is read.
    Bytes narrow = word10(1, 2, 3);
    append(narrow, word10(11, 12, 13));
    const Converted n = convert(convertToPlanarBayer10, 6, 2, narrow, 4);
    ASSERT_EQ(n.ret, QOV_SUCCESS);
    // The output size follows width and height, not stride: 12 samples, of which only the first
    // cell is filled.
    EXPECT_EQ(n.samples, std::vector<QOV_UINT16>({1, 2, 11, 12, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(BayerConverters, TwelveBit)
{
    // Samples 0x123, 0x456, 0x789, 0xABC as a stream of 12-bit fields, least
    // significant bit first: bytes 23 61 45 89 C7 AB; the odd line 0x001 ... 0x004.
    Bytes in = {0x23, 0x61, 0x45, 0x89, 0xC7, 0xAB, 0, 0};
    append(in, {0x01, 0x20, 0x00, 0x03, 0x40, 0x00, 0, 0});
    const Converted c = convert(convertToPlanarBayer12, 4, 2, in, 8);
    ASSERT_EQ(c.ret, QOV_SUCCESS);
    // The cells come out as (0x123 0x456 1 2) and (0x789 0xABC 3 4).
    EXPECT_EQ(c.samples, std::vector<QOV_UINT16>({0x123, 0x456, 1, 2, 0x789, 0xABC, 3, 4}));

    // Eight samples do not fit in 8 bytes.
    const Converted s = convert(convertToPlanarBayer12, 8, 2, Bytes(16, 0), 8);
    // Too few samples is reported as a failure, not as a refused shape.
    EXPECT_EQ(s.ret, QOV_ERROR_FAILURE);
}

// TIFF packing runs most significant bit first. At 12 bits, bytes AB CD EF hold 0xABC and 0xDEF,
// and a 2 x 2 image is a single cell.
TEST(BayerConverters, Tiff)
{
    const Converted t12 = convert(convertToPlanarBayerTiff12, 2, 2, {0xAB, 0xCD, 0xEF, 0x12, 0x34, 0x56}, 3);
    ASSERT_EQ(t12.ret, QOV_SUCCESS);
    EXPECT_EQ(t12.samples, std::vector<QOV_UINT16>({0xABC, 0xDEF, 0x123, 0x456}));

    // At 10 bits, five bytes hold four samples: FF C0 0F FC 00 read as 0x3FF, 0x000, 0x3FF, 0x000.
    // The odd line's last byte, 01, gives its fourth sample the value 1.
    const Converted t10 = convert(convertToPlanarBayerTiff10, 4, 2,
                                  {0xFF, 0xC0, 0x0F, 0xFC, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}, 5);
    ASSERT_EQ(t10.ret, QOV_SUCCESS);
    EXPECT_EQ(t10.samples, std::vector<QOV_UINT16>({0x3FF, 0x000, 0, 0, 0x3FF, 0x000, 0, 1}));

    // Every cell of every pair of lines in its place: sample v(y, x) of line y,
    // column x, packed most significant bit first, and each pair's row made of
    // cells (even x, even x + 1, odd x, odd x + 1).
    {
        const unsigned w = 4, h = 4;
        // Every sample value differs by line and column, so any cell out of place shows.
        auto v = [](unsigned y, unsigned x) { return static_cast<QOV_UINT16>(0x100 * (y + 1) + 0x10 * x + y + x); };
        Bytes packed;
        for (unsigned y = 0; y < h; y++)
            for (unsigned x = 0; x < w; x += 2) {
                // Two 12-bit samples fill 3 bytes: the first sample's top 8 bits, then its low 4
                // bits above the second's top 4, then the second's low 8.
                packed.push_back(static_cast<unsigned char>(v(y, x) >> 4));
                packed.push_back(static_cast<unsigned char>((v(y, x) & 0x0F) << 4 | v(y, x + 1) >> 8));
                packed.push_back(static_cast<unsigned char>(v(y, x + 1) & 0xFF));
            }
        // A stride of 3 w / 2 bytes holds exactly one 12-bit line.
        const Converted all = convert(convertToPlanarBayerTiff12, w, h, packed, 3 * w / 2);
        ASSERT_EQ(all.ret, QOV_SUCCESS);
        std::vector<QOV_UINT16> cells;
        for (unsigned pair = 0; pair < h / 2; pair++)
            for (unsigned x = 0; x < w; x += 2)
                for (const unsigned y : {2 * pair, 2 * pair + 1})
                    for (const unsigned dx : {0u, 1u})
                        cells.push_back(v(y, x + dx));
        EXPECT_EQ(all.samples, cells);
    }

    // Width 4k + 2: the last group gives one cell.
    Bytes six(20, 0);
    six[5] = 0xFF;  // second group of the even line: first sample 0xFF * 4
    // Stride 10 holds two 5-byte groups a line. Columns 4 and 5 form the third cell, whose
    // top-left sample is output sample 8, and 6 x 2 samples make 24 bytes.
    const Converted t6 = convert(convertToPlanarBayerTiff10, 6, 2, six, 10);
    ASSERT_EQ(t6.ret, QOV_SUCCESS);
    EXPECT_EQ(t6.size, 24u);
    EXPECT_EQ(t6.samples[8], 0x3FC);
}

TEST(BayerConverters, Messages)
{
    struct Case {
        QOV_RESULT (*fn)(const QOV_UINT16 *, const void *, QOV_SIZE, void **, QOV_SIZE *);
        unsigned w, h;
        size_t stride;
        QOV_RESULT code;
        const char *message;
    };
    // The 8-bit converter refuses a 6-byte stride, and the 10-bit and TIFF 12-bit converters
    // refuse an odd height. The 12-bit converter fails when 8 bytes cannot hold its 8 samples.
    const Case cases[] = {
        {convertToPlanarBayer8, 4, 2, 6, QOV_ERROR_NOT_SUPPORTED, "size is not a multiple of 32b\n"},
        {convertToPlanarBayer10, 4, 3, 8, QOV_ERROR_NOT_SUPPORTED, "function does not work with odd height\n"},
        {convertToPlanarBayerTiff12, 4, 3, 6, QOV_ERROR_NOT_SUPPORTED, "function does not work with odd height\n"},
        {convertToPlanarBayer12, 8, 2, 8, QOV_ERROR_FAILURE, "did not save the correct number of pixels 8 vs 16\n"},
    };
    for (const auto &c : cases) {
        Converted r;
        const std::string out = stderrOf([&] { r = convert(c.fn, c.w, c.h, Bytes(c.h * c.stride, 0), c.stride); });
        EXPECT_EQ(r.ret, c.code) << c.message;
        EXPECT_TRUE(isLogLine(out, "ERROR", "Savefile", c.message));
    }
    // The dispatchers refuse other depths without a message.
    const QOV_UINT16 size[2] = {4, 2};
    const QOV_UINT8 in[16] = {};
    void *out = nullptr;
    QOV_SIZE outSize = 0;
    // Depth 11 for the word dispatcher and depth 8 for the TIFF one print nothing and leave the
    // output null.
    EXPECT_EQ(stderrOf([&] { convertToPlanarBayer(size, in, 8, 11, &out, &outSize); }), "");
    EXPECT_EQ(stderrOf([&] { convertToPlanarBayerTiff(size, in, 8, 8, &out, &outSize); }), "");
    EXPECT_EQ(out, nullptr);
}

// Each depth a dispatcher knows goes to its own converter.
TEST(BayerConverters, DispatchersPickTheConverterOfTheDepth)
{
    using Fn = QOV_RESULT (*)(const QOV_UINT16 *, const void *, QOV_SIZE, void **, QOV_SIZE *);
    struct Case {
        bool tiff;
        QOV_UINT8 depth;
        Fn direct;
    };
    const Case cases[] = {
        {false, 8, convertToPlanarBayer8},      {false, 10, convertToPlanarBayer10},
        {false, 12, convertToPlanarBayer12},    {true, 10, convertToPlanarBayerTiff10},
        {true, 12, convertToPlanarBayerTiff12},
    };
    // 17 i + 3 gives sixteen different bytes, so a converter of the wrong depth would give
    // different output.
    Bytes in(16);
    for (size_t i = 0; i < in.size(); i++)
        in[i] = static_cast<unsigned char>(17 * i + 3);
    const QOV_UINT16 size[2] = {4, 2};
    for (const auto &c : cases) {
        void *out = nullptr, *expected = nullptr;
        QOV_SIZE outSize = 0, expectedSize = 0;
        // The direct converter's output is the reference, and the dispatcher must match it in size
        // and in every byte.
        ASSERT_EQ(c.direct(size, in.data(), 8, &expected, &expectedSize), QOV_SUCCESS) << int(c.depth);
        const QOV_RESULT ret = c.tiff ? convertToPlanarBayerTiff(size, in.data(), 8, c.depth, &out, &outSize)
                                      : convertToPlanarBayer(size, in.data(), 8, c.depth, &out, &outSize);
        ASSERT_EQ(ret, QOV_SUCCESS) << int(c.depth);
        ASSERT_EQ(outSize, expectedSize) << int(c.depth);
        EXPECT_EQ(memcmp(out, expected, outSize), 0) << int(c.depth);
        free(out);
        free(expected);
    }
}

TEST(BayerConverters, RefusedShapes)
{
    using Fn = QOV_RESULT (*)(const QOV_UINT16 *, const void *, QOV_SIZE, void **, QOV_SIZE *);
    // The word-packed converters need an even height, an even width and a stride of whole 32-bit
    // words. The TIFF ones need even sizes and a stride long enough for one line, whatever its
    // alignment.
    const Fn word[] = {convertToPlanarBayer8, convertToPlanarBayer10, convertToPlanarBayer12};
    const Fn tiff[] = {convertToPlanarBayerTiff10, convertToPlanarBayerTiff12};
    for (Fn fn : word) {
        EXPECT_EQ(convert(fn, 4, 3, Bytes(24, 0), 8).ret, QOV_ERROR_NOT_SUPPORTED);  // odd height
        EXPECT_EQ(convert(fn, 4, 2, Bytes(12, 0), 6).ret, QOV_ERROR_NOT_SUPPORTED);  // stride of 6
        EXPECT_EQ(convert(fn, 3, 2, Bytes(16, 0), 8).ret, QOV_ERROR_NOT_SUPPORTED);  // odd width
    }
    for (Fn fn : tiff) {
        EXPECT_EQ(convert(fn, 4, 3, Bytes(24, 0), 8).ret, QOV_ERROR_NOT_SUPPORTED);
        EXPECT_EQ(convert(fn, 2, 2, Bytes(12, 0), 6).ret, QOV_SUCCESS);              // any stride that holds a line
        EXPECT_EQ(convert(fn, 3, 2, Bytes(16, 0), 8).ret, QOV_ERROR_NOT_SUPPORTED);  // odd width
        EXPECT_EQ(convert(fn, 4, 2, Bytes(4, 0), 2).ret, QOV_ERROR_NOT_SUPPORTED);   // stride too short
    }
    // A height of zero leaves nothing to convert and succeeds.
    const Converted none = convert(convertToPlanarBayerTiff12, 4, 0, {}, 6);
    EXPECT_EQ(none.ret, QOV_SUCCESS);

    const QOV_UINT16 size[2] = {4, 2};
    const QOV_UINT8 in[16] = {};
    void *out = nullptr;
    QOV_SIZE outSize = 0;
    // Depth 14 and TIFF depth 8 have no converter.
    EXPECT_EQ(convertToPlanarBayer(size, in, 8, 14, &out, &outSize), QOV_ERROR_NOT_SUPPORTED);
    EXPECT_EQ(convertToPlanarBayerTiff(size, in, 8, 8, &out, &outSize), QOV_ERROR_NOT_SUPPORTED);
    // A null input is an invalid argument.
    EXPECT_EQ(convertToPlanarBayer8(size, nullptr, 8, &out, &outSize), QOV_ERROR_INVALID_ARGUMENT);
    ASSERT_EQ(convertToPlanarBayer(size, in, 8, 8, &out, &outSize), QOV_SUCCESS);
    // 4 x 2 at 8 bits gives 8 one-byte samples. The TIFF 12-bit converter gives the same 8 samples
    // at 2 bytes each, 16 bytes.
    EXPECT_EQ(outSize, 8u);
    free(out);
    ASSERT_EQ(convertToPlanarBayerTiff(size, in, 8, 12, &out, &outSize), QOV_SUCCESS);
    EXPECT_EQ(outSize, 16u);
    free(out);
}

}  // namespace
