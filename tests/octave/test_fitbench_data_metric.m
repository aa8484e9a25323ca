% The fit benchmark's data and its warp error (bench/fit/): the error on closed forms
% (identical sets, sets that differ only by a common warp, identity against warps of known
% L2 distance, every bad input), and the simulator: seeded, deterministic, of the stated
% sizes, with strictly monotone true warps that keep both ends, and data that are the
% scaled mean curve at the inverse-warped times plus noise of the stated SD. Then the
% harness, on a short fit: it reads the fit's result as the fit now returns it.
1;

function err = error_of(f)
  err = [];
  try
    f();
  catch err
  end
  assert(!isempty(err), 'no error raised');
end

function tau = invert_by_bisection(w, t, lo, hi)
  % w^-1(t) for an increasing w of [lo, hi] onto itself, by 60 halvings of [lo, hi]
  a = lo * ones(size(t)); b = hi * ones(size(t));
  for k = 1:60
    m = (a + b) / 2;
    below = w(m) < t;
    a(below) = m(below); b(!below) = m(!below);
  end
  tau = (a + b) / 2;
end

here = fileparts(mfilename('fullpath'));
root = fileparts(fileparts(here));
addpath(fullfile(root, 'bench', 'fit'));
problems = {};

% ---- the warp error on closed forms ---------------------------------------------------------
% On [lo, hi] = [2, 5] (width r = 3), with u = (t - lo) / r and s(t) = r sin(pi u):
% w_c(t) = t + e_c s(t) with sum(e_c) = 0 has the identity as its mean, so its gauge
% leaves it as it is; its L2 distance from the identity is |e_c| r^1.5 / sqrt(2).
lo = 2; hi = 5; r = hi - lo;
tg = linspace(lo, hi, 2001)';
u = (tg - lo) / r;
e = [0.1, -0.25, 0.15];
Wknown = tg + r * sin(pi * u) * e;
want = abs(e) * r ^ 1.5 / sqrt(2);
ginv = lo + r * u .^ 1.5;                       % a common warp g, through its inverse
Wshift = ginv + r * sin(pi * (ginv - lo) / r) * e;   % w_c o g^-1
Id = repmat(tg, 1, 3);
cases = {
  % what,                                    Wrec,   Wtrue,  expected per curve, tolerance
  'identical sets',                          Wknown, Wknown, [0 0 0],            0
  'identity against known warps',            Id,     Wknown, want,               1e-6
  'known warps against identity',            Wknown, Id,     want,               1e-6
  'identity against known warps o g^-1',     Id,     Wshift, want,               1e-5
  'known warps against themselves o g^-1',   Wknown, Wshift, [0 0 0],            1e-5
  'identity against identity o g^-1',        Id,     repmat(ginv, 1, 3), [0 0 0], 1e-6
};
for k = 1:rows(cases)
  [what, Wrec, Wtrue, expected, tol] = cases{k, :};
  [err, per] = fitbench_warp_error(tg, Wrec, Wtrue);
  if !(isequal(size(per), [1 3]) && all(abs(per - expected) <= tol) ...
       && abs(err - mean(expected)) <= tol)
    problems{end + 1} = sprintf('%s: per curve %s, expected %s (err %.3g)', what, ...
                                mat2str(per, 6), mat2str(expected, 6), err);
  end
end

% the simulator's warps: a common warp composed into them changes nothing; one curve alone
% is always in the gauge of the identity
data = fitbench_data('grid');
tg1 = linspace(0, 1, 1001)';
W = data.truth.warp(tg1);
noreg = fitbench_warp_error(tg1, repmat(tg1, 1, columns(W)), W);
Wg = data.truth.warp(tg1 .^ 2);                  % w_c o g^-1 with g^-1(t) = t^2
[err, per] = fitbench_warp_error(tg1, Wg, W);
if !(err <= 1e-4 * noreg && max(per) <= 1e-4 * noreg)
  problems{end + 1} = sprintf('simulated warps o g^-1: error %.3g (no registration %.3g)', err, noreg);
end
if fitbench_warp_error(tg1, tg1, W(:, 7)) > 1e-15
  problems{end + 1} = 'one curve against the identity: not 0';
end
if abs(fitbench_warp_error(tg1, W(:, 1:40), W(:, 41:80)) ...
       - fitbench_warp_error(tg1, W(:, 41:80), W(:, 1:40))) > 1e-15
  problems{end + 1} = 'the warp error is not symmetric';
end

% every bad input, with its identifier
bad = {
  'grid not increasing',   @() fitbench_warp_error(flipud(tg), Wknown, Wknown), 'fitbench:warpError:grid'
  'grid of one point',     @() fitbench_warp_error(lo, lo, lo),                 'fitbench:warpError:grid'
  'rows not the grid''s',  @() fitbench_warp_error(tg, Wknown(1:end-1, :), Wknown), 'fitbench:warpError:size'
  'sets of other sizes',   @() fitbench_warp_error(tg, Wknown, Wknown(:, 1:2)), 'fitbench:warpError:size'
  'a decreasing warp',     @() fitbench_warp_error(tg, flipud(Wknown), Wknown), 'fitbench:warpError:monotone'
  'a NaN',                 @() fitbench_warp_error(tg, Wknown, [Wknown(:, 1:2), NaN(size(tg))]), 'fitbench:warpError:monotone'
  'a flat mean',           @() fitbench_warp_error(tg, lo * ones(size(tg)), tg), 'fitbench:warpError:flatMean'
};
for k = 1:rows(bad)
  err = error_of(bad{k, 2});
  if !strcmp(err.identifier, bad{k, 3}) || isempty(strfind(err.message, 'fitbench_warp_error'))
    problems{end + 1} = sprintf('%s: error %s "%s", expected %s', bad{k, 1}, err.identifier, ...
                                err.message, bad{k, 3});
  end
end

% ---- the simulator --------------------------------------------------------------------------
state = rand('state'); nstate = randn('state');
shapes = {'grid', 100, 0.05; 'irregular', 200, 0.1};
for k = 1:rows(shapes)
  [name, nobs, se] = shapes{k, :};
  d1 = fitbench_data(name);
  d2 = fitbench_data(name);
  d3 = fitbench_data(name, 17);
  fields = {'T', 'X', 'NU', 'J', 'RNG', 'subj'};
  same = all(cellfun(@(f) isequal(d1.(f), d2.(f)), fields)) ...
         && isequal(d1.truth.P, d2.truth.P) && isequal(d1.truth.amp, d2.truth.amp);
  if !same, problems{end + 1} = sprintf('%s: the same seed gives other data', name); end
  if isequal(d1.X, d3.X), problems{end + 1} = sprintf('%s: seed 17 gives the same data', name); end

  ncv = 80;
  T = reshape(d1.T, nobs, ncv);
  if !(isequal(d1.NU, repmat(nobs, ncv, 1)) && isequal(d1.J, repmat(4, 20, 1)) ...
       && isequal(d1.subj, reshape(repmat(1:20, 4, 1), [], 1)) && numel(d1.X) == nobs * ncv ...
       && isequal(d1.RNG, [0 1]) && d1.truth.se == se)
    problems{end + 1} = sprintf('%s: sizes or layout not as stated', name);
  end
  if strcmp(name, 'grid')
    if !isequal(T, repmat(linspace(0, 1, nobs)', 1, ncv))
      problems{end + 1} = 'grid: the times are not the common grid';
    end
  elseif !(all(all(diff(T) >= 0)) && all(T(:) >= 0 & T(:) <= 1) && !isequal(T(:, 1), T(:, 2)))
    problems{end + 1} = 'irregular: times not sorted, out of [0, 1], or common';
  end

  % true warps: both ends fixed, strictly increasing, for this seed and ten more
  for seed = [d1.seed, 101:110]
    dd = fitbench_data(name, seed);
    W = dd.truth.warp(tg1);
    if max(abs(W(1, :))) > 1e-15 || max(abs(W(end, :) - 1)) > 1e-14 || min(min(diff(W))) <= 0
      problems{end + 1} = sprintf('%s seed %d: a true warp leaves an end or is not increasing', name, seed);
    end
  end

  % the data: amplitude times the mean curve at w_c^-1(t), by bisection, plus noise of SD se
  W = d1.truth.warp(tg1);
  X = reshape(d1.X, nobs, ncv);
  res = zeros(nobs, ncv);
  for c = 1:ncv
    tau = invert_by_bisection(@(t) fitbench_warp(d1.truth.P(c, :), t, 0, 1), T(:, c), 0, 1);
    res(:, c) = X(:, c) - d1.truth.amp(c) * d1.truth.mu(tau);
  end
  sd = std(res(:));
  if abs(sd / se - 1) > 0.05 || abs(mean(res(:))) > 4 * se / sqrt(numel(res))
    problems{end + 1} = sprintf('%s: residuals from the truth have mean %.3g, SD %.4g (noise SD %g)', ...
                                name, mean(res(:)), sd, se);
  end
  % the warps matter: no registration is far from the truth, at the scale the README quotes
  noreg = fitbench_warp_error(tg1, repmat(tg1, 1, ncv), W);
  if !(noreg > 0.02 && noreg < 0.2)
    problems{end + 1} = sprintf('%s: warp error of no registration %.3g', name, noreg);
  end
end
if !isequal(rand('state'), state) || !isequal(randn('state'), nstate)
  problems{end + 1} = 'the simulator does not restore the state of rand and randn';
end
err = error_of(@() fitbench_data('other'));
if !strcmp(err.identifier, 'fitbench:data:name') || isempty(strfind(err.message, '''other'''))
  problems{end + 1} = sprintf('bad name: %s "%s"', err.identifier, err.message);
end

% ---- the harness runs on the fit as it is (a short fit: the figures only have to be sane) -----
if exist('quadstats_fit', 'file') != 2, addpath(fullfile(root, 'toolbox')); end
[text, res] = evalc("fitbench_run({'grid'}, 2, 'MaxIter', 2, 'Nodes', 8, 'Refine', 0)");
d = fitbench_data('grid');
noreg = fitbench_warp_error(tg1, repmat(tg1, 1, 80), d.truth.warp(tg1));
if !(isscalar(res) && strcmp(res.name, 'grid') && res.iterations == 2 && numel(res.times) == 2 ...
     && abs(res.error_none - noreg) < 1e-15 && isfinite(res.error_fit) && res.error_fit > 0 ...
     && abs(res.ratio - res.error_fit / res.error_none) < 1e-15 && !res.converged)
  problems{end + 1} = sprintf('fitbench_run on a short fit: %s', disp(res));
end
if isempty(regexp(text, '\ngrid\s+20\s+80\s+8000\s', 'once')) || isempty(strfind(text, 'Nodes 8'))
  problems{end + 1} = sprintf('fitbench_run prints no line for the grid data set:\n%s', text);
end

gw_report('test_fitbench_data_metric', problems);
printf('test_fitbench_data_metric: passed\n');
