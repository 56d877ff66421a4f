// A small X client that drives a window the way a user does and watches
// what it paints: keys go in through XTEST (as a real keyboard's would, so
// terminals that ignore synthetic events still take them) and the screen is
// read back with MIT-SHM, so "key sent" and "pixels changed" are timed by
// one clock in one process. It reads one command a line on stdin and
// answers each with one JSON line on stdout. Built by bench/lib/xdrive.mjs.
//
//   focus WIN                        input focus to the window, raised
//   geom WIN                         {"x","y","w","h"} on the root window
//   key [ctrl+|alt+|shift+]KEYSYM    press and release; {"mono","real"} (us)
//   type DELAY_MS TEXT...            ASCII text, DELAY_MS between keys;
//                                    {"start","end"} (monotonic us)
//   waitcolor X Y W H R G B TOL MS   poll the area until a pixel within TOL
//                                    of the colour shows: {"found","ms","x","y"}
//   keycolor [ctrl+...]KEYSYM X Y W H R G B TOL MS   the same, timed from a key press
//   keychange [ctrl+...]KEYSYM X Y W H MS      key press, then poll until the area
//                                    differs from before: {"found","ms"}
//   count X Y W H R G B TOL          pixels of the colour: {"n"}
//   click X Y                        left click at a point of the root window
//   shot X Y W H FILE                the area as a binary PPM
#define _GNU_SOURCE
#include <X11/Xlib.h>
#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <time.h>
#include <unistd.h>

static Display* dpy;
static Window root;

static int64_t now_us(clockid_t clock) {
  struct timespec ts;
  clock_gettime(clock, &ts);
  return (int64_t)ts.tv_sec * 1000000 + ts.tv_nsec / 1000;
}

static void pause_ms(double ms) {
  struct timespec ts = {(time_t)(ms / 1000), (long)((ms - (time_t)(ms / 1000) * 1000) * 1e6)};
  nanosleep(&ts, NULL);
}

// One area of the root window, read again and again through shared memory.
typedef struct {
  XImage* img;
  XShmSegmentInfo shm;
  int x, y;
} Area;

static int area_open(Area* a, int x, int y, int w, int h) {
  memset(a, 0, sizeof *a);
  int sw = DisplayWidth(dpy, DefaultScreen(dpy)), sh = DisplayHeight(dpy, DefaultScreen(dpy));
  if (x < 0) { w += x; x = 0; }
  if (y < 0) { h += y; y = 0; }
  if (x + w > sw) w = sw - x;
  if (y + h > sh) h = sh - y;
  if (w <= 0 || h <= 0) return 0;
  a->x = x;
  a->y = y;
  a->img = XShmCreateImage(dpy, DefaultVisual(dpy, DefaultScreen(dpy)), DefaultDepth(dpy, DefaultScreen(dpy)),
                           ZPixmap, NULL, &a->shm, w, h);
  if (!a->img) return 0;
  a->shm.shmid = shmget(IPC_PRIVATE, a->img->bytes_per_line * a->img->height, IPC_CREAT | 0600);
  a->shm.shmaddr = a->img->data = shmat(a->shm.shmid, NULL, 0);
  a->shm.readOnly = False;
  XShmAttach(dpy, &a->shm);
  shmctl(a->shm.shmid, IPC_RMID, NULL);  // gone once both sides detach
  return 1;
}

static void area_close(Area* a) {
  if (!a->img) return;
  XShmDetach(dpy, &a->shm);
  XDestroyImage(a->img);
  shmdt(a->shm.shmaddr);
  a->img = NULL;
}

static void area_read(Area* a) { XShmGetImage(dpy, root, a->img, a->x, a->y, AllPlanes); }

static int shift_of(unsigned long mask) {
  int s = 0;
  while (mask && !(mask & 1)) { mask >>= 1; ++s; }
  return s;
}

static void pixel_rgb(const Area* a, int px, int py, int* r, int* g, int* b) {
  unsigned long p = XGetPixel(a->img, px, py);
  *r = (int)((p & a->img->red_mask) >> shift_of(a->img->red_mask));
  *g = (int)((p & a->img->green_mask) >> shift_of(a->img->green_mask));
  *b = (int)((p & a->img->blue_mask) >> shift_of(a->img->blue_mask));
}

// Finds a pixel within tol of (r,g,b); fast path for 32-bit pixels.
static int area_find(const Area* a, int r, int g, int b, int tol, int* fx, int* fy, long* count) {
  long n = 0;
  int found = 0;
  const int w = a->img->width, h = a->img->height;
  const int fast = a->img->bits_per_pixel == 32 && a->img->red_mask == 0xff0000 && a->img->green_mask == 0xff00 &&
                   a->img->blue_mask == 0xff;
  for (int y = 0; y < h; ++y) {
    const uint32_t* row = (const uint32_t*)(a->img->data + (size_t)y * a->img->bytes_per_line);
    for (int x = 0; x < w; ++x) {
      int pr, pg, pb;
      if (fast) {
        pr = (row[x] >> 16) & 0xff;
        pg = (row[x] >> 8) & 0xff;
        pb = row[x] & 0xff;
      } else {
        pixel_rgb(a, x, y, &pr, &pg, &pb);
      }
      if (abs(pr - r) <= tol && abs(pg - g) <= tol && abs(pb - b) <= tol) {
        if (!found) { *fx = a->x + x; *fy = a->y + y; found = 1; }
        if (!count) return 1;
        ++n;
      }
    }
  }
  if (count) *count = n;
  return found;
}

static KeyCode keycode_for(KeySym sym, int* shift) {
  KeyCode code = XKeysymToKeycode(dpy, sym);
  *shift = 0;
  if (code && XkbKeycodeToKeysym(dpy, code, 0, 0) != sym && XkbKeycodeToKeysym(dpy, code, 0, 1) == sym) *shift = 1;
  return code;
}

static int press(KeySym sym) {
  int shift;
  KeyCode code = keycode_for(sym, &shift);
  if (!code) return 0;
  KeyCode sh = XKeysymToKeycode(dpy, XK_Shift_L);
  if (shift) XTestFakeKeyEvent(dpy, sh, True, 0);
  XTestFakeKeyEvent(dpy, code, True, 0);
  XTestFakeKeyEvent(dpy, code, False, 0);
  if (shift) XTestFakeKeyEvent(dpy, sh, False, 0);
  XFlush(dpy);
  return 1;
}

// "ctrl+shift+t": the modifiers held around the last key.
static int press_combo(const char* combo) {
  char buf[64];
  snprintf(buf, sizeof buf, "%s", combo);
  KeyCode held[4];
  int n = 0;
  char* key = buf;
  for (char* plus; (plus = strchr(key, '+')) && plus[1] && n < 4; key = plus + 1) {
    *plus = 0;
    KeySym mod = !strcmp(key, "ctrl") ? XK_Control_L : !strcmp(key, "alt") ? XK_Alt_L : XK_Shift_L;
    held[n] = XKeysymToKeycode(dpy, mod);
    XTestFakeKeyEvent(dpy, held[n++], True, 0);
  }
  KeySym sym = XStringToKeysym(key);
  int ok = sym != NoSymbol && press(sym);
  while (n > 0) XTestFakeKeyEvent(dpy, held[--n], False, 0);
  XFlush(dpy);
  return ok;
}

static KeySym sym_of_char(char c) {
  switch (c) {
    case ' ': return XK_space;
    case '\n': return XK_Return;
    default: return (KeySym)(unsigned char)c;  // Latin-1 keysyms are their code points
  }
}

static void wait_color(Area* a, int r, int g, int b, int tol, double limit_ms, int64_t t0) {
  int fx = 0, fy = 0;
  for (;;) {
    area_read(a);
    if (area_find(a, r, g, b, tol, &fx, &fy, NULL)) {
      printf("{\"found\":true,\"ms\":%.2f,\"x\":%d,\"y\":%d}\n", (now_us(CLOCK_MONOTONIC) - t0) / 1000.0, fx, fy);
      return;
    }
    if ((now_us(CLOCK_MONOTONIC) - t0) / 1000.0 > limit_ms) {
      printf("{\"found\":false,\"ms\":%.2f}\n", (now_us(CLOCK_MONOTONIC) - t0) / 1000.0);
      return;
    }
    pause_ms(1);
  }
}

static int x_error(Display* d, XErrorEvent* e) {
  char text[128];
  XGetErrorText(d, e->error_code, text, sizeof text);
  fprintf(stderr, "xdrive: X error: %s\n", text);
  return 0;
}

int main(void) {
  dpy = XOpenDisplay(NULL);
  if (!dpy) {
    fputs("xdrive: cannot open the display\n", stderr);
    return 1;
  }
  int ev, er, maj, min;
  if (!XTestQueryExtension(dpy, &ev, &er, &maj, &min) || !XShmQueryExtension(dpy)) {
    fputs("xdrive: the display lacks XTEST or MIT-SHM\n", stderr);
    return 1;
  }
  XSetErrorHandler(x_error);
  root = DefaultRootWindow(dpy);
  setvbuf(stdout, NULL, _IOLBF, 0);
  char line[65536];
  while (fgets(line, sizeof line, stdin)) {
    line[strcspn(line, "\n")] = 0;
    char cmd[32] = {0};
    int off = 0;
    if (sscanf(line, "%31s %n", cmd, &off) < 1) continue;
    const char* rest = line + off;
    int x, y, w, h, r, g, b, tol;
    double ms;
    char name[64];
    unsigned long win;
    if (!strcmp(cmd, "focus") && sscanf(rest, "%lu", &win) == 1) {
      XRaiseWindow(dpy, (Window)win);
      XSetInputFocus(dpy, (Window)win, RevertToParent, CurrentTime);
      XSync(dpy, False);
      puts("{\"ok\":true}");
    } else if (!strcmp(cmd, "geom") && sscanf(rest, "%lu", &win) == 1) {
      XWindowAttributes at;
      Window child;
      if (!XGetWindowAttributes(dpy, (Window)win, &at)) {
        puts("{\"ok\":false}");
        continue;
      }
      XTranslateCoordinates(dpy, (Window)win, root, 0, 0, &x, &y, &child);
      printf("{\"ok\":true,\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d}\n", x, y, at.width, at.height);
    } else if (!strcmp(cmd, "key") && sscanf(rest, "%63s", name) == 1) {
      int64_t mono = now_us(CLOCK_MONOTONIC), real = now_us(CLOCK_REALTIME);
      int ok = press_combo(name);
      printf("{\"ok\":%s,\"mono\":%lld,\"real\":%lld}\n", ok ? "true" : "false", (long long)mono, (long long)real);
    } else if (!strcmp(cmd, "type") && sscanf(rest, "%lf %n", &ms, &off) >= 1) {
      const char* text = rest + off;
      int64_t start = now_us(CLOCK_MONOTONIC);
      for (const char* c = text; *c; ++c) {
        press(sym_of_char(*c));
        if (ms > 0 && c[1]) pause_ms(ms);
      }
      printf("{\"start\":%lld,\"end\":%lld}\n", (long long)start, (long long)now_us(CLOCK_MONOTONIC));
    } else if (!strcmp(cmd, "waitcolor") &&
               sscanf(rest, "%d %d %d %d %d %d %d %d %lf", &x, &y, &w, &h, &r, &g, &b, &tol, &ms) == 9) {
      Area a;
      if (!area_open(&a, x, y, w, h)) { puts("{\"found\":false,\"error\":\"empty area\"}"); continue; }
      wait_color(&a, r, g, b, tol, ms, now_us(CLOCK_MONOTONIC));
      area_close(&a);
    } else if (!strcmp(cmd, "keycolor") &&
               sscanf(rest, "%63s %d %d %d %d %d %d %d %d %lf", name, &x, &y, &w, &h, &r, &g, &b, &tol, &ms) == 10) {
      Area a;
      if (!area_open(&a, x, y, w, h)) { puts("{\"found\":false,\"error\":\"empty area\"}"); continue; }
      int64_t t0 = now_us(CLOCK_MONOTONIC);
      press_combo(name);
      wait_color(&a, r, g, b, tol, ms, t0);
      area_close(&a);
    } else if (!strcmp(cmd, "keychange") && sscanf(rest, "%63s %d %d %d %d %lf", name, &x, &y, &w, &h, &ms) == 6) {
      Area a;
      if (!area_open(&a, x, y, w, h)) { puts("{\"found\":false,\"error\":\"empty area\"}"); continue; }
      area_read(&a);
      size_t size = (size_t)a.img->bytes_per_line * a.img->height;
      char* before = malloc(size);
      memcpy(before, a.img->data, size);
      int64_t t0 = now_us(CLOCK_MONOTONIC);
      press_combo(name);
      int found = 0;
      double took;
      for (;;) {
        area_read(&a);
        took = (now_us(CLOCK_MONOTONIC) - t0) / 1000.0;
        if (memcmp(before, a.img->data, size) != 0) { found = 1; break; }
        if (took > ms) break;
        pause_ms(0.5);
      }
      printf("{\"found\":%s,\"ms\":%.2f}\n", found ? "true" : "false", took);
      free(before);
      area_close(&a);
    } else if (!strcmp(cmd, "count") && sscanf(rest, "%d %d %d %d %d %d %d %d", &x, &y, &w, &h, &r, &g, &b, &tol) == 8) {
      Area a;
      long n = 0;
      int fx, fy;
      if (area_open(&a, x, y, w, h)) {
        area_read(&a);
        area_find(&a, r, g, b, tol, &fx, &fy, &n);
        area_close(&a);
      }
      printf("{\"n\":%ld}\n", n);
    } else if (!strcmp(cmd, "click") && sscanf(rest, "%d %d", &x, &y) == 2) {
      XTestFakeMotionEvent(dpy, DefaultScreen(dpy), x, y, 0);
      XTestFakeButtonEvent(dpy, 1, True, 0);
      XTestFakeButtonEvent(dpy, 1, False, 0);
      XSync(dpy, False);
      puts("{\"ok\":true}");
    } else if (!strcmp(cmd, "shot") && sscanf(rest, "%d %d %d %d %n", &x, &y, &w, &h, &off) >= 4) {
      Area a;
      FILE* f = area_open(&a, x, y, w, h) ? fopen(rest + off, "wb") : NULL;
      if (!f) { puts("{\"ok\":false}"); area_close(&a); continue; }
      area_read(&a);
      fprintf(f, "P6\n%d %d\n255\n", a.img->width, a.img->height);
      for (int py = 0; py < a.img->height; ++py)
        for (int px = 0; px < a.img->width; ++px) {
          int pr, pg, pb;
          pixel_rgb(&a, px, py, &pr, &pg, &pb);
          fputc(pr, f);
          fputc(pg, f);
          fputc(pb, f);
        }
      fclose(f);
      area_close(&a);
      puts("{\"ok\":true}");
    } else {
      printf("{\"error\":\"bad command\",\"line\":\"%.40s\"}\n", cmd);
    }
  }
  XCloseDisplay(dpy);
  return 0;
}
