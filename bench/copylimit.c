/* The copy limit: what any tool that reads IN and writes an output of SIZE
 * bytes must at least spend.  Reads IN to its end and writes OUT with SIZE
 * bytes, each through 64 KB blocks, in one process like the tool's own.
 * The benchmark times it beside arcstub, which must read the same input and
 * write an output of that size.
 *
 *   copylimit IN OUT SIZE
 *   copylimit --replace IN OUT SIZE
 *
 * --replace writes OUT.tmp and renames it over OUT, as arcstub replaces an
 * output: OUT is never cut short or half written.  On ext4 a rename over an
 * existing file makes the file system allocate the new file's blocks at
 * once (auto_da_alloc), and the old file's blocks are freed in the same
 * call, work that a write through O_TRUNC leaves to later.
 */
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <stdlib.h>
#include <unistd.h>

static char block[1 << 16];

int main(int argc, char **argv) {
  int replace = argc > 1 && strcmp(argv[1], "--replace") == 0;
  if (replace) argv++, argc--;
  if (argc != 4) {
    fprintf(stderr, "usage: copylimit [--replace] IN OUT SIZE\n");
    return 1;
  }
  char tmp[4096];
  if (snprintf(tmp, sizeof tmp, "%s.tmp", argv[2]) >= (int)sizeof tmp) return fprintf(stderr, "path too long\n"), 1;
  int in = open(argv[1], O_RDONLY);
  if (in < 0) return perror(argv[1]), 2;
  ssize_t n;
  while ((n = read(in, block, sizeof block)) > 0) {
  }
  if (n < 0) return perror(argv[1]), 2;
  close(in);
  const char *path = replace ? tmp : argv[2];
  int out = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (out < 0) return perror(argv[2]), 2;
  for (long long left = atoll(argv[3]); left > 0;) {
    size_t chunk = left < (long long)sizeof block ? (size_t)left : sizeof block;
    if (write(out, block, chunk) != (ssize_t)chunk) return perror(argv[2]), 2;
    left -= (long long)chunk;
  }
  if (close(out) != 0) return perror(argv[2]), 2;
  if (replace && rename(tmp, argv[2]) != 0) return perror(argv[2]), 2;
  return 0;
}
