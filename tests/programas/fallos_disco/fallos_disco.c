/* fallos_disco.so: an LD_PRELOAD library for 64-bit Wine test runs that makes the writes of
 * a Windows program to one file fail, as a full disk or a failing disk does, from a chosen
 * write on. Wine writes files through the C library's write calls, so the program, Wine and
 * the store above it see a real failing system call.
 *
 * scripts/wine-run builds it, preloads it into every process of a test program registered
 * with FAULTS and names a plan file in TARVIK_FALLOS (a Unix path). Each process reads the
 * plan once, when it starts: a test writes the plan, then starts the process to fault.
 *
 * Plan (one "name=value" a line; an empty or missing plan faults nothing):
 *   ruta=<Unix path of the file>   its folder resolved with realpath (the file itself may not
 *                                  exist yet), compared with each written file's
 *   desde=<n>                      the n-th write to that file and every later one fail
 *                                  (counted per process from 1; 0: none fails, only logged)
 *   error=ENOSPC | EIO             the error they fail with (default ENOSPC)
 * Every write to the file is appended to the plan's path + ".log", one line each:
 *   escritura n=<n> desplazamiento=<offset, -1 for the file position> longitud=<bytes> <ok|fallo>
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

static char ruta_plan[PATH_MAX];
static char ruta_log[PATH_MAX + 8];
static long desde = 0;
static int error_plan = ENOSPC;
static long escrituras = 0;

static ssize_t (*real_write)(int, const void *, size_t);
static ssize_t (*real_pwrite64)(int, const void *, size_t, off64_t);
static ssize_t (*real_writev)(int, const struct iovec *, int);
static ssize_t (*real_pwritev64)(int, const struct iovec *, int, off64_t);

__attribute__((constructor)) static void leer_plan(void) {
  real_write = dlsym(RTLD_NEXT, "write");
  real_pwrite64 = dlsym(RTLD_NEXT, "pwrite64");
  real_writev = dlsym(RTLD_NEXT, "writev");
  real_pwritev64 = dlsym(RTLD_NEXT, "pwritev64");
  const char *plan = getenv("TARVIK_FALLOS");
  if (!plan || !*plan) return;
  FILE *f = fopen(plan, "r");
  if (!f) return;
  char linea[PATH_MAX + 16];
  char ruta[PATH_MAX] = "";
  while (fgets(linea, sizeof linea, f)) {
    linea[strcspn(linea, "\r\n")] = '\0';
    if (strncmp(linea, "ruta=", 5) == 0) {
      strncpy(ruta, linea + 5, sizeof ruta - 1);
      ruta[sizeof ruta - 1] = '\0';
    }
    else if (strncmp(linea, "desde=", 6) == 0) desde = strtol(linea + 6, NULL, 10);
    else if (strcmp(linea, "error=EIO") == 0) error_plan = EIO;
  }
  fclose(f);
  char *barra = strrchr(ruta, '/');
  char carpeta[PATH_MAX], completa[2 * PATH_MAX + 2];
  if (barra && barra != ruta) {
    *barra = '\0';
    if (realpath(ruta, carpeta)) {
      snprintf(completa, sizeof completa, "%s/%s", carpeta, barra + 1);
      if (strlen(completa) < sizeof ruta_plan) strcpy(ruta_plan, completa);
    }
  }
  snprintf(ruta_log, sizeof ruta_log, "%s.log", plan);
}

/* True when fd is the planned file; then counts the write and logs it. */
static int es_del_plan(int fd) {
  if (!ruta_plan[0] || fd < 0) return 0;
  char enlace[64], ruta[PATH_MAX];
  snprintf(enlace, sizeof enlace, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(enlace, ruta, sizeof ruta - 1);
  if (n <= 0) return 0;
  ruta[n] = '\0';
  return strcmp(ruta, ruta_plan) == 0;
}

static int anotar(long long desplazamiento, size_t longitud) {
  const long n = ++escrituras;
  const int falla = desde > 0 && n >= desde;
  char linea[160];
  const int largo = snprintf(linea, sizeof linea, "escritura n=%ld desplazamiento=%lld longitud=%zu %s\n",
                             n, desplazamiento, longitud, falla ? "fallo" : "ok");
  const int log = open(ruta_log, O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (log >= 0) {
    real_write(log, linea, (size_t)largo);
    close(log);
  }
  return falla;
}

static size_t total(const struct iovec *iov, int cuenta) {
  size_t suma = 0;
  for (int i = 0; i < cuenta; ++i) suma += iov[i].iov_len;
  return suma;
}

ssize_t write(int fd, const void *datos, size_t longitud) {
  if (es_del_plan(fd) && anotar(-1, longitud)) return errno = error_plan, -1;
  return real_write(fd, datos, longitud);
}

ssize_t pwrite64(int fd, const void *datos, size_t longitud, off64_t desplazamiento) {
  if (es_del_plan(fd) && anotar(desplazamiento, longitud)) return errno = error_plan, -1;
  return real_pwrite64(fd, datos, longitud, desplazamiento);
}

ssize_t pwrite(int fd, const void *datos, size_t longitud, off_t desplazamiento) {
  return pwrite64(fd, datos, longitud, desplazamiento);
}

ssize_t writev(int fd, const struct iovec *iov, int cuenta) {
  if (es_del_plan(fd) && anotar(-1, total(iov, cuenta))) return errno = error_plan, -1;
  return real_writev(fd, iov, cuenta);
}

ssize_t pwritev64(int fd, const struct iovec *iov, int cuenta, off64_t desplazamiento) {
  if (es_del_plan(fd) && anotar(desplazamiento, total(iov, cuenta))) return errno = error_plan, -1;
  return real_pwritev64(fd, iov, cuenta, desplazamiento);
}

ssize_t pwritev(int fd, const struct iovec *iov, int cuenta, off_t desplazamiento) {
  return pwritev64(fd, iov, cuenta, desplazamiento);
}
