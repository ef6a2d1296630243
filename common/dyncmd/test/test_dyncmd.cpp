/*
 * Exercises the dyncmd option library through its C interface: command lines and option files
 * become one ordered token list, registered parameters and arrays consume their tokens by name,
 * and leftover tokens are reported as unknown. The library keeps its tokens and registry between
 * calls, so the fixture releases them before and after each test, and the tests show the order it
 * needs: add input first, then register, then check for leftovers. Several tests compare standard
 * output or standard error byte for byte, so the library's message texts are part of what they pin
 * down.
 */
#include "dyncmd/ci_dyncmd.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Gives each test a fresh temporary directory for option files and removes those files when the
// test ends.
class DyncmdTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Releasing first means no tokens or registrations from an earlier test can change this
        // test's results.
        DYNCMD_ReleaseParameters();
        // mkdtemp rewrites the six X characters in place, so the pattern has to be a writable
        // array and not a string literal.
        char pattern[] = "/tmp/dyncmd_test_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }

    void TearDown() override
    {
        // Releasing the library before deleting the files keeps teardown the same even when a test
        // fails partway.
        DYNCMD_ReleaseParameters();
        for (const std::string &path : files)
            unlink(path.c_str());
        rmdir(dir.c_str());
    }

    // Writes the content in binary mode, so carriage returns and other raw bytes reach the parser
    // unchanged, and returns the full path.
    std::string writeFile(const std::string &name, const std::string &content)
    {
        std::string path = dir + "/" + name;
        FILE *f = fopen(path.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        if (f)
        {
            fwrite(content.data(), 1, content.size(), f);
            fclose(f);
        }
        // The path is recorded even when the open failed; unlinking a file that does not exist
        // does no harm.
        files.push_back(path);
        return path;
    }

    // Adds a command line given as words (the program name is prepended).
    QOV_RESULT addCommandLine(std::vector<std::string> words, const char *pszSrc)
    {
        // The words are taken by value so that data() gives the mutable char pointers an argv
        // needs; they stay alive until the call returns.
        words.insert(words.begin(), "prog");
        std::vector<char *> argv;
        for (std::string &w : words)
            argv.push_back(w.data());
        argv.push_back(nullptr);
        // argc counts the program name but not the terminating null entry.
        return DYNCMD_AddCommandLine(static_cast<int>(words.size()), argv.data(), pszSrc);
    }

    // The token list as reported by the unregistered-token check, with a
    // probe option that is never given.
    std::vector<std::string> tokens()
    {
        int probe = 0;
        // The leftover check refuses to run with an empty registry, so a probe option that never
        // matches is registered; it consumes no tokens and leaves every token reported.
        DYNCMD_RegisterParameter("-probe-never-given", DYNCMDTYPE_INT, "", &probe);
        QOV_UINT32 count = 0;
        testing::internal::CaptureStderr();
        EXPECT_EQ(DYNCMD_HasUnregisteredElements(&count), QOV_SUCCESS);
        std::string err = testing::internal::GetCapturedStderr();
        std::vector<std::string> result;
        size_t pos = 0;
        // Each leftover comes out as "  'token' unknown parameter (index)". The text between the
        // quote and the suffix is cut out, and the search goes on from the end of the match.
        while ((pos = err.find("  '", pos)) != std::string::npos)
        {
            size_t end = err.find("' unknown parameter (", pos + 3);
            result.push_back(err.substr(pos + 3, end - pos - 3));
            pos = end;
        }
        // The parsed list must match the reported count, which catches a change in the message
        // format.
        EXPECT_EQ(result.size(), count);
        return result;
    }

    std::string dir;
    std::vector<std::string> files;
};

using Tokens = std::vector<std::string>;

TEST_F(DyncmdTest, OptionFileMixedWithCommandLine)
{
    std::string file = writeFile("opts.txt",
                                 "# camera options\n"
                                 "-width 640 # -height 999\n"
                                 "-height\t480\r\n"
                                 "-gain 1.5 2.5\n"
                                 "-enable 2\n"
                                 "-name from_file\n");
    // The file's contents take the place of "-source <path>" in the token list, so the file's
    // options sit between the two parts of the command line.
    ASSERT_EQ(addCommandLine({"-height", "111", "-width", "100", "-source", file, "-width", "800",
                              "-verbose", "-stray"},
                             "-source"),
              QOV_SUCCESS);

    int width = 0, height = 0;
    // When an option appears more than once, the last occurrence gives the value. Here "-width
    // 800" is last, after the file's 640.
    EXPECT_EQ(DYNCMD_RegisterParameter("-width", DYNCMDTYPE_INT, "image width", &width), RET_FOUND);
    EXPECT_EQ(width, 800);  // the command line after the file wins
    EXPECT_EQ(DYNCMD_RegisterParameter("-height", DYNCMDTYPE_INT, "image height", &height),
              RET_FOUND);
    EXPECT_EQ(height, 480);  // the file after the command line wins; the comment hides 999

    float gain[3] = {-1.f, -1.f, -1.f};
    // The file gives only two of the three gains, so the call reports RET_INCOMPLETE and the third
    // element keeps its -1.
    EXPECT_EQ(DYNCMD_RegisterArray("-gain", DYNCMDTYPE_FLOAT, "gains", gain, 3), RET_INCOMPLETE);
    EXPECT_EQ(gain[0], 1.5f);
    EXPECT_EQ(gain[1], 2.5f);
    EXPECT_EQ(gain[2], -1.f);

    QOV_BOOL8 enable = 7;
    testing::internal::CaptureStderr();
    // A boolean outside 0 and 1 is refused with a message, yet the test still sees it stored.
    EXPECT_EQ(DYNCMD_RegisterParameter("-enable", DYNCMDTYPE_BOOL8, "enable", &enable),
              RET_INCORRECT);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "value 2 is not QOV_TRUE (1) nor QOV_FALSE (0)\n");
    EXPECT_EQ(enable, 2);

    char *name = nullptr;
    // The test frees the string, so registering a string hands the caller a heap copy it must
    // release with free.
    EXPECT_EQ(DYNCMD_RegisterParameter("-name", DYNCMDTYPE_STRING, "name", &name), RET_FOUND);
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, "from_file");
    free(name);

    // A command option carries no value, so no data pointer is needed.
    EXPECT_EQ(DYNCMD_RegisterParameter("-verbose", DYNCMDTYPE_COMMAND, "talk", nullptr), RET_FOUND);

    int other = 5;
    testing::internal::CaptureStderr();
    // A second registration of a name is an error. It prints a message and leaves the new
    // destination untouched.
    EXPECT_EQ(DYNCMD_RegisterParameter("-width", DYNCMDTYPE_INT, "again", &other), RET_ERROR);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "the parameter '-width' is already registered\n");
    EXPECT_EQ(other, 5);

    // Tokens: -height 111 -width 100 | -width 640 -height 480 -gain 1.5 2.5 -enable 2 -name
    // from_file | -width 800 -verbose -stray. The boolean 2 was not consumed.
    QOV_UINT32 unknown = 0;
    testing::internal::CaptureStderr();
    // The numbers are zero-based token indices. The "2" after -enable is token 12 and -stray is
    // token 18, as in the list above; the -source flag and its path are not tokens.
    EXPECT_EQ(DYNCMD_HasUnregisteredElements(&unknown), QOV_SUCCESS);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "  '2' unknown parameter (12)\n"
              "  '-stray' unknown parameter (18)\n");
    EXPECT_EQ(unknown, 2u);
}

TEST_F(DyncmdTest, UsageTextByteForByte)
{
    // The source flag given to AddCommandLine shows up as the first usage line, ahead of anything
    // registered.
    ASSERT_EQ(addCommandLine({}, "-source"), QOV_SUCCESS);
    int i = 0;
    unsigned u = 0;
    float f[3];
    QOV_BOOL8 b[2];
    char *s = nullptr;
    DYNCMD_RegisterParameter("-i", DYNCMDTYPE_INT, "an int", &i);
    DYNCMD_RegisterParameter("-u", DYNCMDTYPE_UINT, "an uint", &u);
    DYNCMD_RegisterArray("-f", DYNCMDTYPE_FLOAT, "floats", f, 3);
    DYNCMD_RegisterArray("-b", DYNCMDTYPE_BOOL8, "bools", b, 2);
    DYNCMD_RegisterParameter("-s", DYNCMDTYPE_STRING, "a string", &s);
    DYNCMD_RegisterParameter("-h", DYNCMDTYPE_COMMAND, "help", nullptr);
    // A type value outside the enum still registers, and usage prints it as <Unknown>.
    DYNCMD_RegisterParameter("-x", static_cast<DYNCMDLINE_TYPE>(9), "odd", &i);

    testing::internal::CaptureStdout();
    DYNCMD_PrintUsage();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "usage()\n"
              "-source <string>\t: to load the configuration from a text file\n"
              "-i <int>\t: an int\n"
              "-u <uint>\t: an uint\n"
              "-f <float>x3\t: floats\n"
              "-b <bool=0/1>x2\t: bools\n"
              "-s <string>\t: a string\n"
              "-h \t: help\n"
              "-x <Unknown>\t: odd\n"
              "\n");
}

// One conversion: the input type and text, the return code expected and the four destination bytes
// expected afterwards.
struct ConversionCase
{
    DYNCMDLINE_TYPE type;
    const char *text;
    DYNCMDLINE_RETURN_CODE ret;
    QOV_UINT32 bits;  // expected stored bytes, read as little-endian
};

TEST_F(DyncmdTest, ValueConversion)
{
    // Float rows give IEEE-754 single-precision bit patterns. For example, 1.5 is 0x3FC00000. A
    // row still at 0xAAAAAAAA had nothing written; a boolean writes only the low byte, so 1 gives
    // 0xAAAAAA01.
    const ConversionCase cases[] = {
        {DYNCMDTYPE_INT, "42", RET_FOUND, 42},
        {DYNCMDTYPE_INT, "-7", RET_FOUND, 0xFFFFFFF9u},
        {DYNCMDTYPE_INT, "12abc", RET_FOUND, 12},  // stops at the first letter
        {DYNCMDTYPE_INT, "abc", RET_INCORRECT, 0xAAAAAAAAu},
        {DYNCMDTYPE_INT, "", RET_INCORRECT, 0xAAAAAAAAu},
        {DYNCMDTYPE_UINT, "4000000000", RET_FOUND, 4000000000u},
        {DYNCMDTYPE_FLOAT, "1.5", RET_FOUND, 0x3FC00000u},
        {DYNCMDTYPE_FLOAT, "-2", RET_FOUND, 0xC0000000u},
        {DYNCMDTYPE_FLOAT, "x1", RET_INCORRECT, 0xAAAAAAAAu},
        {DYNCMDTYPE_FLOAT, "nan", RET_INCORRECT, 0xAAAAAAAAu},  // would pass every range check
        {DYNCMDTYPE_FLOAT, "-NAN", RET_INCORRECT, 0xAAAAAAAAu},
        {DYNCMDTYPE_FLOAT, "inf", RET_FOUND, 0x7F800000u},
        {DYNCMDTYPE_UINT, "-1", RET_INCORRECT, 0xAAAAAAAAu},  // not 4294967295
        {DYNCMDTYPE_UINT, " -0", RET_INCORRECT, 0xAAAAAAAAu},
        {DYNCMDTYPE_UINT, "+7", RET_FOUND, 7},
        {DYNCMDTYPE_INT, "-1", RET_FOUND, 0xFFFFFFFFu},
        // each integer type to both ends of its range, and one beyond
        {DYNCMDTYPE_UINT, "4294967295", RET_FOUND, 0xFFFFFFFFu},
        {DYNCMDTYPE_UINT, "4294967296", RET_INCORRECT, 0xAAAAAAAAu},  // not 0
        {DYNCMDTYPE_UINT, "4294967298x", RET_INCORRECT, 0xAAAAAAAAu},
        {DYNCMDTYPE_UINT, "99999999999999999999", RET_INCORRECT, 0xAAAAAAAAu},
        {DYNCMDTYPE_INT, "2147483647", RET_FOUND, 0x7FFFFFFFu},
        {DYNCMDTYPE_INT, "2147483648", RET_INCORRECT, 0xAAAAAAAAu},
        {DYNCMDTYPE_INT, "-2147483648", RET_FOUND, 0x80000000u},
        {DYNCMDTYPE_INT, " -2147483649", RET_INCORRECT, 0xAAAAAAAAu},
        {DYNCMDTYPE_INT, "4294967297", RET_INCORRECT, 0xAAAAAAAAu},  // not 1
        {DYNCMDTYPE_BOOL8, "4294967297", RET_INCORRECT, 0xAAAAAAAAu},  // read as an int
        {DYNCMDTYPE_BOOL8, "1", RET_FOUND, 0xAAAAAA01u},
        {DYNCMDTYPE_BOOL8, "0", RET_FOUND, 0xAAAAAA00u},
        {DYNCMDTYPE_BOOL8, "256", RET_FOUND, 0xAAAAAA00u},   // low byte 0
        {DYNCMDTYPE_BOOL8, "2", RET_INCORRECT, 0xAAAAAA02u},  // stored, still refused
        {DYNCMDTYPE_BOOL8, "yes", RET_INCORRECT, 0xAAAAAAAAu},
        {static_cast<DYNCMDLINE_TYPE>(17), "1", RET_ERROR, 0xAAAAAAAAu},
    };
    for (const ConversionCase &c : cases)
    {
        SCOPED_TRACE(std::string("value '") + c.text + "' type " + std::to_string(c.type));
        unsigned char data[4];
        // 0xAA in every byte marks the destination, so any byte the conversion writes shows up in
        // the result.
        memset(data, 0xAA, sizeof(data));
        testing::internal::CaptureStderr();
        EXPECT_EQ(DYNCMD_getObjectFromString(c.type, c.text, data), c.ret);
        // Refusal messages are read and dropped only so they do not clutter the test output; this
        // test checks no text.
        testing::internal::GetCapturedStderr();
        // The bytes are put together explicitly as little-endian, so the expected values hold
        // whatever the host byte order.
        QOV_UINT32 bits = data[0] | data[1] << 8 | data[2] << 16 | static_cast<QOV_UINT32>(data[3]) << 24;
        EXPECT_EQ(bits, c.bits);
    }

    // A command conversion needs no destination and succeeds with null, but a data type with a
    // null destination is an error.
    EXPECT_EQ(DYNCMD_getObjectFromString(DYNCMDTYPE_COMMAND, "x", nullptr), RET_FOUND);
    EXPECT_EQ(DYNCMD_getObjectFromString(DYNCMDTYPE_INT, "1", nullptr), RET_ERROR);

    // Array elements: booleans one byte apart, the others four.
    QOV_BOOL8 b[3] = {9, 9, 9};
    // The last argument is an element index. Booleans are one byte apart, so index 2 writes b[2];
    // ints are four bytes apart, so index 1 writes v[1].
    EXPECT_EQ(DYNCMD_getArrayFromString(DYNCMDTYPE_BOOL8, "1", b, 2), RET_FOUND);
    EXPECT_EQ(b[0], 9);
    EXPECT_EQ(b[2], 1);
    int v[3] = {9, 9, 9};
    EXPECT_EQ(DYNCMD_getArrayFromString(DYNCMDTYPE_INT, "5", v, 1), RET_FOUND);
    EXPECT_EQ(v[0], 9);
    EXPECT_EQ(v[1], 5);
    char *s = nullptr;
    // Strings and commands cannot be array elements; both are refused without writing.
    EXPECT_EQ(DYNCMD_getArrayFromString(DYNCMDTYPE_STRING, "a", &s, 0), RET_INCORRECT);
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(DYNCMD_getArrayFromString(DYNCMDTYPE_COMMAND, "a", v, 0), RET_INCORRECT);
    // No text to read, no place to write, an unknown type: nothing written.
    EXPECT_EQ(DYNCMD_getObjectFromString(DYNCMDTYPE_INT, nullptr, v), RET_INCORRECT);
    // A null destination, a negative index or an unknown type is an error, unlike unreadable text.
    // The checks that follow confirm that v is unchanged.
    EXPECT_EQ(DYNCMD_getArrayFromString(DYNCMDTYPE_INT, "7", nullptr, 0), RET_ERROR);
    EXPECT_EQ(DYNCMD_getArrayFromString(DYNCMDTYPE_INT, "7", v, -1), RET_ERROR);
    EXPECT_EQ(DYNCMD_getArrayFromString(static_cast<DYNCMDLINE_TYPE>(99), "7", v, 0), RET_ERROR);
    EXPECT_EQ(DYNCMD_getObjectFromString(static_cast<DYNCMDLINE_TYPE>(99), "7", v), RET_ERROR);
    EXPECT_EQ(v[0], 9);
    EXPECT_EQ(v[1], 5);
    EXPECT_EQ(v[2], 9);
}

TEST_F(DyncmdTest, RegistrationResults)
{
    // The -a array stops at the second "-n", "-last" is the final token with no value after it,
    // and "-absent" never appears.
    ASSERT_EQ(addCommandLine({"-n", "5", "-a", "1", "2", "-n", "7", "-b", "256", "-last"}, ""),
              QOV_SUCCESS);

    int n = 0;
    // Both "-n" occurrences are consumed, and the later value 7 is the one stored.
    EXPECT_EQ(DYNCMD_RegisterParameter("-n", DYNCMDTYPE_INT, "", &n), RET_FOUND);
    EXPECT_EQ(n, 7);

    int a[3] = {0, 0, 0};
    EXPECT_EQ(DYNCMD_RegisterArray("-a", DYNCMDTYPE_INT, "", a, 3), RET_INCOMPLETE);
    EXPECT_EQ(a[0], 1);
    EXPECT_EQ(a[1], 2);
    EXPECT_EQ(a[2], 0);  // "-n" does not convert

    QOV_BOOL8 b = 9;
    // 256 is read as an int and only its low byte, 0, is stored, so it passes as a valid boolean.
    EXPECT_EQ(DYNCMD_RegisterParameter("-b", DYNCMDTYPE_BOOL8, "", &b), RET_FOUND);
    EXPECT_EQ(b, 0);

    int last = 3;
    // An option with no value after it is RET_INCORRECT, and the destination keeps its 3.
    EXPECT_EQ(DYNCMD_RegisterParameter("-last", DYNCMDTYPE_INT, "", &last), RET_INCORRECT);
    EXPECT_EQ(last, 3);

    int absent = 4;
    // An option not in the tokens gives RET_NOT_FOUND, and its destination is left as it was.
    EXPECT_EQ(DYNCMD_RegisterParameter("-absent", DYNCMDTYPE_INT, "", &absent), RET_NOT_FOUND);
    EXPECT_EQ(absent, 4);

    QOV_UINT32 unknown = 99;
    testing::internal::CaptureStderr();
    EXPECT_EQ(DYNCMD_HasUnregisteredElements(&unknown), QOV_SUCCESS);
    // The first -n consumes 5, -a its two values, -b its value; -last consumed nothing.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(unknown, 0u);
}

TEST_F(DyncmdTest, RefusedValuesNameTheirOption)
{
    // Each option below is followed by the values it will refuse or run short of. "-level -2"
    // shows that a negative number is taken as a value for an int and not as the next option.
    ASSERT_EQ(addCommandLine({"-count", "-1", "-gain", "nan", "-pair", "3", "-4", "-level", "-2", "-many",
                              "4294967298", "-mode", "-2147483649", "-wide", "200", "4294967296", "-flips", "1",
                              "2", "-ends", "7", "-next"},
                             ""),
              QOV_SUCCESS);
    // flag, type and element count to register, with the return code and stderr text expected.
    const struct
    {
        const char *flag;
        DYNCMDLINE_TYPE type;
        int n;
        DYNCMDLINE_RETURN_CODE ret;
        const char *message;  // standard error, empty for none
    } cases[] = {
        {"-count", DYNCMDTYPE_UINT, 1, RET_INCORRECT,
         "parameter '-count' refuses '-1': a negative number where an unsigned one is needed\n"},
        {"-gain", DYNCMDTYPE_FLOAT, 1, RET_INCORRECT, "parameter '-gain' refuses 'nan': not a number\n"},
        // a value beyond its field refuses the whole array, not only itself
        {"-pair", DYNCMDTYPE_UINT, 2, RET_INCORRECT,
         "parameter '-pair' refuses '-4': a negative number where an unsigned one is needed\n"},
        {"-wide", DYNCMDTYPE_UINT, 2, RET_INCORRECT,
         "parameter '-wide' refuses '4294967296': a number beyond the unsigned range 0 to 4294967295\n"},
        {"-flips", DYNCMDTYPE_BOOL8, 2, RET_INCORRECT, "value 2 is not QOV_TRUE (1) nor QOV_FALSE (0)\n"},
        // running out of values (the next option follows) is only incomplete
        {"-ends", DYNCMDTYPE_INT, 2, RET_INCOMPLETE, ""},
        {"-level", DYNCMDTYPE_INT, 1, RET_FOUND, ""},
        {"-many", DYNCMDTYPE_UINT, 1, RET_INCORRECT,
         "parameter '-many' refuses '4294967298': a number beyond the unsigned range 0 to 4294967295\n"},
        {"-mode", DYNCMDTYPE_INT, 1, RET_INCORRECT,
         "parameter '-mode' refuses '-2147483649': a number beyond the int range -2147483648 to 2147483647\n"},
    };
    // The cases are registered in a different order from the command line; lookup is by name, so
    // order does not matter.
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.flag);
        QOV_UINT32 values[2] = {5, 5};
        testing::internal::CaptureStderr();
        EXPECT_EQ(DYNCMD_RegisterArray(c.flag, c.type, "", values, c.n), c.ret);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
        // Only refusals promise an untouched destination; found and incomplete cases overwrite the
        // first element.
        if (c.ret == RET_INCORRECT)
        {
            EXPECT_EQ(values[0], 5u);  // the destination keeps its value
        }
    }
}

// An array reads values until they run out (a token that is no number):
// none read is incorrect, some incomplete; a number it refuses makes the
// whole option incorrect with the destination untouched. The tokens not
// read stay unregistered.
TEST_F(DyncmdTest, ArrayValuesReadUpToTheFirstUnreadable)
{
    // For each token list: the result of registering -a as two ints, the two elements afterwards
    // and the count of leftover tokens.
    const struct
    {
        Tokens words;
        DYNCMDLINE_RETURN_CODE result;
        int a0, a1;
        QOV_UINT32 unknown;
    } cases[] = {
        {{"-a", "x", "2"}, RET_INCORRECT, 9, 9, 2},
        {{"-a"}, RET_INCORRECT, 9, 9, 0},
        {{"-a", "1", "x"}, RET_INCOMPLETE, 1, 9, 1},
        {{"-a", "1", "2", "3"}, RET_FOUND, 1, 2, 1},
        {{"-a", "1", "2147483648"}, RET_INCORRECT, 9, 9, 2},
        {{"-a", "1", "-sensor"}, RET_INCOMPLETE, 1, 9, 1},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(testing::PrintToString(c.words));
        // Each case needs its own token list, and tokens added earlier would otherwise stay.
        DYNCMD_ReleaseParameters();
        ASSERT_EQ(addCommandLine(c.words, ""), QOV_SUCCESS);
        int a[2] = {9, 9};
        testing::internal::CaptureStderr();
        EXPECT_EQ(DYNCMD_RegisterArray("-a", DYNCMDTYPE_INT, "", a, 2), c.result);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(a[0], c.a0);
        EXPECT_EQ(a[1], c.a1);
        // 99 is a marker, so the check must overwrite the count, even with zero.
        QOV_UINT32 unknown = 99;
        testing::internal::CaptureStderr();
        EXPECT_EQ(DYNCMD_HasUnregisteredElements(&unknown), QOV_SUCCESS);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(unknown, c.unknown);
    }
}

TEST_F(DyncmdTest, RegistrationErrorsInOrder)
{
    char *s = nullptr;
    int i = 0;
    // Before anything is added.
    testing::internal::CaptureStderr();
    // Before any input, string and command arrays are refused without printing anything.
    EXPECT_EQ(DYNCMD_RegisterArray("-s", DYNCMDTYPE_STRING, "", &s, 2), RET_ERROR);
    EXPECT_EQ(DYNCMD_RegisterArray("-c", DYNCMDTYPE_COMMAND, "", nullptr, 2), RET_ERROR);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    testing::internal::CaptureStderr();
    // The null data pointer is reported before the missing input, so that check runs first.
    EXPECT_EQ(DYNCMD_RegisterParameter("-i", DYNCMDTYPE_INT, "", nullptr), RET_ERROR);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "You must give a data pointer when registering a data type\n");

    testing::internal::CaptureStderr();
    EXPECT_EQ(DYNCMD_RegisterParameter("-i", DYNCMDTYPE_INT, "", &i), RET_ERROR);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "You must add a command line or a file before registering a parameter\n");

    // Arguments without their array, or with a missing one, are refused.
    char arg0[] = "prog", arg1[] = "-i";
    // argc 3 covers argv[2], which is null, so the list has a missing argument inside it.
    char *gap[] = {arg0, arg1, nullptr, nullptr};
    EXPECT_EQ(DYNCMD_AddCommandLine(2, nullptr, nullptr), QOV_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(DYNCMD_AddCommandLine(3, gap, nullptr), QOV_ERROR_INVALID_ARGUMENT);
    // Releasing here removes anything the refused calls may have added, so the checks that follow
    // start with no input.
    DYNCMD_ReleaseParameters();

    QOV_UINT32 count = 0;
    // A null count pointer is refused with its own code.
    EXPECT_EQ(DYNCMD_HasUnregisteredElements(nullptr), QOV_ERROR_INVALID_ARGUMENT);
    testing::internal::CaptureStderr();
    EXPECT_EQ(DYNCMD_HasUnregisteredElements(&count), QOV_ERROR_WRONG_STATE);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "no registered parameters or command line/ file not added\n");

    // Tokens added but nothing registered: the same refusal.
    ASSERT_EQ(addCommandLine({"-i", "3"}, nullptr), QOV_SUCCESS);
    testing::internal::CaptureStderr();
    EXPECT_EQ(DYNCMD_HasUnregisteredElements(&count), QOV_ERROR_WRONG_STATE);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "no registered parameters or command line/ file not added\n");
    DYNCMD_ReleaseParameters();

    // After a release the tokens must be added again.
    ASSERT_EQ(addCommandLine({"-i", "3"}, nullptr), QOV_SUCCESS);
    EXPECT_EQ(DYNCMD_RegisterParameter("-i", DYNCMDTYPE_INT, "", &i), RET_FOUND);
    DYNCMD_ReleaseParameters();
    testing::internal::CaptureStderr();
    EXPECT_EQ(DYNCMD_RegisterParameter("-i", DYNCMDTYPE_INT, "", &i), RET_ERROR);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "You must add a command line or a file before registering a parameter\n");
}

TEST_F(DyncmdTest, RegistryHoldsAtMost254Options)
{
    // An empty command line is still input, so registration is allowed; every option is then
    // RET_NOT_FOUND.
    ASSERT_EQ(addCommandLine({}, ""), QOV_SUCCESS);
    int value = 0;
    // 254 distinct options fit; the 255th registration is refused with the message checked below.
    for (int k = 0; k < 254; k++)
        ASSERT_EQ(DYNCMD_RegisterParameter(("-o" + std::to_string(k)).c_str(), DYNCMDTYPE_INT, "",
                                           &value),
                  RET_NOT_FOUND);
    testing::internal::CaptureStderr();
    EXPECT_EQ(DYNCMD_RegisterParameter("-one-more", DYNCMDTYPE_INT, "", &value), RET_ERROR);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Too many commandline params, try increasing the MAX_PARAMS (255) variable and "
              "recompile\n");
}

TEST_F(DyncmdTest, TokenLimits)
{
    const char *const tooMany = "MAX_PARAMS(255) is not big enought - recompile with larger one\n";
    std::vector<std::string> words;
    // "t0" to "t253" are plain words; no source flag matches them, so each becomes one token.
    for (int k = 0; k < 254; k++)
        words.push_back(std::string("t") += std::to_string(k));
    // With the program name in front, this passes 255 argv entries and is accepted; one more word
    // fails.
    EXPECT_EQ(addCommandLine(words, ""), QOV_SUCCESS);
    DYNCMD_ReleaseParameters();

    words.push_back("t254");
    testing::internal::CaptureStderr();
    EXPECT_EQ(addCommandLine(words, ""), QOV_ERROR_FAILURE);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), tooMany);
    DYNCMD_ReleaseParameters();

    words.push_back("t255");
    testing::internal::CaptureStderr();
    EXPECT_EQ(addCommandLine(words, ""), QOV_ERROR_FAILURE);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), tooMany);
    DYNCMD_ReleaseParameters();

    // A file alone may fill all 255 entries; one more token fails.
    std::string content;
    // The file holds 255 tokens, ten per line; the line breaks show that the limit counts tokens,
    // not lines.
    for (int k = 0; k < 255; k++) {
        content += "f";
        content += std::to_string(k);
        content += k % 10 == 9 ? "\n" : " ";
    }
    EXPECT_EQ(DYNCMD_AddFile(writeFile("full.txt", content).c_str(), "#"), QOV_SUCCESS);
    DYNCMD_ReleaseParameters();
    testing::internal::CaptureStderr();
    // The extra token goes over the limit; the test expects the whole file to be refused with the
    // same message as the command line.
    EXPECT_EQ(DYNCMD_AddFile(writeFile("over.txt", content + "extra\n").c_str(), "#"),
              QOV_ERROR_FAILURE);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), tooMany);
}

TEST_F(DyncmdTest, LongLinesAndCommentsStayWhole)
{
    // A token straddling column 253 and a comment of 1000 characters whose
    // tail holds option-like words.
    std::string longToken(40, 'k');
    // 230 spaces plus "-a " put the 40-character token at columns 233 to 272, across 253.
    std::string line1 = std::string(230, ' ') + "-a " + longToken + " -b 1\n";
    std::string comment = "#";
    // The comment grows in steps of eight characters until it reaches at least 1000; every "-leak
    // 9" in it must be dropped.
    while (comment.size() < 1000)
        comment += " -leak 9";
    std::string line2 = "-c 2 " + comment + "\n";
    // A 5000-character token must come through as one token, and "//" is plain text when the
    // marker is "#".
    std::string line3 = std::string(5000, 'z') + " -d 3 //x y\n";
    // A marker inside a word does not start a comment, and neither blank whitespace lines nor a
    // missing final newline lose tokens.
    std::string line4 = "no#comment here\n#whole line\n\t  \r\n-e";  // no final line end
    std::string path = writeFile("long.txt", line1 + line2 + line3 + line4);

    ASSERT_EQ(DYNCMD_AddFile(path.c_str(), "#"), QOV_SUCCESS);
    EXPECT_EQ(tokens(), (Tokens{"-a", longToken, "-b", "1", "-c", "2", std::string(5000, 'z'),
                                "-d", "3", "//x", "y", "no#comment", "here", "-e"}));
    DYNCMD_ReleaseParameters();

    // A comment ends with its line: the next line's options count again.
    std::string lines = writeFile("lines.txt", "-a 1 # -b 2\n-c 3\n#\n-d 4");
    ASSERT_EQ(DYNCMD_AddFile(lines.c_str(), "#"), QOV_SUCCESS);
    EXPECT_EQ(tokens(), (Tokens{"-a", "1", "-c", "3", "-d", "4"}));
    DYNCMD_ReleaseParameters();

    // A comment text of several characters.
    std::string slashes = writeFile("slash.txt", "a/b //c d\ne // f\n/x #y\n");
    ASSERT_EQ(DYNCMD_AddFile(slashes.c_str(), "//"), QOV_SUCCESS);
    EXPECT_EQ(tokens(), (Tokens{"a/b", "e", "/x", "#y"}));
}

TEST_F(DyncmdTest, TokensKeepTheirOrderAcrossFilesAndArguments)
{
    std::string file = writeFile("part.txt", "b c\n");
    // Each source flag splices the file's tokens in at its own place, so one file sourced twice
    // adds its tokens twice.
    ASSERT_EQ(addCommandLine({"a", "-source", file, "d", "-source", file}, "-source"), QOV_SUCCESS);
    EXPECT_EQ(tokens(), (Tokens{"a", "b", "c", "d", "b", "c"}));
}

TEST_F(DyncmdTest, SourceFlagMatchesWholeArgumentOnly)
{
    std::string file = writeFile("s.txt", "-v 1\n");
    // "-sourceX" is not the source flag, so it and the path after it stay ordinary tokens.
    ASSERT_EQ(addCommandLine({"-sourceX", file}, "-source"), QOV_SUCCESS);
    EXPECT_EQ(tokens(), (Tokens{"-sourceX", file}));
}

// A second command line with the same source flag sources its files too,
// without registering the flag again.
TEST_F(DyncmdTest, SecondCommandLineKeepsTheSourceFlag)
{
    const std::string first = writeFile("first.txt", "-a 1\n");
    const std::string second = writeFile("second.txt", "-b 2\n");
    // Stderr is captured around both calls to show that the second command line prints no
    // duplicate-registration message for the source flag.
    testing::internal::CaptureStderr();
    ASSERT_EQ(addCommandLine({"-source", first}, "-source"), QOV_SUCCESS);
    ASSERT_EQ(addCommandLine({"-source", second}, "-source"), QOV_SUCCESS);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    // The usage text lists the source flag once, after two command lines that both gave it.
    testing::internal::CaptureStdout();
    DYNCMD_PrintUsage();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "usage()\n-source <string>\t: to load the configuration from a text file\n\n");
    EXPECT_EQ(tokens(), (Tokens{"-a", "1", "-b", "2"}));
}

TEST_F(DyncmdTest, SourceFailures)
{
    testing::internal::CaptureStderr();
    // A source flag that ends the command line has no path, and the call is refused with a
    // message.
    EXPECT_EQ(addCommandLine({"-a", "-source"}, "-source"), QOV_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "parameter '-source' needs a file path as value\n");
    DYNCMD_ReleaseParameters();

    std::string missing = dir + "/missing.txt";
    testing::internal::CaptureStderr();
    // errno 2 is ENOENT; a sourced file that cannot be opened prints the open failure and then the
    // sourcing failure.
    EXPECT_EQ(addCommandLine({"-source", missing}, "-source"), QOV_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "failed to open file '" + missing + "' - errno 2\nfailed to source file '" + missing +
                  "'\n");
    DYNCMD_ReleaseParameters();

    testing::internal::CaptureStderr();
    // AddFile reports an unopenable file with a different code from the sourcing path above.
    EXPECT_EQ(DYNCMD_AddFile(missing.c_str(), "#"), QOV_ERROR_NOT_AVAILABLE);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "failed to open file '" + missing + "' - errno 2\n");
    // A null path or a null comment marker is refused before any open is tried.
    EXPECT_EQ(DYNCMD_AddFile(nullptr, "#"), QOV_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(DYNCMD_AddFile(missing.c_str(), nullptr), QOV_ERROR_INVALID_ARGUMENT);

    // A failed open adds nothing: registration still needs input.
    int i = 0;
    // The registration error shows that the failed adds left no input behind.
    testing::internal::CaptureStderr();
    EXPECT_EQ(DYNCMD_RegisterParameter("-i", DYNCMDTYPE_INT, "", &i), RET_ERROR);
    testing::internal::GetCapturedStderr();
}

// Option files are read within the bounds of configuration text files, and
// a byte-order mark an editor put first does not hide the first option.
TEST_F(DyncmdTest, OptionFilesWithinBoundsAndWithAMark)
{
    // Only the first line carries the mark. Registering -a must still find it, so the mark is not
    // kept as part of the first token.
    const std::string marked = writeFile("marked.txt", "\xEF\xBB\xBF-a 1\n-b 2\n");
    ASSERT_EQ(addCommandLine({"-source", marked}, "-source"), QOV_SUCCESS);
    int a = 0;
    EXPECT_EQ(DYNCMD_RegisterParameter("-a", DYNCMDTYPE_INT, "", &a), RET_FOUND);
    EXPECT_EQ(a, 1);
    // -a and its value were consumed above, so only the second line's tokens are left over.
    EXPECT_EQ(tokens(), (Tokens{"-b", "2"}));
    DYNCMD_ReleaseParameters();

    // An endless device, then a line one byte beyond the bound after one
    // exactly at it; nothing of such a file is taken.
    const std::string longLine = writeFile(
        "long.txt", "-a 1\n" + std::string(65536, 'k') + "\n-b 2 " + std::string(65532, 'k') + "\n");
    const struct
    {
        std::string file;
        std::string problem;
    } cases[] = {
        {"/dev/zero", "file '/dev/zero': line 1 is longer than 65536 bytes\n"},
        {longLine, "file '" + longLine + "': line 3 is longer than 65536 bytes\n"},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.file);
        testing::internal::CaptureStderr();
        // Sourcing a file that is too long fails the whole command line, but the tokens before it
        // stay.
        EXPECT_EQ(addCommandLine({"-x", "-source", c.file}, "-source"), QOV_ERROR_INVALID_ARGUMENT);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  c.problem + "failed to source file '" + c.file + "'\n");
        // "-x" comes before the source flag and stays; nothing from the file is added.
        EXPECT_EQ(tokens(), (Tokens{"-x"}));
        DYNCMD_ReleaseParameters();

        testing::internal::CaptureStderr();
        // AddFile reports an overlong line with its own code and prints only the line problem.
        EXPECT_EQ(DYNCMD_AddFile(c.file.c_str(), "#"), QOV_ERROR_NOT_SUPPORTED);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.problem);
        DYNCMD_ReleaseParameters();
    }
}

TEST_F(DyncmdTest, EmptyFileCountsAsAdded)
{
    // An empty file adds no tokens but still counts as input, so registration gives RET_NOT_FOUND
    // instead of RET_ERROR.
    ASSERT_EQ(DYNCMD_AddFile(writeFile("empty.txt", "").c_str(), "#"), QOV_SUCCESS);
    int i = 6;
    EXPECT_EQ(DYNCMD_RegisterParameter("-i", DYNCMDTYPE_INT, "", &i), RET_NOT_FOUND);
    EXPECT_EQ(i, 6);
}

}  // namespace
