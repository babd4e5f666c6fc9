// The tools aimed at what is not a plain file, and at plain files that cannot take the whole
// output: pipes, devices (in a /dev of the test's own, in a private mount namespace), symbolic
// links to them, /dev/stdout, a full disk and a file-size limit, and signals in the middle of a
// render. Pipes and devices are written straight and stay what they were; a regular file is
// replaced only by a whole new one, and nothing temporary is ever left behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/headless.h"
#include "support/tmux_pane.h"
#include "long_render.h"

namespace fs = std::filesystem;

namespace {

const std::string RENDER = std::string(MAVRELON_BIN_DIR) + "/mavrelon-render";
const std::string PIC    = std::string(MAVRELON_BIN_DIR) + "/mavrelon-pic";
// A small picture, quick to compute.
const std::string PLOT =
    "--kind julia --degree 2 --x=-1.5:1.5 --y=-1.2:1.2 --c=-0.4:0.6 --m 100 --k 40 --mode 4 "
    "--threads 2";

// An ESC/P job of one bit-image line: eight pins down, 640 columns across at density 4.
std::string print_job(void) {
    std::string job =
        "\x1b"
        "A\x08\x1b*\x04";
    job += static_cast<char>(640 % 256);
    job += static_cast<char>(640 / 256);
    for (int i = 0; i < 640; ++i) job += static_cast<char>(i % 3 == 0 ? 0xFF : 0x81);
    return job + "\r\n\f";
}

class TargetsTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = test_temp_dir("mavrelon-targets-test");
        ASSERT_TRUE(fs::exists(RENDER)) << RENDER << ": the mavrelon-render target was not built";
        ASSERT_TRUE(fs::exists(PIC)) << PIC << ": the mavrelon-pic target was not built";
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    std::set<std::string> names(const std::string& folder = "") const {
        std::set<std::string> found;
        for (const auto& e : fs::directory_iterator(folder.empty() ? dir_ : fs::path(folder)))
            found.insert(e.path().filename().string());
        return found;
    }
    void write(const std::string& name, const std::string& bytes) const {
        std::ofstream(path(name), std::ios::binary) << bytes;
    }
    // Runs a shell command line; its exit status (-1 when it did not exit).
    static int sh(const std::string& command) {
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // The reference files: a picture, its PNG, a sized PNG and a printed page, written to
    // regular files.
    void make_references() {
        ASSERT_EQ(sh(RENDER + " " + PLOT + " --out " + path("REF.PIC") + " --png " + path("REF.PNG")), 0);
        ASSERT_EQ(sh(RENDER + " " + PLOT + " --size 64x48 --png " + path("REFSIZE.PNG")), 0);
        ASSERT_EQ(sh(PIC + " png " + path("REF.PIC") + " " + path("REFPIC.PNG")), 0);
        write("JOB.PRN", print_job());
        ASSERT_EQ(sh(PIC + " print " + path("JOB.PRN") + " " + path("REFJOB.PNG")), 0);
    }

    fs::path dir_;
};

// Each command aimed at a pipe (and at a link to one) sends through it exactly what it writes to
// a regular file; the pipe stays a pipe and nothing else appears beside it.
TEST_F(TargetsTest, PipesAndLinksToThemAreWrittenStraightAndStayPipes) {
    make_references();
    struct Case {
        const char* what;
        std::string command;  // with TARGET for the pipe's name
        const char* reference;
    };
    const Case cases[] = {
        {"render --out", RENDER + " " + PLOT + " --out TARGET", "REF.PIC"},
        {"render --png", RENDER + " " + PLOT + " --png TARGET", "REF.PNG"},
        {"render --size --png", RENDER + " " + PLOT + " --size 64x48 --png TARGET", "REFSIZE.PNG"},
        {"pic png", PIC + " png " + path("REF.PIC") + " TARGET", "REFPIC.PNG"},
        {"pic print", PIC + " print " + path("JOB.PRN") + " TARGET", "REFJOB.PNG"},
    };
    const std::set<std::string> before = names();
    for (const Case& c : cases) {
        for (const bool through_link : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (through_link ? " through a link" : ""));
            const std::string fifo = path("PIPE"), link = path("LINK"), copy = path("COPY");
            ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
            if (through_link) fs::create_symlink(fifo, link);
            std::string command = c.command;
            command.replace(command.find("TARGET"), 6, through_link ? link : fifo);
            // The reader gives up after a while, so a tool that never writes the pipe fails.
            const int status =
                sh("timeout 10 cat " + fifo + " >" + copy + " & " + command + "; s=$?; wait; exit $s");
            EXPECT_EQ(status, 0);
            EXPECT_TRUE(fs::is_fifo(fifo)) << "the pipe was replaced";
            if (through_link) {
                EXPECT_TRUE(fs::is_symlink(link)) << "the link was replaced";
            }
            EXPECT_TRUE(read_whole_file(copy) == read_whole_file(path(c.reference)))
                << "the pipe carried " << read_whole_file(copy).size() << " bytes, not the "
                << read_whole_file(path(c.reference)).size() << " of the regular file";
            std::set<std::string> now = names();
            now.erase("PIPE");
            now.erase("LINK");
            now.erase("COPY");
            EXPECT_EQ(now, before) << "nothing is left beside the pipe";
            fs::remove(fifo);
            fs::remove(link);
            fs::remove(copy);
        }
    }
}

// A link to a regular file stays a link and its file gets the new content, keeping its
// permissions; /dev/stdout writes where standard output goes, appending where the shell appends.
TEST_F(TargetsTest, LinksStayLinksAndStandardOutputKeepsItsRedirection) {
    make_references();
    write("REAL.PNG", "the earlier picture");
    fs::permissions(path("REAL.PNG"), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_symlink("REAL.PNG", path("LINK.PNG"));
    ASSERT_EQ(sh(RENDER + " " + PLOT + " --png " + path("LINK.PNG")), 0);
    EXPECT_TRUE(fs::is_symlink(path("LINK.PNG")));
    EXPECT_TRUE(read_whole_file(path("REAL.PNG")) == read_whole_file(path("REF.PNG")));
    EXPECT_EQ(fs::status(path("REAL.PNG")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

    write("LOG", "before\n");
    ASSERT_EQ(sh(PIC + " png " + path("REF.PIC") + " /dev/stdout >>" + path("LOG")), 0);
    EXPECT_TRUE(read_whole_file(path("LOG")) == "before\n" + read_whole_file(path("REFPIC.PNG")));
    const std::set<std::string> expected = {"REF.PIC",    "REF.PNG",  "REFSIZE.PNG", "REFPIC.PNG", "JOB.PRN",
                                            "REFJOB.PNG", "REAL.PNG", "LINK.PNG",    "LOG"};
    EXPECT_EQ(names(), expected);
}

// In a private mount namespace with a /dev of its own (a tmpfs holding null, full and stdout),
// so that a tool that renamed a file over a device could harm nothing of the machine's: devices
// are written straight and stay devices, /dev/stdout reaches the file standard output goes to,
// a full device is named with its reason, and /dev holds nothing new but a file asked for.
TEST_F(TargetsTest, DevicesInAPrivateDevAreWrittenStraightAndNeverReplaced) {
    make_references();
    ASSERT_FALSE(run_command("command -v unshare").empty())
        << "unshare (util-linux) is needed for a private mount namespace";
    ASSERT_EQ(geteuid(), 0u) << "a /dev of the test's own needs root (mount, mknod in a mount namespace)";
    const std::string results = path("results.txt");
    const std::string script =
        "exec >" + sh_quote(results) +
        " 2>&1\nexport LC_ALL=C\n"
        "mount --make-rprivate / && mount -t tmpfs mavrelon-test-dev /dev || exit 90\n"
        "mknod -m 666 /dev/null c 1 3 && mknod -m 666 /dev/full c 1 7 || exit 91\n"
        "ln -s /proc/self/fd/1 /dev/stdout || exit 92\n"
        "R='" +
        RENDER + " " + PLOT +
        "'\n"
        "$R --out /dev/null; echo \"out-null $?\"\n"
        "$R --png /dev/null; echo \"png-null $?\"\n"
        "$R --size 64x48 --png /dev/null; echo \"size-null $?\"\n"
        "" +
        PIC + " png " + sh_quote(path("REF.PIC")) +
        " /dev/null; echo \"pic-null $?\"\n"
        "$R --out /dev/full 2>" +
        sh_quote(path("full.txt")) +
        "; echo \"out-full $?\"\n"
        "$R --png /dev/stdout >" +
        sh_quote(path("STDOUT.PNG")) +
        "; echo \"png-stdout $?\"\n"
        "$R --out /dev/stdout >" +
        sh_quote(path("STDOUT.PIC")) +
        "; echo \"out-stdout $?\"\n"
        "$R --out /dev/NEW.PIC; echo \"out-new $?\"\n"
        "echo \"dev: $(ls -A /dev | tr '\\n' ' ')\"\n"
        "echo \"kinds: $(stat -c %F /dev/null /dev/full /dev/stdout | tr '\\n' ',')\"\n";
    write("devices.sh", script);
    const int status       = sh("unshare --mount sh " + sh_quote(path("devices.sh")));
    const std::string said = read_whole_file(results);
    ASSERT_EQ(status, 0) << "the private /dev could not be set up (status " << status << "):\n" << said;
    for (const char* line : {"out-null 0", "png-null 0", "size-null 0", "pic-null 0", "out-full 1",
                             "png-stdout 0", "out-stdout 0", "out-new 0", "dev: NEW.PIC full null stdout \n",
                             "kinds: character special file,character special file,symbolic link,"})
        EXPECT_NE(said.find(line), std::string::npos) << "no \"" << line << "\" in\n" << said;
    const std::string full = read_whole_file(path("full.txt"));
    EXPECT_EQ(full, "mavrelon-render: cannot write /dev/full: No space left on device\n");
    EXPECT_TRUE(read_whole_file(path("STDOUT.PNG")) == read_whole_file(path("REF.PNG")));
    EXPECT_TRUE(read_whole_file(path("STDOUT.PIC")) == read_whole_file(path("REF.PIC")));
}

// Runs `argv` with its file size limited to `limit` bytes and SIGXFSZ as given; the wait status,
// and in *said what it wrote to standard error (through a pipe, which the limit does not cut).
int run_limited(const std::vector<std::string>& argv, rlim_t limit, bool ignore_xfsz, std::string* said) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    int err[2];
    if (pipe(err) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        const struct rlimit fsize = {limit, limit}, core = {0, 0};
        setrlimit(RLIMIT_FSIZE, &fsize);
        setrlimit(RLIMIT_CORE, &core);
        signal(SIGXFSZ, ignore_xfsz ? SIG_IGN : SIG_DFL);
        dup2(err[1], STDERR_FILENO);
        close(err[0]);
        close(err[1]);
        execv(args[0], args.data());
        _exit(127);
    }
    close(err[1]);
    said->clear();
    char buf[512];
    ssize_t got;
    while ((got = read(err[0], buf, sizeof buf)) > 0) said->append(buf, static_cast<size_t>(got));
    close(err[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

// A PNG or picture that cannot be written whole (the file-size limit, with SIGXFSZ ending the
// tool or ignored) leaves the earlier file of the name as it was, and no other file.
TEST_F(TargetsTest, AFileSizeLimitLeavesTheEarlierFileWhole) {
    make_references();
    // Below the limit: only the new output (more than the PNG's header chunks) exceeds it.
    const std::string earlier(50, 'E');
    const std::string out = path("OLD");
    struct Case {
        const char* what;
        std::vector<std::string> argv;
    };
    std::vector<std::string> plot = {RENDER,         "--kind",       "julia",        "--degree", "2",
                                     "--x=-1.5:1.5", "--y=-1.2:1.2", "--c=-0.4:0.6", "--m",      "100",
                                     "--k",          "40",           "--mode",       "4"};
    const auto with               = [&](std::vector<std::string> extra) {
        std::vector<std::string> a = plot;
        a.insert(a.end(), extra.begin(), extra.end());
        return a;
    };
    const Case cases[] = {
        {"pic png", {PIC, "png", path("REF.PIC"), out}},
        {"pic print", {PIC, "print", path("JOB.PRN"), out}},
        {"render --png", with({"--png", out})},
        {"render --out", with({"--out", out})},
        {"render --size --png", with({"--size", "320x200", "--png", out})},
    };
    const std::set<std::string> before = [&] {
        write("OLD", earlier);
        return names();
    }();
    for (const Case& c : cases) {
        for (const bool ignored : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (ignored ? ", SIGXFSZ ignored" : ", SIGXFSZ ending the tool"));
            write("OLD", earlier);
            std::string said;
            const int status = run_limited(c.argv, 100, ignored, &said);
            if (ignored) {
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1)
                    << "status " << status << ": " << said;
                EXPECT_NE(said.find("cannot write " + out + ": "), std::string::npos) << said;
                EXPECT_NE(said.find("File too large"), std::string::npos) << said;
            } else {
                EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << "status " << status;
            }
            EXPECT_EQ(read_whole_file(out), earlier);
            EXPECT_EQ(names(), before);
        }
    }
}

// A full disk (a small tmpfs in a private mount namespace): the earlier PNG stays whole.
TEST_F(TargetsTest, AFullDiskLeavesTheEarlierPngWhole) {
    make_references();
    ASSERT_FALSE(run_command("command -v unshare").empty())
        << "unshare (util-linux) is needed for a private mount namespace";
    ASSERT_EQ(geteuid(), 0u) << "a small disk of the test's own needs root (mount in a mount namespace)";
    const std::string disk = path("disk");
    fs::create_directory(disk);
    const std::string script = "exec >" + sh_quote(path("results.txt")) + " 2>&1\n" +
                               "mount --make-rprivate / && mount -t tmpfs -o size=64k mavrelon-test-disk " +
                               sh_quote(disk) + " || exit 90\n" + "cd " + sh_quote(disk) +
                               " && printf 'the earlier picture' >OLD.PNG\n"
                               "head -c 1000000 /dev/zero >FILL 2>/dev/null\n"
                               "" +
                               PIC + " png " + sh_quote(path("REF.PIC")) +
                               " OLD.PNG; echo \"pic-png $?\"\n"
                               "" +
                               RENDER + " " + PLOT +
                               " --png OLD.PNG; echo \"render-png $?\"\n"
                               "" +
                               RENDER + " " + PLOT +
                               " --size 320x200 --png OLD.PNG; echo \"render-size $?\"\n"
                               "echo \"old: $(cat OLD.PNG)\"\n"
                               "echo \"files: $(ls -A | tr '\\n' ' ')\"\n";
    write("disk.sh", script);
    const int status       = sh("unshare --mount sh " + sh_quote(path("disk.sh")));
    const std::string said = read_whole_file(path("results.txt"));
    ASSERT_EQ(status, 0) << "the small disk could not be set up:\n" << said;
    for (const char* line : {"pic-png 1", "render-png 1", "render-size 1", "old: the earlier picture\n",
                             "files: FILL OLD.PNG \n", "cannot write OLD.PNG: No space left on device"})
        EXPECT_NE(said.find(line), std::string::npos) << "no \"" << line << "\" in\n" << said;
}

// Any signal that ends the tool in the middle of a render removes its unfinished file first,
// and the tool then dies of that very signal; an ignored signal is left ignored.
TEST_F(TargetsTest, EverySignalThatEndsARenderRemovesItsUnfinishedFile) {
    write("BIG.PNG", "the earlier picture");
    const std::set<std::string> before = names();
    const int signals[]                = {SIGINT,  SIGTERM, SIGHUP,    SIGPIPE, SIGUSR1, SIGUSR2,  SIGALRM,
                                          SIGXFSZ, SIGXCPU, SIGVTALRM, SIGPROF, SIGQUIT, SIGRTMIN, SIGRTMAX};
    const std::string png              = path("BIG.PNG");
    for (const int number : signals) {
        SCOPED_TRACE("signal " + std::to_string(number) + " (" + strsignal(number) + ")");
        const pid_t pid = long_render_start(RENDER, png);
        ASSERT_GE(pid, 0);
        const bool started = long_render_started(png);
        kill(pid, number);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(started) << "the render never started its file";
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == number) << "status " << status;
        EXPECT_EQ(names(), before) << "the unfinished PNG is gone";
        EXPECT_EQ(read_whole_file(png), "the earlier picture");
        for (const std::string& name : names())
            if (name != "BIG.PNG") fs::remove(path(name));
    }

    // SIGUSR1 ignored where the tool is started: it goes on, and SIGTERM still ends it cleanly.
    const std::string command = "trap '' USR1; exec " + RENDER +
                                " --kind mandelbrot --degree 50 --x=-1.5:1.5 --y=-1.2:1.2 --m 100 --k 5000 "
                                "--mode 16 --size 16384x16384 --threads 2 --quiet --png " +
                                png;
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fs::exists(png + ".new0") && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    kill(pid, SIGUSR1);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0) << "an ignored SIGUSR1 ended the render";
    kill(pid, SIGTERM);
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
    EXPECT_EQ(names(), before);
}

// Ctrl-C in a terminal while the progress bar shows: the bar is taken off the line, the file
// is gone, and the shell sees the tool die of SIGINT (status 130).
TEST_F(TargetsTest, CtrlCInATerminalTakesTheProgressBarOffItsLine) {
    ASSERT_FALSE(run_command("command -v tmux").empty()) << "tmux is not installed (scripts/install-deps.sh)";
    const std::string server = "mavrelon-targets-" + std::to_string(getpid());
    const auto tmux          = [&](const std::string& args) {
        return run_command("tmux -L " + server + " " + args + " 2>&1");
    };
    // The shell in the pane catches SIGINT (its child starts with the default action), so that
    // it lives on to tell the status.
    const std::string command =
        "trap : INT; " + sh_quote(RENDER) +
        " --kind mandelbrot --degree 50 --x=-1.5:1.5 --y=-1.2:1.2 --m 100 --k 5000 --mode 16"
        " --size 16384x16384 --threads 2 --png " +
        sh_quote(path("BAR.PNG")) + "; echo STATUS=$?; exec sleep 60";
    tmux("-f /dev/null new-session -d -x 100 -y 5 " + sh_quote(command));
    const auto screen  = [&] { return tmux("capture-pane -p"); };
    const auto waiting = [&](auto done) {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done(screen()) && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return done(screen());
    };
    const bool bar = waiting([](const std::string& s) { return s.find(" rows ") != std::string::npos; });
    const std::string shown = screen();
    tmux("send-keys C-c");
    const bool ended = waiting([](const std::string& s) { return s.find("STATUS=") != std::string::npos; });
    const std::string last = screen();
    tmux("kill-server");
    ASSERT_TRUE(bar) << "no progress bar:\n" << shown;
    ASSERT_TRUE(ended) << last;
    EXPECT_NE(last.find("STATUS=130"), std::string::npos) << last;
    EXPECT_EQ(last.find(" rows "), std::string::npos) << "the bar is still on its line:\n" << last;
    EXPECT_TRUE(names().empty()) << "the unfinished PNG is gone";
}

// "cannot write X" says why, and a file that is no print job is named so, with status 1.
TEST_F(TargetsTest, MessagesSayWhyAndAFileWithoutAPrintJobIsRefused) {
    make_references();
    write("EMPTY.PRN", "");
    write("TEXT.PRN", "Hello, printer.\r\n\f");
    struct Case {
        std::string command;
        int status;
        std::string says;
    };
    const Case cases[] = {
        {RENDER + " " + PLOT + " --out " + path("no/X.PIC"), 1,
         "mavrelon-render: cannot write " + path("no/X.PIC") + ": No such file or directory\n"},
        {RENDER + " " + PLOT + " --out " + dir_.string(), 1,
         "mavrelon-render: cannot write " + dir_.string() + ": Is a directory\n"},
        {PIC + " print " + path("REF.PIC") + " " + path("x.png"), 1,
         "mavrelon-pic: " + path("REF.PIC") +
             ": a picture file, not a print job (mavrelon-pic png makes its image)\n"},
        {PIC + " print " + path("EMPTY.PRN") + " " + path("x.png"), 1,
         "mavrelon-pic: " + path("EMPTY.PRN") + ": empty file: no print job in it\n"},
        {PIC + " print " + path("TEXT.PRN") + " " + path("x.png"), 1,
         "mavrelon-pic: " + path("TEXT.PRN") + ": no print job in it: no bit image to print\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(sh(c.command + " 2>" + path("err.txt")), c.status);
        EXPECT_EQ(read_whole_file(path("err.txt")), c.says);
    }
    EXPECT_FALSE(fs::exists(path("x.png")));
    EXPECT_FALSE(fs::exists(path("no")));
}

}  // namespace
