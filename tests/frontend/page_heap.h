// A page heap for the window tests.  While it is on, every block that
// operator new hands out lies at the end of pages of its own, and operator
// delete takes those pages away from the program for good: a read or a
// write of a freed block faults at once (an access violation, which the
// test reports as an SEH exception) instead of reading whatever happens to
// be left there.  Blocks made while it is off come from the C heap as usual.
#pragma once

void PageHeapOn(bool On);

// Switched on for its own lifetime.
class PageHeapScope {
public:
  PageHeapScope() { PageHeapOn(true); }
  ~PageHeapScope() { PageHeapOn(false); }
  PageHeapScope(const PageHeapScope &) = delete;
  PageHeapScope &operator=(const PageHeapScope &) = delete;
};
