// Start-up benchmark: starts the program N times with an empty library in a fresh portable
// home (offscreen, no splash, dialogs answered automatically), and measures
//   - the time from exec to the first idle moment (the program closes itself there with
//     --quit-at-idle; the close sequence's first trace line marks the moment),
//   - the time to process exit,
//   - the peak resident memory of the process.
// Prints the medians and the size of the input.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {
struct Run {
  double idleMs = -1, exitMs = 0;
  long maxRssKb = 0;
  int status = 0;
};

Run RunOnce(const std::string& program, const fs::path& home) {
  int pipeFd[2];
  if (pipe(pipeFd) != 0) std::exit(2);
  const auto start = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(pipeFd[1], STDERR_FILENO);
    close(pipeFd[0]);
    close(pipeFd[1]);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("CADENZO_TRACE", "app", 1);
    setenv("CADENZO_DIALOGS", "auto", 1);
    const std::string homeArg = "--home=" + home.string();
    execl(program.c_str(), program.c_str(), homeArg.c_str(), "-NOSPLASH", "--quit-at-idle", nullptr);
    _exit(127);
  }
  close(pipeFd[1]);
  Run r;
  std::string pending;
  char buf[4096];
  ssize_t n;
  while ((n = read(pipeFd[0], buf, sizeof buf)) > 0) {
    pending.append(buf, static_cast<size_t>(n));
    if (r.idleMs < 0 && pending.find("We were asked to finish.") != std::string::npos)
      r.idleMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  }
  close(pipeFd[0]);
  struct rusage ru {};
  wait4(pid, &r.status, 0, &ru);
  r.exitMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  r.maxRssKb = ru.ru_maxrss;
  return r;
}

template <typename T>
T Median(std::vector<T> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}
}  // namespace

int main(int argc, char** argv) {
  std::string program = argc > 1 ? argv[1] : "";
  if (program.empty()) program = (fs::path(argv[0]).parent_path().parent_path() / "bin" / "cadenzo").string();
  const int runs = argc > 2 ? std::atoi(argv[2]) : 10;
  std::vector<double> idle, exitT;
  std::vector<long> rss;
  for (int i = 0; i < runs; ++i) {
    const fs::path home = fs::temp_directory_path() / ("cadenzo-bench-" + std::to_string(getpid()) + "-" + std::to_string(i));
    fs::create_directories(home);
    // An existing settings file: not a first run, no tip of the day.
    std::ofstream(home / "Cadenzo.ini") << "[System]\nShowTipOfDay=0\n";
    const Run r = RunOnce(program, home);
    fs::remove_all(home);
    if (!WIFEXITED(r.status) || WEXITSTATUS(r.status) != 0 || r.idleMs < 0) {
      std::fprintf(stderr, "run %d failed (status %d)\n", i, r.status);
      return 1;
    }
    idle.push_back(r.idleMs);
    exitT.push_back(r.exitMs);
    rss.push_back(r.maxRssKb);
  }
  std::printf("input: empty library, fresh portable home, offscreen, %d runs\n", runs);
  std::printf("start to first idle: median %.0f ms (min %.0f, max %.0f)\n", Median(idle),
              *std::min_element(idle.begin(), idle.end()), *std::max_element(idle.begin(), idle.end()));
  std::printf("start to exit after immediate close: median %.0f ms\n", Median(exitT));
  std::printf("peak memory: median %.1f MB (max %.1f MB)\n", Median(rss) / 1024.0,
              *std::max_element(rss.begin(), rss.end()) / 1024.0);
  return 0;
}
