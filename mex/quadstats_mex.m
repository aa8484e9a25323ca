function varargout = quadstats_mex(varargin)
% QUADSTATS_MEX  Likelihoods and posterior sums of the full time-warped curve model.
%
%   [SUU, SVV, SBB, SBX, SRSS, SBBC, SBRC, SBBD, SBRD, LIK, EU, EV, EUU, EVV] = ...
%       quadstats_mex(T, X, RNG, NKV, ORV, U, V, THETA0, M, C, D, SE, NU, J)
%
%   One call does one E-step of a fitting loop: for the current parameters it
%   returns every subject's likelihood, with the subject and curve random effects
%   integrated out by averaging over the node sets U and V, and the sums over the
%   data of the model's quantities weighted by the posterior probability of each
%   node. Exactly 14 inputs and exactly 14 outputs. Nothing is kept between calls.
%
%   Model, for subject node u_a = U(:,a) and curve node v_b = V(:,b):
%     warping parameters  THETA0 + u_a(1:NTH) + v_b(1:NTH)   (Jupp coordinates;
%                         the knots of the monotone warping of the curve's time axis)
%     spline coefficients M + C*u_a(NTH+1:NTH+KC) + D*v_b(NTH+1:NTH+KD)
%     fitted value at t   B-spline of order OR on NK+2 uniform breakpoints on RNG,
%                         at the registered (inverse-warped) time of t
%     observation         X = fit + noise,  noise ~ N(0, SE^2)
%
%   Data layout: observations are stored curve after curve and curves subject
%   after subject. Curve c has fix(NU(c)) observations; subject s has fix(J(s))
%   curves. So sum(fix(NU)) == numel(T) and sum(fix(J)) == numel(NU).
%
%   Inputs (a "vector" is 1 x n, n x 1, 1 x 1 or empty; every input is real double)
%     #  name    shape             meaning
%     1  T       vector, NT        observation times, all curves concatenated
%     2  X       vector, NT        observed values, same order
%     3  RNG     vector, 2         time range [lo hi], lo < hi
%     4  NKV     vector, NK        only its length counts: NK interior breakpoints
%     5  ORV     vector, OR        only its length counts: spline order OR (4 = cubic)
%     6  U       RU x NQ           subject nodes: rows 1..NTH warping offsets,
%                                  rows NTH+1..NTH+KC amplitude scores (RU >= NTH+KC)
%     7  V       RV x NQ (or more) curve nodes: rows 1..NTH warping offsets,
%                                  rows NTH+1..NTH+KD amplitude scores (RV >= NTH+KD)
%     8  THETA0  vector, NTH       mean warping parameters (Jupp coordinates)
%     9  M       vector, NM=NK+OR  mean-curve spline coefficients
%    10  C       NM x KC           subject-level amplitude directions (KC may be 0)
%    11  D       NM x KD           curve-level amplitude directions (KD may be 0)
%    12  SE      1 x 1             residual standard deviation
%    13  NU      vector, NCV       observations per curve
%    14  J       vector, NS        curves per subject
%
%   Outputs (w_sa: posterior weight of subject node a; w_cab: of node pair (a,b)
%   for curve c; B: the curve's basis at its registered times; yhat: its fit)
%     #  name   size           value
%     1  SUU    RU x RU        sum over s,a of w_sa u_a u_a'
%     2  SVV    RV x RV        sum over c,a,b of w_cab v_b v_b'
%     3  SBB    NM x NM        sum of w_cab B'B
%     4  SBX    NM x 1         sum of w_cab B'(x - B(C uC + D vD))  (M not subtracted)
%     5  SRSS   1 x 1          sum of w_cab ||x - yhat||^2
%     6  SBBC   NM x NM x KC   slice k: sum of w_cab uC(k)^2 B'B
%     7  SBRC   NM x KC        column k: sum of w_cab uC(k) B'(x - yhat)
%     8  SBBD   NM x NM x KD   slice k: sum of w_cab vD(k)^2 B'B
%     9  SBRD   NM x KD        column k: sum of w_cab vD(k) B'(x - yhat)
%    10  LIK    NS x 1         subject likelihoods (natural scale, not logarithms)
%    11  EU     NS x RU        row s: posterior mean of the subject node
%    12  EV     NCV x RV       row c: posterior mean of the curve node
%    13  EUU    RU x RU x NS   slice s: posterior second moment of the subject node
%    14  EVV    RV x RV x NCV  slice c: posterior second moment of the curve node
%
%   Typical updates in a fitting loop: M = SBB \ SBX; the new residual variance
%   SE^2 = (SRSS - d'*SBB*d) / NT with d = (SBB \ SBX) - M_old; the node covariances
%   SUU / NS and SVV / NCV; column k of C moves by SBBC(:,:,k) \ SBRC(:,k) (of D:
%   SBBD(:,:,k) \ SBRD(:,k)); the log-likelihood is sum(log(LIK)).
%
%   Console: every curve evaluation writes one line "0" to standard output, and a
%   call evaluates every curve 3*NQ^2 times (3*NQ^2*NCV lines per call). From a
%   shell, filter them:  octave-cli script.m | grep -vx 0
%   A rejected knot sequence writes one line such as
%   " Knots outside range in HWARPINV" before the call fails.
%
%   Errors have identifiers of the form quadstats:*, for example
%   "Input T must be a vector." or "Length(X) must equal length(T)."; a rejected
%   knot sequence raises "QUADSTATS is returning an error flag."
%
%   Example (one observation, NQ = 1; LIK = exp(-0.5)/sqrt(6.283185308)):
%     [SUU, SVV, SBB, SBX, SRSS, SBBC, SBRC, SBBD, SBRD, LIK, EU, EV, EUU, EVV] = ...
%         quadstats_mex(0, 3, [0 1], [], 1, 0, 0, 0, 2, zeros(1,0), zeros(1,0), ...
%                       1, 1, 1);
%     % LIK = 0.2420, SBB = 1, SBX = 3, SRSS = 1
%
%   See also QUADSTATS0_MEX (the model without amplitude terms),
%   QUADSTATS_CHUNKED (the same call split into chunks of subjects).

  % Help text only: the compiled module beside this file takes precedence.
  error('quadstats:moduleNotBuilt', ...
        'quadstats_mex: the compiled module is missing; build it (make) and add build/mex to the path.');
end
