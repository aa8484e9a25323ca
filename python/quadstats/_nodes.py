"""Standard node sets of the fit, made exactly as the Octave/MATLAB toolbox makes them, so that
the same seed gives the same nodes in both.

Both kinds come from one stream of the integer generator below, seeded by the seed: the
subject set first, then the curve set. Each set is then centred and whitened.

Integer generator (Park and Miller's minimal standard with multiplier 48271)::

    x_0 = mod(seed, 2147483646) + 1,   x_k = mod(48271 * x_(k-1), 2147483647)

'halton', row d of a set (b the d-th prime): K = the largest k with b^k <= 2^52; for digit
positions j = 1..K in turn a permutation p_j of 0..b-1 by Fisher-Yates (p_j = [0 .. b-1]; for
i = b-1 down to 1: draw x, r = mod(x, i+1), swap p_j(i), p_j(r)); point n = 1..nq: with a_j
the base-b digits of n, least significant first, N = sum_j p_j(a_j) b^(K-j) by Horner, exact;
u = (N + 0.5) / b^K; z = -sqrt(2) erfcinv(2u). Rows in order; the permutations of row d are
drawn before those of row d+1.

'normal': u = x_k / 2147483647 for the next draw, z = -sqrt(2) erfcinv(2u), filling the set
column by column (row index fastest).

Centring and whitening of a set Z (r x nq): Z = Z - mean(Z, 2); S = Z Z' / nq;
L = chol(S, lower); Z = L \\ Z.

The integers, the permutations and u are the same bit for bit as in the toolbox; z differs
from Octave's by the rounding of its erfcinv (an ulp or two).
"""

import numpy as np
from scipy.linalg import solve_triangular
from scipy.special import erfcinv

_MODULUS = 2147483647
_MULTIPLIER = 48271


def _primes(count):
    out, n = [], 2
    while len(out) < count:
        if all(n % p for p in out if p * p <= n):
            out.append(n)
        n += 1
    return out


def _one_set(kind, rows, nq, x):
    Z = np.zeros((rows, nq))
    if kind == "normal":
        u = np.empty(rows * nq)
        for k in range(rows * nq):
            x = (_MULTIPLIER * x) % _MODULUS
            u[k] = x / _MODULUS
        Z[:] = (-np.sqrt(2.0) * erfcinv(2.0 * u)).reshape((rows, nq), order="F")
        return Z, x
    for d, b in enumerate(_primes(rows)):
        K, bk = 0, 1
        while bk * b <= 2 ** 52:
            bk *= b
            K += 1
        perm = []
        for _ in range(K):
            q = list(range(b))
            for i in range(b - 1, 0, -1):
                x = (_MULTIPLIER * x) % _MODULUS
                r0 = x % (i + 1)
                q[i], q[r0] = q[r0], q[i]
            perm.append(q)
        u = np.empty(nq)
        for n in range(1, nq + 1):
            m, N = n, 0
            for j in range(K):
                a = m % b
                m //= b
                N = N * b + perm[j][a]
            u[n - 1] = (N + 0.5) / bk
        Z[d] = -np.sqrt(2.0) * erfcinv(2.0 * u)
    return Z, x


def _whiten(Z):
    if Z.size == 0:
        return Z
    nq = Z.shape[1]
    Z = Z - np.cumsum(Z, axis=1)[:, -1:] / nq  # the mean as a plain running sum
    L = np.linalg.cholesky(Z @ Z.T / nq)
    return solve_triangular(L, Z, lower=True)


def node_sets(kind, ru, rv, nq, seed):
    """The standard node sets (ru x nq subject nodes, rv x nq curve nodes) of a seed.

    Parameters
    ----------
    kind : {"halton", "normal"}
        Scrambled Halton points through the normal quantile, or normal draws.
    ru, rv : int
        Rows of the subject and curve sets.
    nq : int
        Nodes (columns) of each set.
    seed : int
        Seed of the integer stream (>= 0).

    Returns
    -------
    Zu, Zv : numpy.ndarray
        Centred and whitened sets: sample mean 0, sample covariance (divisor nq) the identity.
    """
    x = int(seed) % 2147483646 + 1
    Zu, x = _one_set(kind, ru, nq, x)
    Zv, x = _one_set(kind, rv, nq, x)
    return np.asfortranarray(_whiten(Zu)), np.asfortranarray(_whiten(Zv))
