function results = fitbench_run(names, repeats, varargin)
% FITBENCH_RUN  The fit benchmark: each data set through quadstats_fit with its defaults.
%   results = fitbench_run(names, repeats) simulates each data set of names (a cell
%   of 'grid' and 'irregular', see fitbench_data; default both), fits it with
%   quadstats_fit and no option but the data set's time range, and prints one line
%   per data set: the median fit time of repeats runs (default 3), the iterations,
%   whether the fit converged, the warp error of the fit and of no registration
%   (fitbench_warp_error on a 1001-point grid of the range) and their ratio.
%   results is a struct array with these figures. fitbench_run(names, repeats,
%   Name, Value, ...) passes the options on to quadstats_fit (to see how the
%   figures move with Knots, Nodes, MaxIter, ...).
%
%   Run it on one core for figures comparable with a single-threaded method:
%   scripts/bench-fit.sh (make bench-fit) pins Octave to one CPU with taskset and
%   sets QUADSTATS_NUM_THREADS=1. Every repeat must give the same fit (the fit is
%   deterministic for a given seed); a difference is an error.
if nargin < 1 || isempty(names), names = {'grid', 'irregular'}; end
if ischar(names), names = {names}; end
if nargin < 2 || isempty(repeats), repeats = 3; end
results = struct('name', {}, 'time', {}, 'times', {}, 'iterations', {}, 'converged', {}, ...
                 'error_fit', {}, 'error_none', {}, 'ratio', {});
fprintf('%-10s %5s %5s %5s  %8s %5s %9s  %9s %9s %7s\n', 'data', 'NS', 'NCV', 'NT', ...
        'time s', 'iter', 'converged', 'warp err', 'no reg', 'ratio');
for k = 1:numel(names)
  data = fitbench_data(names{k});
  times = zeros(1, repeats);
  for r = 1:repeats
    t0 = tic;
    f = quadstats_fit(data.T, data.X, data.NU, data.J, 'Range', data.RNG, varargin{:});
    times(r) = toc(t0);
    if r == 1
      fit = f;
    elseif ~isequal(f.loglik, fit.loglik)
      error('fitbench:run:notDeterministic', 'fitbench_run: %s: repeat %d gave another fit.', names{k}, r);
    end
  end
  tg = linspace(data.RNG(1), data.RNG(2), 1001)';
  Wtrue = data.truth.warp(tg);
  Wfit = curve_warps(fit, tg, numel(data.NU));
  e_fit = fitbench_warp_error(tg, Wfit, Wtrue);
  e_none = fitbench_warp_error(tg, repmat(tg, 1, size(Wtrue, 2)), Wtrue);
  res = struct('name', names{k}, 'time', median(times), 'times', times, ...
               'iterations', fit.iterations, 'converged', logical(fit.converged), ...
               'error_fit', e_fit, 'error_none', e_none, 'ratio', e_fit / e_none);
  results(end + 1) = res; %#ok<AGROW>
  yesno = {'no', 'yes'};
  fprintf('%-10s %5d %5d %5d  %8.2f %5d %9s  %9.5f %9.5f %7.4f\n', res.name, numel(data.J), ...
          numel(data.NU), numel(data.T), res.time, res.iterations, yesno{res.converged + 1}, ...
          res.error_fit, res.error_none, res.ratio);
end
S = fit.settings;
fprintf('settings: Knots %d, Nodes %d, Breakpoints %d, Order %d, Amplitude [%d %d], MaxIter %d, Refine %d\n', ...
        S.NTH, S.NQ, S.NK, S.OR, S.KC, S.KD, S.MaxIter, S.Refine);
end

function W = curve_warps(fit, tg, ncv)
% each curve's fitted warping function at tg (numel(tg) x ncv), from its warping parameters
ng = numel(tg);
[~, w] = quadstats_warp_mex(repmat(tg, ncv, 1), fit.settings.RNG, fit.THETA0, fit.theta, repmat(ng, ncv, 1));
W = reshape(w, ng, ncv);
end
