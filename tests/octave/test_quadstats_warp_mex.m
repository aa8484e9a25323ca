function test_quadstats_warp_mex()
% quadstats_warp_mex from Octave: its registered times against those the reduced module uses
% (read back from the subject likelihoods of a linear spline whose fit is the registered time
% itself), the closed forms (identity for THETA = THETA0, both ends fixed, monotone, the mean
% curve of a linear spline), the outputs' sizes, and every error with its text and identifier.
  problems = {};
  fn = 'quadstats_warp_mex';

  % ---- registered times as the modules use them -------------------------------------
  % One observation per subject, one node pair (U = THETA - THETA0, V = 0, so the module's
  % (U + THETA0) + V is THETA exactly), a linear spline whose coefficients are its
  % breakpoints: the fit at a registered time tau is tau, and with SE = 1
  % LIK = exp(-(x - tau)^2 / 2) / sqrt(6.283185308), so tau = x + sqrt(-2 log(LIK sqrt(2 pi'))).
  rand('state', 5); randn('state', 5);
  RNG = [-1 3]; NK = 40; brk = ((0:NK + 1) * (RNG(2) - RNG(1))) * (1 / (NK + 1)) + RNG(1);
  worst = 0;
  for trial = 1:25
    nth = 1 + mod(trial, 4);
    THETA0 = 0.3 * randn(1, nth);
    THETA = THETA0 + 0.6 * randn(1, nth);
    n = 60;
    t = [RNG(1) + (RNG(2) - RNG(1)) * rand(n - 4, 1); RNG(1); RNG(2); RNG(1) - 0.5; RNG(2) + 0.5];
    x = RNG(1) - 1;              % below every registered time, so x - tau < 0
    U = (THETA - THETA0)';
    out = cell(1, 10);
    [out{:}] = quadstats0_mex(t, x * ones(n, 1), RNG, zeros(1, NK), [0 0], U, zeros(nth, 1), ...
                              THETA0, brk', 1, ones(n, 1), ones(n, 1));
    LIK = out{6};
    tau_module = x + sqrt(-2 * log(LIK * sqrt(6.283185308)));
    [treg, w] = quadstats_warp_mex(t, RNG, THETA0, THETA, n);
    worst = max(worst, max(abs(treg - tau_module)));
    if any(abs(treg - tau_module) > 1e-9)
      problems{end + 1} = sprintf('trial %d: registered times differ from the module''s by %.3g', ...
                                  trial, max(abs(treg - tau_module)));
    end
    if ~isequal(size(treg), [n 1]) || ~isequal(size(w), [n 1])
      problems{end + 1} = sprintf('trial %d: outputs of sizes %s and %s', trial, mat2str(size(treg)), mat2str(size(w)));
    end
    if ~all(isnan(w(end-1:end))) || any(isnan(w(1:end-2)))
      problems{end + 1} = sprintf('trial %d: W is NaN exactly outside RNG', trial);
    end
  end
  printf('  registered times agree with the module''s to %.2g\n', worst);

  % ---- closed forms ----------------------------------------------------------------
  tg = linspace(0, 2, 801)';
  THETA0 = [0.2 -0.1 0.4];
  [treg0, w0] = quadstats_warp_mex(tg, [0 2], THETA0, THETA0, 801);
  grid = (0:499)' * 2 * 0.002004008016032064;
  first_above = arrayfun(@(s) grid(find(grid >= s - 1e-13, 1)), tg);
  if max(abs(w0 - tg)) > 1e-14, problems{end + 1} = 'THETA = THETA0: W is not the identity'; end
  if max(abs(treg0 - first_above)) > 1e-12
    problems{end + 1} = 'THETA = THETA0: TREG is not the first grid point at or above T';
  end
  THETA = THETA0 + [0.9 -1.2 0.7; -0.5 0.3 1.5];
  [treg, w] = quadstats_warp_mex([tg; tg], [0 2], THETA0, THETA, [801 801]);
  for c = 1:2
    r = (c - 1) * 801 + (1:801);
    if w(r(1)) ~= 0 || abs(w(r(end)) - 2) > 1e-13
      problems{end + 1} = sprintf('curve %d: the ends of RNG are not fixed (%g, %g)', c, w(r(1)), w(r(end)));
    end
    if any(diff(w(r)) < 0) || any(diff(treg(r)) < 0)
      problems{end + 1} = sprintf('curve %d: W or TREG decreases', c);
    end
    if max(abs(w(r) - tg)) < 0.05
      problems{end + 1} = sprintf('curve %d: the warping is (nearly) the identity', c);
    end
  end
  % mean curve of a linear spline with coefficients 1 + 2 * breakpoints is 1 + 2 t; the
  % directions are the basis itself when C = eye
  NK = 3; brk = ((0:NK + 1) * 2) * (1 / (NK + 1));
  [~, ~, mu, ct, dt] = quadstats_warp_mex(tg, [0 2], [], zeros(1, 0), 801, zeros(1, NK), [0 0], ...
                                         1 + 2 * brk', eye(NK + 2), zeros(NK + 2, 0));
  if max(abs(mu - (1 + 2 * tg))) > 1e-13, problems{end + 1} = 'linear spline: MU is not 1 + 2 t'; end
  if max(abs(sum(ct, 2) - 1)) > 1e-14 || ~isequal(size(ct), [801 NK + 2]) || ~isequal(size(dt), [801 0])
    problems{end + 1} = 'C = eye: CT is not a basis summing to one, or DT not 801 x 0';
  end
  % one output with no output requested: the call works and gives TREG
  ans = [];
  quadstats_warp_mex(0.5, [0 1], [], zeros(1, 0), 1);
  if abs(ans - 250 * 0.002004008016032064) > 1e-15, problems{end + 1} = 'nargout 0: ans is not TREG'; end

  % ---- errors ------------------------------------------------------------------------
  A = {tg(1:4), [0 2], [0 0], [0.1 0.2; -0.1 0.3], [2 2], zeros(1, 3), zeros(1, 4), ones(7, 1), ...
       ones(7, 2), ones(7, 1)};
  W5 = A(1:5);
  names = {'T', 'RNG', 'THETA0', 'THETA', 'NU', 'NKV', 'ORV', 'M', 'C', 'D'};
  id = @(what) ['quadstats_warp:' what];
  cases = {
    'no inputs',          {},                                      1, '5 or 10 inputs required.', id('nrhs')
    '6 inputs',           [A(1:5), {1}],                            1, '5 or 10 inputs required.', id('nrhs')
    '3 outputs, 5 inputs', W5,                                      3, 'At most 2 outputs with 5 inputs (TREG, W).', id('nlhs')
    '6 outputs',          A,                                        6, 'At most 5 outputs (TREG, W, MU, CT, DT).', id('nlhs')
    'T a matrix',         gw_with(W5, {1, ones(2, 2)}),            1, 'Input T must be a vector.', id('inputNotVector')
    'RNG of length 3',    gw_with(W5, {2, [0 1 2]}),               1, 'Length(RNG) must be 2.', id('lengthMismatch')
    'THETA0 a matrix',    gw_with(W5, {3, ones(2, 2)}),            1, 'Input THETA0 must be a vector.', id('inputNotVector')
    'THETA 2 x 3',        gw_with(W5, {4, ones(2, 3)}),            1, 'Input THETA must be length(NU) x length(THETA0).', id('thetaSize')
    'THETA one row',      gw_with(W5, {4, [0.1 0.2]}),             1, 'Input THETA must be length(NU) x length(THETA0).', id('thetaSize')
    'NU a matrix',        gw_with(W5, {5, ones(2, 2)}),            1, 'Input NU must be a vector.', id('inputNotVector')
    'NU negative',        gw_with(W5, {5, [-1 5]}),                1, 'Input NU must hold finite counts from 0 to 2147483647.', id('badCount')
    'NU NaN',             gw_with(W5, {5, [NaN 2]}),               1, 'Input NU must hold finite counts from 0 to 2147483647.', id('badCount')
    'NU short',           gw_with(W5, {5, [2 1]}),                 1, 'Observation counts in NU must add up to length(T).', id('observationCount')
    'NU long',            gw_with(W5, {5, [2 3]}),                 1, 'Observation counts in NU must add up to length(T).', id('observationCount')
    'RNG reversed',       gw_with(W5, {2, [2 0]}),                 1, 'Input RNG must hold finite values with RNG(1) < RNG(2).', id('range')
    'RNG infinite',       gw_with(W5, {2, [0 Inf]}),               1, 'Input RNG must hold finite values with RNG(1) < RNG(2).', id('range')
    'RNG NaN',            gw_with(W5, {2, [NaN 1]}),               1, 'Input RNG must hold finite values with RNG(1) < RNG(2).', id('range')
    'THETA0 huge',        gw_with(W5, {3, [800 0]}),               1, 'Input THETA0 gives knots outside the range RNG.', id('knots')
    'THETA row 2 huge',   gw_with(W5, {4, [0.1 0.2; 900 0]}),      1, 'Row 2 of THETA gives knots outside the range RNG.', id('knots')
    'ORV empty',          gw_with(A, {7, []}),                     3, 'Input ORV must not be empty (its length is the spline order).', id('emptyOrder')
    'NKV a matrix',       gw_with(A, {6, ones(2, 2)}),             3, 'Input NKV must be a vector.', id('inputNotVector')
    'M too short',        gw_with(A, {8, ones(6, 1)}),             3, 'Inputs M, NK and OR inconsistent.', id('inconsistent')
    'M a matrix',         gw_with(A, {8, ones(7, 2)}),             3, 'Input M must be a vector.', id('inputNotVector')
    'C rows',             gw_with(A, {9, ones(6, 2)}),             3, '#Rows(C) must equal length(M).', id('rows')
    'D rows',             gw_with(A, {10, ones(8, 1)}),            3, '#Rows(D) must equal length(M).', id('rows')
  };
  for k = 1:rows(cases)
    problems{end + 1} = gw_error_of(fn, cases{k, 2}, cases{k, 3}, cases{k, 4}, cases{k, 5}, cases{k, 1});
  end
  for i = 1:10
    problems{end + 1} = gw_error_of(fn, gw_with(A, {i, single(A{i})}), 1, ...
        sprintf('Input %s must be a real double array.', names{i}), id('inputNotRealDouble'), ['single ' names{i}]);
  end
  problems{end + 1} = gw_error_of(fn, gw_with(W5, {4, complex(A{4})}), 1, ...
      'Input THETA must be a real double array.', id('inputNotRealDouble'), 'complex THETA');
  problems{end + 1} = gw_error_of(fn, gw_with(W5, {1, sparse(A{1})}), 1, ...
      'Input T must be a real double array.', id('inputNotRealDouble'), 'sparse T');
  % empty THETA is accepted when there are no knots or no curves
  try
    quadstats_warp_mex([], [0 1], [], [], []);
    quadstats_warp_mex([0.2 0.4], [0 1], [], [], 2);
    quadstats_warp_mex([], [0 1], [0 0], zeros(0, 2), []);
  catch err
    problems{end + 1} = ['empty THETA rejected: ' err.message];
  end
  % the help text: a usage line per calling form, a row per input and output, and its example
  % runs as printed
  text = evalc('help quadstats_warp_mex');
  for k = 1:10
    if isempty(regexp(text, sprintf('\\n\\s+%d\\s+%s\\s', k, names{k}), 'once'))
      problems{end + 1} = sprintf('help: input %d (%s) has no row', k, names{k});
    end
  end
  outs = {'TREG', 'W', 'MU', 'CT', 'DT'};
  for k = 1:5
    if isempty(regexp(text, sprintf('\\n\\s+%d\\s+%s\\s', k, outs{k}), 'once'))
      problems{end + 1} = sprintf('help: output %d (%s) has no row', k, outs{k});
    end
  end
  lines = strsplit(text, "\n");
  first = find(~cellfun(@isempty, strfind(lines, 'Example')), 1);
  last = first + find(cellfun(@(s) isempty(strtrim(s)), lines(first+1:end)), 1) - 1;
  code = lines(first+1:last);
  code = code(cellfun(@(s) ~isempty(regexp(s, '^\s{5,}[^\s%]', 'once')), code));
  eval(strjoin(cellfun(@strtrim, code, 'UniformOutput', false), "\n"));
  if max(abs(w0 - t)) > 1e-14 || max(abs(mu - (1 + 2 * t))) > 1e-13 || all(w == t)
    problems{end + 1} = 'help example: not the identity, the line, and a warped curve it promises';
  end
  gw_report('test_quadstats_warp_mex', problems);
  printf('test_quadstats_warp_mex: passed\n');
end
