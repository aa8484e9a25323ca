function varargout = quadstats_warp_mex(varargin)
% QUADSTATS_WARP_MEX  Warping functions, registered times and mean curve of the warped curve model.
%
%   [TREG, W] = quadstats_warp_mex(T, RNG, THETA0, THETA, NU)
%   [TREG, W, MU, CT, DT] = quadstats_warp_mex(T, RNG, THETA0, THETA, NU, NKV, ORV, M, C, D)
%
%   For given warping parameters of each curve, the registered time of every
%   observation, exactly as QUADSTATS_MEX and QUADSTATS0_MEX register it, and
%   the curve's warping function at the observation times; with 10 inputs also
%   the mean curve and the amplitude directions at the given times. Nothing is
%   printed and nothing is kept between calls.
%
%   Warping of curve c: the mean knots are the inverse Jupp transform of THETA0
%   and the curve's knots that of THETA(c,:); its warping function w_c is the
%   monotone (Fritsch-Carlson) cubic through (lo, lo), (mean knot k, curve
%   knot k), (hi, hi). It maps the common time axis onto the curve's own and
%   keeps both ends of RNG = [lo hi] fixed. A THETA row equal to THETA0 gives
%   the identity. In the modules THETA(c,:) is THETA0 + U(1:NTH,a) + V(1:NTH,b)
%   for node pair (a, b); a fit's per-curve parameters are
%   THETA0 + EU(s,1:NTH) + EV(c,1:NTH) (see QUADSTATS_FIT).
%
%   The registered time is the inverse warping on the modules' 500-point grid
%   tgrid(i) = lo + (i-1)*(hi-lo)/499: the first grid point whose warped value
%   reaches the time, hi when none does. So every TREG is one of the 500 grid
%   values or hi; times below lo register to lo.
%
%   Inputs (a "vector" is 1 x n, n x 1, 1 x 1 or empty; every input is real double)
%     #  name    shape             meaning
%     1  T       vector, NT        times, curve after curve
%     2  RNG     vector, 2         time range [lo hi], finite, lo < hi
%     3  THETA0  vector, NTH       parameters of the mean knots (Jupp coordinates)
%     4  THETA   NCV x NTH         row c: warping parameters of curve c
%     5  NU      vector, NCV       values of T per curve; fix(NU) adds up to NT
%     6  NKV     vector, NK        only its length counts: NK interior breakpoints
%     7  ORV     vector, OR        only its length counts: spline order OR >= 1
%     8  M       vector, NM=NK+OR  mean-curve spline coefficients
%     9  C       NM x KC           subject amplitude directions (may have no columns)
%    10  D       NM x KD           curve amplitude directions (may have no columns)
%
%   Outputs (all column vectors or NT-row matrices, in the order of T)
%     #  name   size      value
%     1  TREG   NT x 1    registered time of T(j) under its curve's warping
%     2  W      NT x 1    w_c(T(j)), the warping function at T(j); NaN outside [lo hi]
%     3  MU     NT x 1    mean curve at T(j): B(T(j)) * M
%     4  CT     NT x KC   amplitude directions at T(j): B(T(j)) * C
%     5  DT     NT x KD   B(T(j)) * D
%   B is the modules' basis: the B-spline of order OR on NK+2 uniform breakpoints
%   of RNG (times outside RNG extrapolate the end pieces). A module's fitted value
%   of an observation at node pair (a, b) is B(TREG) * (M + C*uC + D*vD), so
%   passing TREG back as T gives the fitted curve at the registered times.
%
%   Errors have identifiers quadstats_warp:*; a knot sequence the modules would
%   reject raises "Row 3 of THETA gives knots outside the range RNG." (or the
%   same for THETA0), where the modules fail with their error flag.
%
%   Example (one curve, two warping knots: shifting both Jupp coordinates by
%   0.3 moves the curve's knots; the identity for THETA = THETA0):
%     t = linspace(0, 1, 5)';
%     [treg, w] = quadstats_warp_mex(t, [0 1], [0 0], [0.3 0.3], 5);
%     [treg0, w0] = quadstats_warp_mex(t, [0 1], [0 0], [0 0], 5);   % w0 = t
%     [~, ~, mu] = quadstats_warp_mex(t, [0 1], [], zeros(1, 0), 5, [], [0 0], [1; 3], ...
%                                     zeros(2, 0), zeros(2, 0));     % mu = 1 + 2*t
%
%   See also QUADSTATS_FIT, QUADSTATS_REGISTER, QUADSTATS_MEX.

  % This file holds the help text only; the function itself is the compiled module
  % beside it, which takes precedence. Reaching this code means the module was not found.
  error('quadstats:moduleNotBuilt', ...
        'quadstats_warp_mex: the compiled module is missing; build it (make) and add build/mex to the path.');
end
