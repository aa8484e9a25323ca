// OrderedChunks under stress, on its own and inside run_team as the engine drives it: many
// tiny chunks of random (seeded) durations, few slots, more workers than slots and than CPUs,
// aborts at random chunks. Every round must end (watchdog), fold each computed chunk exactly
// once in increasing order (a prefix of the chunks when aborted), and never give one slot to
// two unfolded chunks. In the engine's way of running, a worker extends its claim by the
// chunks after it (try_claim_after), computes each into a buffer of its own and leaves it in
// its slot only when it is not next to fold (next_to_fold): a fold must then find each
// chunk's result where the worker left it.

#include "core/ordered_chunks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/call_team.h"
#include "stress_watchdog.h"

namespace qs::test {
namespace {

int cpus() { return std::max(1, static_cast<int>(std::thread::hardware_concurrency())); }

// What the worker holding chunk `abort_at` does instead of a plain finish.
enum class Abort {
  none,
  instead_of_finish,  // calls abort() and leaves the chunk unfinished
  by_throwing,        // throws while computing; the body aborts and rethrows, as the engine does
  after_finish,       // finishes the chunk, then calls abort()
};

// Chunk durations: mostly nothing, some spinning, some yielding, a few short sleeps, drawn
// from the seed so a failing round can be replayed with the same work.
enum class Work : std::uint8_t { none, spin, yield, sleep };
struct ChunkWork {
  Work kind = Work::none;
  int amount = 0;  // spin iterations or sleep microseconds
};

std::vector<ChunkWork> draw_work(int nchunks, std::mt19937_64& rng) {
  std::vector<ChunkWork> work(static_cast<std::size_t>(nchunks));
  std::uniform_int_distribution<int> pick(0, 99), spin(1, 2000), sleep_us(1, 100);
  for (ChunkWork& w : work) {
    const int p = pick(rng);
    if (p < 55)
      w = {Work::none, 0};
    else if (p < 80)
      w = {Work::spin, spin(rng)};
    else if (p < 96)
      w = {Work::yield, 0};
    else
      w = {Work::sleep, sleep_us(rng)};
  }
  return work;
}

void do_work(const ChunkWork& w) {
  switch (w.kind) {
    case Work::none:
      break;
    case Work::spin: {
      volatile std::uint64_t x = 1;
      for (int i = 0; i < w.amount; ++i) x = x * 6364136223846793005ULL + 1;
      break;
    }
    case Work::yield:
      std::this_thread::yield();
      break;
    case Work::sleep:
      std::this_thread::sleep_for(std::chrono::microseconds(w.amount));
      break;
  }
}

struct StressCase {
  std::string name;
  int slots;
  int workers;
  int nchunks;
  Abort abort;
  int rounds;
  bool runs = false;  // the engine's way: runs of chunks, each computed into the worker's buffer
};

void PrintTo(const StressCase& c, std::ostream* os) { *os << c.name; }

struct RoundResult {
  std::vector<int> folded;    // chunks in fold order
  std::vector<int> finished;  // per chunk: 1 once finish() was called for it
  std::vector<int> claims;    // per chunk: times handed out
  int bad_slot = 0;           // a slot outside [0, slots)
  int shared_slot = 0;        // a slot handed out while an unfolded chunk held it
  int wrong_slot_folded = 0;  // fold(chunk, slot) with a slot that did not hold chunk
  int overlapping_folds = 0;  // two folds running at once
  int claim_after_end = -2;   // claim() once every worker has left
  bool threw = false;
  int abort_at = -1;
};

// One round: `c.workers` workers in run_team pull chunks until claim() says there are none.
RoundResult run_round(const StressCase& c, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  const std::vector<ChunkWork> work = draw_work(c.nchunks, rng);
  RoundResult r;
  r.abort_at = c.abort == Abort::none || c.nchunks == 0
                   ? -1
                   : std::uniform_int_distribution<int>(0, c.nchunks - 1)(rng);
  const std::size_t n = static_cast<std::size_t>(c.nchunks);
  r.finished.assign(n, 0);
  r.claims.assign(n, 0);
  r.folded.reserve(n);

  OrderedChunks order(c.nchunks, c.slots);
  // holder[s]: chunk holding slot s (-1: free); contents[s]: what the holder computed there
  // (plain memory, as the engine's result slots are: a slot reused too early is a data race).
  std::unique_ptr<std::atomic<int>[]> holder(new std::atomic<int>[std::size_t(c.slots)]);
  for (int s = 0; s < c.slots; ++s) holder[std::size_t(s)] = -1;
  std::vector<int> contents(std::size_t(c.slots), -1);
  std::unique_ptr<std::atomic<int>[]> claims(new std::atomic<int>[n]);
  for (std::size_t k = 0; k < n; ++k) claims[k] = 0;
  std::atomic<int> bad_slot{0}, shared_slot{0}, in_fold{0}, overlapping{0};

  auto fold = [&](int chunk, int slot) {
    if (in_fold.fetch_add(1) != 0) ++overlapping;
    r.folded.push_back(chunk);
    if (contents[std::size_t(slot)] != chunk) ++r.wrong_slot_folded;
    holder[std::size_t(slot)] = -1;
    in_fold.fetch_sub(1);
  };

  try {
    run_team(c.workers, [&](int) {
      try {
        std::vector<OrderedChunks::Claim> run;
        for (OrderedChunks::Claim first; (first = order.claim()).chunk >= 0;) {
          run.assign(1, first);
          if (c.runs) {
            const int most = 1 + int(work[std::size_t(first.chunk)].amount % 4);
            while (int(run.size()) < most) {
              const OrderedChunks::Claim more = order.try_claim_after(run.back().chunk);
              if (more.chunk < 0) break;
              if (more.chunk != run.back().chunk + 1) ++bad_slot;
              run.push_back(more);
            }
          }
          for (const OrderedChunks::Claim& cl : run) {
            if (cl.chunk >= c.nchunks || cl.slot < 0 || cl.slot >= c.slots) {
              ++bad_slot;
              order.abort();
              return;
            }
            ++claims[std::size_t(cl.chunk)];
            int expected = -1;
            if (!holder[std::size_t(cl.slot)].compare_exchange_strong(expected, cl.chunk))
              ++shared_slot;
          }
          for (const OrderedChunks::Claim& cl : run) {
            int own = -1;  // the worker's buffer
            if (c.runs)
              own = cl.chunk;
            else
              contents[std::size_t(cl.slot)] = cl.chunk;
            do_work(work[std::size_t(cl.chunk)]);
            const bool at_abort = cl.chunk == r.abort_at;
            if (at_abort && c.abort == Abort::instead_of_finish) {
              order.abort();
              return;
            }
            if (at_abort && c.abort == Abort::by_throwing) throw std::runtime_error("chunk failed");
            r.finished[std::size_t(cl.chunk)] = 1;  // before finish(): ordered by its lock
            const bool next = c.runs && order.next_to_fold(cl.chunk);
            if (c.runs && !next) contents[std::size_t(cl.slot)] = own;
            order.finish(cl.chunk, cl.slot, [&](int chunk, int slot) {
              if (next && chunk == cl.chunk) {
                if (own != chunk) ++r.wrong_slot_folded;
                contents[std::size_t(slot)] = chunk;  // what fold checks, as if kept there
              }
              fold(chunk, slot);
            });
            if (at_abort && c.abort == Abort::after_finish) order.abort();
          }
        }
      } catch (...) {
        order.abort();
        throw;
      }
    });
  } catch (const std::runtime_error&) {
    r.threw = true;
  }
  for (std::size_t k = 0; k < n; ++k) r.claims[k] = claims[k];
  r.bad_slot = bad_slot;
  r.shared_slot = shared_slot;
  r.overlapping_folds = overlapping;
  r.claim_after_end = order.claim().chunk;
  return r;
}

class OrderedChunksStress : public ::testing::TestWithParam<StressCase> {};

TEST_P(OrderedChunksStress, EveryRoundEndsAndFoldsInOrder) {
  const StressCase& c = GetParam();
  run_with_watchdog("OrderedChunksStress/" + c.name, [&] {
    for (int round = 0; round < c.rounds; ++round) {
      const std::uint64_t seed = 1000003ULL * std::uint64_t(round + 1) + std::uint64_t(c.slots);
      const RoundResult r = run_round(c, seed);
      SCOPED_TRACE(c.name + " round " + std::to_string(round) + " seed " + std::to_string(seed) +
                   " abort at " + std::to_string(r.abort_at));
      ASSERT_EQ(r.bad_slot, 0);
      ASSERT_EQ(r.shared_slot, 0);
      ASSERT_EQ(r.wrong_slot_folded, 0);
      ASSERT_EQ(r.overlapping_folds, 0);
      ASSERT_EQ(r.claim_after_end, -1);
      ASSERT_EQ(r.threw, c.abort == Abort::by_throwing && c.nchunks > 0);
      // The folds are 0, 1, ..., m - 1, each a chunk that was finished.
      for (std::size_t i = 0; i < r.folded.size(); ++i) {
        ASSERT_EQ(r.folded[i], static_cast<int>(i)) << "fold " << i;
        ASSERT_EQ(r.finished[i], 1) << "folded chunk " << i << " was never finished";
      }
      const int m = static_cast<int>(r.folded.size());
      for (int k = 0; k < c.nchunks; ++k) ASSERT_LE(r.claims[std::size_t(k)], 1) << "chunk " << k;
      switch (c.abort) {
        case Abort::none:
          ASSERT_EQ(m, c.nchunks);
          for (int k = 0; k < c.nchunks; ++k) ASSERT_EQ(r.claims[std::size_t(k)], 1);
          break;
        case Abort::instead_of_finish:
        case Abort::by_throwing:
          if (c.nchunks > 0) {
            ASSERT_LE(m, r.abort_at);  // the abort chunk is never folded
          }
          break;
        case Abort::after_finish:
          break;
      }
    }
  });
}

std::vector<StressCase> stress_cases() {
  const int many = 2 * cpus() + 3;  // more workers than CPUs
  // The engine's own slot count for `w` workers.
  auto engine_slots = [](int w) { return 4 * w + 8; };
  std::vector<StressCase> cases = {
      {"OneSlotTwoWorkers", 1, 2, 1500, Abort::none, 40},
      {"OneSlotFiveWorkers", 1, 5, 1500, Abort::none, 40},
      {"OneSlotManyWorkers", 1, many, 1000, Abort::none, 20},
      {"TwoSlotsTwoWorkers", 2, 2, 1500, Abort::none, 40},
      {"TwoSlotsThreeWorkers", 2, 3, 1500, Abort::none, 40},
      {"TwoSlotsManyWorkers", 2, many, 1000, Abort::none, 20},
      {"ThreeSlotsFourWorkers", 3, 4, 1500, Abort::none, 40},
      {"ThreeSlotsManyWorkers", 3, many, 1000, Abort::none, 20},
      {"EngineSlotsManyWorkers", engine_slots(many), many, 2000, Abort::none, 20},
      {"MoreSlotsThanWorkers", 3, 2, 1500, Abort::none, 20},
      {"OneWorker", 1, 1, 500, Abort::none, 10},
      {"NoChunks", 2, 4, 0, Abort::none, 20},
      {"OneChunk", 1, 4, 1, Abort::none, 20},
      {"TwoChunks", 1, 4, 2, Abort::none, 20},
      {"AbortInsteadOfFinishOneSlot", 1, 4, 1000, Abort::instead_of_finish, 40},
      {"AbortInsteadOfFinishManyWorkers", 2, many, 1000, Abort::instead_of_finish, 20},
      {"ThrowOneSlot", 1, 3, 1000, Abort::by_throwing, 40},
      {"ThrowManyWorkers", 3, many, 1000, Abort::by_throwing, 20},
      {"ThrowEngineSlots", engine_slots(many), many, 1000, Abort::by_throwing, 20},
      {"AbortAfterFinishTwoSlots", 2, 5, 1000, Abort::after_finish, 40},
      {"AbortAfterFinishManyWorkers", 1, many, 1000, Abort::after_finish, 20},
      {"RunsOneWorker", 12, 1, 500, Abort::none, 10, true},
      {"RunsTwoSlotsManyWorkers", 2, many, 1000, Abort::none, 20, true},
      {"RunsEngineSlotsManyWorkers", engine_slots(many), many, 2000, Abort::none, 20, true},
      {"RunsThrowEngineSlots", engine_slots(many), many, 1000, Abort::by_throwing, 20, true},
      {"RunsAbortInsteadOfFinish", 3, many, 1000, Abort::instead_of_finish, 20, true},
  };
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, OrderedChunksStress, ::testing::ValuesIn(stress_cases()),
                         [](const ::testing::TestParamInfo<StressCase>& info) {
                           return info.param.name;
                         });

// A slot count below one still hands out chunks (one slot), and abort() before any claim
// leaves nothing to claim.
TEST(OrderedChunks, SlotCountBelowOneActsAsOne) {
  run_with_watchdog("OrderedChunks.SlotCountBelowOneActsAsOne", [] {
    for (int slots : {0, -5}) {
      OrderedChunks order(3, slots);
      std::vector<int> folded;
      for (int k = 0; k < 3; ++k) {
        const OrderedChunks::Claim c = order.claim();
        ASSERT_EQ(c.chunk, k);
        ASSERT_EQ(c.slot, 0);
        order.finish(c.chunk, c.slot, [&](int chunk, int) { folded.push_back(chunk); });
      }
      EXPECT_EQ(order.claim().chunk, -1);
      EXPECT_EQ(folded, (std::vector<int>{0, 1, 2}));
    }
  });
}

// A fold runs outside the lock: while chunk 0 is being folded, another worker finishes chunk
// 1 (its finish returns at once, recording it) and claims chunk 2; the folder then folds 1 as
// well. Were the fold to hold the lock, the second worker would block and the fold would give
// up waiting for it (a failure, not a hang).
TEST(OrderedChunks, AFoldHoldsUpNoOtherFinishOrClaim) {
  run_with_watchdog("OrderedChunks.AFoldHoldsUpNoOtherFinishOrClaim", [] {
    OrderedChunks order(3, 3);
    const OrderedChunks::Claim first = order.claim(), second = order.claim();
    ASSERT_EQ(first.chunk, 0);
    ASSERT_EQ(second.chunk, 1);
    std::atomic<bool> folding{false}, other_done{false};
    std::vector<int> folded;
    bool waited_in_vain = false;
    OrderedChunks::Claim third;
    std::thread other([&] {
      while (!folding.load()) std::this_thread::yield();
      order.finish(second.chunk, second.slot, [&](int, int) { folded.push_back(-1); });
      third = order.claim();
      other_done.store(true);
    });
    order.finish(first.chunk, first.slot, [&](int chunk, int) {
      if (chunk == 0) {
        folding.store(true);
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!other_done.load() && std::chrono::steady_clock::now() < give_up)
          std::this_thread::yield();
        waited_in_vain = !other_done.load();
      }
      folded.push_back(chunk);
    });
    other.join();
    EXPECT_FALSE(waited_in_vain);
    ASSERT_EQ(third.chunk, 2);
    order.finish(third.chunk, third.slot, [&](int chunk, int) { folded.push_back(chunk); });
    EXPECT_EQ(folded, (std::vector<int>{0, 1, 2}));
  });
}

TEST(OrderedChunks, AbortBeforeAnyClaimLeavesNothing) {
  OrderedChunks order(5, 2);
  order.abort();
  const OrderedChunks::Claim c = order.claim();
  EXPECT_EQ(c.chunk, -1);
  EXPECT_EQ(c.slot, -1);
}

}  // namespace
}  // namespace qs::test
