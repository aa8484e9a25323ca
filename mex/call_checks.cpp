/*
 * Turns the raw arguments of one module call into either the first failure, ready to raise, or a
 * CallData of pointers and int counts. A ModuleDesc drives the work: its model picks the slot
 * table, the node checks and the size table, and its name lists supply the message texts and the
 * expected argument counts. Inside check_inputs, one Shapes object is filled by the shape checks,
 * read by the later ones and narrowed to int at the end. Each stage relies on the ones before it,
 * so their order matters for memory access as well as for which message appears. After the core
 * has run, its outcome or its exception is worded by the last two functions.
 */
#include "mex/call_checks.h"

#include <cstdarg>
#include <cstdio>

#include "mex/arg_checks.h"

namespace qs::checks {
namespace {

// Indexed by the slots of full::Input, so the order here must match that enum; a swapped pair
// would put the wrong name in a message.
constexpr const char* kFullInputs[] = {"T",      "X", "RNG", "NKV", "ORV", "U",  "V",
                                       "THETA0", "M", "C",   "D",   "SE",  "NU", "J"};
// Same rule with reduced::Input. Without C and D, the names from SE on sit two places earlier than
// in the full list.
constexpr const char* kReducedInputs[] = {"T", "X",      "RNG", "NKV", "ORV", "U",
                                          "V", "THETA0", "M",   "SE",  "NU",  "J"};
// The position is the output index k that output_shape receives, and the spelling must match its
// shape table, which is searched by name.
constexpr const char* kFullOutputs[] = {"SUU",  "SVV",  "SBB", "SBX", "SRSS", "SBBC", "SBRC",
                                        "SBBD", "SBRD", "LIK", "EU",  "EV",   "EUU",  "EVV"};
constexpr const char* kFullLogOutputs[] = {"SUU",  "SVV",  "SBB",    "SBX", "SRSS", "SBBC", "SBRC",
                                           "SBBD", "SBRD", "LOGLIK", "EU",  "EV",   "EUU",  "EVV"};
constexpr const char* kReducedOutputs[] = {"SUU", "SVV", "SBB", "SBX", "SRSS",
                                           "LIK", "EU",  "EV",  "EUU", "EVV"};
constexpr const char* kReducedLogOutputs[] = {"SUU",    "SVV", "SBB", "SBX", "SRSS",
                                              "LOGLIK", "EU",  "EV",  "EUU", "EVV"};

// True when every value of v(0 .. n-1) is_count.
bool all_counts(const double* v, std::uint64_t n) {
  // An empty vector passes, so a call with no curves or no entries in J is not refused here.
  for (std::uint64_t i = 0; i < n; ++i) {
    if (!is_count(v[i])) return false;
  }
  return true;
}

// Sum of the integer parts of v(0 .. n-1), each of which is_count.
std::uint64_t count_sum(const double* v, std::uint64_t n) {
  // With n and every value at most 2147483647, the sum stays below 2^62 and cannot wrap in 64
  // bits.
  std::uint64_t sum = 0;
  // The cast drops any fraction: 2.7 adds 2.
  for (std::uint64_t i = 0; i < n; ++i)
    sum += static_cast<std::uint64_t>(static_cast<std::int64_t>(v[i]));
  return sum;
}

// The failure "<prefix>:<what>" with the formatted message.
[[gnu::format(printf, 3, 4)]] Failure fail(const ModuleDesc& module, const char* what,
                                           const char* format, ...) {
  // Both buffers start zeroed, and the two bounded prints cut an overlong text and still terminate
  // it. The id always contains at least the colon, so the returned Failure tests true.
  Failure f;
  std::snprintf(f.id, sizeof f.id, "%s:%s", module.prefix, what);
  va_list args;
  va_start(args, format);
  std::vsnprintf(f.text, sizeof f.text, format, args);
  va_end(args);
  return f;
}

// The slots of the inputs that both models have, by model.
struct Slots {
  // The two tables below fill these members by position, so a new or moved member must be changed
  // in both.
  int T, X, RNG, NKV, ORV, U, V, THETA0, M, SE, NU, J;
};
constexpr Slots kFullSlots{full::T, full::X,      full::RNG, full::NKV, full::ORV, full::U,
                           full::V, full::THETA0, full::M,   full::SE,  full::NU,  full::J};
constexpr Slots kReducedSlots{reduced::T,   reduced::X,  reduced::RNG, reduced::NKV,
                              reduced::ORV, reduced::U,  reduced::V,   reduced::THETA0,
                              reduced::M,   reduced::SE, reduced::NU,  reduced::J};

// Shape counts as the arguments give them, before any is known to fit in 32 bits.
struct Shapes {
  // NQ is the column count of U, and KC and KD are those of C and D. Both stay 0 in the reduced
  // model, which has neither input.
  std::uint64_t NT = 0, NK = 0, OR = 0, NQ = 0, RU = 0, RV = 0, NTH = 0, NM = 0, KC = 0, KD = 0;
  std::uint64_t NCV = 0, NS = 0;
};

// A vector input: its length, or the failure "Input <name> must be a vector.".
Failure vector_input(const ModuleDesc& module, const Arg* args, int slot, std::uint64_t& length) {
  // On failure length is left as it was; callers return at once and do not read it.
  if (!is_vector(args[slot])) {
    return fail(module, "inputNotVector", "Input %s must be a vector.", module.inputs[slot]);
  }
  length = vector_length(args[slot]);
  return {};
}

// The shape checks, input by input in argument order.
Failure check_shapes(const ModuleDesc& module, const Arg* args, Shapes& n) {
  // Only shapes are read here, not data, so nothing depends yet on the arrays holding enough
  // values.
  const bool is_full = module.model == Model::full;
  const Slots& s = is_full ? kFullSlots : kReducedSlots;
  std::uint64_t length = 0;
  if (Failure f = vector_input(module, args, s.T, n.NT)) return f;
  if (Failure f = vector_input(module, args, s.X, length)) return f;
  if (length != n.NT) return fail(module, "lengthMismatch", "Length(X) must equal length(T).");
  if (Failure f = vector_input(module, args, s.RNG, length)) return f;
  // Exactly two values are needed because check_values reads RNG[0] and RNG[1] without a further
  // test.
  if (length != 2) return fail(module, "lengthMismatch", "Length(RNG) must be 2.");
  if (Failure f = vector_input(module, args, s.NKV, n.NK)) return f;
  if (Failure f = vector_input(module, args, s.ORV, n.OR)) return f;
  n.NQ = args[s.U].columns;
  if (Failure f = vector_input(module, args, s.THETA0, n.NTH)) return f;
  // The reduced model takes its node row count from THETA0 and ignores the actual rows of U and V;
  // check_node_values later makes sure that enough values exist.
  n.RU = is_full ? args[s.U].rows : n.NTH;
  n.RV = is_full ? args[s.V].rows : n.NTH;
  if (Failure f = vector_input(module, args, s.M, n.NM)) return f;
  // For example, NKV of length 5 and ORV of length 4 need an M of length 9.
  if (n.NM != n.NK + n.OR) {
    return fail(module, "inconsistent", "Inputs M, NK and OR inconsistent.");
  }
  // These slots exist only in the full enum. In the reduced model, index 9 is SE rather than C, so
  // reading them there would test the wrong argument.
  if (is_full) {
    n.KC = args[full::C].columns;
    if (args[full::C].rows != n.NM) {
      return fail(module, "lengthMismatch", "#Rows(C) must equal length(M).");
    }
    n.KD = args[full::D].columns;
    if (args[full::D].rows != n.NM) {
      return fail(module, "lengthMismatch", "#Rows(D) must equal length(M).");
    }
  }
  // Guarantees the one element that check_values and fill_call read as data[0].
  if (args[s.SE].rows != 1 || args[s.SE].columns != 1) {
    return fail(module, "inputNotScalar", "Input SE must be a scalar.");
  }
  if (Failure f = vector_input(module, args, s.NU, n.NCV)) return f;
  return vector_input(module, args, s.J, n.NS);
}

// Full model: RU >= NTH + KC, RV >= NTH + KD, V at least as wide as U.
Failure check_node_rows(const ModuleDesc& module, const Arg* args, const Shapes& n) {
  // With 3 values in THETA0 and 2 columns in C, U needs at least 5 rows.
  if (n.RU < n.NTH + n.KC) {
    return fail(module, "nodeRows", "#Rows(U) must be at least length(THETA0) + #Columns(C).");
  }
  if (n.RV < n.NTH + n.KD) {
    return fail(module, "nodeRows", "#Rows(V) must be at least length(THETA0) + #Columns(D).");
  }
  // Extra columns of V are accepted; NQ still comes from U alone.
  if (args[full::V].columns < n.NQ) {
    return fail(module, "nodeColumns", "#Columns(V) must be at least #Columns(U).");
  }
  return {};
}

// Reduced model: U and V each hold at least NTH x NQ values (read column after column).
Failure check_node_values(const ModuleDesc& module, const Arg* args, const Shapes& n) {
  // Only the total number of values matters for V, not its layout: with NTH = 3 and NQ = 4, a 2 x
  // 6 V has the required 12 values and passes.
  const std::uint64_t node_values = n.NTH * n.NQ;
  const char* text = "Input %s must hold at least length(THETA0) x #Columns(U) values.";
  // NQ is the column count of U, so for a nonempty U this amounts to requiring at least NTH rows.
  if (args[reduced::U].rows * n.NQ < node_values) {
    return fail(module, "nodeSize", text, module.inputs[reduced::U]);
  }
  if (args[reduced::V].rows * args[reduced::V].columns < node_values) {
    return fail(module, "nodeSize", text, module.inputs[reduced::V]);
  }
  return {};
}

// Every array the core indexes (inputs, outputs, scratch) has at most 2^31 - 1 elements. With
// NM >= 1 the sizes also bound NT, NM, NQ, RU, RV and NTH; NCV and NS stand alone.
Failure check_sizes(const ModuleDesc& module, const Shapes& n) {
  // The text names the product in terms of the inputs, so the caller can see which arguments to
  // shrink.
  struct Size {
    std::uint64_t size;
    const char* what;
  };
  // Products are checked, not just single lengths, because the factors can each fit where the
  // array does not: 46340 columns in U pass the squared limit with 2147395600, while 46341 give
  // 2147488281 and fail. NM is at least 1 here because check_inputs has already refused an empty
  // ORV. An array size added to the core needs an entry in the table of its model.
  const Size full_sizes[] = {
      {product(n.NT, n.NM), "length(T) x length(M)"},
      {product(n.NM, n.NM), "length(M)^2"},
      {product(product(n.NM, n.NM), n.KC), "length(M)^2 x #Columns(C)"},
      {product(product(n.NM, n.NM), n.KD), "length(M)^2 x #Columns(D)"},
      {product(n.RU, n.RU), "#Rows(U)^2"},
      {product(n.NQ, n.NQ), "#Columns(U)^2"},
      {product(n.RV, n.RV), "#Rows(V)^2"},
      {product(product(n.NQ, n.NQ), n.NTH), "#Columns(U)^2 x length(THETA0)"},
      {n.NCV, "length(NU)"},
      {product(n.NCV, n.RV), "length(NU) x #Rows(V)"},
      {product(product(n.RV, n.RV), n.NCV), "#Rows(V)^2 x length(NU)"},
      {n.NS, "length(J)"},
      {product(n.NS, n.RU), "length(J) x #Rows(U)"},
      {product(product(n.RU, n.RU), n.NS), "#Rows(U)^2 x length(J)"},
  };
  const Size reduced_sizes[] = {
      {product(n.NT, n.NM), "length(T) x length(M)"},
      {product(n.NM, n.NM), "length(M)^2"},
      {product(n.NQ, n.NQ), "#Columns(U)^2"},
      {product(n.NTH, n.NTH), "length(THETA0)^2"},
      {product(product(n.NQ, n.NQ), n.NTH), "#Columns(U)^2 x length(THETA0)"},
      {n.NCV, "length(NU)"},
      {product(n.NCV, n.NTH), "length(NU) x length(THETA0)"},
      {product(product(n.NTH, n.NTH), n.NCV), "length(THETA0)^2 x length(NU)"},
      {n.NS, "length(J)"},
      {product(n.NS, n.NTH), "length(J) x length(THETA0)"},
      {product(product(n.NTH, n.NTH), n.NS), "length(THETA0)^2 x length(J)"},
  };
  // Both tables are computed on each call, but only the one of the module's model is tested.
  const std::span<const Size> sizes =
      module.model == Model::full ? std::span<const Size>(full_sizes) : reduced_sizes;
  for (const Size& s : sizes) {
    // The first entry over the limit is the one reported, so table order decides the message when
    // several are too large.
    if (s.size > kCountLimit) {
      return fail(module, "tooLarge", "Input sizes too large: %s must not exceed 2147483647.",
                  s.what);
    }
  }
  return {};
}

// The values the core needs: a range when THETA0 is empty, an SE whose square is not zero,
// counts in NU and J, and counts that stay within the curves and the observations.
Failure check_values(const ModuleDesc& module, const Arg* args, const Shapes& n) {
  const Slots& s = module.model == Model::full ? kFullSlots : kReducedSlots;
  const double* RNG = args[s.RNG].data;
  const double SE = args[s.SE].data[0];
  const double* NU = args[s.NU].data;
  const double* J = args[s.J].data;
  // Written as a negated comparison so that a NaN bound is refused along with equal or reversed
  // ones.
  if (n.NTH == 0 && !(RNG[0] < RNG[1])) {
    return fail(module, "range", "Input RNG must have RNG(1) < RNG(2) when THETA0 is empty.");
  }
  if (SE == 0.0) return fail(module, "zeroSE", "Input SE must not be zero.");
  // A nonzero SE can still fail here: 1e-200 squared is below the smallest double and becomes 0.
  if (SE * SE == 0.0) {
    return fail(module, "zeroSE", "Input SE is too small: SE^2 underflows to zero.");
  }
  const char* bad_count = "Input %s must hold finite counts from 0 to 2147483647.";
  // Must come before the sums below, because count_sum converts each value to an integer and
  // requires it to be a valid count. All of NU is tested, including curves that J does not reach.
  if (!all_counts(NU, n.NCV)) return fail(module, "badCount", bad_count, module.inputs[s.NU]);
  if (!all_counts(J, n.NS)) return fail(module, "badCount", bad_count, module.inputs[s.J]);
  const std::uint64_t curves_reached = count_sum(J, n.NS);
  // This bound must hold before the next sum, which reads the first curves_reached entries of NU
  // and would otherwise run past its end.
  if (curves_reached > n.NCV) {
    return fail(module, "curveCount", "Curve counts in J add up to more than length(NU).");
  }
  // Only the curves reached through J are counted. With J = {2, 1} and NU = {4, 5, 3, 7}, three
  // curves are reached and T needs at least 4 + 5 + 3 = 12 values; the 7 is not added.
  if (count_sum(NU, curves_reached) > n.NT) {
    return fail(module, "observationCount",
                "Observation counts in NU add up to more than length(T).");
  }
  return {};
}

// Runs last, once every check has passed. The pointers refer to the arguments' own data, so the
// host arrays must outlive the use of call.
void fill_call(const ModuleDesc& module, const Arg* args, const Shapes& n, CallData& call) {
  const bool is_full = module.model == Model::full;
  const Slots& s = is_full ? kFullSlots : kReducedSlots;
  // The narrowing loses nothing only because check_sizes has already bounded every count and NQ *
  // NQ.
  const auto count = [](std::uint64_t v) { return static_cast<int>(v); };
  // The initializers must follow the declaration order of CallData. NKV and ORV pass on only their
  // lengths, as NK and OR.
  call = CallData{
      .T = args[s.T].data,
      .X = args[s.X].data,
      .RNG = args[s.RNG].data,
      .U = args[s.U].data,
      .V = args[s.V].data,
      .THETA0 = args[s.THETA0].data,
      .M = args[s.M].data,
      .C = is_full ? args[full::C].data : nullptr,
      .D = is_full ? args[full::D].data : nullptr,
      .SE = args[s.SE].data[0],
      .NU = args[s.NU].data,
      .J = args[s.J].data,
      .NT = count(n.NT),
      .NK = count(n.NK),
      .OR = count(n.OR),
      .NQ = count(n.NQ),
      .NQ2 = count(n.NQ * n.NQ),
      .RU = count(n.RU),
      .RV = count(n.RV),
      .NTH = count(n.NTH),
      .NM = count(n.NM),
      .KC = count(n.KC),
      .KD = count(n.KD),
      .NCV = count(n.NCV),
      .NS = count(n.NS),
  };
}

// Text of a failed knot check of the mean sequence (mean) or of a node pair's sequence.
const char* check_text(KnotCheck check, bool mean) {
  switch (check) {
    case KnotCheck::out_of_range:
      return "a knot lies on or outside the time range RNG";
    case KnotCheck::individual_not_monotone:
      return "its knots are not in increasing order";
    case KnotCheck::mean_not_monotone:
      // For a node pair the fault lies in the mean knots, not in the pair's own sequence, so the
      // text says so.
      return mean ? "its knots are not in increasing order"
                  : "the mean knots are not in increasing order";
    // Not expected for a rejected sequence; it shares the general text after the switch with any
    // value not listed.
    case KnotCheck::ok:
      break;
  }
  return "a knot check failed";
}

}  // namespace

// The spans refer to the constant name tables above, and their sizes are the argument counts that
// check_counts demands.
const ModuleDesc kQuadstats{.module = "quadstats_mex",
                            .prefix = "quadstats",
                            .name = "QUADSTATS",
                            .model = Model::full,
                            .outcome = Outcome::error_flag,
                            .inputs = kFullInputs,
                            .outputs = kFullOutputs};
const ModuleDesc kQuadstats0{.module = "quadstats0_mex",
                             .prefix = "quadstats0",
                             .name = "QUADSTATS0",
                             .model = Model::reduced,
                             .outcome = Outcome::error_flag,
                             .inputs = kReducedInputs,
                             .outputs = kReducedOutputs};
// Differs from kQuadstats beyond its names in two ways: the LOGLIK output replaces LIK, and a core
// flag is explained by the rejected sequence.
const ModuleDesc kQuadstatsLog{.module = "quadstats_log_mex",
                               .prefix = "quadstats_log",
                               .name = "QUADSTATS_LOG",
                               .model = Model::full,
                               .outcome = Outcome::knots_rejected,
                               .inputs = kFullInputs,
                               .outputs = kFullLogOutputs};
const ModuleDesc kQuadstats0Log{.module = "quadstats0_log_mex",
                                .prefix = "quadstats0_log",
                                .name = "QUADSTATS0_LOG",
                                .model = Model::reduced,
                                .outcome = Outcome::knots_rejected,
                                .inputs = kReducedInputs,
                                .outputs = kReducedLogOutputs};

Failure check_counts(const ModuleDesc& module, int nlhs, int nrhs) {
  // Must pass before check_inputs, which reads one Arg for every name in module.inputs.
  if (nrhs != static_cast<int>(module.inputs.size())) {
    return fail(module, "nrhs", "%zu inputs required.", module.inputs.size());
  }
  // The match is exact: a caller that asks for fewer outputs is refused too, since the core writes
  // to all of them.
  if (nlhs != static_cast<int>(module.outputs.size())) {
    return fail(module, "nlhs", "%zu outputs required.", module.outputs.size());
  }
  return {};
}

// On any failure call is left untouched, because fill_call is the only step that writes it.
Failure check_inputs(const ModuleDesc& module, const Arg* args, CallData& call) {
  // Class before data: the data of any other array is not rows x columns doubles.
  for (std::size_t i = 0; i < module.inputs.size(); ++i) {
    if (!args[i].real_double) {
      return fail(module, "inputNotRealDouble", "Input %s must be a real double array.",
                  module.inputs[i]);
    }
  }
  Shapes n;
  if (Failure f = check_shapes(module, args, n)) return f;
  // Since NM = NK + OR, this also guarantees NM >= 1, which check_sizes needs for its products to
  // bound the other factors.
  if (n.OR == 0) {
    return fail(module, "emptyOrder",
                "Input ORV must not be empty (its length is the spline order).");
  }
  const bool is_full = module.model == Model::full;
  if (Failure f = is_full ? check_node_rows(module, args, n) : check_node_values(module, args, n))
    return f;
  // Kept ahead of check_values so that the lengths of NU and J are bounded before their values are
  // added up.
  if (Failure f = check_sizes(module, n)) return f;
  if (Failure f = check_values(module, args, n)) return f;
  fill_call(module, args, n, call);
  return {};
}

OutputShape output_shape(const ModuleDesc& module, const CallData& call, int k) {
  using U64 = std::uint64_t;
  // Widening back from int is lossless, as the counts of a checked call are never negative.
  const U64 NM = static_cast<U64>(call.NM), RU = static_cast<U64>(call.RU);
  const U64 RV = static_cast<U64>(call.RV), NS = static_cast<U64>(call.NS);
  const U64 NCV = static_cast<U64>(call.NCV), KC = static_cast<U64>(call.KC);
  const U64 KD = static_cast<U64>(call.KD);
  // The outputs by name: the same names have the same shapes in every module.
  struct Named {
    const char* name;
    OutputShape shape;
  };
  // A new output name needs a row here. With NM = 9 and KC = 2, SBBC is 9 x 9 x 2; with KC = 0 it
  // is still three-dimensional, 9 x 9 x 0.
  const Named shapes[] = {
      {"SUU", {2, {RU, RU}}},  {"SVV", {2, {RV, RV}}},      {"SBB", {2, {NM, NM}}},
      {"SBX", {2, {NM, 1}}},   {"SRSS", {2, {1, 1}}},       {"SBBC", {3, {NM, NM, KC}}},
      {"SBRC", {2, {NM, KC}}}, {"SBBD", {3, {NM, NM, KD}}}, {"SBRD", {2, {NM, KD}}},
      {"LIK", {2, {NS, 1}}},   {"LOGLIK", {2, {NS, 1}}},    {"EU", {2, {NS, RU}}},
      {"EV", {2, {NCV, RV}}},  {"EUU", {3, {RU, RU, NS}}},  {"EVV", {3, {RV, RV, NCV}}},
  };
  // A string_view makes the comparison below go by text; two plain char pointers would be compared
  // by address.
  const std::string_view name = module.outputs[static_cast<std::size_t>(k)];
  for (const Named& s : shapes) {
    if (name == s.name) return s.shape;
  }
  // A name without a row yields the default shape, 0 x 0.
  return {};
}

Failure outcome_failure(const ModuleDesc& module, const CoreOutcome& outcome) {
  if (outcome.flag == 0) return {};
  // The natural-scale cores hand back only a flag, so there is no rejection to describe.
  if (module.outcome == Outcome::error_flag) {
    return fail(module, "errorFlag", "%s is returning an error flag.", module.name);
  }
  const KnotRejection& r = outcome.rejection;
  // Covers a flag raised without a recorded sequence, where the check and node numbers would mean
  // nothing.
  if (!r.rejected) {
    return fail(module, "knotsRejected", "%s rejected a knot sequence.", module.name);
  }
  const char* check = check_text(r.check, r.mean);
  if (r.mean) {
    return fail(module, "knotsRejected",
                "The mean knot sequence (from THETA0) was rejected: %s. Check that THETA0 is "
                "finite and of moderate size, and that RNG(1) < RNG(2).",
                check);
  }
  // Node r.a selects a column of U and r.b a column of V, so both numbers are passed twice: first
  // to name the pair, then to spell out the sum to inspect.
  return fail(module, "knotsRejected",
              "The knot sequence of subject node %d with curve node %d was rejected: %s. Check "
              "that THETA0 + U(1:NTH, %d) + V(1:NTH, %d) is finite and of moderate size, and "
              "that RNG(1) < RNG(2).",
              r.a, r.b, check, r.a, r.b);
}

Failure fault_failure(const ModuleDesc& module, CoreFault fault) {
  // Any other fault value gets the general resource message below, so the result is always a
  // failure.
  if (fault == CoreFault::out_of_memory) {
    return fail(module, "outOfMemory", "Out of memory: %s could not allocate its scratch arrays.",
                module.name);
  }
  return fail(module, "coreFailure", "%s could not run: a system resource was not available.",
              module.name);
}

}  // namespace qs::checks
