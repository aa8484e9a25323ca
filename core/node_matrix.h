#pragma once
// A matrix of quadrature nodes, one node per column, column-major:
// entry (i, n) = data[n ld + i] for i < rows, n < cols.

#include <cstddef>

namespace qs {

struct NodeMatrix {
  const double* data = nullptr;
  int ld = 0;    // leading dimension, >= rows
  int rows = 0;  // rows read: NTH warping offsets, then the amplitude scores
  int cols = 0;  // nodes read (NQ)

  const double* node(int n) const { return data + std::size_t(n) * std::size_t(ld); }
  double at(int i, int n) const { return node(n)[i]; }
};

}  // namespace qs
