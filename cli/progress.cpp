/*
 * Draws a status line on standard error from a thread of its own. The constructor starts the
 * ticker only on a terminal; run() wakes at a fixed interval, has line() compose the text and
 * writes it over the previous one. The frame counter is atomic, so advance() never waits for
 * drawing, while the stop flag is guarded by the mutex. The destructor sets that flag, wakes the
 * ticker and joins it, after which the line is gone.
 */
#include "cli/progress.h"

#include <unistd.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <sys/ioctl.h>
#endif

#include <algorithm>
#include <cstdio>

#include "cli/interrupt.h"
#include "cli/output_file.h"

namespace qfcli {
namespace {

constexpr auto kDelay = std::chrono::seconds(1);
constexpr auto kInterval = std::chrono::milliseconds(200);

int terminalColumns() {
#ifdef _WIN32
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) {
    // Both window edges are inclusive: 0 to 119 is 120 columns.
    return info.srWindow.Right - info.srWindow.Left + 1;
  }
#else
  winsize size{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
    return size.ws_col;
  }
#endif
  return 80;
}

// Fractions of a second are dropped: 75.9 gives "1:15" and 3725 gives "1:02:05".
std::string clock(double seconds) {
  long whole = static_cast<long>(seconds);
  char text[32];
  if (whole >= 3600) {
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", whole / 3600,
                  whole / 60 % 60, whole % 60);
  } else {
    std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
  }
  return text;
}

}  // namespace

Progress::Progress(std::string text, std::int64_t totalFrames, bool frames)
    : label(std::move(text)),
      total(totalFrames),
      countsFrames(frames),
      start(std::chrono::steady_clock::now()) {
  // No thread is started here, which the destructor recognizes by ticker not being joinable.
  if (!isatty(STDERR_FILENO)) return;
#ifdef _WIN32
  // Ctrl-C arrives on a thread of its own on Windows: nothing to mask.
  ticker = std::thread([this] { run(); });
#else
  // Ctrl-C belongs to the main thread; the ticker inherits the blocked mask.
  sigset_t block;
  sigset_t previous;
  sigemptyset(&block);
  sigaddset(&block, SIGINT);
  pthread_sigmask(SIG_BLOCK, &block, &previous);
  ticker = std::thread([this] { run(); });
  // Restores the caller's mask once the thread exists, so the main thread takes SIGINT as before.
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
#endif
}

Progress::~Progress() {
  if (!ticker.joinable()) return;
  {
    // Setting the flag under the lock keeps the ticker from missing the wake-up between testing
    // the flag and going to sleep.
    std::lock_guard<std::mutex> lock(mutex);
    stopping = true;
  }
  wake.notify_all();
  ticker.join();
}

void Progress::run() {
  bool drawn = false;
  std::unique_lock<std::mutex> lock(mutex);
  // wait_for returns false on a timeout, which means another redraw, and true once stopping is
  // set. The lock is held while drawing, so the destructor waits for a redraw in progress.
  while (!wake.wait_for(lock, kInterval, [this] { return stopping; })) {
    auto elapsed = std::chrono::steady_clock::now() - start;
    if (elapsed < kDelay) continue;
    double seconds = std::chrono::duration<double>(elapsed).count();
    int columns = terminalColumns();
    // The escape sequence clears what a longer previous line left to the right.
    std::string text = "\r" + line(seconds, columns) + "\033[K";
    writeAll(STDERR_FILENO, text.data(), text.size());
    drawn = true;
  }
  if (drawn) writeAll(STDERR_FILENO, "\r\033[K", 4);
}

std::string Progress::line(double seconds, int columns) const {
  const std::int64_t frames = done.load();
  char buffer[160];
  std::string status;
  if (countsFrames) {
    // An average since the start, not the current speed.
    double rate = seconds > 0 ? static_cast<double>(frames) / seconds : 0.0;
    if (total > 0) {
      // Frames padded to the width of the total, so the line keeps still.
      int digits = static_cast<int>(std::to_string(total).size());
      std::snprintf(buffer, sizeof buffer, " %*lld/%lld frames  %.1f fps",
                    digits, static_cast<long long>(frames),
                    static_cast<long long>(total), rate);
      status = buffer;
      // With 300 of 1000 frames done at 50 fps, 700 / 50 = 14 seconds remain, shown as "0:14
      // left".
      if (rate > 0 && frames < total) {
        status +=
            "  " + clock(static_cast<double>(total - frames) / rate) + " left";
      }
    } else {
      std::snprintf(buffer, sizeof buffer, " %lld frames  %.1f fps  %s",
                    static_cast<long long>(frames), rate,
                    clock(seconds).c_str());
      status = buffer;
    }
  } else {
    static const char spinner[] = "|/-\\";
    // Five steps a second: at 1.4 seconds, step 7 % 4 = 3 picks the backslash.
    status = std::string(" ") + spinner[static_cast<long>(seconds * 5) % 4] +
             " " + clock(seconds);
  }
  if (interruptRequested()) status += "  canceling...";

  std::string text = label;
  if (countsFrames && total > 0) {
    // One column stays free so the terminal does not wrap, and 3 are for " [" and "]". With 80
    // columns, a label of 7 and a status of 35, the bar gets 79 - 42 - 3 = 34. Below 10 it is left
    // out.
    int room = columns - 1 - static_cast<int>(label.size() + status.size()) - 3;
    int width = std::min(40, room);
    if (width >= 10) {
      // Capped at 1 so that width - filled cannot become negative if more frames arrive than
      // expected.
      double fraction = std::min(
          1.0, static_cast<double>(frames) / static_cast<double>(total));
      int filled = static_cast<int>(fraction * width);
      text += " [" + std::string(static_cast<std::size_t>(filled), '#') +
              std::string(static_cast<std::size_t>(width - filled), '.') + "]";
    }
  }
  text += status;
  if (static_cast<int>(text.size()) > columns - 1) {
    text.resize(static_cast<std::size_t>(std::max(0, columns - 1)));
  }
  return text;
}

}  // namespace qfcli
