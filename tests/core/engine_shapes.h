#pragma once
// The seeded shape families of the engine's differential tests, shared by every test that
// compares a core with another on them.

#include <ostream>
#include <vector>

#include "engine_case.h"

namespace qs::test {

struct ShapeCase {
  const char* name;
  Shape shape;
  int seeds;  // cases drawn per model, seeds 1..seeds
};

const std::vector<ShapeCase>& differential_shapes();

// 400 subjects of up to 4 curves (NQ = 7): about 20 chunks of subjects, more than any thread
// count the thread tests ask for.
Shape many_chunks_shape();

// Test failures name the family instead of dumping its bytes.
inline void PrintTo(const ShapeCase& sc, std::ostream* os) { *os << sc.name; }

}  // namespace qs::test
