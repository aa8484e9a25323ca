function data = qs_demo_data(seed, ns, ncurves, nobs)
% QS_DEMO_DATA  Simulated curves for the demo and the Octave tests.
%   data = qs_demo_data(seed, ns, ncurves, nobs) simulates ns subjects with
%   ncurves curves each, every curve observed at nobs irregular times on [0, 1]
%   (defaults: seed 1, 30 subjects, 4 curves, 80 observations). Each curve is
%
%     x(t) = mu(h^-1(t)) + a_s + a_c + noise,
%
%   mu a smooth mean curve with two peaks; h the monotone warping that maps the
%   mean knots (0.25, 0.5, 0.75) onto knots whose Jupp coordinates are shifted by a
%   subject effect and a curve effect; a_s and a_c vertical shifts of the subject
%   and of the curve; independent normal noise.
%
%   The effects are centred over the subjects and over the curves, so that the
%   true mean curve is the mean curve of the sample too.
%
%   data holds the inputs of the modules in their layout (T, X, NU, J, RNG,
%   THETA0 and the spline sizes NK, OR), the subject of each curve (subj) and the
%   true values (truth: mu, noise sd, effect sds, and per curve the warping
%   parameters theta (offsets from THETA0) and the vertical shift).
if nargin < 1 || isempty(seed), seed = 1; end
if nargin < 2 || isempty(ns), ns = 30; end
if nargin < 3 || isempty(ncurves), ncurves = 4; end
if nargin < 4 || isempty(nobs), nobs = 80; end
rand('state', seed);    % seeded: every run with the same seed simulates the same data
randn('state', seed);

truth.mu = @(t) 0.6 + 1.5 * exp(-((t - 0.3) / 0.09) .^ 2) ...
               + 0.9 * exp(-((t - 0.68) / 0.12) .^ 2) - 0.4 * t;
truth.se = 0.1;          % noise sd
truth.sd_warp_subject = 0.2;    % per Jupp coordinate
truth.sd_warp_curve = 0.08;
truth.sd_shift_subject = 0.2;
truth.sd_shift_curve = 0.08;

lo = 0; hi = 1;
nth = 3;
theta0 = zeros(nth, 1);                      % mean knots 0.25, 0.5, 0.75
meanknots = qs_demo_jupp_inverse(theta0, lo, hi);

ncv = ns * ncurves;
% effects, centred over subjects and over curves: the sample's warping and shifts
% average to none, so the true mean curve is also the mean curve of this sample
uw = centred(truth.sd_warp_subject * randn(nth, ns));
as = centred(truth.sd_shift_subject * randn(1, ns));
vw = centred(truth.sd_warp_curve * randn(nth, ncv));
ac = centred(truth.sd_shift_curve * randn(1, ncv));

T = zeros(ncv * nobs, 1);
X = zeros(ncv * nobs, 1);
subj = zeros(ncv, 1);
truth.theta = zeros(ncv, nth);
truth.shift = zeros(ncv, 1);
for c = 1:ncv
  s = ceil(c / ncurves);
  subj(c) = s;
  truth.theta(c, :) = (uw(:, s) + vw(:, c))';
  truth.shift(c) = as(s) + ac(c);
  indknots = qs_demo_jupp_inverse(theta0' + truth.theta(c, :), lo, hi);
  t = sort(lo + (hi - lo) * rand(nobs, 1));
  % registered time h^-1(t): monotone interpolation of (individual -> mean) knots
  tau = interp1([lo, indknots, hi], [lo, meanknots, hi], t, 'pchip');
  rows = (c - 1) * nobs + (1:nobs);
  T(rows) = t;
  X(rows) = truth.mu(tau) + truth.shift(c) + truth.se * randn(nobs, 1);
end

data.T = T;
data.X = X;
data.NU = repmat(nobs, ncv, 1);
data.J = repmat(ncurves, ns, 1);
data.RNG = [lo, hi];
data.THETA0 = theta0;
data.NK = 10;            % interior breakpoints of the mean-curve spline
data.OR = 4;             % cubic
data.NM = data.NK + data.OR;
data.subj = subj;
data.truth = truth;
end

function z = centred(z)
z = z - mean(z, 2);
end
