/* Starts a program and prints the seconds from its start until it maps its first top-level
 * window, then its process id; the program keeps running.
 *
 *   first_map <program> [arguments...]
 *
 * With FIRST_MAP_COLOUR=RRGGBB it also waits until a pixel of that colour shows in the middle
 * column of the window and prints those seconds too: "<map> <pid> <colour>" (-1 when it never
 * showed within 20 s).
 */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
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
  Window mapped = 0;
  for (;;) {
    XEvent e;
    XNextEvent(d, &e);
    if (e.type != MapNotify) continue;
    /* GTK sets the pid property before mapping. */
    if (windowPid(d, e.xmap.window) == pid) {
      mapped = e.xmap.window;
      break;
    }
  }
  const double mapSeconds = now() - start;
  const char* colour = getenv("FIRST_MAP_COLOUR");
  if (!colour || !*colour) {
    printf("%.3f %d\n", mapSeconds, (int)pid);
    fflush(stdout);
    XCloseDisplay(d);
    return 0;
  }
  const unsigned long want = strtoul(colour, NULL, 16) & 0xFFFFFF;
  double seen = -1;
  while (now() - start < 20) {
    XWindowAttributes a;
    if (XGetWindowAttributes(d, mapped, &a) && a.width > 0 && a.height > 0) {
      XImage* img = XGetImage(d, mapped, a.width / 2, 0, 1, (unsigned)a.height, AllPlanes, ZPixmap);
      if (img) {
        int found = 0;
        for (int y = 0; y < a.height && !found; y++) found = (XGetPixel(img, 0, y) & 0xFFFFFF) == want;
        XDestroyImage(img);
        if (found) {
          seen = now() - start;
          break;
        }
      }
    }
    usleep(2000);
  }
  printf("%.3f %d %.3f\n", mapSeconds, (int)pid, seen);
  fflush(stdout);
  XCloseDisplay(d);
  return 0;
}
