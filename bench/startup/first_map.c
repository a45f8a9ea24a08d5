/* Starts a program and prints the seconds from its start until it maps its first top-level
 * window, then its process id; the program keeps running.
 *
 *   first_map <program> [arguments...]
 */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

/* The process id a window names in _NET_WM_PID, or 0. */
static long windowPid(Display* d, Window w) {
  Atom pidAtom = XInternAtom(d, "_NET_WM_PID", False), type;
  int format;
  unsigned long items, after;
  unsigned char* data = NULL;
  long pid = 0;
  if (XGetWindowProperty(d, w, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after, &data) ==
          Success && data && items == 1)
    pid = *(long*)data;
  if (data) XFree(data);
  return pid;
}

static int ignoreErrors(Display* d, XErrorEvent* e) {
  (void)d;
  (void)e;
  return 0;
}

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s program [arguments...]\n", argv[0]);
    return 2;
  }
  Display* d = XOpenDisplay(NULL);
  if (!d) {
    fprintf(stderr, "no display\n");
    return 1;
  }
  XSetErrorHandler(ignoreErrors);
  /* Watch before starting, so that no map is missed. */
  XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
  XSync(d, False);
  const double start = now();
  pid_t pid = fork();
  if (pid == 0) {
    execvp(argv[1], argv + 1);
    _exit(127);
  }
  for (;;) {
    XEvent e;
    XNextEvent(d, &e);
    if (e.type != MapNotify) continue;
    /* GTK sets the pid property before mapping. */
    if (windowPid(d, e.xmap.window) == pid) break;
  }
  printf("%.3f %d\n", now() - start, (int)pid);
  fflush(stdout);
  XCloseDisplay(d);
  return 0;
}
