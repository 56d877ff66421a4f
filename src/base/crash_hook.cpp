/*
 * Records why the process or one of its threads died, in the crash log and on stderr. There are
 * two paths. Ordinary code (panic, the terminate handler, guarded threads) builds its entry with
 * strings in write_crash_log, while the signal handler uses only buffers, a path and a descriptor
 * prepared by install_crash_hook, because the heap may be unusable by then. Both write the same
 * entry layout, so a change to one must be made in the other. g_fatal_entry_written links them, so
 * that an abort after a logged terminate adds no second entry.
 */
#include "base/crash_hook.hpp"

#include <cxxabi.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>

#include "base/runtime_paths.hpp"

namespace quenk {
namespace {

// Everything the signal path needs, resolved at install time.
char g_signal_log_path[PATH_MAX] = {0};
// Copied from the resolved path along with its text, since the handler can't resolve paths itself;
// it decides whether the open refuses a symbolic link.
bool g_signal_log_shared_tmp = false;
int g_backtrace_fd = -1;  // memfd that backtrace_symbols_fd writes into
// Set by the first fatal signal or by on_terminate; once true, the handler skips writing and only
// raises the signal again.
std::atomic<bool> g_fatal_entry_written{false};
// Static rather than local, so that the entry takes no room on the alternate stack, which has the
// same size.
char g_signal_buffer[64 * 1024];
char g_altstack[64 * 1024];

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

const char* signal_name(int sig) {
  switch (sig) {
    case SIGSEGV:
      return "SIGSEGV";
    case SIGBUS:
      return "SIGBUS";
    case SIGILL:
      return "SIGILL";
    case SIGFPE:
      return "SIGFPE";
    case SIGABRT:
      return "SIGABRT";
    default:
      return "signal";
  }
}

// Async-signal-safe append helpers over a fixed buffer.
struct SafeBuf {
  char* data;
  size_t cap;
  size_t len = 0;
  // Text beyond the capacity is cut off silently, so a full buffer yields a shortened entry rather
  // than an overrun.
  void put(const char* s, size_t n) {
    if (len >= cap) return;
    if (n > cap - len) n = cap - len;
    memcpy(data + len, s, n);
    len += n;
  }
  void put(const char* s) { put(s, strlen(s)); }
  void put_uint(unsigned long long v) {
    char digits[24];
    // Digits are produced lowest first and then emitted backwards: 135 is stored as 5, 3, 1. The
    // do loop makes zero print as "0", and 24 places exceed the 20 digits of the largest 64-bit
    // value.
    int i = 0;
    do {
      digits[i++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v != 0);
    while (i > 0) put(&digits[--i], 1);
  }
};

// Continues after short writes and interrupted calls, and gives up silently on any other error, as
// there is nowhere left to report it.
void write_all(int fd, const char* data, size_t len) {
  while (len > 0) {
    ssize_t n = ::write(fd, data, len);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    data += n;
    len -= static_cast<size_t>(n);
  }
}

// mkdir -p of the crash log's parent using only system calls.
void signal_safe_make_parents(const char* path) {
  char dir[PATH_MAX];
  size_t n = strlen(path);
  if (n >= sizeof dir) return;
  memcpy(dir, path, n + 1);
  // Starts at 1 to pass over a leading slash. For "/a/b/c.log" it creates "/a" and then "/a/b";
  // the last component is never made a directory. Results are ignored because existing parents are
  // the normal case, and the later open shows whether the path works.
  for (size_t i = 1; i < n; ++i) {
    if (dir[i] != '/') continue;
    dir[i] = '\0';
    ::mkdir(dir, 0777);
    dir[i] = '/';
  }
}

// Restricted to system calls, fixed buffers and the unwinder that was loaded at install time;
// anything that allocates could deadlock if the signal arrived inside malloc.
void on_fatal_signal(int sig, siginfo_t*, void*) {
  int saved_errno = errno;
  if (!g_fatal_entry_written.exchange(true)) {
    SafeBuf buf{g_signal_buffer, sizeof g_signal_buffer};
    struct timespec now {};
    long long secs = 0;
    if (clock_gettime(CLOCK_REALTIME, &now) == 0 && now.tv_sec > 0) secs = now.tv_sec;
    buf.put("\n===== ");
    buf.put_uint(static_cast<unsigned long long>(secs));
    buf.put(" =====\npanicked at <signal>:0:0:\nfatal signal ");
    buf.put(signal_name(sig));
    buf.put(" (");
    buf.put_uint(static_cast<unsigned long long>(sig));
    buf.put(")\n\nbacktrace:\n");
    if (g_backtrace_fd >= 0) {
      void* frames[64];
      int count = backtrace(frames, 64);
      // The descriptor is rewound as well as emptied, because the file offset read back below is
      // taken as the length of the dump.
      if (ftruncate(g_backtrace_fd, 0) == 0 && lseek(g_backtrace_fd, 0, SEEK_SET) == 0) {
        backtrace_symbols_fd(frames, count, g_backtrace_fd);
        off_t size = lseek(g_backtrace_fd, 0, SEEK_CUR);
        size_t room = buf.cap - buf.len;
        if (size > 0 && room > 1) {
          // One byte stays free for the closing line break: with 100 bytes of room and a 250-byte
          // dump, 99 are read.
          size_t want = static_cast<size_t>(size) < room - 1 ? static_cast<size_t>(size) : room - 1;
          ssize_t got = pread(g_backtrace_fd, buf.data + buf.len, want, 0);
          if (got > 0) {
            buf.len += static_cast<size_t>(got);
            // backtrace_symbols_fd ends every frame with a line break; the
            // entry's own closing line break follows.
            if (buf.data[buf.len - 1] == '\n') --buf.len;
          }
        }
      }
    }
    buf.put("\n");
    if (g_signal_log_path[0] != '\0') {
      signal_safe_make_parents(g_signal_log_path);
      int flags = O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC;
      if (g_signal_log_shared_tmp) flags |= O_NOFOLLOW;
      int fd = ::open(g_signal_log_path, flags, 0600);
      if (fd >= 0) {
        write_all(fd, buf.data, buf.len);
        ::close(fd);
      }
    }
    // Added after the file has been written, so only stderr gets this extra line break;
    // write_crash_log does the same.
    buf.put("\n");
    write_all(STDERR_FILENO, buf.data, buf.len);
  }
  errno = saved_errno;
  // SA_RESETHAND put the default action back: raise again so the process
  // ends the way the signal meant (core dump where enabled).
  raise(sig);
}

// A PanicUnwind arriving here has had its entry written by panic(), so it leads to a quiet exit;
// every other cause is described, logged and ended with abort.
[[noreturn]] void on_terminate() {
  std::string description;
  bool already_written = false;
  if (std::exception_ptr current = std::current_exception()) {
    try {
      std::rethrow_exception(current);
    } catch (const PanicUnwind&) {
      already_written = true;
    } catch (const std::exception& e) {
      description = panic_description("<unknown>", 0, 0, std::string("uncaught exception: ") + e.what());
    } catch (...) {
      description = panic_description("<unknown>", 0, 0, "uncaught exception of unknown type");
    }
  } else {
    description = panic_description("<unknown>", 0, 0, "terminate called without an active exception");
  }
  if (!already_written) write_crash_log(description);
  // Set only after the entry is written, so a fatal signal raised while writing it can still leave
  // an entry of its own.
  g_fatal_entry_written.store(true);
  if (already_written) std::_Exit(101);  // a panic ends the process with status 101
  signal(SIGABRT, SIG_DFL);
  std::abort();
}

void resolve_signal_log_path() {
  paths::RuntimePath crash = paths::runtime_file(paths::RuntimeFile::crash_log);
  std::string text = crash.path.string();
  // Strictly less, to leave room for the terminating zero. A path that doesn't fit leaves the
  // buffer empty, and the handler then writes to stderr alone.
  if (text.size() < sizeof g_signal_log_path) {
    memcpy(g_signal_log_path, text.c_str(), text.size() + 1);
  } else {
    g_signal_log_path[0] = '\0';
  }
  g_signal_log_shared_tmp = crash.shared_tmp;
}

// For example, "app(_Z3foov+0x1f) [0x55d0]" becomes "foo()+0x1f [0x55d0] in app". Text without
// parentheses is returned unchanged, and a name that can't be demangled is kept as it is.
std::string demangle_frame(const char* symbol) {
  // glibc form: "module(mangled+0x1f) [0xaddr]"
  std::string text(symbol);
  size_t open = text.find('(');
  size_t plus = text.find('+', open == std::string::npos ? 0 : open);
  size_t close = text.find(')', open == std::string::npos ? 0 : open);
  if (open == std::string::npos || close == std::string::npos) return text;
  // Without an offset inside the parentheses, the name runs up to the closing one and the offset
  // comes out empty.
  if (plus == std::string::npos || plus > close) plus = close;
  std::string mangled = text.substr(open + 1, plus - open - 1);
  std::string offset = text.substr(plus, close - plus);
  std::string module = text.substr(0, open);
  std::string address = text.substr(close + 1);
  while (!address.empty() && address.front() == ' ') address.erase(address.begin());
  std::string name = mangled;
  if (!mangled.empty()) {
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> out(
        abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status), &std::free);
    if (status == 0 && out) name = out.get();
  }
  if (name.empty()) name = "<unknown>";
  return name + offset + " " + address + " in " + module;
}

}  // namespace

std::string panic_description(std::string_view file, unsigned line, unsigned column,
                              std::string_view message) {
#ifdef QUENK_SOURCE_DIR
  // Source locations read relative to the source tree.
  constexpr std::string_view root = QUENK_SOURCE_DIR "/";
  if (file.substr(0, root.size()) == root) file.remove_prefix(root.size());
#endif
  std::string out = "panicked at ";
  out.append(file).append(":").append(std::to_string(line)).append(":").append(std::to_string(column));
  // An empty message also drops the colon, so the text ends with the column.
  if (!message.empty()) out.append(":\n").append(message);
  return out;
}

std::string format_crash_entry(long long secs, std::string_view panic, std::string_view backtrace) {
  std::string out;
  // The fixed text takes 28 bytes and a long long at most 20 characters, so 48 covers both without
  // a reallocation.
  out.reserve(panic.size() + backtrace.size() + 48);
  out.append("\n===== ").append(std::to_string(secs)).append(" =====\n");
  out.append(panic).append("\n\nbacktrace:\n").append(backtrace).append("\n");
  return out;
}

// Numbering starts at 0 with the first frame kept, not the first captured. If the symbols can't be
// allocated, each frame is still listed, as "<unknown>".
std::string capture_backtrace(int skip_frames) {
  void* frames[128];
  int count = backtrace(frames, 128);
  std::unique_ptr<char*, decltype(&std::free)> symbols(backtrace_symbols(frames, count), &std::free);
  std::string out;
  int index = 0;
  for (int i = skip_frames; i < count; ++i) {
    if (!out.empty()) out.push_back('\n');
    std::string number = std::to_string(index++);
    // Pads the number to four columns, so 7 gets three spaces in front and 12 gets two; longer
    // numbers are not cut.
    out.append(number.size() < 4 ? 4 - number.size() : 0, ' ').append(number).append(": ");
    out.append(symbols ? demangle_frame(symbols.get()[i]) : std::string("<unknown>"));
  }
  return out;
}

void write_crash_log(std::string_view panic) {
  try {
    paths::RuntimePath crash = paths::runtime_file(paths::RuntimeFile::crash_log);
    paths::ensure_runtime_dir(crash);
    long long secs = 0;
    auto since = std::chrono::system_clock::now().time_since_epoch();
    if (since.count() > 0) secs = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    // Skips the frames of capture_backtrace and of this function, so the trace begins at the
    // caller.
    std::string entry = format_crash_entry(secs, panic, capture_backtrace(2));
    int fd = paths::open_runtime_file(crash, O_WRONLY | O_APPEND | O_CREAT);
    if (fd >= 0) {
      // One write: entries of panics on different threads never interleave.
      ssize_t ignored = ::write(fd, entry.data(), entry.size());
      (void)ignored;
      ::close(fd);
    }
    entry.push_back('\n');
    write_all(STDERR_FILENO, entry.data(), entry.size());
  } catch (...) {
    // Writing the crash log never fails outward.
  }
}

// The handlers go in last, after the path, unwinder and descriptor they depend on are ready.
void install_crash_hook() {
  resolve_signal_log_path();
  // Load the unwinder now: the first backtrace() may allocate.
  void* warmup[2];
  backtrace(warmup, 2);
  // The check keeps the descriptor from an earlier install instead of opening another.
  if (g_backtrace_fd < 0) g_backtrace_fd = memfd_create("quenk-backtrace", MFD_CLOEXEC);

  std::set_terminate(on_terminate);

  // Gives the handler a stack of its own, without which an overflow of this thread's stack would
  // leave it no room to run.
  stack_t altstack{};
  altstack.ss_sp = g_altstack;
  altstack.ss_size = sizeof g_altstack;
  sigaltstack(&altstack, nullptr);

  struct sigaction action {};
  action.sa_sigaction = on_fatal_signal;
  action.sa_flags = SA_SIGINFO | SA_RESETHAND | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (int sig : kFatalSignals) sigaction(sig, &action, nullptr);

  // Writes to closed pipes, sockets and terminals report EPIPE instead of
  // ending the process. Children get the default back at spawn.
  signal(SIGPIPE, SIG_IGN);
}

// Logs before throwing, while the stack still shows where the panic arose; whoever catches
// PanicUnwind must therefore not log it again.
void panic(std::string_view message, std::source_location where) {
  write_crash_log(panic_description(where.file_name(), where.line(), where.column(), message));
  throw PanicUnwind{std::string(message)};
}

// Keeps an exception in `body` from reaching std::terminate and ending the whole process. `where`
// is the location put into the entry, not the place of the throw.
void run_guarded_thread_body(std::string_view thread_name, const std::function<void()>& body,
                             std::source_location where) {
  auto report = [&](std::string_view what) {
    std::string message = "thread '";
    message.append(thread_name).append("' ended by an exception: ").append(what);
    write_crash_log(panic_description(where.file_name(), where.line(), where.column(), message));
  };
  try {
    body();
  } catch (const abi::__forced_unwind&) {
    throw;  // thread cancellation must keep unwinding
  } catch (const PanicUnwind&) {
    // The panic wrote its entry already; only this thread ends.
  } catch (const std::exception& e) {
    report(e.what());
  } catch (...) {
    report("exception of unknown type");
  }
}

}  // namespace quenk
