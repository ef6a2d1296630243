/*
 * Implements a process-wide option parser whose tokens and registered options live in one static
 * registry. Command-line arguments and option-file tokens are copied into a flat token list. Each
 * registration then searches that list backwards for its flag and converts the following tokens
 * into the caller's destination through DYNCMD_getObjectFromString or DYNCMD_getArrayFromString.
 * The count of values each registration consumed (nFound) later lets the unregistered-token check
 * skip over values. Input must be added before any registration, and release frees every copied
 * flag and token and returns the registry to its zeroed state.
 */
#include "dyncmd/ci_dyncmd.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "vezaracommon/text_file.h"

namespace {

// The process-wide registry.
struct Registry
{
    // Heap copies owned by the registry, in input order; freed only by DYNCMD_ReleaseParameters.
    char *apszTokens[DYNCMD_MAX_PARAMS];
    int nTokens;
    // Entries are appended in registration order and never removed until release; flags are
    // unique.
    DYNCMDLINE_STRUCT asParams[DYNCMD_MAX_PARAMS];
    int nParams;
    // Set by DYNCMD_AddCommandLine, or by DYNCMD_AddFile once its file opened; registration is
    // refused until then.
    bool bInputAdded;
    // Destination of the source flag's registration: its value is never
    // kept, but the registered option must point at storage that lives on.
    char *pszSourceValue;
};

// Zero-initialised; DYNCMD_ReleaseParameters assigns this same empty state back.
Registry g_registry = {};

const char *const SOURCE_DESCRIPTION = "to load the configuration from a text file";

void printTooManyTokens()
{
    fprintf(stderr, "MAX_PARAMS(%d) is not big enought - recompile with larger one\n",
            DYNCMD_MAX_PARAMS);
}

// Always terminates the copy, so len bytes may be taken from the middle of a larger text; returns
// null if allocation fails.
char *copyText(const char *pszText, size_t len)
{
    char *pszCopy = static_cast<char *>(malloc(len + 1));
    if (pszCopy)
    {
        memcpy(pszCopy, pszText, len);
        pszCopy[len] = '\0';
    }
    return pszCopy;
}

// Appends a copy of a token; the caller has checked the capacity.
QOV_RESULT appendToken(const char *pszToken, size_t len)
{
    char *pszCopy = copyText(pszToken, len);
    if (!pszCopy)
    {
        fprintf(stderr, "failed to allocate copy of the string!\n");
        return QOV_ERROR_NO_MEMORY;
    }
    g_registry.apszTokens[g_registry.nTokens++] = pszCopy;
    return QOV_SUCCESS;
}

bool isTokenFull()
{
    // True once every one of the DYNCMD_MAX_PARAMS slots is used.
    return g_registry.nTokens >= DYNCMD_MAX_PARAMS;
}

DYNCMDLINE_STRUCT *findParameter(const char *pszFlag)
{
    // Linear scan for an exact match; registration rejects duplicates, so at most one entry can
    // match.
    for (int i = 0; i < g_registry.nParams; i++)
    {
        if (strcmp(g_registry.asParams[i].pszFlag, pszFlag) == 0)
            return &g_registry.asParams[i];
    }
    return nullptr;
}

const char *typeName(DYNCMDLINE_TYPE eType)
{
    switch (eType)
    {
    case DYNCMDTYPE_STRING:
        return "<string>";
    case DYNCMDTYPE_BOOL8:
        return "<bool=0/1>";
    case DYNCMDTYPE_FLOAT:
        return "<float>";
    case DYNCMDTYPE_UINT:
        return "<uint>";
    case DYNCMDTYPE_INT:
        return "<int>";
    case DYNCMDTYPE_COMMAND:
        return "";
    }
    // Reached by values outside the enum, which the fixed int type allows.
    return "<Unknown>";
}

bool isSeparator(char c)
{
    // '\0' counts as a separator, so a NUL byte inside file text splits tokens.
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\0';
}

// Appends the tokens of a file's text, each kept whole whatever its length.
// A token beginning with the comment text makes the rest of its line ignored.
QOV_RESULT appendTokens(const std::string &text, const char *pszComment)
{
    // An empty comment text disables comments; without the guard a zero-length compare would match
    // every token.
    const size_t commentLen = strlen(pszComment);
    size_t at = 0;
    while (at < text.size())
    {
        if (isSeparator(text[at]))
        {
            at++;
            continue;
        }
        size_t end = at;
        while (end < text.size() && !isSeparator(text[end]))
            end++;
        // Only the start of a token is tested, so "a#b" stays one token while "#x" starts a
        // comment; a token shorter than the comment never matches.
        if (commentLen > 0 && text.compare(at, commentLen, pszComment) == 0)
        {
            // With no newline left, find returns npos, which is beyond size() and ends the loop.
            at = text.find('\n', at);
            continue;
        }
        if (isTokenFull())
        {
            printTooManyTokens();
            return QOV_ERROR_FAILURE;
        }
        QOV_RESULT ret = appendToken(text.data() + at, end - at);
        if (ret != QOV_SUCCESS)
            return ret;
        at = end;
    }
    return QOV_SUCCESS;
}

// Whether the integer at the start of a text (after blanks, with its sign)
// lies outside [lowest, highest]; a text that begins with no integer is not.
bool integerOutside(const char *pszParam, long long lowest, long long highest)
{
    // errno is cleared first because strtoll only sets it on overflow; ERANGE then means the text
    // exceeds long long and is outside any range.
    char *pszEnd = nullptr;
    errno = 0;
    const long long value = strtoll(pszParam, &pszEnd, 10);
    if (pszEnd == pszParam)
        return false;
    return errno == ERANGE || value < lowest || value > highest;
}

// Why a value the conversion would read is refused, or null: "%u" takes a
// negative number as a huge one, an integer beyond its 4 bytes would be
// stored cut to them, and a float that is not a number passes every range
// check made with it. A boolean is read as an int.
const char *refusal(DYNCMDLINE_TYPE eType, const char *pszParam)
{
    if (eType == DYNCMDTYPE_UINT)
    {
        // Blanks are skipped because %u also skips them, so " -1" is caught like "-1".
        const char *pszNumber = pszParam + strspn(pszParam, " \t\r\n\f\v");
        if (*pszNumber == '-')
            return "a negative number where an unsigned one is needed";
        // Example: "4294967296" parses to UINT_MAX + 1 and is refused.
        if (integerOutside(pszParam, 0, UINT_MAX))
            return "a number beyond the unsigned range 0 to 4294967295";
    }
    // Booleans are checked against int's range because they are read with %d.
    if ((eType == DYNCMDTYPE_INT || eType == DYNCMDTYPE_BOOL8) && integerOutside(pszParam, INT_MIN, INT_MAX))
        return "a number beyond the int range -2147483648 to 2147483647";
    float value = 0.0f;
    // "nan" is read by %f, so it is refused only after a successful scan.
    if (eType == DYNCMDTYPE_FLOAT && sscanf(pszParam, "%f", &value) == 1 && std::isnan(value))
        return "not a number";
    return nullptr;
}

// Bytes of one element of an array of the type; 0 for the types that cannot
// be arrays.
size_t elementSize(DYNCMDLINE_TYPE eType)
{
    switch (eType)
    {
    case DYNCMDTYPE_BOOL8:
        return sizeof(QOV_BOOL8);
    case DYNCMDTYPE_FLOAT:
    case DYNCMDTYPE_UINT:
    case DYNCMDTYPE_INT:
        return 4;
    case DYNCMDTYPE_STRING:
    case DYNCMDTYPE_COMMAND:
        break;
    }
    return 0;
}

// Whether a text begins with a number of the type's kind (after blanks): a
// value that is there, as opposed to the next option or a word.
bool holdsNumber(DYNCMDLINE_TYPE eType, const char *pszParam)
{
    // Separates a missing value (the next flag or a word) from a number that was refused: "-v"
    // holds none, "-5" holds one.
    char *pszEnd = nullptr;
    if (eType == DYNCMDTYPE_FLOAT)
        (void)strtof(pszParam, &pszEnd);
    else
        (void)strtoll(pszParam, &pszEnd, 10);
    return pszEnd != pszParam;
}

// Converts a value of a registered option into its destination (element n of
// an array, or the single value for n < 0); a refused value is reported with
// the option's name.
DYNCMDLINE_RETURN_CODE convertValue(const DYNCMDLINE_STRUCT *pParam, const char *pszValue, int n)
{
    // A negative n selects the single-value conversion.
    const DYNCMDLINE_RETURN_CODE ret =
        n < 0 ? DYNCMD_getObjectFromString(pParam->eParamType, pszValue, pParam->pvData)
              : DYNCMD_getArrayFromString(pParam->eParamType, pszValue, pParam->pvData, n);
    // The reason is looked up again only for RET_INCORRECT; parse failures and a boolean outside
    // 0/1 yield none here, so no second message is printed for them.
    const char *pszWhy = ret == RET_INCORRECT ? refusal(pParam->eParamType, pszValue) : nullptr;
    if (pszWhy)
        fprintf(stderr, "parameter '%s' refuses '%s': %s\n", pParam->pszFlag, pszValue, pszWhy);
    return ret;
}

}  // namespace

QOV_RESULT DYNCMD_AddCommandLine(int argc, char **argv, const char *pszSrc)
{
    // A null argv is accepted when there are no arguments to read.
    if (argc > 1 && !argv)
        return QOV_ERROR_INVALID_ARGUMENT;

    // Set before the source flag is registered, because registration requires input to have been
    // added.
    g_registry.bInputAdded = true;
    const bool bSource = pszSrc && pszSrc[0] != '\0';

    // Registered once across calls. Registration may already read a value from tokens added
    // earlier; that copy is freed at once and its return code ignored.
    if (bSource && !findParameter(pszSrc))
    {
        // Makes the source flag known to the usage and to the check for
        // unregistered tokens, once; its own value is never kept.
        DYNCMD_RegisterParameter(pszSrc, DYNCMDTYPE_STRING, SOURCE_DESCRIPTION, &g_registry.pszSourceValue);
        free(g_registry.pszSourceValue);
        g_registry.pszSourceValue = nullptr;
    }

    // argv[0] is skipped. The source flag and its path are consumed, and the file's tokens take
    // their place in order; file tokens are not re-examined for the source flag.
    for (int i = 1; i < argc; i++)
    {
        if (!argv[i])
            return QOV_ERROR_INVALID_ARGUMENT;

        if (bSource && strcmp(argv[i], pszSrc) == 0)
        {
            if (i + 1 >= argc || !argv[i + 1])
            {
                fprintf(stderr, "parameter '%s' needs a file path as value\n", argv[i]);
                return QOV_ERROR_INVALID_ARGUMENT;
            }
            i++;
            // Sourced files always use "#" as their comment text.
            if (DYNCMD_AddFile(argv[i], "#") != QOV_SUCCESS)
            {
                fprintf(stderr, "failed to source file '%s'\n", argv[i]);
                return QOV_ERROR_INVALID_ARGUMENT;
            }
            continue;
        }

        if (isTokenFull())
        {
            printTooManyTokens();
            return QOV_ERROR_FAILURE;
        }
        QOV_RESULT ret = appendToken(argv[i], strlen(argv[i]));
        if (ret != QOV_SUCCESS)
            return ret;
    }

    // A list filled exactly to capacity is also reported as failure, though every token was kept.
    if (isTokenFull())
    {
        printTooManyTokens();
        return QOV_ERROR_FAILURE;
    }
    return QOV_SUCCESS;
}

QOV_RESULT DYNCMD_AddFile(const char *pszFileName, const char *pszComment)
{
    if (!pszFileName || !pszComment)
        return QOV_ERROR_INVALID_ARGUMENT;

    FILE *pFile = fopen(pszFileName, "r");
    if (!pFile)
    {
        fprintf(stderr, "failed to open file '%s' - errno %d\n", pszFileName, errno);
        return QOV_ERROR_NOT_AVAILABLE;
    }
    // Set only after a successful open, so a missing file does not allow registration.
    g_registry.bInputAdded = true;

    std::string text, problem;
    QOV_RESULT ret = TEXTFILE_Read(pFile, pszFileName, text, problem);
    fclose(pFile);
    if (ret != QOV_SUCCESS)
    {
        // The message text comes fully formed from TEXTFILE_Read.
        fputs(problem.c_str(), stderr);
        return ret;
    }
    return appendTokens(text, pszComment);
}

DYNCMDLINE_RETURN_CODE DYNCMD_RegisterParameter(const char *pszPattern, DYNCMDLINE_TYPE eType,
                                                const char *pszDesc, void *pvData)
{
    return DYNCMD_RegisterArray(pszPattern, eType, pszDesc, pvData, 1);
}

// The checks run before anything is stored, so RET_ERROR leaves the registry unchanged.
DYNCMDLINE_RETURN_CODE DYNCMD_RegisterArray(const char *pszPattern, DYNCMDLINE_TYPE eType,
                                            const char *pszDesc, void *pvData, int uiNElem)
{
    if (!pszPattern)
        return RET_ERROR;
    if ((eType == DYNCMDTYPE_STRING || eType == DYNCMDTYPE_COMMAND) && uiNElem > 1)
        return RET_ERROR;
    if (!pvData && eType != DYNCMDTYPE_COMMAND)
    {
        fprintf(stderr, "You must give a data pointer when registering a data type\n");
        return RET_ERROR;
    }
    if (!g_registry.bInputAdded)
    {
        fprintf(stderr, "You must add a command line or a file before registering a parameter\n");
        return RET_ERROR;
    }
    if (findParameter(pszPattern))
    {
        fprintf(stderr, "the parameter '%s' is already registered\n", pszPattern);
        return RET_ERROR;
    }
    // One slot is kept back, so at most DYNCMD_MAX_PARAMS - 1 (254) options fit.
    if (g_registry.nParams >= DYNCMD_MAX_PARAMS - 1)
    {
        fprintf(stderr,
                "Too many commandline params, try increasing the MAX_PARAMS (%d) variable and "
                "recompile\n",
                DYNCMD_MAX_PARAMS);
        return RET_ERROR;
    }

    char *pszFlag = copyText(pszPattern, strlen(pszPattern));
    if (!pszFlag)
    {
        fprintf(stderr, "failed to allocate copy of the string!\n");
        return RET_ERROR;
    }
    // The entry is added before the flag is searched, so an option that is not found or whose
    // value is refused still appears in the usage and blocks re-registration.
    DYNCMDLINE_STRUCT *pParam = &g_registry.asParams[g_registry.nParams++];
    pParam->pszFlag = pszFlag;
    pParam->eParamType = eType;
    pParam->pszDesc = pszDesc;
    pParam->pvData = pvData;
    // A non-command registered with zero or fewer elements reads nothing and reports RET_FOUND
    // when its flag is present.
    pParam->nElem = eType == DYNCMDTYPE_COMMAND ? 0 : uiNElem;
    pParam->nFound = 0;

    // The last occurrence wins.
    int flagPos = -1;
    // Example: tokens "-n 1 -n 2" put the flag at index 2, so "2" is read. Any equal token
    // matches, even one that is another option's value.
    for (int i = g_registry.nTokens - 1; i >= 0; i--)
    {
        if (strcmp(g_registry.apszTokens[i], pszFlag) == 0)
        {
            flagPos = i;
            break;
        }
    }
    if (flagPos < 0)
        return RET_NOT_FOUND;
    if (eType == DYNCMDTYPE_COMMAND || pParam->nElem < 1)
        return RET_FOUND;

    // Tokens after the flag, whatever they are, including other flags.
    const int nAvailable = g_registry.nTokens - flagPos - 1;
    if (pParam->nElem == 1)
    {
        if (nAvailable < 1)
            return RET_INCORRECT;
        // The next token is taken as is: for a string option, "-o -v" stores "-v". On
        // RET_INCORRECT nFound stays 0, so the check for unregistered tokens reports that token.
        DYNCMDLINE_RETURN_CODE ret = convertValue(pParam, g_registry.apszTokens[flagPos + 1], -1);
        if (ret != RET_INCORRECT)
            pParam->nFound = 1;
        return ret;
    }

    // A value that is there but refused refuses the whole option, with the
    // destination as it was: only running out of values makes it incomplete.
    const size_t arrayBytes = elementSize(eType) * static_cast<size_t>(pParam->nElem);
    // Snapshot of the whole destination, restored if a present value is refused, since earlier
    // elements have already been written.
    std::vector<char> before(static_cast<const char *>(pvData), static_cast<const char *>(pvData) + arrayBytes);
    int nRead = 0;
    while (nRead < pParam->nElem && nRead < nAvailable)
    {
        const char *pszValue = g_registry.apszTokens[flagPos + 1 + nRead];
        // Example for uint x3: "1 2 -v" stops at "-v" with nRead 2, giving RET_INCOMPLETE; "1 -2
        // 3" refuses "-2", restores the array and returns RET_INCORRECT with nFound 0.
        if (convertValue(pParam, pszValue, nRead) != RET_FOUND)
        {
            if (!holdsNumber(eType, pszValue))
                break;
            memcpy(pvData, before.data(), arrayBytes);
            return RET_INCORRECT;
        }
        nRead++;
    }
    pParam->nFound = nRead;
    if (nRead == pParam->nElem)
        return RET_FOUND;
    return nRead > 0 ? RET_INCOMPLETE : RET_INCORRECT;
}

QOV_RESULT DYNCMD_HasUnregisteredElements(QOV_UINT32 *pui32Result)
{
    if (!pui32Result)
        return QOV_ERROR_INVALID_ARGUMENT;
    if (g_registry.nParams == 0 || !g_registry.bInputAdded)
    {
        fprintf(stderr, "no registered parameters or command line/ file not added\n");
        return QOV_ERROR_WRONG_STATE;
    }

    QOV_UINT32 nUnknown = 0;
    int i = 0;
    // Each registered flag skips itself plus its nFound values, taken from the last occurrence.
    // Example: "-n 5 -x" with -n as an int skips "5" and reports "-x" at index 2.
    while (i < g_registry.nTokens)
    {
        const DYNCMDLINE_STRUCT *pParam = findParameter(g_registry.apszTokens[i]);
        if (pParam)
        {
            i += 1 + pParam->nFound;
            continue;
        }
        fprintf(stderr, "  '%s' unknown parameter (%d)\n", g_registry.apszTokens[i], i);
        nUnknown++;
        i++;
    }
    *pui32Result = nUnknown;
    return QOV_SUCCESS;
}

void DYNCMD_PrintUsage()
{
    printf("usage()\n");
    for (int i = 0; i < g_registry.nParams; i++)
    {
        const DYNCMDLINE_STRUCT *pParam = &g_registry.asParams[i];
        printf("%s %s", pParam->pszFlag, typeName(pParam->eParamType));
        // Arrays show their element count, for example "-v <float>x3".
        if (pParam->nElem > 1)
            printf("x%d", pParam->nElem);
        printf("\t: %s\n", pParam->pszDesc ? pParam->pszDesc : "");
    }
    printf("\n");
}

void DYNCMD_ReleaseParameters()
{
    // Only the flags are the registry's; descriptions and destinations stay with their callers.
    for (int i = 0; i < g_registry.nParams; i++)
        free(g_registry.asParams[i].pszFlag);
    for (int i = 0; i < g_registry.nTokens; i++)
        free(g_registry.apszTokens[i]);
    // Afterwards input must be added again before any new registration.
    g_registry = Registry{};
}

DYNCMDLINE_RETURN_CODE DYNCMD_getObjectFromString(DYNCMDLINE_TYPE eType, const char *pszParam,
                                                  void *pvData)
{
    // Tested before pvData, so a command needs no destination.
    if (eType == DYNCMDTYPE_COMMAND)
        return RET_FOUND;
    if (!pvData)
        return RET_ERROR;
    if (!pszParam)
        return RET_INCORRECT;

    // Range and NaN refusals are checked before any conversion, so such a value stores nothing.
    if (refusal(eType, pszParam))
        return RET_INCORRECT;

    // Each sscanf reads only a leading value, so "3abc" converts as 3.
    switch (eType)
    {
    case DYNCMDTYPE_STRING:
    {
        char *pszCopy = copyText(pszParam, strlen(pszParam));
        if (!pszCopy)
        {
            // Nothing was stored: the option is not reported as found.
            fprintf(stderr, "failed to allocate copy of the string!\n");
            return RET_ERROR;
        }
        *static_cast<char **>(pvData) = pszCopy;
        return RET_FOUND;
    }
    case DYNCMDTYPE_BOOL8:
    {
        int value = 0;
        if (sscanf(pszParam, "%d", &value) != 1)
            return RET_INCORRECT;
        const QOV_UINT8 byte = static_cast<QOV_UINT8>(value & 0xFF);
        *static_cast<QOV_BOOL8 *>(pvData) = byte;
        if (byte != QOV_FALSE && byte != QOV_TRUE)
        {
            fprintf(stderr, "value %d is not QOV_TRUE (%d) nor QOV_FALSE (%d)\n", value, QOV_TRUE,
                    QOV_FALSE);
            return RET_INCORRECT;
        }
        return RET_FOUND;
    }
    case DYNCMDTYPE_FLOAT:
        return sscanf(pszParam, "%f", static_cast<float *>(pvData)) == 1 ? RET_FOUND
                                                                          : RET_INCORRECT;
    case DYNCMDTYPE_UINT:
        return sscanf(pszParam, "%u", static_cast<unsigned int *>(pvData)) == 1 ? RET_FOUND
                                                                                 : RET_INCORRECT;
    case DYNCMDTYPE_INT:
        return sscanf(pszParam, "%d", static_cast<int *>(pvData)) == 1 ? RET_FOUND
                                                                        : RET_INCORRECT;
    case DYNCMDTYPE_COMMAND:
        break;
    }
    return RET_ERROR;
}

DYNCMDLINE_RETURN_CODE DYNCMD_getArrayFromString(DYNCMDLINE_TYPE eType, const char *pszParam,
                                                 void *pvData, int n)
{
    // n is not checked against the array's length; the caller keeps it below its element count.
    if (!pvData || n < 0)
        return RET_ERROR;

    // Strings and commands cannot be array elements and count as an incorrect value, not a
    // registration error.
    if (eType == DYNCMDTYPE_STRING || eType == DYNCMDTYPE_COMMAND)
        return RET_INCORRECT;
    const size_t size = elementSize(eType);
    if (size == 0)
        return RET_ERROR;
    // Element n starts size * n bytes into pvData; for example, float element 2 begins at byte 8.
    return DYNCMD_getObjectFromString(eType, pszParam, static_cast<char *>(pvData) + size * n);
}
