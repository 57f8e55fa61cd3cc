// The page heap: one address range reserved once; each block gets the next
// run of pages in it, followed by one page that is never committed, and
// sits at the end of its run (16-byte aligned), so running past its end
// faults too.  Freeing decommits the run; its addresses are never handed
// out again.  When the range is used up, blocks come from the C heap.
#include "page_heap.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <new>

namespace {

const size_t RESERVE = sizeof(void *) == 8 ? (size_t)1 << 30 : (size_t)1 << 27;

char *base, *next, *limit;
size_t page;
bool on;

// A fault inside the range ends the program with a word on what happened,
// rather than leaving it to the system's crash handling (which may wait for
// a debugger).
LONG CALLBACK OnFault(EXCEPTION_POINTERS *e) {
  EXCEPTION_RECORD *r = e->ExceptionRecord;
  if (r->ExceptionCode == EXCEPTION_ACCESS_VIOLATION && r->NumberParameters >= 2) {
    char *at = (char *)r->ExceptionInformation[1];
    if (at >= base && at < limit) {
      std::fprintf(stderr, "page heap: freed or unallocated memory touched at %p\n", at);
      std::fflush(stderr);
      TerminateProcess(GetCurrentProcess(), 3);
    }
  }
  return EXCEPTION_CONTINUE_SEARCH;
}

void *PageAlloc(size_t n) {
  if (!base) {
    AddVectoredExceptionHandler(1, OnFault);
    SYSTEM_INFO si;
    GetSystemInfo(&si);
    page = si.dwPageSize;
    base = (char *)VirtualAlloc(nullptr, RESERVE, MEM_RESERVE, PAGE_NOACCESS);
    next = base;
    limit = base ? base + RESERVE : nullptr;
  }
  size_t size = (n + 15) & ~(size_t)15;
  if (size == 0) size = 16;
  size_t run = (size + page - 1) / page * page;
  if (!base || (size_t)(limit - next) < run + page) return nullptr;
  char *start = next;
  next += run + page;
  if (!VirtualAlloc(start, run, MEM_COMMIT, PAGE_READWRITE)) return nullptr;
  return start + run - size;
}

bool IsPaged(void *p) { return base && (char *)p >= base && (char *)p < limit; }

void PageFree(void *p) {
  char *start = (char *)((UINT_PTR)p & ~(UINT_PTR)(page - 1));
  MEMORY_BASIC_INFORMATION info;
  if (VirtualQuery(start, &info, sizeof info) && info.State == MEM_COMMIT)
    VirtualFree(start, info.RegionSize, MEM_DECOMMIT);
}

void *Allocate(size_t n) {
  void *p = on ? PageAlloc(n) : nullptr;
  if (!p) p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  return p;
}

void Release(void *p) {
  if (!p) return;
  if (IsPaged(p))
    PageFree(p);
  else
    std::free(p);
}

}  // namespace

void PageHeapOn(bool On) { on = On; }

void *operator new(size_t n) { return Allocate(n); }
void *operator new[](size_t n) { return Allocate(n); }
void operator delete(void *p) noexcept { Release(p); }
void operator delete[](void *p) noexcept { Release(p); }
void operator delete(void *p, size_t) noexcept { Release(p); }
void operator delete[](void *p, size_t) noexcept { Release(p); }
