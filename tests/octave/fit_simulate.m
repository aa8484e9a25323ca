function data = fit_simulate(seed, ns, ncurves, nobs, se, truth)
% data = fit_simulate(seed, ns, ncurves, nobs, se, truth): curves drawn from the model itself.
%   ns subjects of ncurves curves, nobs sorted uniform times on [0, 1] per curve, noise SD se.
%   truth (optional, e.g. a fit's estimates) holds M, THETA0, SigmaU, SigmaV, C, D, NK, OR;
%   without it: a cubic spline mean with two bumps (NK = 8), THETA0 = 0 (3 knots), subject
%   and curve warping SD 0.3 and 0.15 per Jupp coordinate, vertical shifts of SD 0.2 and 0.08.
%   The effects are centred over subjects and over curves.
%   Each curve: theta = THETA0 + uW + vW, registered times TREG from quadstats_warp_mex (the
%   modules' own registration), x = B(TREG) * (M + C*uC + D*vD) + noise. data holds T, X, NU,
%   J, RNG and truth with theta (NCV x NTH), shift (NCV x 1, C*uC + D*vD at any time when C
%   and D are constant) and mu (the mean curve at given times).
rand('state', seed); randn('state', seed);
if nargin < 6 || isempty(truth)
  truth.NK = 8; truth.OR = 4;
  g = ((1:12) - 2) / 9;                                  % about the Greville abscissae
  truth.M = (0.5 + 1.2 * exp(-((g - 0.3) / 0.12) .^ 2) + 0.7 * exp(-((g - 0.7) / 0.12) .^ 2))';
  truth.THETA0 = zeros(1, 3);
  truth.SigmaU = diag([0.3^2 * ones(1, 3), 0.2^2]);
  truth.SigmaV = diag([0.15^2 * ones(1, 3), 0.08^2]);
  truth.C = ones(12, 1); truth.D = ones(12, 1);
end
nth = numel(truth.THETA0); KC = size(truth.C, 2); KD = size(truth.D, 2);
NM = numel(truth.M);
ncv = ns * ncurves;
u = chol(truth.SigmaU + 1e-14 * eye(nth + KC), 'lower') * randn(nth + KC, ns);
v = chol(truth.SigmaV + 1e-14 * eye(nth + KD), 'lower') * randn(nth + KD, ncv);
u = u - mean(u, 2); v = v - mean(v, 2);   % centred: the sample's template is the true one
subject = repelem((1:ns)', ncurves);
theta = truth.THETA0 + u(1:nth, subject)' + v(1:nth, :)';
T = sort(rand(nobs, ncv), 1);
T = T(:);
NU = repmat(nobs, ncv, 1);
treg = quadstats_warp_mex(T, [0 1], truth.THETA0, theta, NU);
[~, ~, mu, Bc, Bd] = quadstats_warp_mex(treg, [0 1], [], zeros(ncv, 0), NU, zeros(1, truth.NK), ...
                                        zeros(1, truth.OR), truth.M, truth.C, truth.D);
curve = repelem((1:ncv)', nobs);
amp = sum(Bc .* u(nth + 1:end, subject(curve))', 2) + sum(Bd .* v(nth + 1:end, curve)', 2);
X = mu + amp + se * randn(numel(T), 1);
data = struct('T', T, 'X', X, 'NU', NU, 'J', repmat(ncurves, ns, 1), 'RNG', [0 1]);
truth.theta = theta;
truth.amp = amp;
truth.se = se;
truth.mu = @(t) spline_at(t, truth);
data.truth = truth;
end

function y = spline_at(t, truth)
[~, ~, y] = quadstats_warp_mex(t(:), [0 1], [], zeros(1, 0), numel(t), zeros(1, truth.NK), ...
                               zeros(1, truth.OR), truth.M, zeros(numel(truth.M), 0), zeros(numel(truth.M), 0));
end
