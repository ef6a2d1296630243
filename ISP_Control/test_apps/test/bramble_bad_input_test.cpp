// Bramble under bad input: values its options cannot mean, arguments no
// option uses, a pool the driver cannot hold, keys pushed past their range
// and setup files that name an output without a point to take it from. Each
// ends in a clear error and exit status 1, or the run goes on.
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <utmp.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>

#include "bramble_test_support.h"

namespace brambletest {
namespace {

std::vector<std::string> sensorArgs(std::vector<std::string> extra)
{
    std::vector<std::string> args = {"-sensor", "OV5695_0", "-sensorMode", "1", "-setupFile", kSensorSetup};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

TEST_F(BrambleRun, ValuesAnOptionCannotMeanAreRefusedByName)
{
    placeSensor();
    const struct {
        std::vector<std::string> extra;
        const char *refusal;
        const char *option;
    } cases[] = {
        // NaN passes both clips of the weight base and upsets the smoothing
        {{"-wbtsWeightsBase", "nan"}, "parameter '-wbtsWeightsBase' refuses 'nan': not a number",
         "while parsing parameter -wbtsWeightsBase"},
        {{"-sensorGain", "nan"}, "parameter '-sensorGain' refuses 'nan': not a number",
         "while parsing parameter -sensorGain"},
        // read as 4294967295: a sleep of 71 minutes per frame, a pool of 4294967295 buffers
        {{"-delay", "-1"}, "parameter '-delay' refuses '-1': a negative number where an unsigned one is needed",
         "while parsing parameter -delay"},
        {{"-nBuffers", "-1"}, "parameter '-nBuffers' refuses '-1': a negative number where an unsigned one is needed",
         "while parsing parameter -nBuffers"},
        // cut to 32 bits: 2 buffers; kept in an int: a negative count
        {{"-nBuffers", "4294967298"},
         "parameter '-nBuffers' refuses '4294967298': a number beyond the unsigned range 0 to 4294967295",
         "while parsing parameter -nBuffers"},
        {{"-nBuffers", "3000000000"}, "-nBuffers 3000000000 does not fit: the range is 0 to 2147483647", "usage()"},
        // an array of two whose first value cannot be read
        {{"-DG_blanking", "-1", "20"}, "parameter '-DG_blanking' refuses '-1'", "while parsing parameter -DG_blanking"},
        // a second value refused refuses the option: no run with the first alone
        {{"-DG_blanking", "200", "4294967296"},
         "parameter '-DG_blanking' refuses '4294967296': a number beyond the unsigned range 0 to 4294967295",
         "while parsing parameter -DG_blanking"},
        {{"-DG_blanking", "200", "-1"}, "parameter '-DG_blanking' refuses '-1'", "while parsing parameter -DG_blanking"},
        {{"-sensorFlip", "1", "2"}, "value 2 is not QOV_TRUE (1) nor QOV_FALSE (0)", "while parsing parameter -sensorFlip"},
        {{"-sensorFlip", "0", "4294967296"}, "parameter '-sensorFlip' refuses '4294967296'",
         "while parsing parameter -sensorFlip"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.refusal);
        const RunResult r = run(sensorArgs(c.extra), "x");
        EXPECT_EQ(1, r.status);
        EXPECT_TRUE(r.contains(c.refusal)) << r.output;
        EXPECT_TRUE(r.contains(c.option)) << r.output;
        EXPECT_FALSE(r.contains("Frame 0 "));
        EXPECT_FALSE(r.contains("Sleeping"));
        EXPECT_FALSE(r.contains("unknown parameter"));  // the refusal is the one report of the value
        EXPECT_FALSE(r.contains("incomplete")) << r.output;
    }
}

// A refusal whose cause the system's own text leaves out gets a line that
// names the value; with no display output, "s" says why nothing is saved.
TEST_F(BrambleRun, RefusalsNameTheValueTheyRefuse)
{
    placeSensor();
    std::ofstream(dir / "bogus.txt") << std::ifstream(kSensorSetup).rdbuf() << "\nOUT_DISP BOGUS\n";
    const struct {
        std::vector<std::string> args;
        const char *keys;
        int status;
        std::vector<std::string> lines;  // in this order, all on standard error
    } cases[] = {
        {{"-sensor", "NOPE", "-setupFile", kSensorSetup},
         "x",
         1,
         {"no sensor named 'NOPE' (the usage, -h, lists the sensors)\n",
          "Failed to get a sensor handle for identifier -1.\n", "Failed when creating camera\n"}},
        {{"-sensor", "OV5695_0", "-setupFile", (dir / "bogus.txt").string()},
         "x",
         1,
         {"OUT_DISP 'BOGUS' is not one of {NONE, RGB888_24, RGB888_32, RGB101010_32, BGR888_24, BGR888_32, "
          "BGR101010_32, 444IL3YCrCb8, 444IL3YCbCr8, 444IL3YCrCb10, 444IL3YCbCr10}\n",
          "INVALID PIXEL FORMAT \n", "loading pipeline setup parameters from file: '"}},
        {{"-sensor", "OV5695_0", "-setupFile", kSensorSetup, "-disableAutoDisplay"},
         "s.x",
         0,
         {"no display output to save: -disableAutoDisplay keeps it off\n"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.lines[0]);
        const RunResult r = run(c.args, c.keys);
        EXPECT_EQ(c.status, r.status) << r.output;
        size_t at = 0;
        for (const std::string &line : c.lines) {
            const size_t found = r.output.find(line, at);
            EXPECT_NE(std::string::npos, found) << line << "\n" << r.output;
            if (found != std::string::npos)
                at = found + line.size();
        }
        EXPECT_EQ(1u, r.count(c.lines[0]));
    }
    EXPECT_EQ(0u, filesStartingWith("display"));
}

// An output key of the setup file holding more values than it takes, a value
// that is not a number or a deprecated format name is warned about once in a
// run of a few frames, though the program reads the output keys again after
// the camera has.
TEST_F(BrambleRun, OutputKeyWarningsAreGivenOnceAtStart)
{
    placeSensor();
    const struct {
        const char *line;
        const char *warning;
    } cases[] = {
        {"OUT_DISP RGB888_32 extra", "'OUT_DISP' gives 2 value(s) for 1: the extra ones are ignored\n"},
        {"OUT_ENC NV21 NV12", "'OUT_ENC' gives 2 value(s) for 1: the extra ones are ignored\n"},
        {"OUT_DE_POINT 1 2", "'OUT_DE_POINT' gives 2 value(s) for 1: the extra ones are ignored\n"},
        {"OUT_DE_POINT x", "'OUT_DE_POINT' value 0 'x' is not a number of the key's type: the default 1 is used\n"},
        {"OUT_ENC 420PL12YUV8", "deprecated 420PL12YUV8 format used - use NV21 instead\n"},
    };
    const std::string setup = (dir / "setup.txt").string();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        std::ofstream(setup) << std::ifstream(kSensorSetup).rdbuf() << "\n" << c.line << "\n";
        const RunResult r = run({"-sensor", "OV5695_0", "-sensorMode", "1", "-setupFile", setup}, "...x");
        EXPECT_EQ(0, r.status) << r.output;
        EXPECT_TRUE(r.contains("Frame 3 - ")) << r.output;
        EXPECT_EQ(1u, r.count(c.warning)) << r.output;
    }
}

// A setup file or an option file that never ends is refused by name before
// any camera exists, and so is one with a line beyond the bound.
TEST_F(BrambleRun, EndlessOrOverlongFilesAreRefusedByName)
{
    placeSensor();
    const std::string longLine = (dir / "long.txt").string();
    std::ofstream(longLine) << "# options\n-nBuffers " << std::string(70000, '3') << "\n";
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> messages;
    } cases[] = {
        {{"-sensor", "OV5695_0", "-setupFile", "/dev/zero"},
         {"file '/dev/zero': line 1 is longer than 65536 bytes\n", "parsing parameter file '/dev/zero' failed\n"}},
        {{"-sensor", "OV5695_0", "-setupFile", longLine},
         {"file '" + longLine + "': line 2 is longer than 65536 bytes\n",
          "parsing parameter file '" + longLine + "' failed\n"}},
        {{"-sensor", "OV5695_0", "-setupFile", kSensorSetup, "-source", "/dev/zero"},
         {"file '/dev/zero': line 1 is longer than 65536 bytes\nfailed to source file '/dev/zero'\n",
          "unable to parse command line\n"}},
        {{"-source", longLine, "-sensor", "OV5695_0", "-setupFile", kSensorSetup},
         {"file '" + longLine + "': line 2 is longer than 65536 bytes\n", "unable to parse command line\n"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const RunResult r = run(c.args, "x");
        EXPECT_EQ(1, r.status);
        for (const std::string &message : c.messages)
            EXPECT_TRUE(r.contains(message)) << message << "\n" << r.output;
        EXPECT_FALSE(r.contains("Failed when creating camera"));
        EXPECT_FALSE(r.contains("Frame 0 "));
    }
}

// Whether the child has ended, without collecting its status.
bool childEnded(pid_t child)
{
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == child;
}

// Reads what the child on the other side of a terminal writes until `wanted`
// shows (true), or until the child ends or the time is up (false). An empty
// `wanted` waits for the end. What the child wrote just before it ended may
// reach this side later: once it has ended, reading goes on until the
// terminal stays quiet for a moment.
bool readTerminalUntil(int master, pid_t child, const std::string &wanted, std::string &seen,
                       std::chrono::seconds limit = std::chrono::seconds(60))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (wanted.empty() || seen.find(wanted) == std::string::npos) {
        const bool ended = childEnded(child);
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        pollfd in{master, POLLIN, 0};
        ssize_t got = 0;
        char chunk[4096];
        if (poll(&in, 1, ended ? 200 : 100) == 1 && (got = read(master, chunk, sizeof chunk)) > 0)
            seen.append(chunk, static_cast<size_t>(got));
        else if (ended)
            return false;
    }
    return true;
}

// A pseudo-terminal, closed at the end of the scope.
struct Terminal {
    int master = -1, slave = -1;
    bool opened = openpty(&master, &slave, nullptr, nullptr, nullptr) == 0;
    Terminal() = default;
    Terminal(const Terminal &) = delete;
    Terminal &operator=(const Terminal &) = delete;
    ~Terminal()
    {
        if (opened) {
            close(master);
            close(slave);
        }
    }
};

// Runs the sample on the terminal of standard input, then ends the process.
[[noreturn]] void runSample()
{
    std::vector<std::string> words = {"bramble", "-sensor", "OV5695_0", "-sensorMode", "1", "-setupFile",
                                      kSensorSetup};
    std::vector<char *> argv;
    for (std::string &w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    bramble_main(static_cast<int>(words.size()), argv.data());
    _exit(4);  // the run ended on its own
}

enum class Started { Yes, NotHere, No };

// Forks a child that makes the terminal its own, as a shell's login does,
// says "started" on it and runs `body` with no core dumps; `seen` gathers
// what the terminal shows. NotHere when the child never ran: a user-mode
// emulator may not run a forked process at all.
Started startOnTerminal(const Terminal &terminal, pid_t &child, std::string &seen, void (*body)(int), int argument)
{
    fflush(nullptr);
    child = fork();
    if (child == -1)
        return Started::No;
    if (child == 0) {
        close(terminal.master);
        if (login_tty(terminal.slave) != 0 || write(STDOUT_FILENO, "started\n", 8) != 8)
            _exit(3);
        const rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        body(argument);
        _exit(4);
    }
    if (readTerminalUntil(terminal.master, child, "started", seen, std::chrono::seconds(10)))
        return Started::Yes;
    const bool hung = !childEnded(child);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    return hung ? Started::NotHere : Started::No;
}

// The interrupt and quit keys on the terminal, and signals sent from
// elsewhere that end a program by default, in the middle of a run: the
// terminal gets its echo and line input back, and the program ends by that
// signal.
TEST_F(BrambleRun, EndingSignalGivesTheTerminalBack)
{
    placeSensor();
    const struct {
        int signal;
        int key;  // the terminal's key for the signal, or -1 to send it
    } cases[] = {{SIGINT, VINTR}, {SIGQUIT, VQUIT}, {SIGTERM, -1}, {SIGHUP, -1}, {SIGUSR1, -1}, {SIGALRM, -1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(strsignal(c.signal));
        const Terminal terminal;
        ASSERT_TRUE(terminal.opened);
        termios before{};
        ASSERT_EQ(0, tcgetattr(terminal.slave, &before));
        ASSERT_EQ(ICANON | ECHO | ISIG, before.c_lflag & (ICANON | ECHO | ISIG));
        pid_t child = -1;
        std::string seen;
        const Started started = startOnTerminal(terminal, child, seen, [](int) { runSample(); }, 0);
        if (started == Started::NotHere)
            GTEST_SKIP() << "a forked process does not run here";
        ASSERT_EQ(Started::Yes, started) << "the terminal could not be made the program's own";
        const bool looping = readTerminalUntil(terminal.master, child, "Frame 2 - ", seen);
        EXPECT_TRUE(looping) << seen;
        termios during{};
        EXPECT_EQ(0, tcgetattr(terminal.slave, &during));
        EXPECT_EQ(ISIG, during.c_lflag & (ICANON | ECHO | ISIG)) << "raw mode, signals on";
        if (looping && c.key >= 0) {
            const char key = static_cast<char>(during.c_cc[c.key]);
            EXPECT_EQ(1, write(terminal.master, &key, 1));
        } else if (looping) {
            kill(child, c.signal);
        }
        readTerminalUntil(terminal.master, child, "", seen);
        if (!childEnded(child)) {
            ADD_FAILURE() << "the program goes on after the signal";
            kill(child, SIGKILL);
        }
        int status = 0;
        ASSERT_EQ(child, waitpid(child, &status, 0));
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << std::hex << status;
        termios after{};
        EXPECT_EQ(0, tcgetattr(terminal.slave, &after));
        EXPECT_EQ(before.c_lflag, after.c_lflag);
        EXPECT_EQ(before.c_cc[VMIN], after.c_cc[VMIN]);
        EXPECT_EQ(before.c_cc[VTIME], after.c_cc[VTIME]);
    }
}

// What a shell in the child's session says of its job, on the terminal.
void say(const char *format, int value)
{
    char line[96];
    const int n = snprintf(line, sizeof line, format, value);
    if (n > 0 && write(STDOUT_FILENO, line, static_cast<size_t>(n)) < 0)
        _exit(3);
}

// A shell with the terminal as its own: starts the program as a job in the
// foreground, and once the job stops (^Z) takes the terminal back with
// settings of its own (no echo) and lets the job go on in the background
// (bg), then sends it signal `number` and says on the terminal how the job
// ended, within kJobEndSeconds.
constexpr int kJobEndSeconds = 10;
void shellRunningInTheBackground(int number)
{
    signal(SIGTTOU, SIG_IGN);  // the shell sets the foreground from the background
    termios own{};
    tcgetattr(STDIN_FILENO, &own);
    own.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    const pid_t job = fork();
    if (job == -1)
        _exit(3);
    if (job == 0) {
        // A job in the background is sent no hang-up when its shell dies.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        setpgid(0, 0);
        tcsetpgrp(STDIN_FILENO, getpgrp());
        signal(SIGTTOU, SIG_DFL);
        // A sanitizer's own fault handler would report and exit: the program's
        // handler is the one under test.
        signal(number, SIG_DFL);
        runSample();
    }
    setpgid(job, job);
    tcsetpgrp(STDIN_FILENO, job);
    int status = 0;
    if (waitpid(job, &status, WUNTRACED) != job || !WIFSTOPPED(status)) {
        say("\nshell: the job ended before it was stopped (%d)\n", status);
        _exit(5);
    }
    tcsetpgrp(STDIN_FILENO, getpgrp());
    tcsetattr(STDIN_FILENO, TCSANOW, &own);
    kill(-job, SIGCONT);
    say("\nshell: job %d in the background\n", job);
    kill(job, number);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kJobEndSeconds);
    pid_t got = 0;
    while ((got = waitpid(job, &status, WNOHANG | WUNTRACED)) == 0 && std::chrono::steady_clock::now() < deadline)
        usleep(10000);
    if (got != job)
        say("\nshell: still running after %d s\n", kJobEndSeconds);
    else if (WIFSIGNALED(status))
        say("\nshell: ended by signal %d\n", WTERMSIG(status));
    else if (WIFEXITED(status))
        say("\nshell: exited with %d\n", WEXITSTATUS(status));
    else
        say("\nshell: stopped by signal %d\n", WSTOPSIG(status));
    if (got != job || WIFSTOPPED(status)) {
        kill(job, SIGKILL);
        waitpid(job, &status, 0);
    }
    _exit(0);
}

// A run moved to the background, as a shell's ^Z then bg moves it, ends by a
// signal whose default action ends the process, as without a handler, and
// leaves the terminal as the shell set it: the terminal is no longer the
// run's to give back, and trying would stop it.
TEST_F(BrambleRun, EndingSignalEndsARunInTheBackground)
{
    placeSensor();
    for (int signal : {SIGTERM, SIGUSR1, SIGSEGV}) {
        SCOPED_TRACE(strsignal(signal));
        const Terminal terminal;
        ASSERT_TRUE(terminal.opened);
        termios settings{};
        ASSERT_EQ(0, tcgetattr(terminal.slave, &settings));
        pid_t shell = -1;
        std::string seen;
        const Started started = startOnTerminal(terminal, shell, seen, shellRunningInTheBackground, signal);
        if (started == Started::NotHere)
            GTEST_SKIP() << "a forked process does not run here";
        ASSERT_EQ(Started::Yes, started) << "the terminal could not be made the shell's own";
        const bool looping = readTerminalUntil(terminal.master, shell, "Frame 2 - ", seen);
        EXPECT_TRUE(looping) << seen;
        if (looping) {
            const char suspend = static_cast<char>(settings.c_cc[VSUSP]);
            EXPECT_EQ(1, write(terminal.master, &suspend, 1));
        }
        readTerminalUntil(terminal.master, shell, "", seen, std::chrono::seconds(30));
        if (!childEnded(shell)) {
            ADD_FAILURE() << "the shell goes on";
            kill(shell, SIGKILL);
        }
        waitpid(shell, nullptr, 0);
        const size_t verdict = seen.find("shell: ", seen.find("in the background"));
        ASSERT_NE(std::string::npos, verdict) << seen;
        EXPECT_EQ("shell: ended by signal " + std::to_string(signal),
                  seen.substr(verdict, seen.find_first_of("\r\n", verdict) - verdict));
        termios after{};
        EXPECT_EQ(0, tcgetattr(terminal.slave, &after));
        EXPECT_EQ(settings.c_lflag & ~static_cast<tcflag_t>(ECHO), after.c_lflag) << "the shell's settings";
    }
}

TEST_F(BrambleRun, ArgumentsNoOptionUsesAreNamedAndTheRunGoesOn)
{
    placeSensor();
    RunResult r = run({"-sensor", "OV5695_0", "-sensormode", "1", "-setupFile", kSensorSetup}, ".x");
    EXPECT_EQ(0, r.status) << r.output;
    EXPECT_EQ(1u, r.count("'-sensormode' unknown parameter"));
    EXPECT_EQ(1u, r.count("'1' unknown parameter"));
    EXPECT_EQ(2u, r.count("unknown parameter"));
    EXPECT_EQ(1u, r.count("2 command-line argument(s) used by no option, ignored"));
    EXPECT_TRUE(r.contains("(mode 0 - mosaic")) << "the default mode is used";
    EXPECT_TRUE(r.contains("Exiting loop"));

    r = run(sensorArgs({"-delay", "5", "-sensorFlip", "0", "1"}), "x");
    EXPECT_EQ(0, r.status) << r.output;
    EXPECT_FALSE(r.contains("unknown parameter")) << r.output;
    EXPECT_FALSE(r.contains("used by no option"));
}

TEST_F(BrambleRun, APoolTheDriverCannotHoldEndsInAnErrorAndTheDisplayImage)
{
    placeSensor();
    display->setPngPath((dir / "display.png").string());
    const RunResult r = run(sensorArgs({"-nBuffers", "20000"}), "x");
    EXPECT_EQ(1, r.status);
    EXPECT_TRUE(r.contains("Failed to add buffer")) << r.output;
    EXPECT_TRUE(r.contains("Failed to start the capture!")) << r.output;
    // the frame shown at start-up is kept when the display closes
    EXPECT_GT(std::filesystem::file_size(dir / "display.png"), 0u);
    EXPECT_FALSE(r.contains("simboard: ")) << r.output;
}

TEST_F(BrambleRun, StopStartWithOneBufferGoesOn)
{
    placeSensor();
    const RunResult r = run(sensorArgs({"-nBuffers", "1"}), ".@..x");
    EXPECT_EQ(0, r.status) << r.output;
    EXPECT_EQ(1u, r.count("X*X*X Stop/start cycle after enqueue, shouldn't hang X*X*X"));
    EXPECT_TRUE(r.contains("Frame 4 - ")) << r.output;
    EXPECT_FALSE(r.contains("Failed to retrieve processed shot from pipeline."));
    EXPECT_TRUE(r.contains("Exiting loop"));
}

TEST_F(BrambleRun, SaveAllLeavesOutADataExtractionWithoutPoint)
{
    // A legal setup file: point 3 is no extraction, yet a Bayer format is named.
    std::ifstream in(kSensorSetup);
    std::stringstream text;
    text << in.rdbuf();
    std::string setup = text.str();
    const std::string point = "OUT_DE_POINT 1";
    ASSERT_NE(std::string::npos, setup.find(point));
    setup.replace(setup.find(point), point.size(), "OUT_DE_POINT 3");
    std::ofstream(dir / "setup.txt") << setup;

    placeSensor();
    const RunResult r =
        run({"-sensor", "OV5695_0", "-sensorMode", "1", "-setupFile", (dir / "setup.txt").string()}, ".a...x");
    EXPECT_EQ(0, r.status) << r.output;
    EXPECT_EQ(1u, r.count("gives data extraction RGGB10 no point to take it from: not saved"))
        << r.output;
    EXPECT_FALSE(r.contains("Data extraction enabled but"));
    EXPECT_TRUE(r.contains("re-starting capture to enable alternative output"));
    EXPECT_EQ(1u, filesStartingWith("encoder0-")) << r.output;
    EXPECT_TRUE(exists("VezaraSetupArgs_0.txt"));
    EXPECT_FALSE(exists("dataExtraction0.jux"));
    EXPECT_TRUE(r.contains("Exiting loop"));
}

TEST_F(BrambleRun, ExposureTargetKeysHoldTheTargetInItsRange)
{
    placeSensor();
    const struct {
        char key, back;
        const char *limit, *beyond, *stepBack;
    } cases[] = {
        {'-', '+', "/-1.000000 (flicker", "/-1.050000 (flicker", "/-0.950000 (flicker"},
        {'+', '-', "/1.000000 (flicker", "/1.050000 (flicker", "/0.950000 (flicker"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.limit);
        // 22 steps of 0.05 from the setup file's target 0 go past the bound
        std::string keys(22, c.key);
        keys += c.back;
        keys += 'x';
        const RunResult r = run(sensorArgs({}), keys);
        EXPECT_EQ(0, r.status) << r.output;
        EXPECT_EQ(3u, r.count(c.limit)) << r.output;  // the 20th, 21st and 22nd press
        EXPECT_FALSE(r.contains(c.beyond));
        EXPECT_EQ(3u, r.count(c.stepBack)) << "on the way, then one step back from the bound";
    }
}

}  // namespace
}  // namespace brambletest
