function W = fitbench_warp(P, t, lo, hi)
% FITBENCH_WARP  The benchmark's true warping functions, at given times.
%   W = fitbench_warp(P, t, lo, hi) evaluates, for each row c of P, the warping
%   function of curve c at the times t (a vector in [lo, hi]); W is numel(t) x
%   rows(P), column c for curve c. A warping function maps template time to
%   observed time, as the model's warping functions do, and keeps lo and hi fixed.
%
%   Row c of P is [a_s, b_s, a_c, b_c]: the subject level (a_s, b_s) and the curve
%   level (a_c, b_c). With u = (t - lo) / (hi - lo),
%
%     psi_ab(u) = (exp(a u) - 1) / (exp(a) - 1) + b m_a sin(2 pi u) / (2 pi),
%
%   m_a = min over [0, 1] of the exponential part's slope (a / (exp(a) - 1) for
%   a > 0, a exp(a) / (exp(a) - 1) for a < 0, 1 for a = 0), so that psi_ab is
%   strictly increasing for |b| < 1, with psi(0) = 0, psi(1) = 1. Curve c's warp is
%   the composition subject after curve: w_c(t) = lo + (hi - lo) psi_s(psi_c(u)).
%   This family is not the model's (monotone cubic Hermite through knots).
t = t(:);
u = (t - lo) / (hi - lo);
W = zeros(numel(t), size(P, 1));
for c = 1:size(P, 1)
  W(:, c) = lo + (hi - lo) * psi(P(c, 1), P(c, 2), psi(P(c, 3), P(c, 4), u));
end
end

function y = psi(a, b, u)
% exponential time change with a sine perturbation that keeps the slope positive
if abs(a) < 1e-8
  y = u;
  m = 1;
else
  y = expm1(a * u) / expm1(a);
  m = min(a / expm1(a), a * exp(a) / expm1(a));
end
y = y + b * m * sin(2 * pi * u) / (2 * pi);
end
