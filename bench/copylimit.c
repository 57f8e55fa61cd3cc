/* The copy limit: what any tool that reads IN and writes an output of SIZE
 * bytes must at least spend.  Reads IN to its end and writes OUT with SIZE
 * bytes, each through 64 KB blocks, in one process like the tool's own.
 * The benchmark times it beside arcstub, which must read the same input and
 * write an output of that size.
 *
 *   copylimit IN OUT SIZE
 */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

static char block[1 << 16];

int main(int argc, char **argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: copylimit IN OUT SIZE\n");
    return 1;
  }
  int in = open(argv[1], O_RDONLY);
  if (in < 0) return perror(argv[1]), 2;
  ssize_t n;
  while ((n = read(in, block, sizeof block)) > 0) {
  }
  if (n < 0) return perror(argv[1]), 2;
  close(in);
  int out = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (out < 0) return perror(argv[2]), 2;
  for (long long left = atoll(argv[3]); left > 0;) {
    size_t chunk = left < (long long)sizeof block ? (size_t)left : sizeof block;
    if (write(out, block, chunk) != (ssize_t)chunk) return perror(argv[2]), 2;
    left -= (long long)chunk;
  }
  if (close(out) != 0) return perror(argv[2]), 2;
  return 0;
}
