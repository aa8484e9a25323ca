/*
 * Builds the inputs that the engine's differential and thread tests draw random cases from. Each
 * family starts from a default shape and changes only the fields it is about, so the rest follow
 * the defaults of Shape. The table is shared and read-only, while the many-chunk shape is returned
 * fresh to each caller.
 */
#include "engine_shapes.h"

namespace qs::test {

namespace {

// Takes the shape by value, so the edit changes a copy; the lambdas passed in must capture nothing
// to convert to this function pointer.
Shape with(Shape s, void (*edit)(Shape&)) {
  edit(s);
  return s;
}

}  // namespace

const std::vector<ShapeCase>& differential_shapes() {
  // Built once, on the first call, so the returned reference stays valid between calls. Names
  // become test name suffixes and must be unique, with letters, digits and underscores only.
  static const std::vector<ShapeCase> shapes = {
      {"default", Shape{}, 4},
      {"no_nodes", with({}, [](Shape& s) { s.NQ = 0; }), 1},
      {"one_node", with({}, [](Shape& s) { s.NQ = 1; }), 2},
      {"two_nodes_extra_rows", with({}, [](Shape& s) { s.NQ = 2; s.extra_ru = 2; s.extra_rv = 1; s.extra_vcols = 3; }), 2},
      {"twelve_nodes", with({}, [](Shape& s) { s.NQ = 12; s.NS = 2; s.max_curves = 2; s.max_obs = 4; }), 1},
      {"no_warping_knots", with({}, [](Shape& s) { s.NTH = 0; }), 2},
      {"one_warping_knot", with({}, [](Shape& s) { s.NTH = 1; }), 2},
      {"six_warping_knots", with({}, [](Shape& s) { s.NTH = 6; s.warp = 0.2; }), 2},
      {"order1_no_breaks", with({}, [](Shape& s) { s.OR = 1; s.NK = 0; }), 2},
      {"order2", with({}, [](Shape& s) { s.OR = 2; s.NK = 5; }), 2},
      {"order3_no_breaks", with({}, [](Shape& s) { s.OR = 3; s.NK = 0; }), 2},
      {"order5", with({}, [](Shape& s) { s.OR = 5; s.NK = 7; }), 2},
      {"no_subject_amplitude", with({}, [](Shape& s) { s.KC = 0; s.KD = 2; }), 2},
      {"no_curve_amplitude", with({}, [](Shape& s) { s.KC = 2; s.KD = 0; }), 2},
      {"no_amplitude", with({}, [](Shape& s) { s.KC = 0; s.KD = 0; }), 2},
      {"curves_not_reached", with({}, [](Shape& s) { s.unvisited_curves = 3; }), 2},
      {"times_inside", with({}, [](Shape& s) { s.outside = false; s.fractional_counts = false; }), 1},
      {"small_noise_underflow", with({}, [](Shape& s) { s.noise = 0.02; s.max_obs = 12; s.NQ = 4; }), 3},
      {"wide_warping", with({}, [](Shape& s) { s.warp = 1.5; s.NQ = 4; }), 3},
      {"many_chunks", with({}, [](Shape& s) { s.NQ = 8; s.NS = 80; s.max_curves = 4; s.max_obs = 40; s.NTH = 3; s.KC = 2; s.KD = 2; }), 1},
  };
  return shapes;
}

Shape many_chunks_shape() {
  Shape s;
  // At most 400 * 4 * 30 = 48000 observations; a much smaller load could yield fewer chunks than
  // the threads requested.
  s.NS = 400;
  s.max_curves = 4;
  s.max_obs = 30;
  s.NQ = 7;
  s.NTH = 3;
  s.KC = 2;
  s.KD = 2;
  s.extra_ru = 1;
  return s;
}

}  // namespace qs::test
