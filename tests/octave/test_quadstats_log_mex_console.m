function test_quadstats_log_mex_console()
% The log-scale modules print nothing, captured from a child octave-cli: a successful call, a
% call the gateway rejects and a rejected knot sequence leave only the child's own line on
% standard output. The rejection is an error naming the sequence and the failed check.
  range = 'a knot lies on or outside the time range RNG';
  advice = 'is finite and of moderate size, and that RNG(1) < RNG(2).';
  pair = @(p, a, b) sprintf(['[child] %s:knotsRejected | %s_mex: The knot sequence of subject ' ...
                             'node %d with curve node %d was rejected: %s. Check that THETA0 + ' ...
                             'U(1:NTH, %d) + V(1:NTH, %d) %s'], p, p, a, b, range, a, b, advice);
  mean = @(p) sprintf(['[child] %s:knotsRejected | %s_mex: The mean knot sequence (from ' ...
                       'THETA0) was rejected: %s. Check that THETA0 %s'], p, p, range, advice);
  ok = '[child] ok';
  % {label, module, changes to the data set F (Octave code), the one line printed}. The data set
  % has NQ = 3; a huge warping offset in node 2 of U fails pair (2, 1) first, in node 3 of V
  % pair (1, 3).
  cases = {
    'full data set',          'quadstats_log_mex',  '',                       ok
    'reduced data set',       'quadstats0_log_mex', '',                       ok
    'subject without curves', 'quadstats_log_mex',  'F.J = [2 0 1];',         ok
    'no nodes',               'quadstats0_log_mex', 'F.U = F.U(:, []); F.V = F.V(:, []);', ok
    'bad subject node 2',     'quadstats_log_mex',  'F.U(1, 2) = 1000;',      pair('quadstats_log', 2, 1)
    'reduced bad node 2',     'quadstats0_log_mex', 'F.U(1, 2) = 1000;',      pair('quadstats0_log', 2, 1)
    'bad curve node 3',       'quadstats_log_mex',  'F.V(1, 3) = 1000;',      pair('quadstats_log', 1, 3)
    'range [1 0]',            'quadstats_log_mex',  'F.RNG = [1 0];',         mean('quadstats_log')
    'reduced THETA0 1000',    'quadstats0_log_mex', 'F.THETA0 = [1000 0];',   mean('quadstats0_log')
    'gateway rejection',      'quadstats0_log_mex', 'F.SE = 0;', ...
        '[child] quadstats0_log:zeroSE | quadstats0_log_mex: Input SE must not be zero.'
  };
  problems = {};
  for k = 1:rows(cases)
    [label, fn, change, line] = cases{k, :};
    [lines, status] = gw_child_lines(fn, change);
    if status ~= 0
      problems{end + 1} = sprintf('%s: child exit status %d', label, status);
    end
    if ~isequal(lines, {line})
      problems{end + 1} = sprintf('%s: printed {%s}, expected {%s}', label, ...
                                  strjoin(lines, ' / '), line);
    end
  end
  gw_report('test_quadstats_log_mex_console', problems);
end
