// The system's calls under osfile.h, one platform to a file
// (osfile_posix.cpp, osfile_win32.cpp): each speaks as the C library does,
// a result that says failure with errno set, and osfile.cpp turns a
// failure into the run's end or into the answer its caller decides on.
// Only the files of the output folder include this header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct OsFileInfo;

FILE *sys_open_path(const char *path, const char *mode);
// A new file, made only if nothing stands at the path, readable by the
// process alone while it is written.
FILE *sys_create_exclusive(const char *path);
// A new file at the end of the links that lead to it.
FILE *sys_create_through(const char *path);
FILE *sys_duplicate_stream(int fd);
bool sys_truncate_stream(FILE *fp, int64_t size);
bool sys_rename_over(const char *from, const char *to);
bool sys_lock_stream(FILE *fp);
bool sys_stat_path(const char *path, OsFileInfo *info);
bool sys_stat_stream(FILE *fp, OsFileInfo *info);

// n letters and digits from the random bytes (as many as were got), then a
// terminating zero; positions without a random byte take the mix's.
void sys_name_from(const unsigned char *raw, size_t got, char *buf, size_t n, uint64_t mix);

#ifdef _WIN32
// Marks the file behind the handle (a HANDLE) for deletion when its last
// handle closes: the file itself goes, whatever name or link led to it.
bool sys_delete_on_close(void *handle);
#endif
