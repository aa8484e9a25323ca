% quadstats_plot on a small fit, without a display (gnuplot): it writes a PNG of the stated
% shape holding the subjects' colours, closes the figure it printed, and its panels draw
% what the fit says: the warping functions of the curves (quadstats_warp_mex at the parameters
% quadstats_register gives them), the curves at their registered times, the log-likelihood
% of every iteration, the mean curve with its amplitude directions. Also without the data and
% for a model without amplitude directions; every bad argument and option has its message.
1;

function err = error_of(f)
  err = [];
  try
    f();
  catch err
  end
  assert(!isempty(err), 'no error raised');
end

function ax = panel(h, name)
  % the axes of figure h whose title starts with name
  ax = [];
  for a = findobj(h, 'type', 'axes')'
    t = get(get(a, 'title'), 'string');
    if ischar(t) && strncmp(t, name, numel(name)), ax = a; end
  end
  assert(!isempty(ax), 'no panel titled "%s"', name);
end

function n = colour_pixels(img, rgb, rows, cols)
  % pixels within 25 of the colour rgb (0..255) in the block rows x cols of img
  b = double(img(rows, cols, :));
  n = sum(sum(abs(b(:, :, 1) - rgb(1)) < 25 & abs(b(:, :, 2) - rgb(2)) < 25 & abs(b(:, :, 3) - rgb(3)) < 25));
end

here = fileparts(mfilename('fullpath'));
root = fileparts(fileparts(here));
addpath(fullfile(root, 'toolbox'));
warning('off', 'Octave:shadowed-function');   % examples/demo.m shadows Octave's demo
addpath(fullfile(root, 'examples'));
warning('off', 'Octave:gnuplot-graphics');
graphics_toolkit('gnuplot');
problems = {};

data = qs_demo_data(5, 6, 2, 40);
[T, X, NU, J] = deal(data.T, data.X, data.NU, data.J);
fit = quadstats_fit(T, X, NU, J, 'Nodes', 8, 'MaxIter', 5, 'ReducedIter', 2);
reg = quadstats_register(fit, T, X, NU, J);

work = tempname();
mkdir(work);
confirm_recursive_rmdir(false);
cleanup = onCleanup(@() rmdir(work, 's'));

% ---- the PNG --------------------------------------------------------------------------------
open_before = get(0, 'children');
png = fullfile(work, 'sub', 'fit.png');
quadstats_plot(fit, T, X, NU, J, 'File', png, 'Subjects', [2 5], 'Registration', reg);
assert(exist(png, 'file') == 2, 'no PNG written to %s', png);
if !isequal(get(0, 'children'), open_before)
  problems{end + 1} = 'the printed figure is left open';
end
img = imread(png);
[hgt, wid, ch] = size(img);
if !(ch == 3 && wid >= 1400 && abs(wid / hgt - 1500 / 900) < 0.1)
  problems{end + 1} = sprintf('PNG of size %s, expected about 1500 x 900 or larger', mat2str(size(img)));
end
% the two subjects' colours in each of the three upper panels (raw, registered, warps)
blue = [0 115 189]; orange = [217 84 26];
top = 1:round(hgt / 2);
thirds = {1:round(wid / 3), round(wid / 3):round(2 * wid / 3), round(2 * wid / 3):wid};
for k = 1:3
  nb = colour_pixels(img, blue, top, thirds{k});
  no = colour_pixels(img, orange, top, thirds{k});
  if nb < 300 || no < 300
    problems{end + 1} = sprintf('upper panel %d: %d blue and %d orange pixels', k, nb, no);
  end
end
grey = colour_pixels(img, [199 199 199], top, 1:wid);
if grey < 2000, problems{end + 1} = sprintf('only %d grey pixels for the other curves', grey); end

% ---- what the panels draw -------------------------------------------------------------------
h = quadstats_plot(fit, T, X, NU, J, 'Visible', 'off', 'Subjects', 2);
lo = fit.settings.RNG(1); hi = fit.settings.RNG(2);
% the warping functions: one line per curve (and the dashed identity), each w_c of reg.theta
lines = findobj(panel(h, 'Warping functions'), 'type', 'line');
ok = 0;
for l = lines'
  x = get(l, 'xdata')(:); y = get(l, 'ydata')(:);
  if numel(x) > 2
    d = inf;
    for c = 1:fit.NCV
      [~, w] = quadstats_warp_mex(x, fit.settings.RNG, fit.THETA0, reg.theta(c, :), numel(x));
      d = min(d, max(abs(w - y)));
    end
    ok += d <= 1e-12;
  end
end
if ok != fit.NCV
  problems{end + 1} = sprintf('warping panel: %d of %d curves drawn as their warping functions', ok, fit.NCV);
end
% the registered curves: subject 2's curves at reg.TREG
first = cumsum([1; NU(1:end - 1)]);
lines = findobj(panel(h, 'Registered curves'), 'type', 'line');
for c = find(fit.subject(:)' == 2)
  r = first(c):first(c) + NU(c) - 1;
  found = any(arrayfun(@(l) isequal(get(l, 'xdata')(:), reg.TREG(r)) && isequal(get(l, 'ydata')(:), X(r)), lines));
  if !found, problems{end + 1} = sprintf('registered panel: curve %d is not at its registered times', c); end
end
% the log-likelihood of every iteration
lines = findobj(panel(h, 'Log-likelihood'), 'type', 'line');
if !any(arrayfun(@(l) isequal(get(l, 'ydata')(:), fit.loglik(:)), lines))
  problems{end + 1} = 'log-likelihood panel: no line of fit.loglik';
end
% the mean curve and mean +- 2 SD times each amplitude direction
tg = linspace(lo, hi, 201)';
nth = fit.settings.NTH;
[~, ~, mu, ct, dt] = quadstats_warp_mex(tg, fit.settings.RNG, [], zeros(1, 0), numel(tg), ...
                                        zeros(1, fit.settings.NK), zeros(1, fit.settings.OR), ...
                                        fit.M, fit.C, fit.D);
want = {mu, mu + 2 * sqrt(fit.SigmaU(nth + 1, nth + 1)) * ct, mu - 2 * sqrt(fit.SigmaU(nth + 1, nth + 1)) * ct, ...
        mu + 2 * sqrt(fit.SigmaV(nth + 1, nth + 1)) * dt, mu - 2 * sqrt(fit.SigmaV(nth + 1, nth + 1)) * dt};
lines = findobj(panel(h, 'Mean curve'), 'type', 'line');
for k = 1:numel(want)
  if !any(arrayfun(@(l) numel(get(l, 'ydata')) == numel(tg) && max(abs(get(l, 'ydata')(:) - want{k})) <= 1e-12, lines))
    problems{end + 1} = sprintf('mean panel: curve %d of mean and directions not drawn', k);
  end
end
close(h);

% ---- without the data, and a model without amplitude directions ---------------------------
png2 = fullfile(work, 'nodata.png');
quadstats_plot(fit, 'File', png2);
if exist(png2, 'file') != 2, problems{end + 1} = 'no PNG without the data'; end
fit0 = quadstats_fit(T, X, NU, J, 'Nodes', 8, 'MaxIter', 3, 'Amplitude', 0);
h = quadstats_plot(fit0, T, X, NU, J, 'Visible', 'off', 'Subjects', []);
n = numel(findobj(panel(h, 'Mean curve'), 'type', 'line'));
if n != 1, problems{end + 1} = sprintf('model without amplitude directions: %d lines in the mean panel', n); end
close(h);

% ---- bad arguments and options --------------------------------------------------------------
bad = {
  'not a fit',        @() quadstats_plot(struct('M', 1)),                          'quadstats:plot:fit'
  'three data args',  @() quadstats_plot(fit, T, X, NU),                           'quadstats:plot:data'
  'odd options',      @() quadstats_plot(fit, 'File'),                             'quadstats:plot:options'
  'unknown option',   @() quadstats_plot(fit, 'Colour', 'red'),                    'quadstats:plot:options'
  'File not text',    @() quadstats_plot(fit, 'File', 3),                          'quadstats:plot:File'
  'Visible maybe',    @() quadstats_plot(fit, 'Visible', 'maybe'),                 'quadstats:plot:Visible'
  'Subjects 1.5',     @() quadstats_plot(fit, 'Subjects', 1.5),                    'quadstats:plot:Subjects'
  'Resolution 0',     @() quadstats_plot(fit, 'Resolution', 0),                    'quadstats:plot:Resolution'
  'Size of three',    @() quadstats_plot(fit, 'Size', [1 2 3]),                    'quadstats:plot:Size'
  'data of the wrong size', @() quadstats_plot(fit, T(1:end-1), X(1:end-1), NU, J), 'quadstats:register:'
  'Registration of other curves', @() quadstats_plot(fit, T, X, NU, J, 'Registration', setfield(reg, 'theta', reg.theta(2:end, :))), 'quadstats:plot:Registration'
  'Registration not a struct', @() quadstats_plot(fit, T, X, NU, J, 'Registration', 1), 'quadstats:plot:Registration'
};
for k = 1:rows(bad)
  err = error_of(bad{k, 2});
  if !strncmp(err.identifier, bad{k, 3}, numel(bad{k, 3})) || isempty(err.message)
    problems{end + 1} = sprintf('%s: %s "%s", expected %s', bad{k, 1}, err.identifier, err.message, bad{k, 3});
  end
end

gw_report('test_quadstats_plot', problems);
printf('test_quadstats_plot: passed\n');
