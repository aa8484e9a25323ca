function test_gateway_errors()
% Every error of every module with its exact text and its own identifiers, and which error wins
% when two inputs are wrong (the tables of gw_errors). A rejected knot sequence raises the
% error-flag message in the natural-scale modules; the log-scale ones name the sequence, the
% failed check and what to check (every rejection of these tables is of the mean knots).
  mean = ['The mean knot sequence (from THETA0) was rejected: a knot lies on or outside the ' ...
          'time range RNG. Check that THETA0 is finite and of moderate size, and that ' ...
          'RNG(1) < RNG(2).'];
  % {module, identifier prefix, message of a rejected knot sequence, its identifier}
  modules = {
    'quadstats_mex',      'quadstats',      'QUADSTATS is returning an error flag.',  'quadstats:errorFlag'
    'quadstats0_mex',     'quadstats0',     'QUADSTATS0 is returning an error flag.', 'quadstats0:errorFlag'
    'quadstats_log_mex',  'quadstats_log',  mean,                                     'quadstats_log:knotsRejected'
    'quadstats0_log_mex', 'quadstats0_log', mean,                                     'quadstats0_log:knotsRejected'
  };
  problems = {};
  for k = 1:rows(modules)
    [fn, prefix, text, id] = modules{k, :};
    found = gw_errors(fn, prefix, text, id);
    found = found(~cellfun(@isempty, found));
    problems = [problems, cellfun(@(p) [fn ', ' p], found, 'UniformOutput', false)];
  end
  gw_report('test_gateway_errors', problems);
end
