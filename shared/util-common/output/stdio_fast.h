// Unlocked stdio for the output's writes.
//
// The tool writes each stream from one thread, yet glibc's fwrite takes the
// stream's lock on every call.  The Microsoft runtime's fwrite has no
// unlocked form.
#pragma once

#include <cstdio>

#ifdef __GLIBC__
#define fwrite_nolock fwrite_unlocked
#else
#define fwrite_nolock fwrite
#endif
