#pragma once
// The tabulation of hwarp_tabulate over each grid point's band of nonzero basis values.
//
// A Hermite basis function is nonzero only on the two intervals beside its node, so at most
// grid points only two of the nnode terms of each sum are nonzero. A term whose basis value
// is zero adds a signed zero when its node value (or tangent) is finite, and a sum that
// starts at +0 is never -0 (x + y is -0 only for x = y = -0), so leaving such terms out
// changes no bit. Grid points whose bands are the same nodes form a segment, stored node by
// node so that the sums of a segment run over its points side by side.

#include <cstddef>
#include <vector>

namespace qs {

struct TabulationBands {
  struct Segment {
    int first_point = 0, npoints = 0;  // grid points first_point .. first_point + npoints - 1
    int first_node = 0, nnodes = 0;    // their band: nodes first_node .. + nnodes - 1
    std::size_t offset = 0;            // of the segment's nnodes x npoints values
  };
  int nnode = 0;
  std::vector<Segment> segments;     // in grid order, covering the 500 points
  std::vector<double> value, slope;  // per segment node-major: hval(first_node + r, point)
};

// The bands of hval, hslope (nnode x 500, leading dimension nnode): for each grid point the
// nodes from the first to the last whose hval or hslope is not zero (NaN counts as nonzero).
void hwarp_bands(const double* hval, const double* hslope, int nnode, TabulationBands& bands);

// wgrid(1..500) bitwise what hwarp_tabulate(hval, hslope, yn, tang, bands.nnode) gives: from
// the bands when every yn and tang is finite, else from hwarp_tabulate itself.
void hwarp_tabulate_banded(const TabulationBands& bands, const double* hval, const double* hslope,
                           const double* yn, const double* tang, double* wgrid);

}  // namespace qs
