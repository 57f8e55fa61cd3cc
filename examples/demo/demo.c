/* A small DLL to make an import library for: three named exports, one
   export by ordinal only, and a forwarder to kernel32 (see demo.def).
   Built at run time by scripts/run with mingw-w64. */
#include <string.h>

int demo_add(int a, int b) { return a + b; }

int demo_version(void) { return 0x0102; }

size_t demo_length(const char *s) { return strlen(s); }

int demo_secret(void) { return 42; }
