// A stable sort that stays inside its range whatever its comparison
// answers.
//
// The import library reader sorts by names that lie in the input, which
// another program may rewrite during the run; two comparisons of the same
// names may then disagree.  std::stable_sort relies on answers that agree
// with each other (its insertion steps search without a bound), so its
// range could be left; this bottom-up merge sort bounds every step by the
// runs it merges, and at worst puts the elements in some other order.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

template <typename T, typename Less>
void stable_sort_bounded(std::vector<T> &v, Less less) {
  size_t n = v.size();
  if (n < 2) return;
  std::vector<T> out(n);
  for (size_t width = 1; width < n; width *= 2) {
    for (size_t lo = 0; lo < n; lo += 2 * width) {
      size_t mid = lo + width < n ? lo + width : n;
      size_t hi = lo + 2 * width < n ? lo + 2 * width : n;
      size_t i = lo, j = mid, k = lo;
      // An element of the right run goes first only when it is less: equal
      // elements keep their order.
      while (i < mid && j < hi) out[k++] = less(v[j], v[i]) ? v[j++] : v[i++];
      while (i < mid) out[k++] = v[i++];
      while (j < hi) out[k++] = v[j++];
    }
    v.swap(out);
  }
}
