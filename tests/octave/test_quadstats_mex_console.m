function test_quadstats_mex_console()
% Console lines of both modules on the process's standard output, captured from a child
% octave-cli: one line holding 0 per curve evaluation (3 per subject node, visited curve and
% curve node); on a rejected knot sequence the lines of the evaluations before it, then the
% rejection line, then the error; no line at all for a call the gateway rejects.
  knots = ' Knots outside range in HWARPINV';
  flag_full = '[child] quadstats:errorFlag | quadstats_mex: QUADSTATS is returning an error flag.';
  flag_reduced = '[child] quadstats0:errorFlag | quadstats0_mex: QUADSTATS0 is returning an error flag.';

  % {label, module, changes to the data set F (Octave code), lines of 0, lines after them}.
  % The data set has NQ = 3 and 3 curves, all visited: 3 * 9 * 3 = 81 evaluations.
  cases = {
    'full data set',          'quadstats_mex',  '',                       81, {'[child] ok'}
    'reduced data set',       'quadstats0_mex', '',                       81, {'[child] ok'}
    'subject without curves', 'quadstats_mex',  'F.J = [2 0 1];',         81, {'[child] ok'}
    'unvisited curve',        'quadstats_mex',  'F.J = [2 0];',           54, {'[child] ok'}
    'reduced unvisited curve', 'quadstats0_mex', 'F.J = [1 1];',          54, {'[child] ok'}
    'no nodes',               'quadstats_mex',  'F.U = F.U(:, []); F.V = F.V(:, []);', 0, {'[child] ok'}
    'bad subject node 2',     'quadstats_mex',  'F.U(1, 2) = 1000;',       9, {knots, flag_full}
    'reduced bad node 2',     'quadstats0_mex', 'F.U(1, 2) = 1000;',       9, {knots, flag_reduced}
    'bad curve node 3',       'quadstats_mex',  'F.V(1, 3) = 1000;',       2, {knots, flag_full}
    'range [1 0]',            'quadstats_mex',  'F.RNG = [1 0];',          0, {knots, flag_full}
    'reduced range [1 0]',    'quadstats0_mex', 'F.RNG = [1 0];',          0, {knots, flag_reduced}
    'gateway rejection',      'quadstats_mex',  'F.SE = 0;',               0, ...
        {'[child] quadstats:zeroSE | quadstats_mex: Input SE must not be zero.'}
  };
  problems = {};
  for k = 1:rows(cases)
    [label, fn, change, zeros_expected, tail] = cases{k, :};
    [lines, status] = gw_child_lines(fn, change);
    got = lines;
    nz = 0;
    while nz < numel(got) && ~isempty(regexp(got{nz + 1}, '^ *0$', 'once'))
      nz = nz + 1;
    end
    if status ~= 0
      problems{end + 1} = sprintf('%s: child exit status %d', label, status);
    end
    if nz ~= zeros_expected
      problems{end + 1} = sprintf('%s: %d lines holding 0, expected %d', label, nz, zeros_expected);
    end
    rest = got(nz + 1:end);
    if ~isequal(rest, tail)
      problems{end + 1} = sprintf('%s: after the 0 lines got {%s}, expected {%s}', label, ...
                                  strjoin(rest, ' / '), strjoin(tail, ' / '));
    end
  end
  gw_report('test_quadstats_mex_console', problems);
end
