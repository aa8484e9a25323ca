/*
 * Builds the argument lists that the gateway tests pass in, and runs a gateway on them. Small
 * helpers turn shapes and column-major values into array descriptions; the full list is written
 * out here and the reduced list takes most of its entries from it. build puts replacements into
 * its own copy of a list before it creates the owned arrays. call works on raw pointers to those
 * arrays, so the owners must stay alive until it returns.
 */
#include "gateway_fixture.h"

#include <utility>

namespace qs::gwtest {

host::ArrayDesc dbl(std::size_t rows, std::size_t cols, std::vector<double> values) {
  host::ArrayDesc s;
  s.dims = {rows, cols};
  s.values = std::move(values);
  return s;
}

host::ArrayDesc row(std::vector<double> values) {
  // Read before the move: within one argument list, the size could be taken after values had
  // already been emptied.
  const std::size_t n = values.size();
  return dbl(1, n, std::move(values));
}

host::ArrayDesc of_class(mxClassID cls, std::size_t rows, std::size_t cols) {
  host::ArrayDesc s = dbl(rows, cols, std::vector<double>(rows * cols, 1.0));
  s.cls = cls;
  return s;
}

std::vector<host::ArrayDesc> full_specs() {
  std::vector<host::ArrayDesc> s(F_COUNT);
  s[F_T] = row({0.1, 0.3, 0.5, 0.8, 0.2, 0.4, 0.9, 0.15, 0.35, 0.55, 0.75, 0.95});
  s[F_X] = row({1.1, 1.4, 0.9, 1.2, 1.0, 1.3, 0.8, 1.2, 1.1, 0.9, 1.0, 1.1});
  s[F_RNG] = row({0.0, 1.0});
  s[F_NKV] = row({0.0, 0.0});
  s[F_ORV] = row({1.0, 1.0, 1.0});
  s[F_U] = dbl(4, 3, {0.1, -0.2, 0.5, 1.0, -0.1, 0.15, -0.3, 2.0, 0.05, 0.1, 0.2, -1.0});
  s[F_V] = dbl(4, 3, {-0.1, 0.1, 0.4, 0.5, 0.2, -0.05, -0.2, 1.5, 0.0, 0.1, 0.1, -0.5});
  s[F_THETA0] = row({0.1, -0.2});
  s[F_M] = row({1.0, 1.6, 0.8, 1.2, 0.9});
  s[F_C] = dbl(5, 1, {0.1, -0.2, 0.05, 0.3, -0.1});
  s[F_D] = dbl(5, 1, {-0.05, 0.1, 0.2, -0.1, 0.15});
  s[F_SE] = row({0.5});
  s[F_NU] = row({4, 3, 5});
  s[F_J] = row({2, 1});
  return s;
}

std::vector<host::ArrayDesc> reduced_specs() {
  std::vector<host::ArrayDesc> f = full_specs();
  std::vector<host::ArrayDesc> s(R_COUNT);
  s[R_T] = f[F_T];
  s[R_X] = f[F_X];
  s[R_RNG] = f[F_RNG];
  s[R_NKV] = f[F_NKV];
  s[R_ORV] = f[F_ORV];
  // The first two of the four rows of each full column: 0.1, -0.2, 0.5, 1.0 becomes 0.1, -0.2.
  s[R_U] = dbl(2, 3, {0.1, -0.2, -0.1, 0.15, 0.05, 0.1});
  s[R_V] = dbl(2, 3, {-0.1, 0.1, 0.2, -0.05, 0.0, 0.1});
  s[R_THETA0] = f[F_THETA0];
  s[R_M] = f[F_M];
  s[R_SE] = f[F_SE];
  s[R_NU] = f[F_NU];
  s[R_J] = f[F_J];
  return s;
}

std::vector<host::ArrayPtr> build(std::vector<host::ArrayDesc> descs,
                                  const std::vector<Mod>& mods) {
  // The index is not range-checked, and a later mod of the same input replaces an earlier one.
  for (const Mod& m : mods) descs[static_cast<std::size_t>(m.input)] = m.desc;
  std::vector<host::ArrayPtr> out;
  out.reserve(descs.size());
  for (const host::ArrayDesc& s : descs) out.push_back(host::make_array(s));
  return out;
}

host::CallResult call(host::Gateway gateway, const std::vector<host::ArrayPtr>& inputs, int nlhs,
                      int nrhs) {
  std::vector<const mxArray*> in = host::raw(inputs);
  if (nrhs >= 0) {
    std::vector<const mxArray*> some;
    // With 14 inputs and nrhs = 15 the last argument is input 0 again; a positive nrhs needs at
    // least one input.
    for (int i = 0; i < nrhs; ++i) some.push_back(in[static_cast<std::size_t>(i) % in.size()]);
    in = some;
  }
  return host::call_gateway(gateway, nlhs, in);
}

}  // namespace qs::gwtest
