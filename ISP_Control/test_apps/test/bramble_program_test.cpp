// Bramble run as the program it is, in a process of its own started the way
// a shell starts it: with standard descriptors closed, or with standard
// output and standard error going to one file. The simulated board is the
// program's own, with one OV5695 on bus 0 and real sleeps.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>

#include "bramble_test_support.h"

extern char **environ;

namespace brambletest {
namespace {

// The words before the program's own arguments: the emulator of a cross
// build, then the program. The first is a path, found on PATH when given as
// a bare name.
std::vector<std::string> programWords()
{
    std::vector<std::string> words;
    std::istringstream emulator(BRAMBLE_EMULATOR);
    for (std::string word; emulator >> word;)
        words.push_back(word);
    words.push_back(BRAMBLE_PROGRAM);
    const char *path = std::getenv("PATH");
    if (words[0].find('/') == std::string::npos && path) {
        std::istringstream folders(path);
        for (std::string folder; std::getline(folders, folder, ':');) {
            const std::string candidate = folder + "/" + words[0];
            if (access(candidate.c_str(), X_OK) == 0) {
                words[0] = candidate;
                break;
            }
        }
    }
    return words;
}

class BrambleProgram : public BrambleRun {
protected:
    // Starts the program with `args` in the test's folder: standard input
    // from `input` (a file of the folder), standard output and error both to
    // `output`, then the descriptors of `closed` closed. -1 when it could not
    // be started.
    pid_t start(const std::vector<std::string> &args, const std::string &input, const std::string &output,
                const std::vector<int> &closed)
    {
        std::ofstream(dir / "board.cfg") << "SENSOR_CHIP 0 OV5695\n";
        std::vector<std::string> words = programWords();
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char *> argv;
        for (std::string &w : words)
            argv.push_back(w.data());
        argv.push_back(nullptr);
        std::string config = "VEZARA_SIMBOARD_CONFIG=" + (dir / "board.cfg").string();
        std::vector<char *> envp;
        for (char **e = environ; *e; ++e)
            if (std::strncmp(*e, "VEZARA_SIMBOARD_CONFIG=", 23) != 0)
                envp.push_back(*e);
        envp.push_back(config.data());
        envp.push_back(nullptr);
        const std::string in = (dir / input).string(), out = (dir / output).string();

        fflush(nullptr);
        const pid_t child = fork();
        if (child != 0)
            return child;
        // Only calls that are safe after a fork from here on.
        const int inFd = open(in.c_str(), O_RDONLY);
        const int outFd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (inFd < 0 || outFd < 0 || dup2(inFd, STDIN_FILENO) < 0 || dup2(outFd, STDOUT_FILENO) < 0 ||
            dup2(outFd, STDERR_FILENO) < 0)
            _exit(126);
        close(inFd);
        close(outFd);
        for (int fd : closed)
            close(fd);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }

    // What descriptor `fd` of process `pid` is open on, empty when closed.
    static std::string target(pid_t pid, int fd)
    {
        const std::string link = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
        char path[PATH_MAX];
        const ssize_t n = readlink(link.c_str(), path, sizeof path);
        return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
    }

    // Waits until the program has opened a simulated device (true) or the
    // time is up or it ended (false).
    static bool waitForDevice(pid_t pid, std::chrono::seconds limit = std::chrono::seconds(120))
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            if (waitpid(pid, nullptr, WNOHANG) != 0)
                return false;
            for (int fd = 0; fd < 64; ++fd)
                if (target(pid, fd).find("simboard-device") != std::string::npos)
                    return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    // Waits for the program's end: its exit status, or -1 when it was still
    // running after `limit` (it is then killed).
    static int waitForEnd(pid_t pid, std::chrono::seconds limit = std::chrono::seconds(300))
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        int status = 0;
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string contents(const std::string &file) const
    {
        std::ifstream in(dir / file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
};

const std::vector<std::string> kArgs = {"-sensor", "OV5695_0", "-sensorMode", "1", "-setupFile", kSensorSetup};

// A standard descriptor the program is started without is open on
// /dev/null before any device is opened: no device takes its number, to be
// read as keys (descriptor 0) or written to by the printouts (1 and 2).
TEST_F(BrambleProgram, ClosedStandardDescriptorsAreNotTakenByADevice)
{
    const struct {
        const char *name;
        std::vector<int> closed;
    } cases[] = {{"input", {0}}, {"output and error", {1, 2}}, {"all three", {0, 1, 2}}};
    std::ofstream(dir / "no_keys.txt").flush();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const pid_t pid = start(kArgs, "no_keys.txt", "out.txt", c.closed);
        ASSERT_GT(pid, 0);
        const bool opened = waitForDevice(pid);
        std::string seen[3];
        for (int fd = 0; fd < 3; ++fd)
            seen[fd] = target(pid, fd);
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        ASSERT_TRUE(opened) << contents("out.txt");
        for (int fd = 0; fd < 3; ++fd) {
            const bool isClosed = std::find(c.closed.begin(), c.closed.end(), fd) != c.closed.end();
            const std::string expected = isClosed ? "/dev/null" : (dir / (fd == 0 ? "no_keys.txt" : "out.txt")).string();
            EXPECT_EQ(expected, seen[fd]) << "descriptor " << fd;
        }
    }
}

// Standard output and standard error to one file, as "> log 2>&1" does:
// every line stays whole, whatever goes to standard error between the
// printouts. Without a display output each "s" warns.
TEST_F(BrambleProgram, OutputAndErrorToOneFileKeepEachLineWhole)
{
    const int frames = 10;
    std::ofstream(dir / "keys.txt") << std::string(frames - 1, 's') << "x";
    std::vector<std::string> args = kArgs;
    args.push_back("-disableAutoDisplay");
    const pid_t pid = start(args, "keys.txt", "log.txt", {});
    ASSERT_GT(pid, 0);
    ASSERT_EQ(0, waitForEnd(pid)) << contents("log.txt");
    const std::string log = contents("log.txt");
    RunResult result;
    result.output = log;
    EXPECT_EQ(static_cast<size_t>(frames - 1), result.count("WARNING [Bramble]: handleKey() no display output to save"))
        << log;
    std::istringstream lines(log);
    size_t frameLines = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("Frame ", 0) == 0) {
            ++frameLines;
            EXPECT_EQ(line.size() - 9, line.rfind(" buffers)")) << "a line cut short: " << line;
        }
        for (const char *start : {"Frame ", "ERROR [", "WARNING [", "INFO [", "TS: "}) {
            const size_t at = line.find(start);
            EXPECT_TRUE(at == 0 || at == std::string::npos) << "a line cut by another: " << line;
        }
    }
    EXPECT_EQ(static_cast<size_t>(frames), frameLines) << log;
}

}  // namespace
}  // namespace brambletest
