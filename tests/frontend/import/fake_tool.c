/* fake_tool: stands in for arcstub.exe and dllport32.exe in the import tests.
 *
 * It appends one line to the file named by FAKE_TOOL_RECORD (when set): its
 * own path, a '|', and its command line exactly as it received it.  Then it
 * prints what the last argument (the input name) asks for:
 *
 *   empty      nothing
 *   exact2048  2,048 bytes in one write, no line break
 *   big5000    5,000 bytes in one write, no line break
 *   percent    the text %s %d
 *   high       the bytes E9 FC A3 (above 0x7F)
 *   stderr     a line on standard error
 *   late       a line written after a pause, just before the exit
 *   silent     "working", two seconds of silence, then "done"
 *   exit7      "fake tool failed" on standard error, and exit code 7
 *   anything else: "fake tool ran" and a line break
 *
 * Every case but exit7 ends with exit code 0.
 * Writes go straight to the standard handles, so no C library buffering
 * or text-mode translation changes the byte counts. */
#include <windows.h>
#include <stdio.h>
#include <string.h>

static void put(DWORD which, const char *bytes, DWORD size) {
  DWORD written;
  WriteFile(GetStdHandle(which), bytes, size, &written, NULL);
}

static void record(void) {
  char self[MAX_PATH], path[MAX_PATH];
  DWORD n = GetEnvironmentVariableA("FAKE_TOOL_RECORD", path, sizeof path);
  if (n == 0 || n >= sizeof path) return;
  GetModuleFileNameA(NULL, self, sizeof self);
  FILE *f = fopen(path, "ab");
  if (!f) return;
  fprintf(f, "%s|%s\n", self, GetCommandLineA());
  fclose(f);
}

static void pattern(DWORD size) {
  static char bytes[5000];
  DWORD i;
  for (i = 0; i < size; i++) bytes[i] = (char)('a' + i % 26);
  put(STD_OUTPUT_HANDLE, bytes, size);
}

int main(int argc, char **argv) {
  const char *input = argc > 1 ? argv[argc - 1] : "";
  record();
  if (strstr(input, "empty")) return 0;
  if (strstr(input, "exact2048"))
    pattern(2048);
  else if (strstr(input, "big5000"))
    pattern(5000);
  else if (strstr(input, "percent"))
    put(STD_OUTPUT_HANDLE, "%s %d", 5);
  else if (strstr(input, "high"))
    put(STD_OUTPUT_HANDLE, "\xE9\xFC\xA3", 3);
  else if (strstr(input, "stderr"))
    put(STD_ERROR_HANDLE, "on stderr\r\n", 11);
  else if (strstr(input, "silent")) {
    put(STD_OUTPUT_HANDLE, "working\r\n", 9);
    Sleep(2000);
    put(STD_OUTPUT_HANDLE, "done\r\n", 6);
  } else if (strstr(input, "exit7")) {
    put(STD_ERROR_HANDLE, "fake tool failed\r\n", 18);
    return 7;
  } else if (strstr(input, "late")) {
    Sleep(200);
    put(STD_OUTPUT_HANDLE, "late words", 10);
  } else
    put(STD_OUTPUT_HANDLE, "fake tool ran\r\n", 15);
  return 0;
}
