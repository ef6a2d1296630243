// The system's reason for a file that cannot be created or written, added to
// the failure's own text ("Error creating file: Is a directory"), so that a
// save that fails says why.
#ifndef VEZARA_FILE_FAILURE_H
#define VEZARA_FILE_FAILURE_H

#include <cerrno>
#include <cstdio>
#include <string>

namespace fileio {

// ": <reason>" for an errno value; empty for 0, a failure given no reason.
std::string reasonSuffix(int error);

// "<text>: <reason>", or the text alone for error 0 (null stays null).
// Composed texts are kept for the life of the program, as fixed ones are, so
// callers may hold them like any other failure text.
const char *withReason(const char *text, int error);

// Creates (or empties) `filename` for writing; null when it cannot, errno
// then holding the system's reason.
inline FILE *openToWrite(const char *filename)
{
    errno = 0;
    return fopen(filename, "wb");
}

// Creates (or empties) `filename` for writing. When it cannot, null, with
// *pError the failure text and the system's reason.
inline FILE *createFile(const char *filename, const char *failure, const char **pError)
{
    FILE *f = filename ? openToWrite(filename) : nullptr;
    *pError = f ? nullptr : withReason(failure, filename ? errno : 0);
    return f;
}

// Writes all `size` bytes; false on a short write, errno then holding the
// system's reason or 0. errno is cleared first, so that a reason left by an
// earlier call is never taken for this one's.
inline bool writeAll(FILE *f, const void *data, size_t size)
{
    errno = 0;
    return fwrite(data, 1, size, f) == size;
}

// Closes a file being written; false when buffered data could not be
// written, errno then holding the system's reason or 0.
inline bool closeAll(FILE *f)
{
    errno = 0;
    return fclose(f) == 0;
}

// Closes a file being written: buffered data that cannot be written show here,
// as the given failure text with the system's reason; null when all was written.
inline const char *closeWritten(FILE *f, const char *failure)
{
    if (!f)
        return nullptr;
    return closeAll(f) ? nullptr : withReason(failure, errno);
}

}  // namespace fileio

#endif
