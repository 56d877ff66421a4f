/* The physical floor for terminal sessions: a plain reader of one
 * pseudo-terminal, with nothing between the program and the bytes.
 *
 *   raw_reader throughput '<shell command>'
 *       runs the command on a new terminal, reads 8192 bytes at a time until
 *       the end of output; prints {"bytes":N,"seconds":S}
 *   raw_reader echo N
 *       runs "stty raw -echo; exec cat" and writes one character N times,
 *       each time waiting until it comes back; prints the round trips in
 *       microseconds as {"micros":[...]}
 *   raw_reader relay
 *       the same terminal and program; every byte read on stdin is written
 *       to the terminal and every byte the terminal answers goes to stdout
 *       (so a driver measures the floor behind the same pipes it uses for
 *       the command harness)
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double now(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

static pid_t spawn(const char* command, int* master_out) {
  int master, slave;
  struct winsize ws = {.ws_row = 24, .ws_col = 80};
  if (openpty(&master, &slave, NULL, NULL, &ws) != 0) {
    perror("openpty");
    exit(1);
  }
  pid_t pid = fork();
  if (pid == 0) {
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    dup2(slave, 0);
    dup2(slave, 1);
    dup2(slave, 2);
    close(master);
    if (slave > 2) close(slave);
    execl("/bin/sh", "sh", "-c", command, (char*)NULL);
    _exit(127);
  }
  close(slave);
  *master_out = master;
  return pid;
}

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s throughput CMD | echo N | relay\n", argv[0]);
    return 2;
  }
  char buf[8192];
  int master;
  if (strcmp(argv[1], "throughput") == 0) {
    double t0 = now();
    pid_t pid = spawn(argv[2], &master);
    unsigned long long total = 0;
    for (;;) {
      ssize_t n = read(master, buf, sizeof buf);
      if (n > 0) {
        total += (unsigned long long)n;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      break;
    }
    double t1 = now();
    waitpid(pid, NULL, 0);
    printf("{\"bytes\":%llu,\"seconds\":%.6f}\n", total, t1 - t0);
    return 0;
  }
  if (strcmp(argv[1], "relay") == 0) {
    pid_t pid = spawn("stty raw -echo; exec cat", &master);
    struct pollfd fds[2] = {{0, POLLIN, 0}, {master, POLLIN, 0}};
    for (;;) {
      if (poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (fds[0].revents) {
        ssize_t n = read(0, buf, sizeof buf);
        if (n <= 0) break;
        if (write(master, buf, (size_t)n) != n) break;
      }
      if (fds[1].revents) {
        ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0) break;
        if (write(1, buf, (size_t)n) != n) break;
      }
    }
    kill(pid, SIGKILL);
    waitpid(pid, NULL, 0);
    return 0;
  }
  if (strcmp(argv[1], "echo") == 0) {
    int rounds = atoi(argv[2]);
    pid_t pid = spawn("stty raw -echo; echo ready; exec cat", &master);
    /* Wait until the terminal is set up. */
    char seen[256] = {0};
    size_t have = 0;
    while (!strstr(seen, "ready")) {
      ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) return 1;
      for (ssize_t i = 0; i < n && have < sizeof seen - 1; ++i) seen[have++] = buf[i];
    }
    usleep(100000);
    printf("{\"micros\":[");
    for (int i = 0; i < rounds; ++i) {
      const char c = (char)('a' + i % 26);
      double t0 = now();
      if (write(master, &c, 1) != 1) return 1;
      int got = 0;
      while (!got) {
        ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0) return 1;
        for (ssize_t k = 0; k < n; ++k) got |= buf[k] == c;
      }
      double t1 = now();
      printf("%s%.1f", i ? "," : "", (t1 - t0) * 1e6);
      usleep(2000);
    }
    printf("]}\n");
    kill(pid, SIGKILL);
    waitpid(pid, NULL, 0);
    return 0;
  }
  return 2;
}
