// Setup-file reading and writing: comment rules, malformed lines, repeated
// keys, exact text of both writers, round trips and failing files.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "module_test_support.h"
#include "vova/ParameterFileParser.h"

using namespace VOVA;

namespace {

using Values = std::vector<std::string>;

// Parses the text into a fresh list. A parse that does not report success fails the calling test
// through EXPECT_EQ, but the list is still returned so the test can go on.
ParameterList parseText(const std::string &text)
{
    std::istringstream in(text);
    ParameterList list;
    EXPECT_EQ(QOV_SUCCESS, ParameterFileParser::parse(in, list));
    return list;
}

// A stream buffer that accepts only a fixed number of characters, then fails
// like a full disk.
class LimitedBuffer : public std::streambuf {
public:
    // capacity is the number of characters accepted before every further put fails.
    explicit LimitedBuffer(size_t capacity) : left(capacity) {}
    // Every accepted character, in order, so a test can count how far a writer got.
    std::string written;

protected:
    // No put area is ever set, so each character an ostream puts arrives here one at a time. An
    // eof argument is a flush request and succeeds. Once left reaches 0, returning eof makes the
    // stream set badbit, which the writers are expected to notice.
    int_type overflow(int_type c) override
    {
        if (traits_type::eq_int_type(c, traits_type::eof()))
            return traits_type::not_eof(c);
        if (left == 0)
            return traits_type::eof();
        left--;
        written += traits_type::to_char_type(c);
        return c;
    }

private:
    size_t left;
};

// Gives each test a directory under the system temp path, named by process id and test name, so
// parallel runs and different tests never share files.
class TempDir : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = std::filesystem::temp_directory_path() /
              ("vova_parser_" + std::to_string(getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
    }
    // Removes the directory with everything the test wrote into it.
    void TearDown() override { std::filesystem::remove_all(dir); }

    // Joins a file name to the test's directory.
    std::string path(const std::string &name) const { return (dir / name).string(); }

    std::filesystem::path dir;
};

// The two sections of the example layout plus one key that no group lists.
ParameterList exampleList()
{
    ParameterList list;
    list.addParameter(Parameter("BLC_SENSOR_BLACK", Values{"1", "2", "3", "4"}), true);
    list.addParameter(Parameter("BLC_SYS_BLACK", "64").setInfo("int range=[0,4095]"), true);
    list.addParameter(Parameter("SENSOR_BITDEPTH"), true);  // no values, listed by a group
    list.addParameter(Parameter("SENSOR_GAIN", "1.5"), true);
    list.addParameter(Parameter("ZZZ_UNGROUPED", Values{"a", "b"}), true);
    list.addParameter(Parameter("NO_VALUES_UNGROUPED"), true);
    // The Sensor group lists SENSOR_ABSENT, which is not in the list, so a writer must skip listed
    // keys that are missing.
    list.addGroup("Sensor",
                  vovatest::groupOf("// Sensor information", {"SENSOR_GAIN", "SENSOR_BITDEPTH", "SENSOR_ABSENT"}));
    list.addGroup("ModuleBLC",
                  vovatest::groupOf("// Black Level Correction parameters", {"BLC_SYS_BLACK", "BLC_SENSOR_BLACK"}));
    return list;
}

TEST(ParameterFileParser, TagsAndComments)
{
    // The expected valid tags start with a letter, followed by letters, digits, '-' and '_'. The
    // invalid ones are empty, start with a digit, '_' or '-', or hold another character.
    for (const char *tag : {"A", "BLC_SYS_BLACK", "K-1_x", "lower9"})
        EXPECT_TRUE(ParameterFileParser::isValidTag(tag)) << tag;
    for (const char *tag : {"", "1KEY", "_KEY", "-KEY", "KEY.X", "KEY/X", "K\xC3\xA9"})
        EXPECT_FALSE(ParameterFileParser::isValidTag(tag)) << tag;

    // A comment is a text that starts with "//" or "#". A single '/' is not, and neither is a '#'
    // after the first character.
    EXPECT_TRUE(ParameterFileParser::isComment("//x"));
    EXPECT_TRUE(ParameterFileParser::isComment("#"));
    EXPECT_FALSE(ParameterFileParser::isComment("/x"));
    EXPECT_FALSE(ParameterFileParser::isComment("a#"));

    // Blanks and tabs separate tokens, and from "//" the rest of the line stays one token with its
    // inner blanks.
    EXPECT_EQ((Values{"KEY", "1", "// c # d"}), ParameterFileParser::getTokens("\tKEY  1 // c # d"));
    // In these cases a "//" glued to a word still starts a new token. A '#' inside a word splits
    // it only on the line without "//", where the rest of the line then becomes one token.
    EXPECT_EQ((Values{"KEY", "a#b", "#c", "// e"}), ParameterFileParser::getTokens("KEY a#b #c// e"));
    EXPECT_EQ((Values{"KEY", "a", "#b c"}), ParameterFileParser::getTokens("KEY a#b c"));
    // A trailing carriage return is dropped rather than kept in the last token, and a line of
    // blanks gives no tokens at all.
    EXPECT_EQ((Values{"K", "v"}), ParameterFileParser::getTokens(" K\tv\r"));
    EXPECT_TRUE(ParameterFileParser::getTokens(" \t\r").empty());
}

TEST(ParameterFileParser, TrickyLines)
{
    const std::string text =
        "// a comment line\n"
        "# a hash comment line\n"
        "KEY_A 1 2 3\n"
        "   \tKEY_INDENTED\t4   5\n"
        "TAG_ALONE\n"
        "TAG_COMMENT // comment 1\n"
        "TAG_HASH #1\n"
        "URL /a//b c\n"
        "HASHVAL a#b c\n"
        "MIXED a#b #c d // end\n"
        "HASHFIRST #x y // end\n"
        "1BAD 3\n"
        "BAD.TAG 3\n"
        "-dash 1\n"
        "REPEAT 1 2\n"
        "REPEAT 3\n"
        "CRLF 7 8\r\n"
        "\r\n"
        "K-dash_9 x\n"
        "LAST 9";
    ParameterList list = parseText(text);

    // The expected list holds only tags with at least one value before a comment token. Comment
    // lines, bare tags, tags followed only by comments and the invalid tags 1BAD, BAD.TAG and
    // -dash give nothing. A repeated key keeps only its last line's values, a CRLF line reads like
    // an LF line, and the last line counts without a newline.
    ParameterList expected;
    expected.addParameter(Parameter("KEY_A", Values{"1", "2", "3"}), true);
    expected.addParameter(Parameter("KEY_INDENTED", Values{"4", "5"}), true);
    expected.addParameter(Parameter("URL", "/a"), true);
    expected.addParameter(Parameter("HASHVAL", "a"), true);
    expected.addParameter(Parameter("MIXED", "a#b"), true);
    expected.addParameter(Parameter("REPEAT", "3"), true);
    expected.addParameter(Parameter("CRLF", Values{"7", "8"}), true);
    expected.addParameter(Parameter("K-dash_9", "x"), true);
    expected.addParameter(Parameter("LAST", "9"), true);
    EXPECT_EQ(expected, list) << list;
}

// A "//" inside a value (a path written with a double slash) still starts the
// comment, but the cut is named; a comment apart from the values is not.
TEST(ParameterFileParser, AValueCutAtTheCommentMarkerIsNamed)
{
    // line is the whole input, values what the single key should hold, and log the exact warning
    // text expected, empty where none is.
    const struct {
        const char *line;
        Values values;
        std::string log;
    } cases[] = {
        {"DPF_READ_MAP_FILE /data//maps/a.bin", {"/data"},
         "WARNING [VOVA_FILEPARSER]: parse() 'DPF_READ_MAP_FILE' value '/data//maps/a.bin' is cut at \"//\", "
         "which starts a comment: read as '/data'\n"},
        {"LSH_FILES a b//c d", {"a", "b"},
         "WARNING [VOVA_FILEPARSER]: parse() 'LSH_FILES' value 'b//c' is cut at \"//\", which starts a comment: "
         "read as 'b'\n"},
        {"KEY 1 // a comment", {"1"}, ""},
        {"KEY 1 //comment", {"1"}, ""},
        {"KEY 1// comment", {"1"}, ""},
        {"KEY 1 # a//b", {"1"}, ""},
        {"KEY 1 #x y//z", {"1"}, ""},
    };
    for (const auto &c : cases) {
        // A new capture for each case, so text holds only that case's warnings.
        vovatest::LogCapture log;
        ParameterList list = parseText(std::string(c.line) + "\n");
        const std::string text = log.text();
        ASSERT_EQ(1u, list.size()) << c.line;
        EXPECT_EQ(c.values, list.begin()->second.getValues()) << c.line;
        EXPECT_EQ(c.log, text) << c.line;
    }
    vovatest::LogCapture log;
    EXPECT_EQ(0u, parseText("KEY//x 1\n").size());
    EXPECT_EQ("", log.text()) << "a tag glued to a comment defines nothing";
}

// Parsing into a list that already has entries keeps the keys the text does not mention, and
// replaces the whole value list of those it does: two values become the single 3.
TEST(ParameterFileParser, ParseIntoExistingListKeepsOtherEntries)
{
    ParameterList list;
    list.addParameter(Parameter("KEPT", "1"), true);
    list.addParameter(Parameter("REPLACED", Values{"1", "2"}), true);
    std::istringstream in("REPLACED 3\n");
    ParameterFileParser::parse(in, list);
    EXPECT_EQ("1", list.getParameter("KEPT")->getString(0));
    EXPECT_EQ(Values{"3"}, list.getParameter("REPLACED")->getValues());
}

TEST(ParameterFileParser, GroupedWriterExactText)
{
    const ParameterList list = exampleList();
    std::ostringstream out;
    // With the ungrouped flag set, a further section follows the groups. Here it holds
    // ZZZ_UNGROUPED but not NO_VALUES_UNGROUPED, which has no values.
    ASSERT_EQ(QOV_SUCCESS, ParameterFileParser::saveGrouped(list, out, true));
    // Sections come out in name order, ModuleBLC before Sensor, and so do the keys inside a
    // section, not in the order the group lists them. SENSOR_BITDEPTH is written as a bare tag,
    // each group ends with a blank line, and one more blank line comes before the ungrouped
    // header.
    EXPECT_EQ("// Black Level Correction parameters\n"
              "BLC_SENSOR_BLACK 1 2 3 4\n"
              "BLC_SYS_BLACK 64 // int range=[0,4095]\n"
              "\n"
              "// Sensor information\n"
              "SENSOR_BITDEPTH\n"
              "SENSOR_GAIN 1.5\n"
              "\n"
              "\n"
              "// Ungrouped parameters\n"
              "ZZZ_UNGROUPED a b\n",
              out.str());

    std::ostringstream groupedOnly;
    ParameterFileParser::saveGrouped(list, groupedOnly, false);
    // Without the ungrouped flag the text ends with the blank line that closes the last group.
    EXPECT_EQ("// Black Level Correction parameters\n"
              "BLC_SENSOR_BLACK 1 2 3 4\n"
              "BLC_SYS_BLACK 64 // int range=[0,4095]\n"
              "\n"
              "// Sensor information\n"
              "SENSOR_BITDEPTH\n"
              "SENSOR_GAIN 1.5\n"
              "\n",
              groupedOnly.str());
}

TEST(ParameterFileParser, GroupedWriterEdgeLayouts)
{
    ParameterList allGrouped;
    allGrouped.addParameter(Parameter("KEY", "1"), true);
    allGrouped.addGroup("G", vovatest::groupOf("// G", {"KEY"}));
    std::ostringstream out;
    ParameterFileParser::saveGrouped(allGrouped, out, true);
    // When every key is grouped, the ungrouped header is left out, but the extra blank line is
    // still written.
    EXPECT_EQ("// G\nKEY 1\n\n\n", out.str());

    ParameterList noGroups;
    noGroups.addParameter(Parameter("KEY", "1"), true);
    std::ostringstream out2;
    ParameterFileParser::saveGrouped(noGroups, out2, true);
    // With no groups, the text is the blank line, the ungrouped header and the keys.
    EXPECT_EQ("\n// Ungrouped parameters\nKEY 1\n", out2.str());

    // a key listed by two groups is written in both sections
    allGrouped.addGroup("H", vovatest::groupOf("// H", {"KEY"}));
    std::ostringstream out3;
    ParameterFileParser::saveGrouped(allGrouped, out3, false);
    EXPECT_EQ("// G\nKEY 1\n\n// H\nKEY 1\n\n", out3.str());
}

// The flat writer writes one line per key with values, in the same name order, and adds " // info"
// where an info text is set. Each key without values gives a warning on stderr instead, the entry
// added with an empty name included.
TEST(ParameterFileParser, FlatWriterSkipsEntriesWithoutValues)
{
    ParameterList list = exampleList();
    list.addParameter(Parameter("", "x"), true);
    std::ostringstream out;
    testing::internal::CaptureStderr();
    ASSERT_EQ(QOV_SUCCESS, ParameterFileParser::save(list, out));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ("BLC_SENSOR_BLACK 1 2 3 4\n"
              "BLC_SYS_BLACK 64 // int range=[0,4095]\n"
              "SENSOR_GAIN 1.5\n"
              "ZZZ_UNGROUPED a b\n",
              out.str());
    EXPECT_NE(std::string::npos,
              log.find("WARNING [VOVA_FILEPARSER]: save() Failed to save parameter 'NO_VALUES_UNGROUPED' which "
                       "has 0 values\n"));
    EXPECT_NE(std::string::npos, log.find("Failed to save parameter 'SENSOR_BITDEPTH' which has 0 values\n"));
    EXPECT_NE(std::string::npos, log.find("Failed to save parameter '' which has 0 values\n"));
}

TEST(ParameterFileParser, RoundTripThroughText)
{
    ParameterList list = exampleList();
    list.addParameter(Parameter("SPACE", "two words"), true);
    list.addParameter(Parameter("CUT", "/a//b"), true);
    std::ostringstream out;
    ParameterFileParser::saveGrouped(list, out, true);
    // Writes the grouped text with the ungrouped section and parses it straight back.
    ParameterList back = parseText(out.str());

    // What a file cannot carry: entries without values, blanks and comment
    // markers inside values; info texts and groups are not compared.
    ParameterList expected = exampleList();
    expected.removeParameter("SENSOR_BITDEPTH");
    expected.removeParameter("NO_VALUES_UNGROUPED");
    expected.addParameter(Parameter("SPACE", Values{"two", "words"}), true);
    expected.addParameter(Parameter("CUT", "/a"), true);
    EXPECT_EQ(expected, back) << back;
    // Group header lines are read as comments, so the parsed list has no groups.
    EXPECT_FALSE(back.hasGroup("ModuleBLC"));
}

TEST_F(TempDir, FileRoundTripAndFileForms)
{
    const std::string file = path("setup.txt");
    {
        std::ofstream f(file, std::ios::binary);
        // Written in binary so the carriage returns and the missing final newline reach the file
        // as they are.
        f << "# camera setup\r\nKEY 1 2\r\nKEY2 x // note\r\nLAST 5";
    }
    ParameterList read = ParameterFileParser::parseFile(file);
    EXPECT_TRUE(read.validFlag);
    // The comment line gives no entry, so 3 keys remain.
    ASSERT_EQ(3u, read.size());
    EXPECT_EQ((Values{"1", "2"}), read.getParameter("KEY")->getValues());
    EXPECT_EQ(Values{"5"}, read.getParameter("LAST")->getValues());

    const std::string saved = path("saved.txt");
    ASSERT_EQ(QOV_SUCCESS, ParameterFileParser::save(read, saved));
    // A flat save parsed back gives a list equal to the one saved.
    EXPECT_EQ(read, ParameterFileParser::parseFile(saved));

    {
        // The file is filled with text longer than what the grouped writer produces first, so a
        // writer that did not truncate it would leave a tail behind.
        std::ofstream f(saved);
        f << "STALE CONTENT THAT IS LONGER THAN WHAT FOLLOWS\n";
    }
    ParameterList grouped = exampleList();
    ASSERT_EQ(QOV_SUCCESS, ParameterFileParser::saveGrouped(grouped, saved, true));
    std::ifstream in(saved);
    std::stringstream content;
    content << in.rdbuf();
    std::ostringstream direct;
    ParameterFileParser::saveGrouped(grouped, direct, true);
    EXPECT_EQ(direct.str(), content.str());  // the file was emptied first
}

// The grouped writer hands its text on before it returns: a file the caller
// keeps open already holds all of it, the blank line that closes the last
// group too.
TEST_F(TempDir, GroupedTextIsInAnOpenFileWhenTheWriterReturns)
{
    const ParameterList list = exampleList();
    // Both forms are checked: without and with the ungrouped section.
    for (bool ungrouped : {false, true}) {
        std::ostringstream expected;
        ASSERT_EQ(QOV_SUCCESS, ParameterFileParser::saveGrouped(list, expected, ungrouped));
        const std::string file = path(ungrouped ? "all.txt" : "grouped.txt");
        // The ofstream stays open while a separate ifstream reads the file. Anything still held in
        // the ofstream's buffer would therefore be missing from content.
        std::ofstream open(file);
        ASSERT_EQ(QOV_SUCCESS, ParameterFileParser::saveGrouped(list, open, ungrouped));
        std::ifstream in(file);
        std::stringstream content;
        content << in.rdbuf();
        EXPECT_EQ(expected.str(), content.str()) << ungrouped;
    }
}

TEST_F(TempDir, FilesThatCannotBeRead)
{
    const std::string missing = path("missing.txt");
    testing::internal::CaptureStderr();
    // A missing file gives an invalid, empty list. The error line is the first thing logged, and
    // it names the path.
    ParameterList list = ParameterFileParser::parseFile(missing);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(list.validFlag);
    EXPECT_EQ(0u, list.size());
    EXPECT_EQ(0u, log.find("ERROR [VOVA_FILEPARSER]: parseFile():"));
    EXPECT_NE(std::string::npos, log.find(" Failed to open file: " + missing + "\n"));

    testing::internal::CaptureStderr();
    // Giving a directory as the path fails the same way and logs the same message.
    ParameterList fromDir = ParameterFileParser::parseFile(dir.string());
    log = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(fromDir.validFlag);
    EXPECT_EQ(0u, fromDir.size());
    EXPECT_NE(std::string::npos, log.find("Failed to open file: " + dir.string() + "\n"));
}

// A setup file is read within the bounds of configuration text files: an
// endless device or an over-long line gives an invalid, empty list with a
// message naming the file, not a list of what came before.
TEST_F(TempDir, FilesBeyondTheBoundsAreRefused)
{
    const std::string longLine = path("long.txt");
    std::ofstream(longLine) << "KEY 1\nOTHER " << std::string(65530, '9') << "\nLONG " << std::string(65532, '9')
                            << "\nLAST 2\n";
    const struct {
        std::string file;
        std::string problem;
    } cases[] = {
        {"/dev/zero", "file '/dev/zero': line 1 is longer than 65536 bytes\n"},
        {longLine, "file '" + longLine + "': line 3 is longer than 65536 bytes\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        testing::internal::CaptureStderr();
        const ParameterList list = ParameterFileParser::parseFile(c.file);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(list.validFlag);
        EXPECT_EQ(0u, list.size());
        EXPECT_EQ(0u, log.find("ERROR [VOVA_FILEPARSER]: parseFile():")) << log;
        EXPECT_NE(std::string::npos, log.find(c.problem)) << log;
    }
}

// A byte-order mark that an editor put first does not hide the first key.
TEST_F(TempDir, LeadingByteOrderMarkIsSkipped)
{
    const std::string file = path("marked.txt");
    std::ofstream(file, std::ios::binary) << "\xEF\xBB\xBF" << "FIRST 1\nSECOND 2 3\n";
    const ParameterList list = ParameterFileParser::parseFile(file);
    // The key after the mark is found under its plain name, and both lines are read.
    EXPECT_TRUE(list.validFlag);
    ASSERT_EQ(2u, list.size());
    ASSERT_NE(nullptr, list.getParameter("FIRST"));
    EXPECT_EQ(Values{"1"}, list.getParameter("FIRST")->getValues());
    EXPECT_EQ((Values{"2", "3"}), list.getParameter("SECOND")->getValues());
}

// A file that cannot be created is left to the caller to report, one that
// cannot be written is reported; either way errno holds the system's reason.
TEST_F(TempDir, FailedWritesAreReported)
{
    const ParameterList list = exampleList();
    const struct {
        std::string file;
        int reason;
        std::string logged;
    } cases[] = {
        {path("no/such/dir/x.txt"), ENOENT, ""},
        {dir.string(), EISDIR, ""},
        {"/dev/full", ENOSPC, "Failed to write file: /dev/full: No space left on device\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        // Cases on /dev/full are skipped where the device does not exist.
        if (c.reason == ENOSPC && !std::filesystem::exists(c.file))
            continue;  // no full device here
        testing::internal::CaptureStderr();
        EXPECT_EQ(QOV_ERROR_FAILURE, ParameterFileParser::save(list, c.file));
        // errno is read right after each call, before the next call can change it.
        const int saveReason = errno;
        EXPECT_EQ(QOV_ERROR_FAILURE, ParameterFileParser::saveGrouped(list, c.file, true));
        const int groupedReason = errno;
        const std::string log = testing::internal::GetCapturedStderr();
        if (c.logged.empty()) {
            EXPECT_EQ("", log);
        } else {
            const size_t first = log.find(c.logged);
            EXPECT_NE(std::string::npos, first) << log;
            // Searching again from just past the first match checks that the message appears
            // twice, once for save and once for saveGrouped.
            EXPECT_NE(std::string::npos, log.find(c.logged, first + 1)) << "once for each form\n" << log;
        }
        EXPECT_EQ(c.reason, saveReason) << strerror(saveReason);
        EXPECT_EQ(c.reason, groupedReason) << strerror(groupedReason);
    }
}

TEST(ParameterFileParser, WritersStopOnAFailedStream)
{
    const ParameterList list = exampleList();
    // With room for only 45 characters, the grouped writer is expected to fail and to have put
    // exactly those 45, no more.
    LimitedBuffer buffer(45);
    std::ostream out(&buffer);
    EXPECT_EQ(QOV_ERROR_FAILURE, ParameterFileParser::saveGrouped(list, out, true));
    EXPECT_EQ(45u, buffer.written.size());

    LimitedBuffer flatBuffer(10);
    std::ostream flat(&flatBuffer);
    testing::internal::CaptureStderr();
    // The flat writer into a 10-character buffer must fail too. Its stderr is captured only to
    // keep the test output quiet.
    EXPECT_EQ(QOV_ERROR_FAILURE, ParameterFileParser::save(list, flat));
    testing::internal::GetCapturedStderr();
}

}  // namespace
