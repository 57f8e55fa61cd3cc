// A stable sort that stays inside its range whatever its comparison
// answers.
//
// The import library reader sorts by names that lie in the input, which
// another program may rewrite during the run; two comparisons of the same
// names may then disagree.  std::stable_sort relies on answers that agree
// with each other (its insertion steps search without a bound), so its
// range could be left; this merge sort bounds every step by the runs it
// sorts or merges, and at worst puts the elements in some other order.
#pragma once

#include <cstddef>
#include <iterator>
#include <utility>
#include <vector>

template <typename T, typename Less>
void stable_sort_bounded(std::vector<T> &v, Less less) {
  const size_t n = v.size(), CHUNK = 16;
  // Runs of CHUNK sorted by insertion, each step bounded by the run's start.
  for (size_t lo = 0; lo < n; lo += CHUNK) {
    size_t hi = lo + CHUNK < n ? lo + CHUNK : n;
    for (size_t i = lo + 1; i < hi; i++) {
      T x = std::move(v[i]);
      size_t j = i;
      for (; j > lo && less(x, v[j - 1]); j--) v[j] = std::move(v[j - 1]);
      v[j] = std::move(x);
    }
  }
  // Then runs merged in pairs: the left run copied aside (at most half of
  // the elements), the two merged back in place.  The merge writes at or
  // before the right run's next element, so it never overtakes what it
  // has yet to read.
  std::vector<T> left;
  for (size_t width = CHUNK; width < n; width *= 2) {
    for (size_t lo = 0; lo + width < n; lo += 2 * width) {
      size_t mid = lo + width, hi = lo + 2 * width < n ? lo + 2 * width : n;
      left.assign(std::make_move_iterator(v.begin() + lo), std::make_move_iterator(v.begin() + mid));
      size_t i = 0, j = mid, k = lo;
      // An element of the right run goes first only when it is less: equal
      // elements keep their order.
      while (i < width && j < hi) v[k++] = less(v[j], left[i]) ? std::move(v[j++]) : std::move(left[i++]);
      while (i < width) v[k++] = std::move(left[i++]);
    }
  }
}
