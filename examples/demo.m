% DEMO  Fit a time-warped curve model to simulated data with quadstats0_mex and quadstats_mex.
%
%   From a shell:  make demo     (or scripts/demo.sh; it builds nothing itself)
%   By hand:       addpath build/mex examples, then  run examples/demo.m
%
%   The demo simulates 30 subjects with 4 curves of 80 irregularly spaced
%   observations each (examples/qs_demo_data.m), then runs the kind of fitting loop
%   the modules are made for, one module call per iteration:
%     - a start: one reduced-model call with a single zero node gives the pooled
%       spline fit (no warping, no random effects);
%     - iterations with the reduced model (random warping only);
%     - iterations with the full model (random warping and random vertical shifts
%       of subjects and of curves, through the amplitude directions C and D).
%   Each iteration draws no new random numbers: the node sets are fixed standard
%   normal draws scaled by the current covariance estimates, so the summed
%   log-likelihood is a smooth function of the parameters.
%   Updates from the outputs: M = SBB \ SBX; SE^2 from SRSS; the node covariances
%   from SUU / NS and SVV / NCV; the amplitude directions from SBBC, SBRC, SBBD, SBRD.
%
%   Console: every curve evaluation of a module writes a line "0" to standard
%   output (3*NQ^2*NCV lines per call). The demo writes its own lines to standard
%   error, so  octave-cli examples/demo.m | grep -vx 0  shows the demo and any
%   other message; scripts/demo.sh does exactly that.
%
%   Set qs_demo_png before running to choose where the figure goes (default: the
%   current folder), and qs_demo_nq for the number of nodes per level (default 40).

if ~exist('qs_demo_png', 'var') || isempty(qs_demo_png)
  qs_demo_png = fullfile(pwd, 'quadstats_demo.png');
end
if exist('quadstats_mex', 'file') ~= 3 || exist('quadstats0_mex', 'file') ~= 3
  error('quadstats:demo:noModules', ...
        'demo: quadstats_mex and quadstats0_mex are not on the path; build them (make) and addpath build/mex.');
end
say = @(varargin) fprintf(2, varargin{:});
% (every module call below asks for all its outputs: the modules take no fewer)
demo_start = tic;

% ---- data -------------------------------------------------------------------
data = qs_demo_data(1);
T = data.T; X = data.X; NU = data.NU; J = data.J; RNG = data.RNG; THETA0 = data.THETA0;
NTH = numel(THETA0);
NKV = zeros(1, data.NK);      % only the lengths of NKV and ORV count
ORV = zeros(1, data.OR);
NM = data.NM;
NT = numel(T); NCV = numel(NU); NS = numel(J);
BRK = linspace(RNG(1), RNG(2), data.NK + 2);

if ~exist('qs_demo_nq', 'var') || isempty(qs_demo_nq)
  qs_demo_nq = 40;
end
NQ = qs_demo_nq;               % nodes per level
n_reduced = 4;                 % iterations with quadstats0_mex
n_full = 8;                    % iterations with quadstats_mex
KC = 1; KD = 1;                % one amplitude direction per level
randn('state', 2);
Zu = qs_demo_nodes([], randn(NTH + KC, NQ));   % whitened standard normal draws
Zv = qs_demo_nodes([], randn(NTH + KD, NQ));

say('quadstats demo: %d subjects, %d curves, %d observations; spline order %d, %d coefficients; %d warping knots\n', ...
    NS, NCV, NT, data.OR, NM, NTH);
say('Each module call prints one line "0" per curve evaluation (%d lines per call here) to standard output.\n', ...
    3 * NQ^2 * NCV);
say('Run from a shell with standard output filtered (scripts/demo.sh: octave-cli ... | grep -vx 0) to hide them.\n\n');

% ---- start: pooled spline fit (one node at zero: no warping, no effects) ------
% Start noise level: the largest RMS deviation of a subject from the overall mean,
% so that no subject's likelihood underflows (the modules work on the natural scale).
M = mean(X) * ones(NM, 1);
subject_of_obs = repelem(data.subj, NU);
SE = sqrt(max(accumarray(subject_of_obs, (X - mean(X)).^2) ./ accumarray(subject_of_obs, 1)));
z0 = zeros(NTH, 1);
t0 = tic;
[SUU, SVV, SBB, SBX, SRSS, LIK, EU, EV, EUU, EVV] = quadstats0_mex(T, X, RNG, NKV, ORV, z0, z0, THETA0, M, SE, NU, J);
tcall = toc(t0);
Mnew = SBB \ SBX;
d = Mnew - M;
M = Mnew;
SE = sqrt((SRSS - d' * SBB * d) / NT);   % residual sum of squares at the new M
say(' iter  model     sum log LIK       SE    call time\n');
say('%5d  %-8s  %12s  %8.4f   %6.2f s   (pooled fit: one node, no random effects)\n', ...
    0, 'start', '-', SE, tcall);

% ---- fitting loop -----------------------------------------------------------
SigU = 0.2^2 * eye(NTH);       % warping effects, Jupp coordinates
SigV = 0.1^2 * eye(NTH);
niter = n_reduced + n_full;
loglik = nan(1, niter);
model = cell(1, niter);
for it = 1:niter
  if it <= n_reduced
    model{it} = 'reduced';
    U = qs_demo_nodes(SigU, Zu(1:NTH, :));
    V = qs_demo_nodes(SigV, Zv(1:NTH, :));
    t0 = tic;
    [SUU, SVV, SBB, SBX, SRSS, LIK, EU, EV, EUU, EVV] = ...
        quadstats0_mex(T, X, RNG, NKV, ORV, U, V, THETA0, M, SE, NU, J);
    tcall = toc(t0);
  else
    if it == n_reduced + 1
      % switch to the full model: vertical shifts through C = D = ones (the
      % B-spline basis sums to one), started at half the residual variance each
      C = ones(NM, KC); D = ones(NM, KD);
      SigU = blkdiag(SigU, SE^2 / 2 * eye(KC));
      SigV = blkdiag(SigV, SE^2 / 2 * eye(KD));
    end
    model{it} = 'full';
    U = qs_demo_nodes(SigU, Zu);
    V = qs_demo_nodes(SigV, Zv);
    t0 = tic;
    [SUU, SVV, SBB, SBX, SRSS, SBBC, SBRC, SBBD, SBRD, LIK, EU, EV, EUU, EVV] = ...
        quadstats_mex(T, X, RNG, NKV, ORV, U, V, THETA0, M, C, D, SE, NU, J);
    tcall = toc(t0);
  end
  loglik(it) = sum(log(LIK));

  % M-step: mean coefficients, noise level, node covariances
  Mnew = SBB \ SBX;
  d = Mnew - M;
  SE = sqrt(max(SRSS - d' * SBB * d, 0) / NT);
  M = Mnew;
  SigU = SUU / NS;
  SigV = SVV / NCV;
  if strcmp(model{it}, 'full')
    % amplitude directions: one Newton step each, then rescaled to unit RMS with
    % the inverse scaling moved into the score variance (the model is unchanged)
    for k = 1:KC
      C(:, k) = C(:, k) + SBBC(:, :, k) \ SBRC(:, k);
      r = NTH + k; s = sqrt(mean(C(:, k).^2));
      C(:, k) = C(:, k) / s; SigU(r, :) = SigU(r, :) * s; SigU(:, r) = SigU(:, r) * s;
    end
    for k = 1:KD
      D(:, k) = D(:, k) + SBBD(:, :, k) \ SBRD(:, k);
      r = NTH + k; s = sqrt(mean(D(:, k).^2));
      D(:, k) = D(:, k) / s; SigV(r, :) = SigV(r, :) * s; SigV(:, r) = SigV(:, r) * s;
    end
  end
  note = '';
  if any(LIK <= 0)
    note = sprintf('   (%d subjects with LIK = 0: they add nothing to the sums)', sum(LIK <= 0));
  end
  say('%5d  %-8s  %12.3f  %8.4f   %6.2f s%s\n', it, model{it}, loglik(it), SE, tcall, note);
end

% ---- summary ----------------------------------------------------------------
tr = data.truth;
say('\n                         true   estimated\n');
say('  noise sd             %6.3f   %6.3f\n', tr.se, SE);
say('  subject warping sd   %6.3f   %6.3f   (RMS over the %d Jupp coordinates)\n', ...
    tr.sd_warp_subject, sqrt(mean(diag(SigU(1:NTH, 1:NTH)))), NTH);
say('  curve warping sd     %6.3f   %6.3f\n', tr.sd_warp_curve, sqrt(mean(diag(SigV(1:NTH, 1:NTH)))));
say('  subject shift sd     %6.3f   %6.3f\n', tr.sd_shift_subject, sqrt(SigU(NTH + 1, NTH + 1)));
say('  curve shift sd       %6.3f   %6.3f\n', tr.sd_shift_curve, sqrt(SigV(NTH + 1, NTH + 1)));

% ---- figure -----------------------------------------------------------------
if exist('OCTAVE_VERSION', 'builtin')
  warning('off', 'Octave:gnuplot-graphics');
end
fig = figure('visible', 'off', 'position', [0 0 1200 500]);
tg = linspace(RNG(1), RNG(2), 400)';
fit = qs_demo_bspline(tg, data.OR, BRK) * M;

subplot(1, 2, 1);
hold on;
% every curve in light grey, three subjects in colour
first = cumsum([1; NU(1:end-1)]);
xs = []; ys = [];
for c = 1:NCV
  rows = first(c):first(c) + NU(c) - 1;
  xs = [xs; T(rows); NaN]; ys = [ys; X(rows); NaN];
end
h_all = plot(xs, ys, '-', 'color', [0.82 0.82 0.82]);
shown = [3 11 24];
colours = [0.00 0.45 0.74; 0.47 0.67 0.19; 0.93 0.69 0.13];
for i = 1:numel(shown)
  for c = find(data.subj == shown(i))'
    rows = first(c):first(c) + NU(c) - 1;
    h_subj = plot(T(rows), X(rows), '.-', 'color', colours(i, :), 'markersize', 6);
    if c == find(data.subj == shown(i), 1), h_sub(i) = h_subj; end
  end
end
h_fit = plot(tg, fit, '-', 'color', [0.85 0.1 0.1], 'linewidth', 3.5);
h_true = plot(tg, tr.mu(tg), 'k--', 'linewidth', 2);
hold off;
box on; grid on;
xlabel('time'); ylabel('observed value');
title(sprintf('%d simulated curves (%d subjects x %d); 3 subjects in colour', NCV, NS, NCV / NS));
legend([h_all, h_sub, h_true, h_fit], ...
       [{'all curves'}, arrayfun(@(s) sprintf('subject %d', s), shown, 'UniformOutput', false), ...
        {'true mean curve', 'fitted mean curve'}], 'location', 'northeast', 'interpreter', 'none');

subplot(1, 2, 2);
red = strcmp(model, 'reduced');
plot(find(red), loglik(red), 'o-', 'color', [0 0.45 0.74], 'linewidth', 2, 'markersize', 7);
hold on;
plot(find(~red), loglik(~red), 's-', 'color', [0.85 0.1 0.1], 'linewidth', 2, 'markersize', 7);
hold off;
box on; grid on;
xlim([0.5, niter + 0.5]);
xlabel('iteration'); ylabel('sum over subjects of log LIK');
title('Log-likelihood by iteration');
legend({'reduced model (quadstats0_mex)', 'full model (quadstats_mex)'}, 'location', 'southeast', ...
       'interpreter', 'none');

outdir = fileparts(qs_demo_png);
if ~isempty(outdir) && ~exist(outdir, 'dir'), mkdir(outdir); end
print(fig, qs_demo_png, '-dpng', '-r100');
close(fig);
say('\nFigure written to %s\n', qs_demo_png);
say('Demo finished in %.1f s.\n', toc(demo_start));
