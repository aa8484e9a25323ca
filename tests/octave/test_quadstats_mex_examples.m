function test_quadstats_mex_examples()
% quadstats_mex end to end: the worked example of one observation, the shapes of all outputs
% (empty ones included), integer parts of NU, no nodes, no subjects, a subject without curves,
% node columns beyond NQ, NKV and ORV by length only, and inputs left unwritten.
  fn = 'quadstats_mex';
  problems = {};
  [iT, iX, iNKV, iORV, iU, iV, iC, iD, iNU, iJ] = deal(1, 2, 4, 5, 6, 7, 10, 11, 13, 14);

  % One observation at 0 with value 3, a constant spline of value 2, identity warping, SE = 1.
  out = gw_call(fn, {0, 3, [0 1], [], 1, 0, 0, 0, 2, zeros(1, 0), zeros(1, 0), 1, 1, 1}, 14);
  f = exp(-0.5) / sqrt(6.283185308);
  problems = [problems, gw_shapes('worked example', out, ...
              {[1 1], [1 1], [1 1], [1 1], [1 1], [1 1 0], [1 0], [1 1 0], [1 0], [1 1], [1 1], ...
               [1 1], [1 1], [1 1]})];
  want = {0, 0, 1, 3, 1, zeros(1, 1, 0), zeros(1, 0), zeros(1, 1, 0), zeros(1, 0), f, 0, 0, 0, 0};
  for k = 1:14
    problems{end + 1} = gw_near(sprintf('worked example output %d', k), out{k}, want{k}, 1e-14);
  end
  problems{end + 1} = gw_near('worked example f', out{10}, 0.2419707245, 1e-10);
  if abs(out{10} - exp(-0.5) / sqrt(2 * pi)) < 1e-12
    problems{end + 1} = 'worked example: LIK uses 2*pi, not the constant 6.283185308';
  end

  % Shapes: the data set, no amplitude columns, two columns of C, no curves and subjects.
  F = gw_fixture(3);
  A = gw_full_args(F);
  shape_cases = {
    'data set',            {},                                  4, 4, 1, 1, 2, 3
    'KC = KD = 0',         {iC, zeros(5, 0), iD, zeros(5, 0)},  4, 4, 0, 0, 2, 3
    'KC = 2',              {iC, [F.C, -F.C]},                   4, 4, 2, 1, 2, 3
    'NS = NCV = 0',        {iNU, [], iJ, zeros(0, 1)},          4, 4, 1, 1, 0, 0
    'RV = 6',              {iV, [F.V; F.V(1:2, :)]},            4, 6, 1, 1, 2, 3
  };
  for k = 1:rows(shape_cases)
    [label, mods, ru, rv, kc, kd, ns, ncv] = shape_cases{k, :};
    o = gw_call(fn, gw_with(A, mods), 14);
    problems = [problems, gw_shapes(label, o, {[ru ru], [rv rv], [5 5], [5 1], [1 1], ...
                [5 5 kc], [5 kc], [5 5 kd], [5 kd], [ns 1], [ns ru], [ncv rv], [ru ru ns], ...
                [rv rv ncv]})];
  end

  base = gw_call(fn, A, 14);

  % NU = [3.9 2.1] is used as curve sizes 3 and 2; NU = [-0.5] as an empty curve.
  Ftwo = F;
  Ftwo.T = F.T(1:5);
  Ftwo.X = F.X(1:5);
  Ftwo.J = 2;
  Ftwo.NU = [3 2];
  exact = gw_call(fn, gw_full_args(Ftwo), 14);
  Ftwo.NU = [3.9 2.1];
  rounded = gw_call(fn, gw_full_args(Ftwo), 14);
  if ~isequal(exact, rounded)
    problems{end + 1} = 'NU = [3.9 2.1] differs from NU = [3 2]';
  end
  Fempty = F;
  Fempty.T = zeros(1, 0);
  Fempty.X = zeros(1, 0);
  Fempty.NU = -0.5;
  Fempty.J = 1;
  o = gw_call(fn, gw_full_args(Fempty), 14);
  Fempty.NU = 0;
  o0 = gw_call(fn, gw_full_args(Fempty), 14);
  if ~isequal(o, o0)
    problems{end + 1} = 'NU = -0.5 differs from NU = 0';
  end
  problems{end + 1} = gw_near('one empty curve: LIK', o{10}, 1, 1e-14);
  problems{end + 1} = gw_near('one empty curve: EU', o{11}, mean(F.U, 2)', 1e-14);

  % No nodes: every output zero, with its shape.
  o = gw_call(fn, gw_with(A, {iU, zeros(4, 0), iV, zeros(4, 0)}), 14);
  problems = [problems, gw_shapes('NQ = 0', o, {[4 4], [4 4], [5 5], [5 1], [1 1], [5 5], ...
              [5 1], [5 5], [5 1], [2 1], [2 4], [3 4], [4 4 2], [4 4 3]})];
  if ~all(cellfun(@(x) all(x(:) == 0), o))
    problems{end + 1} = 'NQ = 0: an output is not zero';
  end

  % No subjects, no curves: outputs 10 to 14 empty, the others zero.
  o = gw_call(fn, gw_with(A, {iNU, [], iJ, []}), 14);
  if ~all(cellfun(@(x) all(x(:) == 0), o))
    problems{end + 1} = 'NS = 0: an output is not zero';
  end

  % A subject without curves: LIK 1, EU the plain node average; the other subjects unchanged,
  % and SUU gains its EUU slice.
  o = gw_call(fn, gw_with(A, {iJ, [2 0 1]}), 14);
  problems{end + 1} = gw_near('subject without curves: LIK', o{10}, [base{10}(1); 1; base{10}(2)], 1e-13);
  problems{end + 1} = gw_near('subject without curves: EU', o{11}(2, :), mean(F.U, 2)', 1e-13);
  problems{end + 1} = gw_near('subject without curves: EUU', o{13}(:, :, 2), F.U * F.U' / 3, 1e-13);
  problems{end + 1} = gw_near('subject without curves: SUU', o{1}, base{1} + F.U * F.U' / 3, 1e-12);
  for k = [2:9, 12, 14]
    problems{end + 1} = gw_near(sprintf('subject without curves: output %d', k), o{k}, base{k}, 1e-12);
  end

  % Columns of V beyond NQ are never read.
  o = gw_call(fn, gw_with(A, {iV, [F.V, 1e3 * ones(4, 2), NaN(4, 1)]}), 14);
  for k = 1:14
    problems{end + 1} = gw_near(sprintf('V with 3 more columns: output %d', k), o{k}, base{k}, 1e-13);
  end

  % Only the lengths of NKV and ORV count.
  variants = {{iNKV, ones(2, 1)}, {iNKV, [NaN Inf]}, {iORV, [NaN; -1; 7]}, {iORV, zeros(1, 3)}};
  for v = 1:numel(variants)
    o = gw_call(fn, gw_with(A, variants{v}), 14);
    for k = 1:14
      problems{end + 1} = gw_near(sprintf('NKV/ORV variant %d: output %d', v, k), o{k}, base{k}, 0);
    end
  end

  % Inputs are never written, also when two inputs share their data.
  A2 = gw_with(A, {iV, F.U});
  before = gw_snapshot(A2);
  gw_call(fn, A2, 14);
  if ~isequal(before, gw_snapshot(A2))
    problems{end + 1} = 'an input was written by the call';
  end
  if ~isequal(A2{iU}, F.U) || ~isequal(A2{iT}, F.T) || ~isequal(A2{iX}, F.X)
    problems{end + 1} = 'an input variable changed';
  end

  gw_report('test_quadstats_mex_examples', problems);
end
