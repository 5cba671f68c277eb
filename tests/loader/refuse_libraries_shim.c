// Preloaded into a program under test (LD_PRELOAD). dlopen refuses the
// sonames listed in QM_REFUSE_LIBRARIES (separated by commas), as if they
// were not installed; at exit, the path of every object the process had
// loaded is written, one a line, to the file QM_LOADED_LIBRARIES names.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <link.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int Refused(const char* file) {
  const char* list = getenv("QM_REFUSE_LIBRARIES");
  if (!list || !file) return 0;
  const size_t length = strlen(file);
  for (const char* at = list; *at;) {
    const char* comma = strchr(at, ',');
    const size_t n = comma ? (size_t)(comma - at) : strlen(at);
    if (n == length && strncmp(at, file, n) == 0) return 1;
    if (!comma) break;
    at = comma + 1;
  }
  return 0;
}

void* dlopen(const char* file, int mode) {
  void* (*real)(const char*, int) = (void* (*)(const char*, int))dlsym(RTLD_NEXT, "dlopen");
  if (Refused(file) || !real) return NULL;
  return real(file, mode);
}

static int WriteName(struct dl_phdr_info* info, size_t size, void* out) {
  (void)size;
  if (info->dlpi_name && info->dlpi_name[0]) fprintf((FILE*)out, "%s\n", info->dlpi_name);
  return 0;
}

__attribute__((destructor)) static void WriteLoaded(void) {
  const char* path = getenv("QM_LOADED_LIBRARIES");
  FILE* out = path ? fopen(path, "w") : NULL;
  if (!out) return;
  dl_iterate_phdr(WriteName, out);
  fclose(out);
}
