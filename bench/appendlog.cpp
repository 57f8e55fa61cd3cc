// Benchmark of the log's append: fills the log of a hidden main window with
// 10 MB of tool-like output in 2,048-byte pieces and prints, for each MB,
// the time that MB took.  With appends at the end the time per MB stays
// about the same as the log grows (the total is linear); rewriting the
// whole log on each append (the "rewrite" argument) costs more with every
// piece, so it is run over 256 KB only and reported per 64 KB, scaled to
// time per MB.
//
// usage: appendlog_bench [rewrite]
#include "Formmain.h"

#include <chrono>
#include <cstdio>

static const int PIECE = 2048;
static const int MB = 1 << 20;

// 2,048 bytes of text: lines of 62 characters and CR LF.
static String Piece(int n) {
  String s;
  while ((int)s.size() < PIECE) {
    wchar_t line[80];
    swprintf(line, 80, L"piece %6d: %-49ls\r\n", n, L"the quick brown fox jumps over the lazy dog");
    s += line;
  }
  s.resize(PIECE);
  return s;
}

int wmain(int argc, wchar_t **argv) {
  bool rewrite = argc > 1 && String(argv[1]) == L"rewrite";
  int total = rewrite ? MB / 4 : 10 * MB;
  int step = rewrite ? MB / 16 : MB;
  TFrmMain *form = new TFrmMain(nullptr);
  form->vLogDblClick(form);
  std::printf("%s append, %d-byte pieces\n", rewrite ? "rewrite" : "end", PIECE);
  std::printf("  log KB  ms per MB\n");
  auto start = std::chrono::steady_clock::now();
  for (int done = 0, n = 0; done < total; done += PIECE, n++) {
    String piece = Piece(n);
    if (rewrite)
      form->vLog->Lines()->SetText(form->vLog->Lines()->Text() + piece);
    else
      form->AppendLog(L"%s", piece.c_str());
    if ((done + PIECE) % step == 0) {
      auto now = std::chrono::steady_clock::now();
      double ms = std::chrono::duration<double, std::milli>(now - start).count();
      std::printf("%8d  %9.1f\n", (done + PIECE) / 1024, ms * MB / step);
      std::fflush(stdout);
      start = now;
    }
  }
  form->Free();
  return 0;
}
