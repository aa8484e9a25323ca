function test_quadstats0_mex_examples()
% quadstats0_mex end to end: the worked example of one observation, the shapes of all outputs
% (empty ones included), integer parts of NU, no nodes, no subjects, a subject without curves,
% node matrices read column by column as NTH x NQ, NKV and ORV by length only, and inputs
% left unwritten.
  fn = 'quadstats0_mex';
  problems = {};
  [iT, iX, iNKV, iORV, iU, iV, iTH, iNU, iJ] = deal(1, 2, 4, 5, 6, 7, 8, 11, 12);

  out = gw_call(fn, {0, 3, [0 1], [], 1, 0, 0, 0, 2, 1, 1, 1}, 10);
  f = exp(-0.5) / sqrt(6.283185308);
  problems = [problems, gw_shapes('worked example', out, repmat({[1 1]}, 1, 10))];
  want = {0, 0, 1, 3, 1, f, 0, 0, 0, 0};
  for k = 1:10
    problems{end + 1} = gw_near(sprintf('worked example output %d', k), out{k}, want{k}, 1e-14);
  end
  problems{end + 1} = gw_near('worked example f', out{6}, 0.2419707245, 1e-10);

  F = gw_fixture(4);
  A = gw_reduced_args(F);
  U = A{iU};
  V = A{iV};
  shape_cases = {
    'data set',            {},                                     2, 2, 3
    'NS = NCV = 0',        {iNU, zeros(0, 1), iJ, []},             2, 0, 0
    'NTH = 0',             {iTH, [], iU, zeros(0, 3), iV, []},     0, 2, 3
    'NTH = 1',             {iTH, 0.1},                             1, 2, 3
  };
  for k = 1:rows(shape_cases)
    [label, mods, nth, ns, ncv] = shape_cases{k, :};
    o = gw_call(fn, gw_with(A, mods), 10);
    problems = [problems, gw_shapes(label, o, {[nth nth], [nth nth], [5 5], [5 1], [1 1], ...
                [ns 1], [ns nth], [ncv nth], [nth nth ns], [nth nth ncv]})];
  end

  base = gw_call(fn, A, 10);

  Ftwo = F;
  Ftwo.T = F.T(1:5);
  Ftwo.X = F.X(1:5);
  Ftwo.J = 2;
  Ftwo.NU = [3 2];
  exact = gw_call(fn, gw_reduced_args(Ftwo), 10);
  Ftwo.NU = [3.9 2.1];
  if ~isequal(exact, gw_call(fn, gw_reduced_args(Ftwo), 10))
    problems{end + 1} = 'NU = [3.9 2.1] differs from NU = [3 2]';
  end
  Fempty = F;
  Fempty.T = [];
  Fempty.X = [];
  Fempty.NU = -0.5;
  Fempty.J = 1;
  o = gw_call(fn, gw_reduced_args(Fempty), 10);
  Fempty.NU = 0;
  if ~isequal(o, gw_call(fn, gw_reduced_args(Fempty), 10))
    problems{end + 1} = 'NU = -0.5 differs from NU = 0';
  end
  problems{end + 1} = gw_near('one empty curve: LIK', o{6}, 1, 1e-14);
  problems{end + 1} = gw_near('one empty curve: EU', o{7}, mean(U, 2)', 1e-14);

  o = gw_call(fn, gw_with(A, {iU, zeros(2, 0), iV, zeros(2, 0)}), 10);
  problems = [problems, gw_shapes('NQ = 0', o, {[2 2], [2 2], [5 5], [5 1], [1 1], [2 1], ...
              [2 2], [3 2], [2 2 2], [2 2 3]})];
  if ~all(cellfun(@(x) all(x(:) == 0), o))
    problems{end + 1} = 'NQ = 0: an output is not zero';
  end

  o = gw_call(fn, gw_with(A, {iNU, [], iJ, []}), 10);
  if ~all(cellfun(@(x) all(x(:) == 0), o))
    problems{end + 1} = 'NS = 0: an output is not zero';
  end

  o = gw_call(fn, gw_with(A, {iJ, [2 0 1]}), 10);
  problems{end + 1} = gw_near('subject without curves: LIK', o{6}, [base{6}(1); 1; base{6}(2)], 1e-13);
  problems{end + 1} = gw_near('subject without curves: EU', o{7}(2, :), mean(U, 2)', 1e-13);
  problems{end + 1} = gw_near('subject without curves: EUU', o{9}(:, :, 2), U * U' / 3, 1e-13);
  problems{end + 1} = gw_near('subject without curves: SUU', o{1}, base{1} + U * U' / 3, 1e-12);
  for k = [2:5, 8, 10]
    problems{end + 1} = gw_near(sprintf('subject without curves: output %d', k), o{k}, base{k}, 1e-12);
  end

  % Curves beyond the last subject's are never visited: zero rows of EV, zero slices of EVV.
  o = gw_call(fn, gw_with(A, {iJ, [1 1]}), 10);
  if any(o{8}(3, :) ~= 0) || any(any(o{10}(:, :, 3) ~= 0))
    problems{end + 1} = 'a curve beyond the subjects has nonzero EV or EVV';
  end

  % U and V are read column by column as NTH x NQ, whatever their shapes; columns of V
  % beyond NQ are never read.
  variants = {
    'U of 3 rows',        {iU, reshape([U(:); 9; 9; 9], 3, 3)}
    'V as a row',         {iV, V(:)'}
    'V with 2 more columns', {iV, [V, NaN(2, 2)]}
    'NKV as a column',    {iNKV, ones(2, 1)}
    'NKV of NaN',         {iNKV, [NaN NaN]}
    'ORV of other values', {iORV, [-1; Inf; 0]}
  };
  for v = 1:rows(variants)
    o = gw_call(fn, gw_with(A, variants{v, 2}), 10);
    for k = 1:10
      problems{end + 1} = gw_near(sprintf('%s: output %d', variants{v, 1}, k), o{k}, base{k}, 0);
    end
  end

  A2 = gw_with(A, {iV, U});
  before = gw_snapshot(A2);
  gw_call(fn, A2, 10);
  if ~isequal(before, gw_snapshot(A2))
    problems{end + 1} = 'an input was written by the call';
  end

  gw_report('test_quadstats0_mex_examples', problems);
end
