#pragma once
// Which knot sequence a log-scale call rejected, reported to its caller instead of a console
// line: the mean knots (from THETA0) on their own, or the knots of one node pair.

#include "warping/hwarpinv2.h"

namespace qs {

struct KnotRejection {
  bool rejected = false;  // true exactly when the call returned flag 1
  bool mean = false;      // the mean knots fail their own range or order check
  int a = 0;              // one-based subject node of the failing pair (0 when mean)
  int b = 0;              // one-based curve node of the failing pair (0 when mean)
  KnotCheck check = KnotCheck::ok;  // the failed check, as the inverse warping orders them
};

}  // namespace qs
