/* Linked into every binary of the sanitizer build (ORV_SANITIZE).
 *
 * With AddressSanitizer and UBSan in one process, g++ loads two runtimes,
 * each with its own report file. When UBSan starts, its call that sets its
 * report file from UBSAN_OPTIONS' log_path binds to AddressSanitizer's
 * function of the same name (that runtime comes first), so UBSan's reports
 * would go to standard error whatever log_path says. Before main, this
 * hands the log_path to UBSan's own function. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdlib.h>
#include <string.h>

__attribute__((constructor)) static void orv_ubsan_report_path(void) {
  const char* options = getenv("UBSAN_OPTIONS");
  if (options == NULL) return;
  /* The last log_path= of the colon-separated options wins, as in the
   * runtime's own parsing. */
  char path[4096] = "";
  for (const char* option = options; option != NULL;) {
    const char* end = strchr(option, ':');
    const size_t length = end != NULL ? (size_t)(end - option) : strlen(option);
    const size_t key = sizeof("log_path=") - 1;
    if (length > key && length - key < sizeof(path) && strncmp(option, "log_path=", key) == 0) {
      memcpy(path, option + key, length - key);
      path[length - key] = '\0';
    }
    option = end != NULL ? end + 1 : NULL;
  }
  if (path[0] == '\0') return;
  void* ubsan = dlopen("libubsan.so.1", RTLD_LAZY | RTLD_NOLOAD);
  if (ubsan == NULL) return;
  void (*set_report_path)(const char*) =
      (void (*)(const char*))dlsym(ubsan, "__sanitizer_set_report_path");
  if (set_report_path != NULL) set_report_path(path);
  dlclose(ubsan);
}
