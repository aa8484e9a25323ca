function [Zu, Zv] = qs_fit_nodes(kind, ru, rv, nq, seed)
% QS_FIT_NODES  Standard node sets of both levels: ru x nq (subjects) and rv x nq (curves).
%   kind 'halton': a scrambled Halton sequence mapped through the normal quantile;
%   kind 'normal': normal draws by the normal quantile of uniform draws. Both come from one
%   stream of the integer generator below, seeded by seed; the subject set first, then the
%   curve set. Each set is then centred and whitened (below), so that its sample mean is 0 and
%   its sample covariance (divisor nq) is eye exactly up to rounding.
%
%   Integer generator (Park and Miller's minimal standard with multiplier 48271):
%     x_0 = mod(seed, 2147483646) + 1,   x_k = mod(48271 * x_(k-1), 2147483647).
%   Every product is below 2^53, so the stream is exact in double arithmetic.
%
%   'halton', row d of a set (b the d-th prime, 2, 3, 5, ...):
%     K = the largest k with b^k <= 2^52 (counted by integer multiplication);
%     for digit positions j = 1..K in turn, a permutation p_j of 0..b-1 by Fisher-Yates:
%       p_j = [0 1 .. b-1]; for i = b-1 down to 1: draw x, r = mod(x, i+1), swap p_j(i), p_j(r)
%       (0-based positions);
%     point n = 1..nq: a_1, a_2, .. the base-b digits of n, least significant first (a_j = 0
%     beyond the last digit); N = sum over j of p_j(a_j) * b^(K-j), formed by Horner
%     (N = N*b + p_j(a_j), j = 1..K), exact; u = (N + 0.5) / b^K; z = -sqrt(2) * erfcinv(2u).
%     Rows are done in order d = 1, 2, ..; the permutations of row d are drawn before those of
%     row d+1.
%   'normal': u = x_k / 2147483647 for the next draw x_k, z = -sqrt(2) * erfcinv(2u), filling
%     the set column by column (row index fastest).
%   Centring and whitening of a set Z (r x nq): Z = Z - mean(Z, 2); S = Z * Z' / nq;
%   L = chol(S, 'lower'); Z = L \ Z. Rows 1..k of the result depend on rows 1..k of Z only.
x = mod(seed, 2147483646) + 1;
[Zu, x] = one_set(kind, ru, nq, x);
[Zv, x] = one_set(kind, rv, nq, x);
Zu = whiten(Zu);
Zv = whiten(Zv);
end

function [Z, x] = one_set(kind, r, nq, x)
Z = zeros(r, nq);
if strcmp(kind, 'normal')
  for k = 1:r * nq
    x = mod(48271 * x, 2147483647);
    Z(k) = -sqrt(2) * erfcinv(2 * (x / 2147483647));
  end
  return
end
p = primes(max(7, 10 * r));
for d = 1:r
  b = p(d);
  K = 0; bk = 1;
  while bk * b <= 2^52
    bk = bk * b; K = K + 1;
  end
  perm = zeros(K, b);
  for j = 1:K
    q = 0:b - 1;
    for i = b - 1:-1:1
      x = mod(48271 * x, 2147483647);
      r0 = mod(x, i + 1);
      tmp = q(i + 1); q(i + 1) = q(r0 + 1); q(r0 + 1) = tmp;
    end
    perm(j, :) = q;
  end
  for n = 1:nq
    m = n; N = 0;
    for j = 1:K
      a = mod(m, b); m = (m - a) / b;
      N = N * b + perm(j, a + 1);
    end
    Z(d, n) = -sqrt(2) * erfcinv(2 * ((N + 0.5) / bk));
  end
end
end

function Z = whiten(Z)
if isempty(Z)
  return
end
Z = Z - mean(Z, 2);
L = chol(Z * Z' / size(Z, 2), 'lower');
Z = L \ Z;
end
