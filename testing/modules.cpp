/*
 * Ties each gateway's entry function to its check descriptor and lets tests address arguments by
 * name instead of position. in() and out() search the descriptor's name lists through one helper,
 * so a misspelled name throws rather than picking a wrong slot. The group functions return views
 * into one static table, so nothing is copied.
 */
#include "modules.h"

#include <algorithm>
#include <stdexcept>

#include "mex/quadstats0_log_mex.h"
#include "mex/quadstats0_mex.h"
#include "mex/quadstats_log_mex.h"
#include "mex/quadstats_mex.h"

namespace qs::fixture {
namespace {

int slot_of(std::span<const char* const> names, std::string_view name, const char* module) {
  const auto it = std::find(names.begin(), names.end(), name);
  if (it == names.end()) {
    throw std::invalid_argument(std::string(module) + " has no argument " + std::string(name));
  }
  // The index is zero-based: the third name in the list gives 2.
  return static_cast<int>(it - names.begin());
}

// The order matters: natural_modules() takes the first two entries and log_modules() the last two.
const Module* const kAll[] = {&kQuadstats, &kQuadstats0, &kQuadstatsLog, &kQuadstats0Log};

}  // namespace

const Module kQuadstats{&checks::kQuadstats, &quadstats_mex::mexfunction};
const Module kQuadstats0{&checks::kQuadstats0, &quadstats0_mex::mexfunction};
const Module kQuadstatsLog{&checks::kQuadstatsLog, &quadstats_log_mex::mexfunction};
const Module kQuadstats0Log{&checks::kQuadstats0Log, &quadstats0_log_mex::mexfunction};

bool Module::has_input(std::string_view input) const {
  return std::find(desc->inputs.begin(), desc->inputs.end(), input) != desc->inputs.end();
}

int Module::in(std::string_view input) const { return slot_of(desc->inputs, input, name()); }

int Module::out(std::string_view output) const { return slot_of(desc->outputs, output, name()); }

std::string Module::id(std::string_view what) const {
  return std::string(desc->prefix) + ":" + std::string(what);
}

std::span<const Module* const> natural_modules() { return std::span(kAll).first(2); }
std::span<const Module* const> log_modules() { return std::span(kAll).last(2); }
std::span<const Module* const> all_modules() { return kAll; }

}  // namespace qs::fixture
