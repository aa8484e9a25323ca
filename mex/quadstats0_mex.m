function varargout = quadstats0_mex(varargin)
% QUADSTATS0_MEX  Likelihoods and posterior sums of the reduced time-warped curve model.
%
%   [SUU, SVV, SBB, SBX, SRSS, LIK, EU, EV, EUU, EVV] = ...
%       quadstats0_mex(T, X, RNG, NKV, ORV, U, V, THETA0, M, SE, NU, J)
%
%   The reduced model: the random effects shift the warping parameters only, and
%   every curve has the mean-curve coefficients M. One call returns every
%   subject's likelihood, with both random effects integrated out by averaging
%   over the node sets U and V, and the posterior-weighted sums a fitting loop
%   needs. Exactly 12 inputs and exactly 10 outputs. Nothing is kept between calls.
%   For the same data it returns what QUADSTATS_MEX returns in outputs 1-5 and
%   10-14 when C and D have no columns and U and V have NTH rows.
%
%   Model, for subject node u_a = U(:,a) and curve node v_b = V(:,b):
%     warping parameters  THETA0 + u_a + v_b   (Jupp coordinates; the knots of the
%                         monotone warping of the curve's time axis)
%     fitted value at t   B-spline of order OR with coefficients M on NK+2 uniform
%                         breakpoints on RNG, at the registered time of t
%     observation         X = fit + noise,  noise ~ N(0, SE^2)
%
%   Data layout: observations are stored curve after curve and curves subject
%   after subject. Curve c has fix(NU(c)) observations; subject s has fix(J(s))
%   curves.
%
%   Inputs (a "vector" is 1 x n, n x 1, 1 x 1 or empty; every input is real double)
%     #  name    shape             meaning
%     1  T       vector, NT        observation times, all curves concatenated
%     2  X       vector, NT        observed values, same order
%     3  RNG     vector, 2         time range [lo hi], lo < hi
%     4  NKV     vector, NK        only its length counts: NK interior breakpoints
%     5  ORV     vector, OR        only its length counts: spline order OR (4 = cubic)
%     6  U       NTH x NQ          subject nodes (warping offsets), read column by
%                                  column as NTH x NQ; NQ = its column count
%     7  V       NTH x NQ          curve nodes (warping offsets), read the same way
%     8  THETA0  vector, NTH       mean warping parameters (Jupp coordinates)
%     9  M       vector, NM=NK+OR  mean-curve spline coefficients
%    10  SE      1 x 1             residual standard deviation
%    11  NU      vector, NCV       observations per curve
%    12  J       vector, NS        curves per subject
%
%   Outputs (w_sa: posterior weight of subject node a; w_cab: of node pair (a,b)
%   for curve c; B: the curve's basis at its registered times; yhat = B*M)
%     #  name   size             value
%     1  SUU    NTH x NTH        sum over s,a of w_sa u_a u_a'
%     2  SVV    NTH x NTH        sum over c,a,b of w_cab v_b v_b'
%     3  SBB    NM x NM          sum of w_cab B'B
%     4  SBX    NM x 1           sum of w_cab B'x
%     5  SRSS   1 x 1            sum of w_cab ||x - yhat||^2
%     6  LIK    NS x 1           subject likelihoods (natural scale, not logarithms)
%     7  EU     NS x NTH         row s: posterior mean of the subject node
%     8  EV     NCV x NTH        row c: posterior mean of the curve node
%     9  EUU    NTH x NTH x NS   slice s: posterior second moment of the subject node
%    10  EVV    NTH x NTH x NCV  slice c: posterior second moment of the curve node
%
%   Typical updates in a fitting loop: M = SBB \ SBX; SE^2 = (SRSS - d'*SBB*d) / NT
%   with d = (SBB \ SBX) - M_old; the node covariances SUU / NS and SVV / NCV; the
%   log-likelihood is sum(log(LIK)).
%
%   Console: every curve evaluation writes one line "0" to standard output, and a
%   call evaluates every curve 3*NQ^2 times (3*NQ^2*NCV lines per call). From a
%   shell, filter them:  octave-cli script.m | grep -vx 0
%   A rejected knot sequence writes one line such as
%   " Knots outside range in HWARPINV" before the call fails.
%
%   Errors have identifiers of the form quadstats0:*, for example
%   "12 inputs required." or "Input SE must be a scalar."; a rejected knot
%   sequence raises "QUADSTATS0 is returning an error flag."
%
%   Example (two curves of one subject, three nodes per level, a linear
%   spline with one interior breakpoint, NM = 3):
%     T = [0.1 0.4 0.8 0.2 0.6]; X = [1.0 1.4 0.9 1.1 1.3];
%     U = 0.2 * randn(2, 3); V = 0.1 * randn(2, 3);
%     [SUU, SVV, SBB, SBX, SRSS, LIK, EU, EV, EUU, EVV] = ...
%         quadstats0_mex(T, X, [0 1], 0, [0 0], U, V, [0 0], ones(3, 1), ...
%                        0.3, [3 2], 1);
%     M = SBB \ SBX;       % updated mean-curve coefficients
%
%   See also QUADSTATS_MEX (the model with amplitude terms),
%   QUADSTATS_CHUNKED (the same call split into chunks of subjects).

  % Help text only: the compiled module beside this file takes precedence.
  error('quadstats:moduleNotBuilt', ...
        'quadstats0_mex: the compiled module is missing; build it (make) and add build/mex to the path.');
end
