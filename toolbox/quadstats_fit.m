function fit = quadstats_fit(T, X, NU, J, varargin)
% QUADSTATS_FIT  Fit the time-warped curve model to curve data: estimates, warps, posterior means.
%
%   fit = quadstats_fit(T, X, NU, J)
%   fit = quadstats_fit(T, X, NU, J, Name, Value, ...)
%
%   The data are those of the modules: T and X hold the times and values of every
%   observation, curve after curve; NU(c) is the number of observations of curve c and
%   J(s) the number of curves of subject s, curves stored subject after subject. An
%   observation whose T or X is NaN is missing: it is dropped before the modules see it
%   and counted in fit.missing. The model of each curve c of subject s:
%     x(t) = mu_c(h_c^-1(t)) + noise,   noise ~ N(0, SE^2) independent,
%     mu_c = B * (M + C*uC_s + D*vD_c),  h_c: the warping of theta_c = THETA0 + uW_s + vW_c,
%   B the B-spline basis of order Order on Breakpoints uniform interior breakpoints of
%   Range; h_c the monotone cubic through (lo, lo), (mean knot k, curve knot k), (hi, hi),
%   the mean knots being the inverse Jupp transform of THETA0 and the curve's knots that
%   of theta_c (see help quadstats_warp_mex). The subject effects u = [uW; uC] ~ N(0, SigmaU)
%   and curve effects v = [vW; vD] ~ N(0, SigmaV) are integrated over node sets.
%
%   Options (names in any case)
%     Range        [lo hi], the time range of the model       default [min(T) max(T)]
%     Breakpoints  NK, interior breakpoints of the mean curve  default 15
%     Order        OR, spline order (4: cubic)                 default 4
%     Knots        NTH, warping knots (Jupp coordinates)       default 4
%     Amplitude    [KC KD], amplitude directions of subjects   default [1 1]
%                  and of curves (one number: both; 0: none)
%     Nodes        NQ, nodes of each level                     default 30
%     NodeSet      'halton': scrambled Halton points through   default 'halton'
%                  the normal quantile; 'normal': normal
%                  draws; {Zu, Zv}: explicit standard node
%                  sets, (NTH+KC) x NQ and (NTH+KD) x NQ
%     Seed         whole number >= 0, scrambling or draws      default 1
%     MaxIter      largest number of iterations (E-steps)      default 10
%     Tol          the fit stops when the log-likelihood       default 0.01
%                  changes by at most Tol per observation
%                  (Tol*NT) between iterations
%     ReducedIter  iterations of the model without amplitude   default 2
%                  effects before the full model
%     Refine       rounds of the search of each curve's        default 30
%                  posterior mode after the iterations (0: none)
%     Display      'off', 'iter' (one line per iteration) or   default 'off'
%                  'final' (one line at the end)
%
%   The fit (every formula, so that it can be reproduced exactly)
%   1. Nodes. Zu, Zv: standard node sets (fit.settings.Zu, .Zv), from NodeSet and Seed
%      (the generator is described in toolbox/private/qs_fit_nodes.m: a Park-Miller
%      integer stream, digit permutations of each Halton row, the normal quantile, then
%      centring and whitening to mean 0 and covariance eye exactly), or as given. The
%      E-step at parameters P uses the node matrices U = S(SigmaU)*Zu, V = S(SigmaV)*Zv,
%      S the symmetric square root (eigenvectors Q, eigenvalues L clipped at 0:
%      S = Q*diag(sqrt(max(L,0)))*Q'); the model without amplitude effects uses the
%      first NTH rows of Zu, Zv and the top-left NTH x NTH blocks of SigmaU, SigmaV.
%   2. Start. THETA0 = 0 (equally spaced mean knots); one call of quadstats0_log_mex
%      with one zero node, M = 0 and SE = 1 gives the pooled spline fit
%      M = (SBB + r*I) \ SBX, r = 1e-10*trace(SBB)/NM, and SE^2 = (SRSS - M'*SBB*M)/NT.
%      SigmaU = diag(0.2^2 (NTH times), 0 (KC times)), SigmaV = diag(0.1^2 (NTH), 0 (KD)).
%      C(:,1) = D(:,1) = 1 (a vertical shift: the basis sums to one); column k > 1 is
%      cos((k-1)*pi*g) with g the Greville abscissae of the basis scaled to [0, 1].
%   3. Iteration i = 1, 2, ...: one E-step at the current parameters (quadstats0_log_mex
%      in the reduced stage, quadstats_log_mex in the full stage), loglik(i) =
%      sum(LOGLIK). The fit stops when i > 1, iteration i-1 was of the same stage and
%      |loglik(i) - loglik(i-1)| <= Tol*NT in the full stage (converged), or when i =
%      MaxIter (not converged); the returned parameters are those of the last E-step,
%      and so are its posterior means. The reduced stage (only when KC + KD > 0) ends
%      after ReducedIter iterations or on the same tolerance test; the full stage then
%      starts with C(:,1) = D(:,1) = M/sqrt(mean(M.^2)) (a scaling of the mean curve; kept
%      as they are when M = 0) and the amplitude variances SigmaU(NTH+k,NTH+k) =
%      SigmaV(NTH+k,NTH+k) = SE^2/2. With KC = KD = 0 every iteration is of the reduced
%      model. With NQ nodes the posterior of a curve sits on a few node pairs, so at its
%      plateau the log-likelihood still moves by about 0.002 to 0.04 per observation from
%      one iteration to the next (NQ = 30); Tol = 0.01 stops the fit on that plateau.
%   4. M-step from the outputs of the E-step (EU is NS x R, EV is NCV x R):
%        Mn = (SBB + r*I) \ SBX,  dM = Mn - M,  SE = sqrt(max(SRSS - dM'*SBB*dM, 0)/NT),
%        M = Mn;
%      in the full stage M, SE and the directions are updated in turn: odd iterations of
%        the stage as above, even ones SE = sqrt(SRSS/NT) and
%        C(:,k) = C(:,k) + SBBC(:,:,k) \ SBRC(:,k), D(:,k) likewise (both at once would
%        overshoot along the shared direction of M and C);
%      every iteration: SigmaU = SUU/NS, SigmaV = SVV/NCV (in the reduced stage the
%        NTH x NTH blocks, the amplitude blocks staying 0);
%      full stage: each column C(:,k) is scaled to mean(C(:,k).^2) = 1, by s =
%        sqrt(mean(C(:,k).^2)): C(:,k) = C(:,k)/s, row and column NTH+k of SigmaU times s
%        (D and SigmaV likewise); then SigmaU = (SigmaU + SigmaU')/2, SigmaV likewise.
%   5. Each curve's mode (toolbox/private/qs_fit_refine.m, Refine rounds): from the
%      posterior means of the last E-step, a search of each curve's warping parameters
%      and amplitude scores at the mode of their posterior given the estimates (the
%      amplitude scores in closed form, the warping parameters among shrinking node
%      clouds around the best so far, the cloud's scale shrinking over 10 rounds and then
%      starting again), after every round M, one amplitude direction (in turn) and SE
%      re-estimated by least squares. With few nodes the E-step's posterior is spread over
%      a handful of nodes; the search resolves each curve's warping far finer than the node
%      set. The returned M, SE, C, D, theta, amplitude and TREG are those of the search;
%      the last E-step's are in fit.em. THETA0 is not updated: with the random effects
%      centred at 0 it fixes the template time axis (an update moved the mean knots
%      without bound).
%
%   The result fit, a struct:
%     M (NM x 1), SE, THETA0 (1 x NTH), C (NM x KC), D (NM x KD), SigmaU (R x R,
%       R = NTH + KC), SigmaV ((NTH+KD) x (NTH+KD))   the estimates
%     model        'full' or 'reduced': the model of the last iteration
%     loglik       1 x iterations: sum of the subjects' log-likelihoods at every E-step
%     stage        1 x iterations cell: 'reduced' or 'full' for every iteration
%     iterations, converged (true when the tolerance stopped it), reason (text)
%     EU (NS x R), EV (NCV x (NTH+KD))   posterior means of the subject and curve effects
%                  (warping rows first, then the amplitude scores) at the estimates
%     LOGLIK (NS x 1)   each subject's log-likelihood at the estimates
%     theta (NCV x NTH)   each curve's warping parameters (the mode of step 5)
%     amplitude (NCV x (KC+KD))   each curve's amplitude scores, the weights of [C D]
%     em           M, SE, C, D and theta = THETA0 + EU(s,1:NTH) + EV(c,1:NTH) of the last
%                  E-step
%     TREG (numel(T) x 1)   registered time of every observation under its curve's theta
%                  (one of the 500 grid values; NaN where the observation is missing)
%     subject (NCV x 1)  the subject of each curve
%     NT, NS, NCV, missing   observations used, subjects, curves, observations dropped
%     NU (NCV x 1)  observations used per curve;  J (NS x 1)
%     meanknots (1 x NTH), breakpoints (1 x NK+2)   the mean knots and spline breakpoints
%     settings     everything needed to evaluate the model again: RNG, NK, OR, NTH, KC,
%                  KD, NQ, NodeSet, Seed, Zu, Zv, MaxIter, Tol, ReducedIter, Refine
%     time         seconds taken
%
%   Example (the demo's simulated data):
%     data = qs_demo_data(1);      % examples/
%     fit = quadstats_fit(data.T, data.X, data.NU, data.J, 'Display', 'iter');
%     reg = quadstats_register(fit, data.T, data.X, data.NU, data.J);
%
%   See also QUADSTATS_REGISTER, QUADSTATS_WARP_MEX, QUADSTATS_LOG_MEX, QUADSTATS0_LOG_MEX.
started = tic;
if nargin < 4
  error('quadstats:fit:nargin', 'quadstats_fit needs T, X, NU and J; it was given %d inputs.', nargin);
end
D = qs_fit_data('fit', T, X, NU, J);
O = qs_fit_options(D, varargin);
S = struct('RNG', O.Range, 'NK', O.Breakpoints, 'OR', O.Order, 'NTH', O.Knots, ...
           'KC', O.Amplitude(1), 'KD', O.Amplitude(2), 'NQ', O.Nodes, 'NodeSet', O.NodeSet, ...
           'Seed', O.Seed, 'Zu', O.Zu, 'Zv', O.Zv, 'MaxIter', O.MaxIter, 'Tol', O.Tol, ...
           'ReducedIter', O.ReducedIter, 'Refine', O.Refine);
nth = S.NTH; KC = S.KC; KD = S.KD; NM = S.NK + S.OR;
amplitude = KC + KD > 0;

% ---- start: the pooled spline fit -----------------------------------------------------
P.THETA0 = zeros(nth, 1);
P.M = zeros(NM, 1);
P.SE = 1;
z = zeros(nth, 1);
[~, ~, SBB, SBX, SRSS] = pooled(D, S, P, z);
P.M = (SBB + ridge(SBB)) \ SBX;
P.SE = sqrt(max(SRSS - P.M' * SBB * P.M, 0) / D.NT);
if ~(P.SE > 0)
  P.SE = sqrt(max(var(D.X), eps));
end
P.C = directions(S, KC);
P.D = directions(S, KD);
P.SigmaU = blkdiag(0.2^2 * eye(nth), zeros(KC));
P.SigmaV = blkdiag(0.1^2 * eye(nth), zeros(KD));

% ---- iterations -------------------------------------------------------------------------
loglik = zeros(1, 0);
stage = cell(1, 0);
full = false;   % the stage: false = reduced (KC = KD = 0: the reduced model only)
reduced_count = 0;
full_count = 0;
converged = false;
for it = 1:S.MaxIter
  E = qs_fit_estep(D, P, S, full);
  if ~isfinite(E.loglik)
    error('quadstats:fit:notFinite', ['The log-likelihood is %g at iteration %d (%d subjects with a ' ...
          'non-finite log-likelihood); check the data for values far from the others.'], ...
          E.loglik, it, sum(~isfinite(E.LOGLIK)));
  end
  loglik(it) = E.loglik;
  stage{it} = ternary(full, 'full', 'reduced');
  change = NaN;
  if it > 1 && strcmp(stage{it - 1}, stage{it})
    change = loglik(it) - loglik(it - 1);
  end
  small = abs(change) <= S.Tol * D.NT;      % per observation; false for NaN
  last = (small && (full || ~amplitude)) || it == S.MaxIter;
  if last
    converged = small && (full || ~amplitude);
  end
  if strcmp(O.Display, 'iter')
    line = sprintf('iter %3d  %-7s  log-likelihood %14.6f  change %12.4g  SE %.6g', it, stage{it}, ...
                   loglik(it), change, P.SE);
    if last
      line = [line, '  (', stop_text(converged, change, S, D.NT), ')'];
    end
    fprintf('%s\n', line);
  end
  if last
    break
  end
  % M-step
  full_count = full_count + full;
  if ~full || mod(full_count, 2) == 1
    Mn = (E.SBB + ridge(E.SBB)) \ E.SBX;
    dM = Mn - P.M;
    P.SE = sqrt(max(E.SRSS - dM' * E.SBB * dM, 0) / D.NT);
    P.M = Mn;
  else
    P.SE = sqrt(E.SRSS / D.NT);
    for k = 1:KC
      P.C(:, k) = P.C(:, k) + E.SBBC(:, :, k) \ E.SBRC(:, k);
    end
    for k = 1:KD
      P.D(:, k) = P.D(:, k) + E.SBBD(:, :, k) \ E.SBRD(:, k);
    end
  end
  r = size(E.EU, 2);
  P.SigmaU(1:r, 1:r) = E.SUU / D.NS;
  r = size(E.EV, 2);
  P.SigmaV(1:r, 1:r) = E.SVV / D.NCV;
  if full
    [P.C, P.SigmaU] = unit_rms(P.C, P.SigmaU, nth);
    [P.D, P.SigmaV] = unit_rms(P.D, P.SigmaV, nth);
  end
  P.SigmaU = (P.SigmaU + P.SigmaU') / 2;
  P.SigmaV = (P.SigmaV + P.SigmaV') / 2;
  if ~full
    reduced_count = reduced_count + 1;
    if amplitude && (reduced_count >= S.ReducedIter || small)
      full = true;
      s = sqrt(mean(P.M .^ 2));
      if s > 0 && isfinite(s)     % amplitude: a scaling of the mean curve to start with
        if KC > 0, P.C(:, 1) = P.M / s; end
        if KD > 0, P.D(:, 1) = P.M / s; end
      end
      P.SigmaU(nth + 1:end, nth + 1:end) = P.SE^2 / 2 * eye(KC);
      P.SigmaV(nth + 1:end, nth + 1:end) = P.SE^2 / 2 * eye(KD);
    end
  end
end
% ---- result -------------------------------------------------------------------------------
EU = zeros(D.NS, nth + KC);
EV = zeros(D.NCV, nth + KD);
EU(:, 1:size(E.EU, 2)) = E.EU;
EV(:, 1:size(E.EV, 2)) = E.EV;
theta = P.THETA0' + EU(D.subject, 1:nth) + EV(:, 1:nth);
Rf = qs_fit_refine(D, P, S, theta, true);
fit.M = Rf.M;
fit.SE = Rf.SE;
fit.THETA0 = P.THETA0';
fit.C = Rf.C;
fit.D = Rf.D;
fit.SigmaU = P.SigmaU;
fit.SigmaV = P.SigmaV;
fit.model = stage{end};
fit.loglik = loglik;
fit.stage = stage;
fit.iterations = it;
fit.converged = converged;
fit.reason = stop_text(converged, change, S, D.NT);
fit.EU = EU;
fit.EV = EV;
fit.LOGLIK = E.LOGLIK;
fit.theta = Rf.theta;
fit.amplitude = Rf.g;
fit.TREG = NaN(numel(D.keep), 1);
fit.TREG(D.keep) = Rf.TREG;
fit.em = struct('M', P.M, 'SE', P.SE, 'C', P.C, 'D', P.D, 'theta', theta);
fit.subject = D.subject;
fit.NT = D.NT;
fit.NS = D.NS;
fit.NCV = D.NCV;
fit.missing = D.missing;
fit.NU = D.NU;
fit.J = D.J;
fit.meanknots = mean_knots(P.THETA0', S.RNG);
fit.breakpoints = ((0:S.NK + 1) * (S.RNG(2) - S.RNG(1))) * (1 / (S.NK + 1)) + S.RNG(1);
fit.settings = S;
fit.time = toc(started);
if strcmp(O.Display, 'final')
  fprintf('quadstats_fit: %d iterations, log-likelihood %.6f, SE %.6g after the search of each curve''s mode: %s\n', ...
          it, loglik(it), fit.SE, fit.reason);
end
end

% ---- helpers ---------------------------------------------------------------------------

function [SUU, SVV, SBB, SBX, SRSS] = pooled(D, S, P, z)
% One node at zero: no warping, every weight 1; the sums of the pooled spline fit.
[SUU, SVV, SBB, SBX, SRSS, ~, ~, ~, ~, ~] = quadstats0_log_mex(D.T, D.X, S.RNG, zeros(1, S.NK), ...
    zeros(1, S.OR), z, z, P.THETA0, P.M, P.SE, D.NU, D.J);
end

function R = ridge(SBB)
R = 1e-10 * trace(SBB) / size(SBB, 1) * eye(size(SBB, 1));
end

function C = directions(S, K)
% Column 1: ones; column k > 1: cos((k-1)*pi*g), g the Greville abscissae scaled to [0, 1].
NM = S.NK + S.OR;
tt = [zeros(1, S.OR - 1), (0:S.NK + 1) / (S.NK + 1), ones(1, S.OR - 1)];
g = zeros(NM, 1);
for j = 1:NM
  if S.OR > 1
    g(j) = mean(tt(j + 1:j + S.OR - 1));
  else
    g(j) = (tt(j) + tt(j + 1)) / 2;
  end
end
C = zeros(NM, K);
for k = 1:K
  C(:, k) = cos((k - 1) * pi * g);
end
end

function [C, Sigma] = unit_rms(C, Sigma, nth)
for k = 1:size(C, 2)
  s = sqrt(mean(C(:, k) .^ 2));
  if s > 0
    C(:, k) = C(:, k) / s;
    r = nth + k;
    Sigma(r, :) = Sigma(r, :) * s;
    Sigma(:, r) = Sigma(:, r) * s;
  end
end
end

function k = mean_knots(theta0, rng)
% Inverse Jupp transform: gaps d1 = w / (1 + e1 + e1 e2 + ...), d(k+1) = e(k) d(k).
e = exp(theta0);
z = 1;
for i = numel(e):-1:1
  z = z * e(i) + 1;
end
d = zeros(size(e));
if isempty(e)
  k = zeros(1, 0);
  return
end
d(1) = (rng(2) - rng(1)) / z;
for i = 1:numel(e) - 1
  d(i + 1) = e(i) * d(i);
end
k = rng(1) + cumsum(d);
end

function s = stop_text(converged, change, S, NT)
if converged
  s = sprintf('converged: the log-likelihood changed by %.3g, %.3g per observation, within the tolerance Tol = %g', ...
              change, change / NT, S.Tol);
else
  s = sprintf('not converged: the iteration limit MaxIter = %d was reached', S.MaxIter);
end
end

function r = ternary(c, a, b)
if c, r = a; else, r = b; end
end
