// Benchmark of the log's append: fills the log of a hidden main window with
// 10 MB of tool-like output in 2,048-byte pieces and prints, for each MB,
// the time that MB took.  With appends at the end the times stay flat as
// the log grows; rewriting the whole log on each append (the "rewrite"
// argument, stopped after 2 MB) grows with the log.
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
  int total = rewrite ? 2 * MB : 10 * MB;
  TFrmMain *form = new TFrmMain(nullptr);
  form->vLogDblClick(form);
  std::printf("%s append, %d-byte pieces\n", rewrite ? "rewrite" : "end", PIECE);
  std::printf("   MB  ms for this MB\n");
  auto start = std::chrono::steady_clock::now();
  for (int done = 0, n = 0; done < total; done += PIECE, n++) {
    String piece = Piece(n);
    if (rewrite)
      form->vLog->Lines()->SetText(form->vLog->Lines()->Text() + piece);
    else
      form->AppendLog(L"%s", piece.c_str());
    if ((done + PIECE) % MB == 0) {
      auto now = std::chrono::steady_clock::now();
      double ms = std::chrono::duration<double, std::milli>(now - start).count();
      std::printf("%5d  %10.1f\n", (done + PIECE) / MB, ms);
      std::fflush(stdout);
      start = now;
    }
  }
  form->Free();
  return 0;
}
