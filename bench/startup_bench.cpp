// Time to the first frame.
//
// Headless: in this process, from nothing to the first composited frame of the app (the main
// interface loaded, the launch handlers run, the intro shown) on a fresh home, against the same
// for one empty window on the headless shell (the floor of the screen machinery).
//
// Under a display (xvfb-run scripts/bench startup): from fork to the program's own "first frame"
// line, the quorvix executable against the GTK shell's small check program that opens one
// window (gtk_shell_demo, built with the tests). Skipped without a display or the programs.

#include "engine/services/DeviceProfile.h"
#include "engine/services/QVXMessage.h"
#include "engine/services/QuorvixActions.h"
#include "engine/services/QuorvixStateManager.h"
#include "engine/services/UtilClassScreen.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/shell/headless/HeadlessShell.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "screen/app/QuorvixApplication.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace qvx;
namespace fs = std::filesystem;

namespace {

// The build folder: benchmarks live in its bench/ folder.
fs::path buildDir() {
    // The binary sits one folder below the build root, so two parent steps lead there:
    // /b/bench/startup_bench gives /b. If the link cannot be read, the current directory stands
    // in, and the existence check in runProcessBenchmark then decides whether there is a program
    // to run.
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path(".") : self.parent_path().parent_path();
}

// Process id plus counter keep the folders of parallel runs and of repeated calls apart: process
// 4242 gets quorvix-bench-4242-0, then -1. The variable is overwritten on each call and is
// inherited by forked children, so only the latest folder is in force. The caller deletes the
// folder.
fs::path freshHome() {
    static int n = 0;
    const fs::path p = fs::temp_directory_path() / ("quorvix-bench-" + std::to_string(getpid()) + "-" + std::to_string(n++));
    fs::create_directories(p);
    setenv("QUORVIX_HOME", p.c_str(), 1);
    return p;
}

// Lets one process stand in for many: state kept between launches is dropped, so a later iteration
// does not start with what an earlier one left behind. A new process-wide singleton touched by
// launch would need its reset here too.
void resetProcess() {
    RunLoop::resetMainForTesting(0);
    UserDefaults::resetStandardForTesting();
    QVXMessage::resetForTesting();
    QuorvixStateManager::resetForTesting();
    QuorvixActions::forgetForTesting();
    UtilClassScreen::resetForTesting();
    resetDeviceProfileForTesting();
}

void BM_HeadlessAppFirstFrame(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        // The folder comes first, so whatever the reset or the launch looks up already sees the
        // new home.
        const fs::path home = freshHome();
        resetProcess();
        state.ResumeTiming();
        {
            // Declared before the app, so it is destroyed after it. The inner braces end both
            // lifetimes before the home folder is deleted.
            HeadlessShell shell(ScreenProfile::tablet());
            QuorvixApplication app;
            app.launch();
            shell.stepFrame();
            benchmark::DoNotOptimize(shell.framesShown());
            // The clock stops once the frame is out; terminate, both destructors and the folder's
            // removal stay untimed until the resume at the end of the loop body.
            state.PauseTiming();
            app.terminate();
        }
        std::error_code ec;
        fs::remove_all(home, ec);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_HeadlessAppFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_HeadlessEmptyWindowFirstFrame(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        resetProcess();
        state.ResumeTiming();
        // Same shell and tablet profile as the app benchmark, so the quotient of the two reflects
        // the app and not a different screen.
        HeadlessShell shell(ScreenProfile::tablet());
        auto window = View::make<Window>(Screen::main().bounds());
        window->setBackgroundColor(Color::white(1, 1));
        window->makeKeyAndVisible();
        shell.stepFrame();
        benchmark::DoNotOptimize(shell.framesShown());
    }
}
BENCHMARK(BM_HeadlessEmptyWindowFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(5);

// Seconds from fork to "first frame" on the program's stderr; negative when it never came.
double timeToFirstFrame(const fs::path& program, const std::vector<std::string>& args) {
    const fs::path home = freshHome();
    const fs::path log = home / "stderr.txt";
    // Taken before fork, so process creation, exec and dynamic linking count as startup.
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("GDK_BACKEND", "x11", 1);
        setenv("GSK_RENDERER", "cairo", 1);
        setenv("GTK_A11Y", "none", 1);
        setenv("G_APPLICATION_NON_UNIQUE", "1", 1);
        // Descriptor 2 survives exec, so the new program's stderr lands in the log the parent
        // polls. Failures leave through _exit, which skips the exit handlers and stdio buffers
        // copied from the parent.
        if (!freopen(log.c_str(), "w", stderr)) _exit(126);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    double seconds = -1;
    // At least 1 ms per round bounds the wait at no less than 20 s. The whole log is read again
    // each time, so a marker written in two pieces is still found; a log not yet created reads as
    // empty.
    for (int i = 0; i < 20000; ++i) {
        std::ifstream in(log);
        std::stringstream s;
        s << in.rdbuf();
        if (s.str().find("first frame") != std::string::npos) {
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    kill(pid, SIGTERM);
    // Waiting reaps the child and ensures it has stopped writing before its home is removed.
    waitpid(pid, nullptr, 0);
    std::error_code ec;
    fs::remove_all(home, ec);
    return seconds;
}

void runProcessBenchmark(benchmark::State& state, const fs::path& program, std::vector<std::string> args) {
    if (!std::getenv("DISPLAY") || !fs::exists(program)) {
        state.SkipWithError("needs a display and the program (run under xvfb-run after a full build)");
        return;
    }
    for (auto _ : state) {
        const double s = timeToFirstFrame(program, args);
        if (s < 0) {
            // A skipped run is flagged as an error, which Collector ignores, so its ratio line is
            // left out.
            state.SkipWithError("no first frame");
            return;
        }
        state.SetIterationTime(s);
    }
}

void BM_XvfbQuorvixFirstFrame(benchmark::State& state) {
    runProcessBenchmark(state, buildDir() / "quorvix", {});
}
// Manual time reports only the value passed to SetIterationTime, which excludes the kill, the wait
// and the cleanup.
BENCHMARK(BM_XvfbQuorvixFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_XvfbTrivialGtkFirstFrame(benchmark::State& state) {
    runProcessBenchmark(state, buildDir() / "tests" / "gtk_shell_demo", {});
}
BENCHMARK(BM_XvfbTrivialGtkFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

class Collector : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> times;
    void ReportRuns(const std::vector<Run>& runs) override {
        // The key is the bare function name, because the full run name also carries suffixes such
        // as the iteration count and would not match the lookups in main. With repetitions, later
        // entries overwrite earlier ones and the median arrives last.
        for (const auto& r : runs)
            if (!r.error_occurred && (r.run_type == Run::RT_Iteration || r.aggregate_name == "median"))
                times[r.run_name.function_name] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Collector reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Both sides must share a time unit, since the stored numbers are in each benchmark's own: 120
    // ms against 40 ms prints 3.00. A side that was filtered out or skipped has no entry, and then
    // nothing is printed.
    auto ratio = [&](const char* name, const char* ours, const char* reference, const char* label) {
        auto a = reporter.times.find(ours), b = reporter.times.find(reference);
        if (a == reporter.times.end() || b == reporter.times.end() || b->second <= 0) return;
        std::printf("ratio %s: %.2f (ours / %s)\n", name, a->second / b->second, label);
    };
    ratio("startup_headless", "BM_HeadlessAppFirstFrame", "BM_HeadlessEmptyWindowFirstFrame", "empty headless window");
    ratio("startup_xvfb", "BM_XvfbQuorvixFirstFrame", "BM_XvfbTrivialGtkFirstFrame", "trivial GTK window");
    benchmark::Shutdown();
    return 0;
}
