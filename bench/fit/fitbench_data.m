function data = fitbench_data(name, seed)
% FITBENCH_DATA  Two-level curve data of the size users bring, with known warps.
%   data = fitbench_data(name, seed) simulates 20 subjects with 4 curves each:
%     name 'grid':      100 observations per curve on a common grid of [lo, hi],
%                       noise SD 0.05 (default seed 1);
%     name 'irregular': 200 observations per curve at irregular times of its own
%                       (sorted uniform draws on [lo, hi]), noise SD 0.1 (default
%                       seed 2).
%   [lo, hi] = [0, 1]. Curve c of subject s is
%
%     x_c(t) = (1 + alpha_s + alpha_c) mu(w_c^-1(t)) + noise,
%
%   mu the mean curve (three bumps, so that the time axis is marked everywhere),
%   w_c the curve's true warping function (template time to observed time; see
%   fitbench_warp: an exponential time change with a sine perturbation at the
%   subject level, composed with one at the curve level), and 1 + alpha_s +
%   alpha_c its amplitude scaling. Effects:
%     subject: a_s ~ N(0, 0.8^2), b_s ~ U(-0.5, 0.5), alpha_s ~ N(0, 0.1^2);
%     curve:   a_c ~ N(0, 0.4^2), b_c ~ U(-0.5, 0.5), alpha_c ~ N(0, 0.05^2).
%   Seeded and deterministic: the same name and seed give the same data, and the
%   state of rand and randn is restored on return.
%
%   data holds the module layout T, X (column vectors, curve after curve), NU, J,
%   RNG = [lo, hi], the subject of each curve (subj), and truth: mu (a function of
%   time), se, amp (per curve), P (per curve [a_s b_s a_c b_c]) and warp, a
%   function: truth.warp(t) is numel(t) x NCV, the true warping functions at t.
if nargin < 1 || isempty(name), name = 'grid'; end
switch name
  case 'grid'
    nobs = 100; se = 0.05; common = true; default_seed = 1;
  case 'irregular'
    nobs = 200; se = 0.1; common = false; default_seed = 2;
  otherwise
    error('fitbench:data:name', 'fitbench_data: name must be ''grid'' or ''irregular'', not ''%s''.', name);
end
if nargin < 2 || isempty(seed), seed = default_seed; end
ns = 20; ncurves = 4; ncv = ns * ncurves;
lo = 0; hi = 1;

saved_rand = rand('state'); saved_randn = randn('state');
rand('state', seed); randn('state', seed);
% every draw in a fixed order: subject effects, curve effects, times, noise
as = 0.8 * randn(ns, 1);  bs = rand(ns, 1) - 0.5;  alphas = 0.1 * randn(ns, 1);
ac = 0.4 * randn(ncv, 1); bc = rand(ncv, 1) - 0.5; alphac = 0.05 * randn(ncv, 1);
if common
  times = repmat(linspace(lo, hi, nobs)', 1, ncv);
else
  times = sort(lo + (hi - lo) * rand(nobs, ncv), 1);
end
noise = se * randn(nobs, ncv);
rand('state', saved_rand); randn('state', saved_randn);

subj = reshape(repmat(1:ns, ncurves, 1), [], 1);
P = [as(subj), bs(subj), ac, bc];
amp = 1 + alphas(subj) + alphac;
mu = @(t) 0.2 + 1.2 * exp(-((t - lo) / (hi - lo) - 0.22) .^ 2 / 0.1 ^ 2) ...
          - 0.8 * exp(-((t - lo) / (hi - lo) - 0.5) .^ 2 / 0.08 ^ 2) ...
          + 1.0 * exp(-((t - lo) / (hi - lo) - 0.78) .^ 2 / 0.1 ^ 2);

% registered times w_c^-1(t) by inverting w_c on a fine grid (error below 1e-8)
fine = linspace(lo, hi, 20001)';
Wfine = fitbench_warp(P, fine, lo, hi);
X = zeros(nobs, ncv);
for c = 1:ncv
  tau = interp1(Wfine(:, c), fine, times(:, c), 'pchip');
  X(:, c) = amp(c) * mu(tau) + noise(:, c);
end

data.T = times(:);
data.X = X(:);
data.NU = repmat(nobs, ncv, 1);
data.J = repmat(ncurves, ns, 1);
data.RNG = [lo, hi];
data.subj = subj;
data.name = name;
data.seed = seed;
data.truth = struct('mu', mu, 'se', se, 'amp', amp, 'P', P, ...
                    'warp', @(t) fitbench_warp(P, t, lo, hi));
end
