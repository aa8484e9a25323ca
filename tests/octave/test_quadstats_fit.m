function test_quadstats_fit()
% quadstats_fit and quadstats_register: recovery on data drawn from the model (subject and curve
% warping, vertical shifts), subjects of thousands of observations, determinism, missing values
% against the same data without them, the node generator against a straightforward
% re-implementation, explicit node sets, every bad argument and option, Display, and the
% registration of new curves drawn from a fitted model.
  root = fileparts(fileparts(fileparts(mfilename('fullpath'))));
  addpath(fullfile(root, 'toolbox'));
  problems = {};
  quiet = {'Range', [0 1], 'Knots', 3, 'Breakpoints', 8};

  % ---- recovery ----------------------------------------------------------------------------
  % 15 subjects x 4 curves x 80 observations, noise SD 0.05, the model's own warps (3 knots)
  % and shifts. Measured with these options over seeds 1-6: SE 0.049-0.055 (each curve's mode
  % fits 3 warping and 2 amplitude values to 80 points), mean curve RMS error 0.007-0.038 (its
  % range is 0.95), warp error 0.12-0.26 of no registration, registered curves 0.06 from the
  % true mean where the raw ones are 0.19. The bounds leave about a factor 2 on each.
  tg = linspace(0, 1, 201)';
  for seed = [2 6]
    data = fit_simulate(seed, 15, 4, 80, 0.05);
    tr = data.truth;
    fit = quadstats_fit(data.T, data.X, data.NU, data.J, quiet{:});
    [~, ~, mu] = quadstats_warp_mex(tg, [0 1], [], zeros(1, 0), 201, zeros(1, 8), zeros(1, 4), ...
                                    fit.M, zeros(12, 0), zeros(12, 0));
    mu_err = sqrt(mean((mu - tr.mu(tg)) .^ 2));
    e = fit_warp_error(fit.THETA0, fit.theta, tr.THETA0, tr.theta);
    e0 = fit_warp_error(zeros(1, 3), zeros(size(tr.theta)), tr.THETA0, tr.theta);
    raw = sqrt(mean((data.X - tr.amp - tr.mu(data.T)) .^ 2));
    registered = sqrt(mean((data.X - tr.amp - tr.mu(fit.TREG)) .^ 2));
    printf('  seed %d: SE %.4f, mean curve RMS error %.4f, warp error %.3f of none; curves from the mean: raw %.4f, registered %.4f\n', ...
           seed, fit.SE, mu_err, e / e0, raw, registered);
    if abs(fit.SE - 0.05) > 0.01, problems{end + 1} = sprintf('seed %d: SE %.4f, not 0.05 +- 0.01', seed, fit.SE); end
    if mu_err > 0.08, problems{end + 1} = sprintf('seed %d: mean curve RMS error %.3f > 0.08', seed, mu_err); end
    if e > 0.45 * e0, problems{end + 1} = sprintf('seed %d: warp error %.3f of none, above 0.45', seed, e / e0); end
    if ~(registered < 0.6 * raw)
      problems{end + 1} = sprintf('seed %d: registered curves %.4f from the mean, raw %.4f', seed, registered, raw);
    end
    if seed == 2
      % the fitted data registered again: the fit's own warps; new curves from the fitted
      % model: better than no registration
      reg = quadstats_register(fit, data.T, data.X, data.NU, data.J);
      if max(abs(reg.theta(:) - fit.theta(:))) > 0.2 || ~isequal(size(reg.W), [101 60])
        problems{end + 1} = 'quadstats_register on the fitted data: far from the fit''s warps';
      end
      truth = struct('M', fit.M, 'THETA0', fit.THETA0, 'SigmaU', fit.SigmaU, 'SigmaV', fit.SigmaV, ...
                     'C', fit.C, 'D', fit.D, 'NK', 8, 'OR', 4);
      fresh = fit_simulate(99, 6, 3, 80, fit.SE, truth);
      reg = quadstats_register(fit, fresh.T, fresh.X, fresh.NU, fresh.J);
      e = fit_warp_error(fit.THETA0, reg.theta, fit.THETA0, fresh.truth.theta);
      e0 = fit_warp_error(fit.THETA0, repmat(fit.THETA0, 18, 1), fit.THETA0, fresh.truth.theta);
      printf('  new curves: warp error %.3f of none\n', e / e0);
      if e > 0.5 * e0, problems{end + 1} = sprintf('new curves: warp error %.3f of none, above 0.5', e / e0); end
      if any(abs(reg.W(1, :)) > 1e-12) || any(abs(reg.W(end, :) - 1) > 1e-12) || any(any(diff(reg.W) < 0))
        problems{end + 1} = 'quadstats_register: a warping function does not fix both ends or decreases';
      end
    end
  end

  % ---- thousands of observations per subject: finite everywhere -----------------------------
  big = fit_simulate(3, 3, 2, 2500, 0.01);
  fit = quadstats_fit(big.T, big.X, big.NU, big.J, quiet{:}, 'MaxIter', 4, 'Refine', 2);
  bad = nonfinite(rmfield(fit, 'TREG'), 'fit');
  if ~isempty(bad) || any(~isfinite(fit.TREG))
    problems{end + 1} = ['5000 observations per subject: not finite: ' strjoin(bad, ', ')];
  end

  % ---- a fit that ends before its full stage: amplitude asked for, none estimated yet -------
  fit = quadstats_fit(big.T, big.X, big.NU, big.J, quiet{:}, 'MaxIter', 2, 'Refine', 2);
  bad = nonfinite(rmfield(fit, 'TREG'), 'fit');
  if ~isempty(bad) || ~strcmp(fit.model, 'reduced') || any(fit.amplitude(:) ~= 0)
    problems{end + 1} = ['MaxIter = ReducedIter: not finite or amplitude scores not 0: ' strjoin(bad, ', ')];
  end
  reg = quadstats_register(fit, big.T, big.X, big.NU, big.J);
  if any(~isfinite(reg.theta(:))) || any(reg.amplitude(:) ~= 0)
    problems{end + 1} = 'register after a fit that ended before its full stage: not finite';
  end

  % ---- determinism, missing values, node sets ----------------------------------------------
  data = fit_simulate(4, 6, 3, 40, 0.05);
  opts = [quiet, {'MaxIter', 4, 'Refine', 3}];
  a = rmfield(quadstats_fit(data.T, data.X, data.NU, data.J, opts{:}), 'time');
  b = rmfield(quadstats_fit(data.T, data.X, data.NU, data.J, opts{:}), 'time');
  if ~isequal(a, b), problems{end + 1} = 'the same seed gave different results'; end
  c = rmfield(quadstats_fit(data.T, data.X, data.NU, data.J, opts{:}, 'Seed', 2), 'time');
  if isequal(a.settings.Zu, c.settings.Zu) || isequal(a.M, c.M), problems{end + 1} = 'Seed changes nothing'; end
  e = rmfield(quadstats_fit(data.T, data.X, data.NU, data.J, opts{:}, 'NodeSet', {a.settings.Zu, a.settings.Zv}), 'time');
  if ~isequal(rmfield(e, 'settings'), rmfield(a, 'settings'))
    problems{end + 1} = 'explicit node sets equal to the generated ones give another fit';
  end
  % the generator, re-implemented as its help says
  for kind = {'halton', 'normal'}
    f = quadstats_fit(data.T, data.X, data.NU, data.J, opts{:}, 'NodeSet', kind{1}, 'Seed', 7, 'MaxIter', 1, 'Refine', 0);
    [zu, zv] = reference_nodes(kind{1}, 4, 4, 30, 7);
    if max(abs([f.settings.Zu(:) - zu(:); f.settings.Zv(:) - zv(:)])) > 1e-12
      problems{end + 1} = sprintf('NodeSet %s: not the documented generator', kind{1});
    end
    if max(max(abs(f.settings.Zu * f.settings.Zu' / 30 - eye(4)))) > 1e-12 || max(abs(mean(f.settings.Zv, 2))) > 1e-12
      problems{end + 1} = sprintf('NodeSet %s: not centred and whitened', kind{1});
    end
  end
  % missing values: the same fit as without them, counted, NaN registered times
  T = data.T; X = data.X;
  gone = [3 50 51 200 719];
  T(gone(1:2)) = NaN; X(gone(3:end)) = NaN;
  m = quadstats_fit(T, X, data.NU, data.J, opts{:});
  keep = true(size(T)); keep(gone) = false;
  NU = data.NU - accumarray(repelem((1:18)', data.NU)(gone), 1, [18 1]);
  w = quadstats_fit(data.T(keep), data.X(keep), NU, data.J, opts{:});
  if m.missing ~= 5 || m.NT ~= numel(T) - 5 || ~isequal(m.NU, NU), problems{end + 1} = 'missing values not counted'; end
  if ~isequal(m.M, w.M) || ~isequal(m.theta, w.theta) || ~isequal(m.loglik, w.loglik) || ...
     ~isequal(m.TREG(keep), w.TREG) || ~all(isnan(m.TREG(gone)))
    problems{end + 1} = 'missing values: not the fit of the data without them';
  end

  % ---- Display ----------------------------------------------------------------------------------
  txt = evalc('f = quadstats_fit(data.T, data.X, data.NU, data.J, opts{:}, ''Display'', ''off'');');
  if ~isempty(txt), problems{end + 1} = 'Display off printed something'; end
  txt = evalc('f = quadstats_fit(data.T, data.X, data.NU, data.J, opts{:}, ''Display'', ''iter'');');
  lines = strsplit(strtrim(txt), "\n");
  if numel(lines) ~= f.iterations || ~all(strncmp(lines, 'iter ', 5)) || isempty(strfind(lines{end}, 'not converged'))
    problems{end + 1} = sprintf('Display iter: %d lines for %d iterations', numel(lines), f.iterations);
  end
  txt = evalc('f = quadstats_fit(data.T, data.X, data.NU, data.J, opts{:}, ''Display'', ''final'', ''Tol'', Inf);');
  lines = strsplit(strtrim(txt), "\n");
  if numel(lines) ~= 1 || isempty(strfind(txt, 'converged: the log-likelihood changed')) || ~f.converged || f.iterations ~= 4
    problems{end + 1} = sprintf('Display final with Tol = Inf: "%s"', strtrim(txt));
  end
  % (Tol = Inf: converged at the second full-stage iteration, 2 reduced + 2 full)

  % ---- errors -----------------------------------------------------------------------------
  A = {data.T, data.X, data.NU, data.J};
  id = @(n) ['quadstats:fit:' n];
  cases = {
    'three inputs',      A(1:3),                              id('nargin'),      'needs T, X, NU and J'
    'T a matrix',        with(A, 1, ones(2, 3)),              id('T'),           'T must be a real numeric vector of times; it is a 2x3 double array.'
    'T complex',         with(A, 1, complex(data.T)),          id('T'),           'T must be a real numeric vector'
    'T infinite',        with(A, 1, [Inf; data.T(2:end)]),     id('T'),           'T(1) is infinite'
    'X short',           with(A, 2, data.X(2:end)),            id('X'),           'X must hold numel(T) = 720 values; it holds 719.'
    'X text',            with(A, 2, 'abc'),                   id('X'),           'X must be a real numeric vector of values'
    'X infinite',        with(A, 2, [data.X(1:4); -Inf; data.X(6:end)]), id('X'), 'X(5) is infinite'
    'NU fractional',     with(A, 3, [data.NU(1:end-1); 40.5]), id('NU'),          'NU must hold whole counts >= 0; NU(18) is 40.5.'
    'NU sum',            with(A, 3, data.NU + 1),              id('NU'),          'NU must add up to numel(T) = 720; it adds up to 738.'
    'NU a matrix',       with(A, 3, ones(2, 2)),              id('NU'),          'NU must be a vector of whole counts'
    'J sum',             with(A, 4, [3 3 3]),                 id('J'),           'J must add up to numel(NU) = 18; it adds up to 9.'
    'J negative',        with(A, 4, [-1 19]),                 id('J'),           'J(1) is -1'
    'odd options',       [A, {'Knots'}],                      id('options'),     'Name, Value pairs'
    'option not text',   [A, {3, 4}],                         id('options'),     'must be an option name'
    'unknown option',    [A, {'Knot', 3}],                    id('options'),     'Unknown option ''Knot''; the options are Range'
    'Range reversed',    [A, {'Range', [1 0]}],               id('Range'),       'Option Range must be [lo hi], finite with lo < hi; it is [1 0].'
    'Range short',       [A, {'Range', [0 0.5]}],             id('Range'),       'Option Range [0 0.5] must hold every time of T'
    'Breakpoints -1',    [A, {'Breakpoints', -1}],            id('Breakpoints'), 'Option Breakpoints must be a whole number >= 0'
    'Order 0',           [A, {'Order', 0}],                   id('Order'),       'Option Order must be a whole number >= 1 (the spline order (4: cubic)); it is 0.'
    'Knots 2.5',         [A, {'Knots', 2.5}],                 id('Knots'),       'Option Knots must be a whole number >= 1'
    'Amplitude 3 values',[A, {'Amplitude', [1 1 1]}],         id('Amplitude'),   'Option Amplitude must be [KC KD]'
    'Nodes 0',           [A, {'Nodes', 0}],                   id('Nodes'),       'Option Nodes must be a whole number >= 1'
    'Nodes too few',     [A, {'Nodes', 4}],                   id('Nodes'),       'Option Nodes must exceed the rows of each node set (Knots + Amplitude: 5)'
    'NodeSet word',      [A, {'NodeSet', 'sobol'}],           id('NodeSet'),     'Option NodeSet must be ''halton'', ''normal'' or {Zu, Zv}'
    'NodeSet one',       [A, {'NodeSet', {ones(5, 9)}}],      id('NodeSet'),     'two matrices; it is a cell array of 1.'
    'NodeSet Zv rows',   [A, {'NodeSet', {ones(5, 9), ones(4, 9)}}], id('NodeSet'), 'Zv must be a finite 5 x 9 matrix'
    'NodeSet vs Nodes',  [A, {'NodeSet', {ones(5, 9), ones(5, 9)}, 'Nodes', 8}], id('NodeSet'), 'Zu has 9 columns but Nodes is 8.'
    'Seed negative',     [A, {'Seed', -1}],                   id('Seed'),        'Option Seed must be a whole number >= 0; it is -1.'
    'MaxIter 0',         [A, {'MaxIter', 0}],                 id('MaxIter'),     'Option MaxIter must be a whole number >= 1'
    'ReducedIter text',  [A, {'ReducedIter', 'x'}],           id('ReducedIter'), 'Option ReducedIter must be a whole number >= 0'
    'Refine -2',         [A, {'Refine', -2}],                 id('Refine'),      'Option Refine must be a whole number >= 0'
    'Tol negative',      [A, {'Tol', -1}],                    id('Tol'),         'Option Tol must be a number >= 0'
    'Display loud',      [A, {'Display', 'loud'}],            id('Display'),     'Option Display must be ''off'', ''iter'' or ''final''; it is ''loud''.'
    'too few values',    {data.T(1:5), data.X(1:5), 5, 1},     id('tooFewObservations'), 'at least Breakpoints + Order = 19'
  };
  for k = 1:rows(cases)
    problems{end + 1} = expect_error(@quadstats_fit, cases{k, 2}, cases{k, 3}, cases{k, 4}, cases{k, 1});
  end
  rcases = {
    'not a fit',      {struct('M', 1), data.T, data.X, data.NU, data.J}, 'quadstats:register:fit', 'fit must be the result of quadstats_fit'
    'four inputs',    {a, data.T, data.X, data.NU},                        'quadstats:register:nargin', 'needs fit, T, X, NU and J'
    'NU sum',         {a, data.T, data.X, data.NU + 1, data.J},            'quadstats:register:NU', 'NU must add up to numel(T) = 720'
    'T outside',      {a, data.T + 2, data.X, data.NU, data.J},            'quadstats:register:T', 'T must lie in the fitted range [0 1]'
  };
  for k = 1:rows(rcases)
    problems{end + 1} = expect_error(@quadstats_register, rcases{k, 2}, rcases{k, 3}, rcases{k, 4}, ['register ' rcases{k, 1}]);
  end
  gw_report('test_quadstats_fit', problems);
  printf('test_quadstats_fit: passed\n');
end

function A = with(A, k, v)
A{k} = v;
end

function problem = expect_error(fn, args, id, text, label)
problem = '';
try
  fn(args{:});
catch err
  if ~strcmp(err.identifier, id) || isempty(strfind(err.message, text))
    problem = sprintf('%s: "%s" (%s), expected "%s" (%s)', label, err.message, err.identifier, text, id);
  end
  return
end
problem = sprintf('%s: no error, expected "%s"', label, text);
end

function bad = nonfinite(s, path)
% names of the numeric fields (at any depth) that hold a NaN or an Inf
bad = {};
for f = fieldnames(s)'
  v = s.(f{1});
  if isstruct(v)
    bad = [bad, nonfinite(v, [path '.' f{1}])];
  elseif isnumeric(v) && any(~isfinite(v(:)))
    bad{end + 1} = [path '.' f{1}];
  end
end
end

function [Zu, Zv] = reference_nodes(kind, ru, rv, nq, seed)
% The documented generator, written again from its description.
x = mod(seed, 2147483646) + 1;
sets = {zeros(ru, nq), zeros(rv, nq)};
p = [2 3 5 7 11 13 17 19 23 29];
for s = 1:2
  Z = sets{s};
  if strcmp(kind, 'normal')
    for k = 1:numel(Z)
      x = mod(48271 * x, 2147483647);
      Z(k) = norm_q(x / 2147483647);
    end
  else
    for d = 1:rows(Z)
      b = p(d);
      K = floor(52 / log2(b));
      if b ^ (K + 1) <= 2 ^ 52, K = K + 1; end
      P = zeros(K, b);
      for j = 1:K
        q = 0:b - 1;
        for i = b - 1:-1:1
          x = mod(48271 * x, 2147483647);
          r = mod(x, i + 1);
          q([i + 1, r + 1]) = q([r + 1, i + 1]);
        end
        P(j, :) = q;
      end
      for n = 1:nq
        digits = mod(floor(n ./ b .^ (0:K - 1)), b);
        N = sum(P(sub2ind(size(P), 1:K, digits + 1)) .* b .^ (K - 1:-1:0));
        Z(d, n) = norm_q((N + 0.5) / b ^ K);
      end
    end
  end
  Z = Z - mean(Z, 2);
  Z = chol(Z * Z' / nq)' \ Z;
  sets{s} = Z;
end
[Zu, Zv] = sets{:};
end

function z = norm_q(u)
z = -sqrt(2) * erfcinv(2 * u);
end
