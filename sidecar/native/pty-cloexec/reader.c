// A thread of its own that reads a pseudo-terminal master, so the main
// thread takes a flood of output in pieces of up to PIECE_MAX bytes (one
// callback for many small reads of the terminal) instead of one callback
// per read.
//
//   start(fd, ready) -> handle   reads a duplicate of fd; calls ready() on
//                                the main thread when output is waiting or
//                                the reading has ended
//   take(handle)                 the next piece (a Buffer), null when none
//                                is waiting, false when none ever will
//   pause(handle), resume(handle)  a paused reader reads nothing, so the
//                                terminal's buffer fills and its program
//                                blocks (as does a full queue)
//   stop(handle)                 ends the thread and waits for it, after a
//                                last read of what the terminal holds; what
//                                it read stays to be taken
//
// The thread drains the descriptor while it has data, appending to the
// last piece not yet taken, so pieces grow while the main thread is busy.
// It stops at the end of the output (EIO once every holder of the slave
// has closed it), on stop(), or when its environment goes away.
// Plain Node-API, so one build serves every Node.js version.
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <node_api.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/eventfd.h>
#include <unistd.h>

#define PIECE_MAX (64 * 1024)
// Output read ahead of the main thread before the thread stops reading.
#define QUEUE_MAX (4 * PIECE_MAX)
// What a stopped reader still takes of output already written.
#define FINAL_MAX (1024 * 1024)
#define THREAD_STACK (128 * 1024)

typedef struct piece {
  struct piece* next;
  size_t len;
  unsigned char data[PIECE_MAX];
} piece;

typedef struct reader {
  int fd;    // the thread's own descriptor of the master
  int wake;  // eventfd: pause, resume, stop, room in the queue
  pthread_t thread;
  bool running;  // started and not yet joined
  napi_env env;
  napi_threadsafe_function ready;
  bool hook;  // the environment's clean-up hook is registered
  int refs;   // the JS handle, and the thread with its ready function

  pthread_mutex_t lock;  // guards everything below
  piece* head;
  piece* tail;
  piece* spare;  // one taken piece kept for reuse
  size_t queued;
  bool paused;
  bool stopping;
  bool ended;
  bool notified;  // a ready() call is on its way
} reader;

static void reader_unref(reader* r) {
  if (--r->refs > 0) return;
  piece* p = r->head;
  while (p) {
    piece* next = p->next;
    free(p);
    p = next;
  }
  free(r->spare);
  if (r->wake >= 0) close(r->wake);
  pthread_mutex_destroy(&r->lock);
  free(r);
}

// Only ever called on the main thread, as is join_thread() (which closes
// the eventfd once the thread is gone).
static void wake_thread(reader* r) {
  if (r->wake < 0) return;
  uint64_t one = 1;
  ssize_t n;
  do n = write(r->wake, &one, sizeof one);
  while (n < 0 && errno == EINTR);
}

// Under the lock: whether the thread should tell the main thread.
static bool want_notify(reader* r) {
  if (r->notified) return false;
  r->notified = true;
  return true;
}

static void notify(reader* r) { napi_call_threadsafe_function(r->ready, NULL, napi_tsfn_nonblocking); }

// Appends len bytes to the queue, filling the last piece first.
static bool append(reader* r, const unsigned char* buf, size_t len) {
  pthread_mutex_lock(&r->lock);
  while (len > 0) {
    piece* t = r->tail;
    if (!t || t->len == PIECE_MAX) {
      t = r->spare;
      r->spare = NULL;
      if (!t) t = malloc(sizeof(piece));
      if (!t) {
        pthread_mutex_unlock(&r->lock);
        return false;
      }
      t->next = NULL;
      t->len = 0;
      if (r->tail)
        r->tail->next = t;
      else
        r->head = t;
      r->tail = t;
    }
    size_t n = PIECE_MAX - t->len;
    if (n > len) n = len;
    memcpy(t->data + t->len, buf, n);
    t->len += n;
    r->queued += n;
    buf += n;
    len -= n;
  }
  bool tell = want_notify(r);
  pthread_mutex_unlock(&r->lock);
  if (tell) notify(r);
  return true;
}

// Whether the thread may read now (not paused, stopping or full).
static bool may_read(reader* r, bool* stop) {
  pthread_mutex_lock(&r->lock);
  *stop = r->stopping;
  bool ok = !r->stopping && !r->paused && r->queued < QUEUE_MAX;
  pthread_mutex_unlock(&r->lock);
  return ok;
}

// Reads what the descriptor has now, up to PIECE_MAX bytes, into buf:
// the length read, with *end set when the output has ended.
static size_t read_some(reader* r, unsigned char* buf, bool* end) {
  size_t len = 0;
  while (len < PIECE_MAX) {
    ssize_t n = read(r->fd, buf + len, PIECE_MAX - len);
    if (n > 0) {
      len += (size_t)n;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // EAGAIN: drained for now. Anything else (EIO once the last holder of
    // the slave has closed it, or the end of a file) ends the output.
    if (!(n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))) *end = true;
    break;
  }
  return len;
}

static void* run(void* arg) {
  reader* r = arg;
  pthread_setname_np(pthread_self(), "pty-reader");
  unsigned char* buf = malloc(PIECE_MAX);
  bool end = buf == NULL;
  bool stop = false;
  while (!end) {
    bool want = may_read(r, &stop);
    if (stop) break;
    struct pollfd fds[2] = {{r->wake, POLLIN, 0}, {r->fd, POLLIN, 0}};
    if (poll(fds, want ? 2 : 1, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[0].revents & POLLIN) {
      uint64_t v;
      ssize_t ignored = read(r->wake, &v, sizeof v);
      (void)ignored;
    }
    if (!want || fds[1].revents == 0 || !may_read(r, &stop)) continue;
    size_t len = read_some(r, buf, &end);
    if (len > 0 && !append(r, buf, len)) end = true;
  }
  // Stopped (the terminal is going away): what the program wrote until now
  // is still taken, paused or not, up to a bound should it go on writing.
  for (size_t total = 0; stop && !end && total < FINAL_MAX;) {
    size_t len = read_some(r, buf, &end);
    if (len == 0 || !append(r, buf, len)) break;
    total += len;
  }
  free(buf);
  close(r->fd);
  r->fd = -1;
  pthread_mutex_lock(&r->lock);
  r->ended = true;
  bool tell = want_notify(r);
  pthread_mutex_unlock(&r->lock);
  if (tell) notify(r);
  napi_release_threadsafe_function(r->ready, napi_tsfn_release);
  return NULL;
}

static void join_thread(reader* r) {
  if (!r->running) return;
  pthread_mutex_lock(&r->lock);
  r->stopping = true;
  pthread_mutex_unlock(&r->lock);
  wake_thread(r);
  pthread_join(r->thread, NULL);
  r->running = false;
  close(r->wake);
  r->wake = -1;
}

// The environment is going away (the process or its worker ends).
static void cleanup_hook(void* arg) {
  reader* r = arg;
  r->hook = false;
  join_thread(r);
}

static void call_ready(napi_env env, napi_value js_cb, void* context, void* data) {
  (void)data;
  reader* r = context;
  pthread_mutex_lock(&r->lock);
  r->notified = false;
  pthread_mutex_unlock(&r->lock);
  if (env == NULL || js_cb == NULL) return;
  napi_value undefined;
  if (napi_get_undefined(env, &undefined) != napi_ok) return;
  napi_call_function(env, undefined, js_cb, 0, NULL, NULL);
}

// The thread has let go of the ready function and every call of it ran.
static void ready_finalize(napi_env env, void* data, void* hint) {
  (void)hint;
  reader* r = data;
  join_thread(r);
  if (r->hook) {
    napi_remove_env_cleanup_hook(env, cleanup_hook, r);
    r->hook = false;
  }
  reader_unref(r);
}

static void handle_finalize(napi_env env, void* data, void* hint) {
  (void)env;
  (void)hint;
  reader* r = data;
  pthread_mutex_lock(&r->lock);
  r->stopping = true;
  pthread_mutex_unlock(&r->lock);
  wake_thread(r);
  reader_unref(r);
}

static bool throw_errno(napi_env env, const char* what, int err) {
  char msg[256];
  snprintf(msg, sizeof msg, "%s: %s", what, strerror(err));
  napi_throw_error(env, NULL, msg);
  return false;
}

static reader* get_reader(napi_env env, napi_callback_info info) {
  size_t argc = 1;
  napi_value argv[1];
  if (napi_get_cb_info(env, info, &argc, argv, NULL, NULL) != napi_ok || argc < 1) {
    napi_throw_type_error(env, NULL, "needs a reader");
    return NULL;
  }
  napi_valuetype type;
  void* ptr = NULL;
  if (napi_typeof(env, argv[0], &type) != napi_ok || type != napi_external ||
      napi_get_value_external(env, argv[0], &ptr) != napi_ok || ptr == NULL) {
    napi_throw_type_error(env, NULL, "needs a reader");
    return NULL;
  }
  return ptr;
}

static napi_value start(napi_env env, napi_callback_info info) {
  size_t argc = 2;
  napi_value argv[2];
  if (napi_get_cb_info(env, info, &argc, argv, NULL, NULL) != napi_ok || argc < 2) {
    napi_throw_type_error(env, NULL, "start needs a descriptor and a function");
    return NULL;
  }
  int32_t fd = -1;
  napi_valuetype type;
  if (napi_get_value_int32(env, argv[0], &fd) != napi_ok || fd < 0 ||
      napi_typeof(env, argv[1], &type) != napi_ok || type != napi_function) {
    napi_throw_type_error(env, NULL, "start needs a descriptor and a function");
    return NULL;
  }
  reader* r = calloc(1, sizeof(reader));
  if (!r) {
    throw_errno(env, "reader", ENOMEM);
    return NULL;
  }
  r->env = env;
  r->fd = -1;
  r->wake = -1;
  pthread_mutex_init(&r->lock, NULL);
  r->refs = 1;
  // A descriptor of the thread's own: whoever closes the original (node-pty
  // when its terminal is destroyed) never pulls it from under a read.
  r->fd = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (r->fd < 0) {
    throw_errno(env, "reader: dup", errno);
    reader_unref(r);
    return NULL;
  }
  int fl = fcntl(r->fd, F_GETFL);
  if (fl < 0 || ((fl & O_NONBLOCK) == 0 && fcntl(r->fd, F_SETFL, fl | O_NONBLOCK) < 0)) {
    throw_errno(env, "reader: non-blocking", errno);
    close(r->fd);
    reader_unref(r);
    return NULL;
  }
  r->wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (r->wake < 0) {
    throw_errno(env, "reader: eventfd", errno);
    close(r->fd);
    reader_unref(r);
    return NULL;
  }
  napi_value name;
  napi_value handle;
  if (napi_create_string_utf8(env, "pty-reader", NAPI_AUTO_LENGTH, &name) != napi_ok ||
      napi_create_external(env, r, handle_finalize, NULL, &handle) != napi_ok) {
    close(r->fd);
    reader_unref(r);
    return NULL;
  }
  // From here the handle owns one reference; the thread takes the other.
  if (napi_create_threadsafe_function(env, argv[1], NULL, name, 0, 1, r, ready_finalize, r, call_ready,
                                      &r->ready) != napi_ok) {
    close(r->fd);
    r->fd = -1;
    napi_throw_error(env, NULL, "reader: no threadsafe function");
    return NULL;
  }
  r->refs++;
  // The thread takes no signal: they are the main thread's to handle.
  sigset_t all;
  sigset_t old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, THREAD_STACK);
  int err = pthread_create(&r->thread, &attr, run, r);
  pthread_attr_destroy(&attr);
  pthread_sigmask(SIG_SETMASK, &old, NULL);
  if (err != 0) {
    close(r->fd);
    r->fd = -1;
    napi_release_threadsafe_function(r->ready, napi_tsfn_abort);
    throw_errno(env, "reader: thread", err);
    return NULL;
  }
  r->running = true;
  if (napi_add_env_cleanup_hook(env, cleanup_hook, r) == napi_ok) r->hook = true;
  return handle;
}

static napi_value take(napi_env env, napi_callback_info info) {
  reader* r = get_reader(env, info);
  if (!r) return NULL;
  pthread_mutex_lock(&r->lock);
  piece* p = r->head;
  bool ended = r->ended;
  bool was_full = r->queued >= QUEUE_MAX;
  if (p) {
    r->head = p->next;
    if (!r->head) r->tail = NULL;
    r->queued -= p->len;
  }
  bool room = was_full && r->queued < QUEUE_MAX;
  pthread_mutex_unlock(&r->lock);
  napi_value out;
  if (!p) {
    if (ended)
      napi_get_boolean(env, false, &out);
    else
      napi_get_null(env, &out);
    return out;
  }
  if (room) wake_thread(r);
  napi_status st = napi_create_buffer_copy(env, p->len, p->data, NULL, &out);
  pthread_mutex_lock(&r->lock);
  if (!r->spare) {
    r->spare = p;
    p = NULL;
  }
  pthread_mutex_unlock(&r->lock);
  free(p);
  return st == napi_ok ? out : NULL;
}

static napi_value set_paused(napi_env env, napi_callback_info info, bool paused) {
  reader* r = get_reader(env, info);
  if (!r) return NULL;
  pthread_mutex_lock(&r->lock);
  r->paused = paused;
  pthread_mutex_unlock(&r->lock);
  wake_thread(r);
  return NULL;
}

static napi_value pause_reader(napi_env env, napi_callback_info info) { return set_paused(env, info, true); }
static napi_value resume_reader(napi_env env, napi_callback_info info) {
  return set_paused(env, info, false);
}

static napi_value stop(napi_env env, napi_callback_info info) {
  reader* r = get_reader(env, info);
  if (!r) return NULL;
  join_thread(r);
  return NULL;
}

static bool export_fn(napi_env env, napi_value exports, const char* name, napi_callback cb) {
  napi_value fn;
  return napi_create_function(env, name, NAPI_AUTO_LENGTH, cb, NULL, &fn) == napi_ok &&
         napi_set_named_property(env, exports, name, fn) == napi_ok;
}

static napi_value init(napi_env env, napi_value exports) {
  napi_value max;
  if (!export_fn(env, exports, "start", start) || !export_fn(env, exports, "take", take) ||
      !export_fn(env, exports, "pause", pause_reader) || !export_fn(env, exports, "resume", resume_reader) ||
      !export_fn(env, exports, "stop", stop) || napi_create_uint32(env, PIECE_MAX, &max) != napi_ok ||
      napi_set_named_property(env, exports, "PIECE_MAX", max) != napi_ok)
    return NULL;
  return exports;
}

NAPI_MODULE(NODE_GYP_MODULE_NAME, init)
