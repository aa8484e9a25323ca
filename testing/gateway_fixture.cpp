/*
 * Builds argument lists from one base data set, runs them through a module's gateway, and runs the
 * same inputs through the reference cores. Inputs start as descriptions, are replaced by name and
 * only then become host arrays. Both kinds of call capture standard output around the run, so the
 * console text is returned with the results.
 */
#include "gateway_fixture.h"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>
#include <utility>

#include "core/reference/quadstats0_reference.h"
#include "core/reference/quadstats_reference.h"
#include "mex/core_calls.h"
#include "mex/gateway_run.h"

namespace qs::fixture {

host::ArrayDesc dbl(std::size_t rows, std::size_t cols, std::vector<double> values) {
  host::ArrayDesc d;
  d.dims = {rows, cols};
  d.values = std::move(values);
  return d;
}

host::ArrayDesc row(std::vector<double> values) {
  // The size is read before the move, since the order in which function arguments are evaluated is
  // not fixed.
  const std::size_t n = values.size();
  return dbl(1, n, std::move(values));
}

host::ArrayDesc dims(std::vector<mwSize> dims) {
  host::ArrayDesc d;
  d.dims = std::move(dims);
  return d;
}

// The push order must agree with the positions m.in returns, because inputs_with replaces entries
// by that index.
std::vector<host::ArrayDesc> base_descs(const Module& m) {
  const std::vector<double> u = {0.1, -0.1, 0.2, -0.2, 0.1, -0.1};
  const std::vector<double> v = {-0.1, 0.2, 0.1, 0.1, -0.2, 0.3};
  std::vector<host::ArrayDesc> d;
  d.push_back(row({1, 5, 9, 2, 6, 8, 1, 4, 9, 3, 5, 7}));                                 // T
  d.push_back(dbl(12, 1, {0.1, 0.5, 0.2, 0.3, 0.4, 0.1, 0.2, 0.6, 0.3, 0.1, 0.2, 0.5}));  // X
  d.push_back(row({0, 10}));                                                              // RNG
  d.push_back(row({0, 0}));                                                               // NKV
  d.push_back(row({0, 0, 0, 0}));                                                         // ORV
  if (m.full()) {
    d.push_back(dbl(3, 2, u));
    d.push_back(dbl(3, 2, v));
  } else {
    // Keeps the first two rows of each 3-row column: elements 0 and 1, then 3 and 4. Elements 2
    // and 5 are the third row.
    d.push_back(dbl(2, 2, {u[0], u[1], u[3], u[4]}));
    d.push_back(dbl(2, 2, {v[0], v[1], v[3], v[4]}));
  }
  d.push_back(dbl(2, 1, {0, 0}));                          // THETA0
  d.push_back(dbl(6, 1, {0.1, 0.2, 0.3, 0.2, 0.1, 0.0}));  // M
  if (m.full()) {
    d.push_back(dbl(6, 1, {0.1, 0.1, 0.1, 0.1, 0.1, 0.1}));  // C
    d.push_back(dbl(6, 1, {0.2, 0.1, 0.0, 0.1, 0.2, 0.1}));  // D
  }
  d.push_back(row({0.5}));         // SE
  d.push_back(row({3, 3, 3, 3}));  // NU
  d.push_back(row({2, 2}));        // J
  return d;
}

Inputs base_inputs(const Module& m) { return inputs_with(m, {}); }

// An empty list applies to every module. Ask this before inputs_with, which looks up the position
// of every mod without checking.
bool applies(const Module& m, const std::vector<Mod>& mods) {
  for (const Mod& mod : mods) {
    if (!m.has_input(mod.input)) return false;
  }
  return true;
}

// Each mod replaces the whole description, so when two name the same input the later one wins.
Inputs inputs_with(const Module& m, const std::vector<Mod>& mods) {
  std::vector<host::ArrayDesc> descs = base_descs(m);
  for (const Mod& mod : mods) descs[static_cast<std::size_t>(m.in(mod.input))] = mod.desc;
  Inputs in;
  for (const host::ArrayDesc& d : descs) in.push_back(host::make_array(d));
  return in;
}

// Copies the values out, changes one and puts a newly made array in the slot. An index past the
// end throws before the slot is touched, and raw pointers taken earlier do not refer to the new
// array.
void set_element(const Module& m, Inputs& in, std::string_view input, std::size_t index, double v) {
  host::ArrayPtr& slot = in.at(static_cast<std::size_t>(m.in(input)));
  host::ArrayDesc desc = dims(host::dims_of(slot.get()));
  desc.values = host::values_of(slot.get());
  desc.values.at(index) = v;
  slot = host::make_array(desc);
}

std::vector<double> Outcome::out(std::string_view output) const {
  const auto& slot = r.outputs.at(static_cast<std::size_t>(module->out(output)));
  return slot ? host::values_of(slot.get()) : std::vector<double>{};
}

Outcome call(const Module& m, const Inputs& in, int nlhs, int nrhs) {
  std::vector<const mxArray*> raw = host::raw(in);
  // Cuts or extends the list: with 14 inputs, nrhs = 16 passes the last one three times. An empty
  // list is extended with null pointers.
  if (nrhs >= 0) raw.resize(static_cast<std::size_t>(nrhs), raw.empty() ? nullptr : raw.back());
  Outcome o;
  o.module = &m;
  testing::internal::CaptureStdout();
  o.r = host::call_gateway(m.gateway, nlhs < 0 ? m.nlhs() : nlhs, raw);
  o.console = testing::internal::GetCapturedStdout();
  return o;
}

ReferenceResult reference_call(const Module& m, const Inputs& in) {
  std::vector<checks::Arg> args;
  for (const host::ArrayPtr& a : in) args.push_back(gateway::describe(a.get()));
  checks::CallData call;
  // The checks also fill call, which the output shapes and the core arguments below are taken
  // from, so they have to run first.
  if (checks::Failure f = checks::check_inputs(*m.desc, args.data(), call)) {
    throw std::invalid_argument(std::string("reference_call: ") + f.text);
  }
  ReferenceResult ref;
  std::vector<double*> outputs;
  for (int k = 0; k < m.nlhs(); ++k) {
    const checks::OutputShape s = checks::output_shape(*m.desc, call, k);
    std::size_t n = 1;
    for (int d = 0; d < s.ndims; ++d) n *= s.dims[d];
    ref.outputs.emplace_back(n, std::numeric_limits<double>::quiet_NaN());
  }
  // These pointers lead into ref.outputs, whose vectors must not be resized until the core has
  // returned.
  for (std::vector<double>& o : ref.outputs) outputs.push_back(o.data());
  testing::internal::CaptureStdout();
  if (m.full()) {
    // The generic lambda forwards whatever argument list the helper builds from call, so the list
    // is not repeated here.
    gateway::call_full_core([](auto&&... a) { qs::quadstats_reference(a...); }, call,
                            outputs.data(), ref.flag);
  } else {
    gateway::call_reduced_core([](auto&&... a) { qs::quadstats0_reference(a...); }, call,
                               outputs.data(), ref.flag);
  }
  ref.console = testing::internal::GetCapturedStdout();
  return ref;
}

// GoogleTest accepts only letters, digits and underscores here, and the names must be unique
// within a suite.
std::string module_param_name(const testing::TestParamInfo<const Module*>& info) {
  return info.param->name();
}

}  // namespace qs::fixture
