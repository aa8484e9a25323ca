"""quadstats.dask: one E-step in chunks of whole subjects on a LocalCluster bound to the
loopback address, merged into what one call returns (1e-12 of each output's largest
magnitude), and the split and merge rules on their own."""

import numpy as np
import pytest

import quadstats
import quadstats.dask as qd
from cases import draw_case, with_args
from compare import assert_close

distributed = pytest.importorskip("distributed")



@pytest.fixture(scope="module")
def client():
    cluster = distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                       host="127.0.0.1", dashboard_address=None,
                                       silence_logs=50)
    c = distributed.Client(cluster)
    yield c
    c.close()
    cluster.close()


def data(full):
    """Seven subjects or more, some without curves, curves without observations, curves
    after the last subject's that no call visits."""
    return draw_case(201, full=full, NS=9, max_curves=3, max_obs=8, unvisited=3, NQ=4)


@pytest.mark.parametrize("log", [False, True], ids=["natural", "log"])
@pytest.mark.parametrize("full", [True, False], ids=["full", "reduced"])
@pytest.mark.parametrize("chunks", [1, 2, 7, None])  # None: one chunk per worker
def test_chunked_call_equals_one_call(client, full, log, chunks):
    case = data(full)
    one = (quadstats.full if full else quadstats.reduced)(*case["args"], log=log)
    run = qd.full if full else qd.reduced
    got = run(client, *case["args"], chunks=chunks, log=log)
    assert type(got) is type(one)
    assert_close(got, list(one), f"{chunks} chunks", tol=1e-12)


def test_default_is_one_chunk_per_worker_and_plans_follow_the_subjects():
    case = data(True)
    chunks, plan = qd.split(True, case["args"], 4)
    J = np.trunc(case["args"][-1]).astype(int)
    NU = np.trunc(case["args"][-2]).astype(int)
    assert len(chunks) == 4 and not plan.single
    assert plan.subjects[0][0] == 0 and plan.subjects[-1][1] == len(J)
    for (s1, s2), (c1, c2), a in zip(plan.subjects, plan.curves, chunks):
        assert s2 > s1
        assert c2 - c1 == J[s1:s2].sum()
        assert len(a[0]) == len(a[1]) == NU[c1:c2].sum()
        assert np.array_equal(a[-1], case["args"][-1][s1:s2])
    # consecutive blocks cover every subject and every visited curve once
    assert all(p[1] == q[0] for p, q in zip(plan.subjects, plan.subjects[1:]))
    assert all(p[1] == q[0] for p, q in zip(plan.curves, plan.curves[1:]))
    assert len(qd.split(True, case["args"], 50)[0]) == len(J)  # at most one per subject


def test_chunks_merge_without_a_cluster():
    case = data(False)
    chunks, plan = qd.split(False, case["args"], 3)
    parts = [quadstats.reduced(*a) for a in chunks]
    assert_close(qd.merge(plan, parts), list(quadstats.reduced(*case["args"])), "merge",
                 tol=1e-12)
    with pytest.raises(ValueError, match="Expected the results of 3 chunks, got 2."):
        qd.merge(plan, parts[:2])


def test_inputs_that_cannot_be_split_reach_the_call_whole(client):
    case = data(True)
    bad = with_args(case, J=np.array([1.0, -2.0] + [1.0] * 7))
    chunks, plan = qd.split(True, bad["args"], 3)
    assert plan.single and len(chunks) == 1
    with pytest.raises(quadstats.InputError) as info:
        qd.full(client, *bad["args"], chunks=3)
    assert str(info.value) == "Input J must hold finite counts from 0 to 2147483647."
    assert info.value.identifier == "quadstats:badCount"


@pytest.mark.parametrize("chunks", [0, -1, 1.5, True])
def test_bad_chunk_counts(chunks):
    with pytest.raises(ValueError, match="chunks must be a positive integer"):
        qd.split(True, data(True)["args"], chunks)
