function O = qs_fit_options(D, args)
% QS_FIT_OPTIONS  Checked options of quadstats_fit, with their defaults.
%   D: the checked data (qs_fit_data); args: the Name, Value pairs as given. Names are matched
%   without regard to case. Every bad option raises quadstats:fit:<Name> with a message naming
%   it, saying what it must be and what it is.
names = {'Range', 'Breakpoints', 'Order', 'Knots', 'Amplitude', 'Nodes', 'NodeSet', 'Seed', ...
         'MaxIter', 'Tol', 'ReducedIter', 'Refine', 'Display'};
O = struct('Range', [], 'Breakpoints', 15, 'Order', 4, 'Knots', 4, 'Amplitude', [1 1], ...
           'Nodes', [], 'NodeSet', 'halton', 'Seed', 1, 'MaxIter', 10, 'Tol', 0.01, ...
           'ReducedIter', 2, 'Refine', 30, 'Display', 'off');
if mod(numel(args), 2) ~= 0
  error('quadstats:fit:options', 'Options must come in Name, Value pairs; %d arguments follow J.', numel(args));
end
given = struct();
for k = 1:2:numel(args)
  name = args{k};
  if ~(ischar(name) && isrow(name)) && ~(isa(name, 'string') && isscalar(name))
    error('quadstats:fit:options', 'Argument %d after J must be an option name (text); it is a %s.', ...
          k, class(name));
  end
  hit = find(strcmpi(char(name), names));
  if isempty(hit)
    error('quadstats:fit:options', 'Unknown option ''%s''; the options are %s.', char(name), ...
          strjoin(names, ', '));
  end
  given.(names{hit}) = args{k + 1};
  O.(names{hit}) = args{k + 1};
end

% ---- spline and warping sizes --------------------------------------------------------
O.Breakpoints = whole(O.Breakpoints, 'Breakpoints', 0, 'the number of interior breakpoints of the mean-curve spline');
O.Order = whole(O.Order, 'Order', 1, 'the spline order (4: cubic)');
O.Knots = whole(O.Knots, 'Knots', 1, 'the number of warping knots');
a = O.Amplitude;
if ~(isnumeric(a) && isreal(a) && any(numel(a) == [1 2]) && all(isfinite(a(:)) & a(:) >= 0 & a(:) == round(a(:))))
  error('quadstats:fit:Amplitude', ['Option Amplitude must be [KC KD], the whole numbers >= 0 of ' ...
        'amplitude directions of subjects and of curves (one number: both); it is %s.'], show(a));
end
O.Amplitude = double(a(:)' .* [1 1]);

% ---- range -----------------------------------------------------------------------------
if isempty(O.Range) && ~isfield(given, 'Range')
  if D.NT == 0
    error('quadstats:fit:Range', 'Option Range cannot default to the span of T: T holds no observed time.');
  end
  O.Range = [min(D.T), max(D.T)];
  if O.Range(1) == O.Range(2)
    error('quadstats:fit:Range', 'Option Range cannot default to the span of T: every time is %g.', O.Range(1));
  end
end
r = O.Range;
if ~(isnumeric(r) && isreal(r) && numel(r) == 2 && all(isfinite(r(:))) && r(1) < r(2))
  error('quadstats:fit:Range', 'Option Range must be [lo hi], finite with lo < hi; it is %s.', show(r));
end
O.Range = double(r(:)');
out = find(D.T < O.Range(1) | D.T > O.Range(2), 1);
if ~isempty(out)
  error('quadstats:fit:Range', 'Option Range [%g %g] must hold every time of T; an observed time is %g.', ...
        O.Range(1), O.Range(2), D.T(out));
end

% ---- nodes -----------------------------------------------------------------------------
ru = O.Knots + O.Amplitude(1);
rv = O.Knots + O.Amplitude(2);
if isfield(given, 'Nodes') && ~isempty(O.Nodes)
  O.Nodes = whole(O.Nodes, 'Nodes', 1, 'the number of nodes of each level');
end
ns = O.NodeSet;
if iscell(ns)
  if numel(ns) ~= 2
    error('quadstats:fit:NodeSet', ['Option NodeSet as explicit node sets must be {Zu, Zv}, two ' ...
          'matrices; it is a cell array of %d.'], numel(ns));
  end
  nq = size(ns{1}, 2);
  if ~isempty(O.Nodes) && nq ~= O.Nodes
    error('quadstats:fit:NodeSet', 'Option NodeSet: Zu has %d columns but Nodes is %d.', nq, O.Nodes);
  end
  want = {[ru, nq], [rv, nq]};
  level = {'Zu', 'Zv'};
  for k = 1:2
    z = ns{k};
    if ~(isnumeric(z) && isreal(z) && ismatrix(z) && isequal(size(z), want{k}) && all(isfinite(z(:))))
      error('quadstats:fit:NodeSet', ['Option NodeSet: %s must be a finite %d x %d matrix (Knots + %s ' ...
            'rows, one column per node); it is %s.'], level{k}, want{k}(1), want{k}(2), ...
            ternary(k == 1, 'KC', 'KD'), show(z));
    end
  end
  if nq < 1
    error('quadstats:fit:NodeSet', 'Option NodeSet: Zu and Zv must have at least one column (node).');
  end
  O.Nodes = nq;
  O.Zu = double(ns{1}); O.Zv = double(ns{2});
  O.NodeSet = 'explicit';
else
  if ~((ischar(ns) && isrow(ns)) || (isa(ns, 'string') && isscalar(ns))) || ...
     ~any(strcmpi(char(ns), {'halton', 'normal'}))
    error('quadstats:fit:NodeSet', ['Option NodeSet must be ''halton'', ''normal'' or {Zu, Zv} ' ...
          '(explicit standard node sets); it is %s.'], show(ns));
  end
  O.NodeSet = lower(char(ns));
  if isempty(O.Nodes)
    O.Nodes = 30;
  end
  if O.Nodes <= max(ru, rv)
    error('quadstats:fit:Nodes', ['Option Nodes must exceed the rows of each node set (Knots + ' ...
          'Amplitude: %d) for a whitened %s set; it is %d.'], max(ru, rv), O.NodeSet, O.Nodes);
  end
end
s = O.Seed;
if ~(isnumeric(s) && isreal(s) && isscalar(s) && isfinite(s) && s >= 0 && s == round(s))
  error('quadstats:fit:Seed', 'Option Seed must be a whole number >= 0; it is %s.', show(s));
end
O.Seed = double(s);
if ~strcmp(O.NodeSet, 'explicit')
  [O.Zu, O.Zv] = qs_fit_nodes(O.NodeSet, ru, rv, O.Nodes, O.Seed);
end

% ---- iterations and output -------------------------------------------------------------
O.MaxIter = whole(O.MaxIter, 'MaxIter', 1, 'the largest number of iterations (E-steps)');
O.ReducedIter = whole(O.ReducedIter, 'ReducedIter', 0, ...
                      'the largest number of iterations of the model without amplitude effects');
O.Refine = whole(O.Refine, 'Refine', 0, 'the rounds of the search for each curve''s posterior mode');
t = O.Tol;
if ~(isnumeric(t) && isreal(t) && isscalar(t) && t >= 0 && ~isnan(t))
  error('quadstats:fit:Tol', ['Option Tol must be a number >= 0 (the change of the log-likelihood ' ...
        'per observation below which the fit stops); it is %s.'], show(t));
end
O.Tol = double(t);
d = O.Display;
if ~((ischar(d) && isrow(d)) || (isa(d, 'string') && isscalar(d))) || ...
   ~any(strcmpi(char(d), {'off', 'iter', 'final'}))
  error('quadstats:fit:Display', 'Option Display must be ''off'', ''iter'' or ''final''; it is %s.', show(d));
end
O.Display = lower(char(d));
NM = O.Breakpoints + O.Order;
if D.NT < NM
  error('quadstats:fit:tooFewObservations', ['The fit needs at least Breakpoints + Order = %d observed ' ...
        'values (one per spline coefficient); the data hold %d.'], NM, D.NT);
end
end

function v = whole(v, name, least, what)
if ~(isnumeric(v) && isreal(v) && isscalar(v) && isfinite(v) && v >= least && v == round(v))
  error(['quadstats:fit:' name], 'Option %s must be a whole number >= %d (%s); it is %s.', ...
        name, least, what, show(v));
end
v = double(v);
end

function s = show(v)
if ischar(v) && (isrow(v) || isempty(v))
  s = ['''' v ''''];
elseif isa(v, 'string') && isscalar(v)
  s = ['"' char(v) '"'];
elseif (isnumeric(v) || islogical(v)) && numel(v) <= 4 && ismatrix(v)
  s = mat2str(v);
else
  s = sprintf('a %s %s', strjoin(arrayfun(@num2str, size(v), 'UniformOutput', false), 'x'), class(v));
end
end

function r = ternary(c, a, b)
if c, r = a; else, r = b; end
end
