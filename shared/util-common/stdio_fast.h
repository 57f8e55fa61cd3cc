// Unlocked stdio for the hot loops.
//
// The tool reads and writes each stream from one thread, yet glibc's getc
// and fwrite take the stream's lock on every call, which costs more than a
// loop that moves one character or one 24-byte record does.  The Microsoft
// runtime has _getc_nolock; its fwrite has no unlocked form.
#pragma once

#include <cstdio>

#ifdef _WIN32
#define getc_nolock _getc_nolock
#else
#define getc_nolock getc_unlocked
#endif

#ifdef __GLIBC__
#define fwrite_nolock fwrite_unlocked
#else
#define fwrite_nolock fwrite
#endif
