#pragma once
// The modules under test: each gateway with the descriptor of its checks (mex/call_checks.h),
// which gives its names, counts, identifier prefix and model. Used by the gateway tests, the
// bad-input tests and the fuzz targets.

#include <ostream>
#include <span>
#include <string>
#include <string_view>

#include "host_call.h"
#include "mex/call_checks.h"

namespace qs::fixture {

struct Module {
  const checks::ModuleDesc* desc;
  host::Gateway gateway;

  const char* name() const { return desc->module; }  // "quadstats_mex"
  bool full() const { return desc->model == checks::Model::full; }
  bool log_scale() const { return desc->outcome == checks::Outcome::knots_rejected; }
  int nrhs() const { return static_cast<int>(desc->inputs.size()); }
  int nlhs() const { return static_cast<int>(desc->outputs.size()); }
  bool has_input(std::string_view input) const;
  int in(std::string_view input) const;         // slot of an input; throws std::invalid_argument
  int out(std::string_view output) const;       // slot of an output; throws std::invalid_argument
  std::string id(std::string_view what) const;  // "<prefix>:<what>", "quadstats:nrhs"
  const char* likelihood() const { return desc->outputs[full() ? 9 : 5]; }  // LIK or LOGLIK
};

extern const Module kQuadstats;      // quadstats_mex
extern const Module kQuadstats0;     // quadstats0_mex
extern const Module kQuadstatsLog;   // quadstats_log_mex
extern const Module kQuadstats0Log;  // quadstats0_log_mex

// Its name, for the test lists ("quadstats_mex").
inline void PrintTo(const Module* m, std::ostream* os) { *os << m->name(); }

// The natural-scale modules (quadstats_mex, quadstats0_mex), the log-scale ones, and all four.
std::span<const Module* const> natural_modules();
std::span<const Module* const> log_modules();
std::span<const Module* const> all_modules();

}  // namespace qs::fixture
