// Calling a gateway through the host stand-in (see host_call.h).

#include "host_call.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <unordered_set>

#include "host_error.h"
#include "mxhost_store.h"

namespace qs::host {
namespace {

// Class, shape and every data byte of an input, to detect writes into it.
struct Snapshot {
  mxClassID cls;
  bool complex, sparse;
  std::vector<mwSize> dims;
  std::vector<unsigned char> bytes;
};

// Skipping null blocks keeps a null pointer out of the arithmetic below, so empty arrays can be
// snapshotted.
void append_block(std::vector<unsigned char>& out, const void* p, std::size_t n) {
  if (p == nullptr || n == 0) return;
  const auto* b = static_cast<const unsigned char*>(p);
  out.insert(out.end(), b, b + n);
}

Snapshot snapshot(const mxArray* a) {
  Snapshot s{a->cls, a->complex, a->sparse, a->dims, {}};
  // Covers every allocated slot, including a sparse slot that holds no element. Comparing bytes
  // rather than numbers lets an untouched NaN match itself and shows a change from 0 to -0.
  const std::size_t block = a->nstored * detail::element_size(a->cls);
  append_block(s.bytes, a->pr, block);
  if (a->complex) append_block(s.bytes, a->pi, block);
  if (a->sparse) {
    append_block(s.bytes, a->ir, a->nstored * sizeof(mwIndex));
    // A sparse array has one column start more than it has columns.
    append_block(s.bytes, a->jc, (a->dims[1] + 1) * sizeof(mwIndex));
  }
  return s;
}

bool same(const Snapshot& x, const Snapshot& y) {
  return x.cls == y.cls && x.complex == y.complex && x.sparse == y.sparse && x.dims == y.dims &&
         x.bytes == y.bytes;
}

}  // namespace

std::vector<const mxArray*> raw(const std::vector<ArrayPtr>& inputs) {
  std::vector<const mxArray*> out;
  out.reserve(inputs.size());
  for (const auto& a : inputs) out.push_back(a.get());
  return out;
}

CallResult call_gateway(Gateway gateway, int nlhs, const std::vector<const mxArray*>& inputs) {
  CallResult r;
  const int nrhs = static_cast<int>(inputs.size());
  std::vector<Snapshot> before;
  before.reserve(inputs.size());
  for (const mxArray* a : inputs) {
    detail::require_live(a, "call_gateway (input)");
    before.push_back(snapshot(a));
  }

  const std::size_t nslots = static_cast<std::size_t>(std::max(nlhs, 1));
  std::unique_ptr<mxArray*[]> plhs(new mxArray*[nslots]);
  // The slots start as null so that one the gateway never assigns can be told from one it filled.
  std::fill(plhs.get(), plhs.get() + nslots, nullptr);
  std::unique_ptr<const mxArray*[]> prhs(new const mxArray*[inputs.size()]);
  std::copy(inputs.begin(), inputs.end(), prhs.get());

  // Taken after the inputs exist, so they cannot show up among the arrays created by the call.
  const std::uint64_t mark = creation_mark();
  // MexError derives from std::runtime_error, so its handler must come first; otherwise host
  // errors would be reported as foreign exceptions.
  try {
    gateway(nlhs, plhs.get(), nrhs, prhs.get());
    r.ok = true;
  } catch (const MexError& e) {
    r.host_error = true;
    r.id = e.id;
    r.text = e.text;
  } catch (const std::exception& e) {
    r.foreign_exception = true;
    r.text = e.what();
  } catch (...) {
    r.foreign_exception = true;
    r.text = "(not a std::exception)";
  }

  std::vector<mxArray*> created = live_arrays_since(mark);
  r.created = created.size();
  std::unordered_set<mxArray*> created_set(created.begin(), created.end());
  if (r.ok) {
    std::unordered_set<mxArray*> returned;
    // With nlhs = 0 the gateway still has one slot to write, but it is not collected: a new array
    // left there is counted as stray and freed below.
    const int nout = std::max(nlhs, 0);
    for (int i = 0; i < nout; ++i) {
      mxArray* out = plhs[static_cast<std::size_t>(i)];
      if (out == nullptr) {
        ++r.unassigned_outputs;
        r.outputs.emplace_back(nullptr);
      } else if (created_set.count(out) == 0 || returned.count(out) != 0) {
        // Covers an input handed back and one array placed in two slots. Storing null keeps two
        // owners from destroying the same array.
        ++r.foreign_outputs;
        r.outputs.emplace_back(nullptr);
      } else {
        returned.insert(out);
        r.outputs.emplace_back(out);
      }
    }
    for (mxArray* a : created) {
      if (returned.count(a) == 0) {
        ++r.stray;
        mxDestroyArray(a);
      }
    }
  } else {
    for (mxArray* a : created) mxDestroyArray(a);
  }

  for (std::size_t i = 0; i < inputs.size(); ++i) {
    // The gateway may have destroyed an input, and taking its snapshot would then read freed
    // memory.
    detail::require_live(inputs[i], "call_gateway (input after the call)");
    if (!same(before[i], snapshot(inputs[i]))) ++r.inputs_modified;
  }
  return r;
}

}  // namespace qs::host
