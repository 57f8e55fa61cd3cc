// The process's text at its edges: its arguments, and the messages and
// listings it writes to its standard streams.
//
// Inside the tool all text is UTF-8.  Windows keeps two encodings of every
// name: UTF-16, which the wide API takes whole, and the ANSI code page,
// which the narrow API and the C runtime's argv use and which holds only a
// few hundred characters.  So on Windows the command line is read again in
// UTF-16, a console gets UTF-16, and a pipe or a file gets the ANSI code
// page, which a parent such as the front end's log decodes.  Elsewhere the
// bytes pass as they are.  The file-system calls (osfile) convert their
// paths with widen and narrow.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

// The process's arguments as UTF-8.  On Windows the command line is read
// again in UTF-16 (the C runtime's argv is in the ANSI code page, which
// loses every character outside it); elsewhere argv is kept.
void os_utf8_args(int *argc, char ***argv);

// Writes UTF-8 text to standard error or output as the reader of that
// stream expects it: on a Windows console in UTF-16 (WriteConsoleW), into a
// Windows pipe or file in the ANSI code page (what a parent such as the
// front end's log decodes); elsewhere as it is.  Returns false when the
// write failed.
bool os_write_text(FILE *stream, const char *text, size_t len);

// fprintf through os_write_text, flushed at once: the Windows C runtime
// gives a redirected stderr a buffer at its first write, and a message must
// not wait behind later output.  It never raises: a message too long for the
// stack and the heap is cut short.
void os_fprintf(FILE *stream, const char *fmt, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

#ifdef _WIN32
// UTF-8 to UTF-16.  Bytes that are not UTF-8 become U+FFFD.
std::wstring widen(const char *s);

// UTF-16 to the given code page (CP_UTF8 or CP_ACP).
std::string narrow(const wchar_t *w, int wlen, unsigned cp);
#endif
