% Help texts of every module, their worked examples, and errors that carry identifiers.
% Runs with the built modules (and their help files) on the path. The log-scale modules'
% help refers to the tables of their natural-scale twins.

modules = {
  % name                 inputs outputs id prefix         tables  help file alone
  'quadstats_mex',       14,    14,     'quadstats:',      true,   'quadstats:moduleNotBuilt'
  'quadstats0_mex',      12,    10,     'quadstats0:',     true,   'quadstats:moduleNotBuilt'
  'quadstats_log_mex',   14,    14,     'quadstats_log:',  false,  'quadstats_log:moduleNotBuilt'
  'quadstats0_log_mex',  12,    10,     'quadstats0_log:', false,  'quadstats0_log:moduleNotBuilt'
};

for m = 1:rows(modules)
  [name, nin, nout, prefix, tables, not_built] = modules{m, :};
  assert(exist(name, 'file') == 3, '%s: the compiled module is not on the path', name);

  text = evalc(sprintf('help %s', name));
  % the usage line names every output and input in order
  usage = regexp(text, '\[SUU,[^\]]*\]\s*=\s*\.\.\.\s*\n\s*\w+\([^)]*\)', 'match', 'once');
  assert(!isempty(usage), '%s: no usage line in the help text', name);
  outs = regexp(regexp(usage, '\[[^\]]*\]', 'match', 'once'), '[A-Z]\w*', 'match');
  ins = regexp(regexp(usage, '\([^)]*\)', 'match', 'once'), '[A-Z]\w*', 'match');
  assert(numel(outs) == nout, '%s: usage names %d outputs, not %d', name, numel(outs), nout);
  assert(numel(ins) == nin, '%s: usage names %d inputs, not %d', name, numel(ins), nin);
  % every input and output has a row in the tables: "  # NAME  shape"
  for k = 1:nin * tables
    assert(!isempty(regexp(text, sprintf('\\n\\s+%d\\s+%s\\s', k, ins{k}), 'once')), ...
           '%s: input %d (%s) has no row in the help table', name, k, ins{k});
  end
  for k = 1:nout * tables
    assert(!isempty(regexp(text, sprintf('\\n\\s+%d\\s+%s\\s', k, outs{k}), 'once')), ...
           '%s: output %d (%s) has no row in the help table', name, k, outs{k});
  end

  % the worked example of the help text runs as printed
  % (the paragraph after "Example"; its code lines are indented deeper than the prose)
  lines = strsplit(text, "\n");
  first = find(!cellfun(@isempty, strfind(lines, 'Example')), 1);
  assert(!isempty(first), '%s: no example in the help text', name);
  last = first + find(cellfun(@(s) isempty(strtrim(s)), lines(first+1:end)), 1) - 1;
  lines = lines(first+1:last);
  lines = lines(cellfun(@(s) !isempty(regexp(s, '^\s{5,}[^\s%]', 'once')), lines));
  assert(!isempty(lines), '%s: the example has no code', name);
  code = strjoin(cellfun(@strtrim, lines, 'UniformOutput', false), "\n");
  evalc(code);   % the modules' console lines go to the captured output
  % one observation x = 3 at t = 0, fit 2, SE = 1
  f = exp(-0.5) / sqrt(6.283185308);
  if !tables
    assert(abs(LOGLIK - log(f)) < 1e-12, '%s example: LOGLIK %.15g', name, LOGLIK);
    assert(isempty(strtrim(evalc(code))), '%s example: the module printed something', name);
  elseif strcmp(name, 'quadstats_mex')
    assert(abs(LIK - f) < 1e-12 && SBB == 1 && SBX == 3 && SRSS == 1, ...
           'quadstats_mex example: LIK %.15g SBB %g SBX %g SRSS %g', LIK, SBB, SBX, SRSS);
  else
    assert(isequal(size(M), [3, 1]) && all(isfinite(M)), 'quadstats0_mex example: M not 3 finite values');
    assert(numel(LIK) == 1 && LIK > 0, 'quadstats0_mex example: LIK %g', LIK);
  end

  % errors carry an identifier of the module and the module's message
  ok_args = {0, 3, [0 1], [], 1, 0, 0, 0, 2, zeros(1, 0), zeros(1, 0), 1, 1, 1};
  if nin == 12
    ok_args(10:11) = [];
  end
  se = nin - 2;              % position of SE
  cases = {
    % description            inputs                               outputs   message
    'one input missing',     ok_args(1:end-1),                    nout,     sprintf('%d inputs required.', nin)
    'one output missing',    ok_args,                             nout - 1, sprintf('%d outputs required.', nout)
    'T a matrix',            [{zeros(2, 3)}, ok_args(2:end)],     nout,     'Input T must be a vector.'
    'SE not a scalar',       [ok_args(1:se-1), {[1 1]}, ok_args(se+1:end)], nout, 'Input SE must be a scalar.'
  };
  for c = 1:rows(cases)
    [what, args, nargs_out, message] = cases{c, :};
    err = [];
    try
      out = cell(1, nargs_out);
      [out{:}] = feval(name, args{:});
    catch err
    end
    assert(!isempty(err), '%s, %s: no error raised', name, what);
    assert(strncmp(err.identifier, prefix, numel(prefix)) && numel(err.identifier) > numel(prefix), ...
           '%s, %s: identifier "%s" does not start with %s', name, what, err.identifier, prefix);
    assert(!isempty(strfind(err.message, message)), ...
           '%s, %s: message "%s" lacks "%s"', name, what, err.message, message);
  end

  % the help file alone (no module beside it) says so with an identifier
  lonely = tempname();
  mkdir(lonely);
  copyfile(fullfile(fileparts(which(name)), [name '.m']), lonely);
  addpath(lonely);
  err = [];
  try
    out = cell(1, nout);
    [out{:}] = feval(name, ok_args{:});
  catch err
  end
  rmpath(lonely);
  confirm_recursive_rmdir(false, 'local');
  rmdir(lonely, 's');
  assert(!isempty(err) && strcmp(err.identifier, not_built), ...
         '%s: the help file alone does not raise %s', name, not_built);
end
printf('test_users_help: every module passed\n');
