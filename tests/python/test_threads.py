"""Calls from several Python threads at once: the GIL is released while the engine works, so
calls overlap, and each returns what it returns alone. The time of two concurrent calls
against one is printed (a measurement, not a check)."""

import threading
import time

import quadstats
from cases import draw_case
from compare import assert_identical

A = draw_case(401, full=True, NS=100, max_curves=5, max_obs=100, NQ=20, NTH=3, KC=2, KD=2)
B = draw_case(402, full=False, NS=40, max_curves=4, max_obs=30, NQ=8, NTH=3)


def full_a():
    return quadstats.full(*A["args"], nthreads=1)


def reduced_b():
    return quadstats.reduced(*B["args"], nthreads=1)


def run_threads(calls, repeat):
    """Runs each call `repeat` times in its own thread; (last results, seconds)."""
    results = [None] * len(calls)

    def work(i):
        for _ in range(repeat):
            results[i] = calls[i]()

    threads = [threading.Thread(target=work, args=(i,)) for i in range(len(calls))]
    start = time.perf_counter()
    for t in threads:
        t.start()
    for t in threads:
        t.join(timeout=300)
    seconds = time.perf_counter() - start
    assert not any(t.is_alive() for t in threads), "a call did not finish within 300 s"
    return results, seconds


def test_concurrent_calls_of_both_models_each_get_their_own_result():
    want = [full_a(), reduced_b()]
    got, _ = run_threads([full_a, reduced_b, full_a, reduced_b], 3)
    for i, r in enumerate(got):
        assert_identical(r, list(want[i % 2]), f"thread {i}")


def test_two_threads_take_about_the_time_of_one_call(capsys):
    want = full_a()
    _, one = run_threads([full_a], 5)
    got, two = run_threads([full_a, full_a], 5)
    for r in got:
        assert_identical(r, list(want), "concurrent")
    with capsys.disabled():
        print(f"\n[GIL] 5 full calls (1 engine thread each): one Python thread {one:.3f} s, "
              f"two Python threads at once {two:.3f} s (ratio {two / one:.2f}; 1 when the "
              f"calls overlap fully, 2 when they are serialised)")
