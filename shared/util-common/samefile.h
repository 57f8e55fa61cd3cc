// Whether a path names the file behind an open stream: the same device and
// inode, or on Windows the same volume serial number and file index.  Hard
// links and symbolic links to the input are therefore caught as well.
#pragma once

#include <cstdio>

bool same_file(FILE *in, const char *path);
