function h = quadstats_plot(fit, varargin)
% QUADSTATS_PLOT  One figure of a fitted time-warped curve model and its data.
%
%   quadstats_plot(fit, T, X, NU, J)
%   quadstats_plot(fit, T, X, NU, J, Name, Value, ...)
%   quadstats_plot(fit, Name, Value, ...)
%   h = quadstats_plot(...)
%
%   Draws, for a result of QUADSTATS_FIT and the curves T, X, NU, J (in the
%   layout of the fit: observations curve after curve, curves subject after
%   subject), one figure of six panels:
%     1. the raw curves, X against T;
%     2. the registered curves, X against the registered times of
%        QUADSTATS_REGISTER, with the fitted mean curve;
%     3. the warping functions w_c (template time to observed time) of every
%        curve, with the identity dashed;
%     4. the fitted mean curve with its amplitude directions: the mean plus and
%        minus two standard deviations of the scores of each direction of the
%        subjects (C) and of the curves (D);
%     5. the log-likelihood by iteration (reduced and full model marked);
%     6. a summary: data sizes, settings, noise SD, iterations, convergence.
%   A few subjects are drawn in colour in panels 1 to 3, the other curves in
%   grey. Without T, X, NU, J the warping functions are those of the fitted
%   curves, and panels 1 and 2 say that no curves were given.
%
%   Options (Name, Value; names in any case):
%     'File'        name of a PNG file to write the figure to ('' : none).
%                   With a File and no output argument the figure is closed
%                   after printing.
%     'Visible'     'on' or 'off'; default 'off' when a File is given, else
%                   'on'. 'off' draws without a display (Octave with gnuplot,
%                   MATLAB with -nodisplay), so the figure can be printed in a
%                   batch job.
%     'Subjects'    the subjects drawn in colour (indices; default three spread
%                   over the subjects); [] draws every curve in grey.
%     'Resolution'  dots per inch of the PNG (default 100).
%     'Size'        figure size in pixels [width height] (default [1500 900]).
%     'Registration' the result of QUADSTATS_REGISTER for these curves, when
%                   already at hand (default: registered here).
%
%   h is the figure handle.
%
%   Example (a fit, then the figure as a PNG, with no display needed):
%     fit = quadstats_fit(T, X, NU, J);
%     quadstats_plot(fit, T, X, NU, J, 'File', 'fit.png');
%
%   See also QUADSTATS_FIT, QUADSTATS_REGISTER, QUADSTATS_WARP_MEX.

need = {'M', 'SE', 'THETA0', 'C', 'D', 'SigmaU', 'SigmaV', 'theta', 'J', 'loglik', 'stage', 'converged', 'settings'};
if nargin < 1 || ~isstruct(fit) || ~isscalar(fit) || ~all(isfield(fit, need))
  error('quadstats:plot:fit', 'Argument fit must be the result of quadstats_fit (a struct with the fields %s).', ...
        strjoin(need, ', '));
end
args = varargin;
have_data = ~isempty(args) && ~(ischar(args{1}) || (isa(args{1}, 'string') && isscalar(args{1})));
if have_data
  if numel(args) < 4
    error('quadstats:plot:data', 'The curves must be given as T, X, NU, J (four arguments after fit); %d given.', ...
          numel(args));
  end
  [T, X, NU, J] = args{1:4};
  args = args(5:end);
end
opt = options(args);
if isempty(opt.Visible)
  opt.Visible = 'on';
  if ~isempty(opt.File), opt.Visible = 'off'; end
end

% ---- what is drawn ----------------------------------------------------------------------
S = fit.settings;
lo = S.RNG(1); hi = S.RNG(2);
tg = linspace(lo, hi, 201)';
if have_data
  if isempty(opt.Registration)
    reg = quadstats_register(fit, T, X, NU, J);
  else
    reg = opt.Registration;
    if ~(isstruct(reg) && isscalar(reg) && all(isfield(reg, {'theta', 'TREG'})) ...
         && size(reg.theta, 1) == numel(NU) && numel(reg.TREG) == numel(T))
      error('quadstats:plot:Registration', ['Option Registration must be the result of quadstats_register ' ...
            'for these curves (theta with %d rows, TREG with %d values).'], numel(NU), numel(T));
    end
  end
  theta = reg.theta;
  [T, X, NU, J] = deal(T(:), X(:), fix(NU(:)), fix(J(:)));
else
  theta = fit.theta;
  T = []; X = []; NU = []; J = fit.J(:);
end
ncv = size(theta, 1);
ns = numel(J);
subj_of_curve = repelem_(1:ns, J);
[~, Wg] = quadstats_warp_mex(repmat(tg, ncv, 1), S.RNG, fit.THETA0, theta, repmat(numel(tg), ncv, 1));
Wg = reshape(Wg, numel(tg), ncv);
nkv = zeros(1, S.NK); orv = zeros(1, S.OR);
kc = size(fit.C, 2); kd = size(fit.D, 2);
[~, ~, mu, ct, dt] = quadstats_warp_mex(tg, S.RNG, [], zeros(1, 0), numel(tg), nkv, orv, fit.M, fit.C, fit.D);
nth = numel(fit.THETA0);
sdc = sqrt(diag(fit.SigmaU(nth + 1:nth + kc, nth + 1:nth + kc)));
sdd = sqrt(diag(fit.SigmaV(nth + 1:nth + kd, nth + 1:nth + kd)));

if isempty(opt.Subjects) && ~opt.SubjectsGiven
  opt.Subjects = unique(round(linspace(1, ns, min(3, ns))));
end
opt.Subjects = opt.Subjects(opt.Subjects >= 1 & opt.Subjects <= ns);
colours = [0.00 0.45 0.74; 0.85 0.33 0.10; 0.47 0.67 0.19; 0.49 0.18 0.56; 0.93 0.69 0.13; 0.30 0.75 0.93];
grey = [0.78 0.78 0.78];
colour_of = @(s) colours(1 + mod(find(opt.Subjects == s, 1) - 1, rows_(colours)), :);

% ---- the figure ---------------------------------------------------------------------------
if exist('OCTAVE_VERSION', 'builtin')   % gnuplot's notice, for this call only
  was = warning('off', 'Octave:gnuplot-graphics');
  restore = onCleanup(@() warning(was));
end
h = figure('visible', opt.Visible, 'position', [0 0 opt.Size], 'color', 'w');

subplot(2, 3, 1);
if have_data
  curves(T, X, NU, subj_of_curve, opt.Subjects, colour_of, grey);
  title(sprintf('Raw curves (%d subjects, %d curves)', ns, ncv));
else
  no_curves('Raw curves');
end
xlabel('time'); ylabel('value'); xlim([lo hi]); box on; grid on;

subplot(2, 3, 2);
if have_data
  curves(reg.TREG, X, NU, subj_of_curve, opt.Subjects, colour_of, grey);
  hold on; plot(tg, mu, 'k-', 'linewidth', 2.5); hold off;
  title('Registered curves and the fitted mean');
else
  no_curves('Registered curves');
end
xlabel('registered time'); ylabel('value'); xlim([lo hi]); box on; grid on;

subplot(2, 3, 3);
hold on;
for c = 1:ncv
  if ~any(opt.Subjects == subj_of_curve(c)), plot(tg, Wg(:, c), '-', 'color', grey); end
end
for c = 1:ncv
  s = subj_of_curve(c);
  if any(opt.Subjects == s), plot(tg, Wg(:, c), '-', 'color', colour_of(s), 'linewidth', 1.5); end
end
plot([lo hi], [lo hi], 'k--');
hold off;
axis([lo hi lo hi]); box on; grid on;
xlabel('template time'); ylabel('observed time');
title('Warping functions');

subplot(2, 3, 4);
hold on;
hm = plot(tg, mu, 'k-', 'linewidth', 2.5);
hs = []; labels = {'mean curve'};
styles = {'-', '--', ':', '-.'};
for k = 1:kc
  st = styles{1 + mod(k - 1, 4)};
  hk = plot(tg, mu + 2 * sdc(k) * ct(:, k), st, 'color', colours(1, :), 'linewidth', 1.5);
  plot(tg, mu - 2 * sdc(k) * ct(:, k), st, 'color', colours(1, :), 'linewidth', 1.5);
  hs = [hs, hk]; labels{end + 1} = sprintf('subject direction %d, +/- 2 SD', k); %#ok<AGROW>
end
for k = 1:kd
  st = styles{1 + mod(k - 1, 4)};
  hk = plot(tg, mu + 2 * sdd(k) * dt(:, k), st, 'color', colours(2, :), 'linewidth', 1.5);
  plot(tg, mu - 2 * sdd(k) * dt(:, k), st, 'color', colours(2, :), 'linewidth', 1.5);
  hs = [hs, hk]; labels{end + 1} = sprintf('curve direction %d, +/- 2 SD', k); %#ok<AGROW>
end
hold off;
xlim([lo hi]); box on; grid on;
xlabel('template time'); ylabel('value');
title('Mean curve and amplitude directions');
legend([hm, hs], labels, 'location', 'northeast');

subplot(2, 3, 5);
it = 1:numel(fit.loglik);
full = model_full(fit);
hold on;
plot(it, fit.loglik, '-', 'color', [0.4 0.4 0.4]);
hr = plot(it(~full), fit.loglik(~full), 'o', 'color', colours(1, :), 'markerfacecolor', colours(1, :));
hf = plot(it(full), fit.loglik(full), 's', 'color', colours(2, :), 'markerfacecolor', colours(2, :));
hold off;
box on; grid on;
if ~isempty(it), xlim([0.5, numel(it) + 0.5]); end
xlabel('iteration'); ylabel('log-likelihood');
title('Log-likelihood by iteration');
leg = {}; hl = [];
if any(~full), hl = [hl, hr]; leg{end + 1} = 'reduced model'; end
if any(full), hl = [hl, hf]; leg{end + 1} = 'full model'; end
if ~isempty(hl), legend(hl, leg, 'location', 'southeast'); end

subplot(2, 3, 6);
axis off;
lines = summary(fit, ns, ncv, have_data, T);
for k = 1:numel(lines)   % one text object per line: gnuplot takes no multi-line text
  text(0.05, 0.85 - 0.09 * (k - 1), lines{k}, 'units', 'normalized', 'fontsize', 12, 'interpreter', 'none');
end
title('Summary');

if ~isempty(opt.File)
  folder = fileparts(opt.File);
  if ~isempty(folder) && ~exist(folder, 'dir'), mkdir(folder); end
  print(h, opt.File, '-dpng', sprintf('-r%d', opt.Resolution));
  if nargout == 0, close(h); end
end
if nargout == 0, clear h; end
end

% ---------------------------------------------------------------------------------------------
function curves(T, X, NU, subj, shown, colour_of, grey)
% each curve as a line; grey ones first, the subjects shown in colour on top
first = cumsum([1; NU(1:end - 1)]);
hold on;
xs = []; ys = [];
for c = 1:numel(NU)
  if ~any(shown == subj(c))
    r = first(c):first(c) + NU(c) - 1;
    xs = [xs; T(r); NaN]; ys = [ys; X(r); NaN]; %#ok<AGROW>
  end
end
if ~isempty(xs), plot(xs, ys, '-', 'color', grey); end
for c = 1:numel(NU)
  s = subj(c);
  if any(shown == s)
    r = first(c):first(c) + NU(c) - 1;
    plot(T(r), X(r), '-', 'color', colour_of(s), 'linewidth', 1.2);
  end
end
hold off;
end

function no_curves(what)
text(0.5, 0.5, sprintf('%s: pass T, X, NU, J to draw them', what), 'units', 'normalized', ...
     'horizontalalignment', 'center');
title(what);
end

function full = model_full(fit)
% which iterations ran the full model
n = numel(fit.loglik);
full = false(1, n);
if iscell(fit.stage) && numel(fit.stage) == n
  full = strcmp(fit.stage(:)', 'full');
end
end

function s = summary(fit, ns, ncv, have_data, T)
% the lines of the summary panel
yesno = {'no', 'yes'};
lines = {sprintf('%d subjects, %d curves', ns, ncv)};
if have_data, lines{end + 1} = sprintf('%d observations', numel(T)); end
S = fit.settings;
lines{end + 1} = sprintf('range [%g, %g]', S.RNG(1), S.RNG(2));
lines{end + 1} = sprintf('mean curve: order %d, %d interior breakpoints', S.OR, S.NK);
lines{end + 1} = sprintf('%d warping knots; %d x %d amplitude directions', numel(fit.THETA0), ...
                         size(fit.C, 2), size(fit.D, 2));
if isfield(S, 'NQ'), lines{end + 1} = sprintf('%d nodes per level', S.NQ); end
lines{end + 1} = sprintf('noise SD %.4g', fit.SE);
lines{end + 1} = sprintf('%d iterations, converged: %s', numel(fit.loglik), yesno{1 + logical(fit.converged)});
if ~isempty(fit.loglik), lines{end + 1} = sprintf('log-likelihood %.2f', fit.loglik(end)); end
if isfield(fit, 'time'), lines{end + 1} = sprintf('fitted in %.1f s', fit.time); end
s = lines;
end

function opt = options(args)
names = {'File', 'Visible', 'Subjects', 'Resolution', 'Size', 'Registration'};
opt = struct('File', '', 'Visible', '', 'Subjects', [], 'Resolution', 100, 'Size', [1500 900], ...
             'Registration', [], 'SubjectsGiven', false);
if mod(numel(args), 2) ~= 0
  error('quadstats:plot:options', 'Options must come in Name, Value pairs; %d arguments are left.', numel(args));
end
for k = 1:2:numel(args)
  name = args{k};
  if ~(ischar(name) && isrow(name)) && ~(isa(name, 'string') && isscalar(name))
    error('quadstats:plot:options', 'An option name must be text; it is a %s.', class(name));
  end
  hit = find(strcmpi(char(name), names));
  if isempty(hit)
    error('quadstats:plot:options', 'Unknown option ''%s''; the options are %s.', char(name), strjoin(names, ', '));
  end
  v = args{k + 1};
  switch names{hit}
    case 'File'
      if ~(ischar(v) && (isrow(v) || isempty(v))) && ~(isa(v, 'string') && isscalar(v))
        error('quadstats:plot:File', 'Option File must be a file name (text); it is a %s.', class(v));
      end
      opt.File = char(v);
    case 'Visible'
      if ~(ischar(v) || isa(v, 'string')) || ~any(strcmpi(char(v), {'on', 'off'}))
        error('quadstats:plot:Visible', 'Option Visible must be ''on'' or ''off''.');
      end
      opt.Visible = lower(char(v));
    case 'Subjects'
      if ~isnumeric(v) || any(v(:) ~= round(v(:))) || any(v(:) < 1)
        error('quadstats:plot:Subjects', 'Option Subjects must hold subject indices (whole numbers >= 1).');
      end
      opt.Subjects = double(v(:)');
      opt.SubjectsGiven = true;
    case 'Resolution'
      if ~(isnumeric(v) && isscalar(v) && isfinite(v) && v > 0)
        error('quadstats:plot:Resolution', 'Option Resolution must be a positive number (dots per inch).');
      end
      opt.Resolution = round(double(v));
    case 'Size'
      if ~(isnumeric(v) && numel(v) == 2 && all(isfinite(v(:)) & v(:) > 0))
        error('quadstats:plot:Size', 'Option Size must be [width height] in pixels.');
      end
      opt.Size = double(v(:)');
    case 'Registration'
      opt.Registration = v;
  end
end
end

function r = rows_(A)
r = size(A, 1);
end

function v = repelem_(x, n)
% x(k) repeated n(k) times, as a column (repelem for releases without it)
v = zeros(sum(n), 1);
at = 0;
for k = 1:numel(x)
  v(at + 1:at + n(k)) = x(k);
  at = at + n(k);
end
end
