% The chunked runner gives what one module call gives, for all four modules: on the demo
% data with 1, 2, 3 and NS chunks, in this process and on parallel workers, with curves
% that no subject reaches, through a map function, and with errors. Its console lines
% add up to those of the one call. Options of any numeric class are counts; every bad option
% gets a message naming it, as do a short map result, too many outputs and an unknown module.
1;

function check_same(got, want, what)
  % same sizes; values equal up to rounding, relative to the largest entry
  assert(numel(got) == numel(want), '%s: %d outputs, expected %d', what, numel(got), numel(want));
  for i = 1:numel(want)
    assert(isequal(size(got{i}), size(want{i})), '%s, output %d: size %s, expected %s', ...
           what, i, mat2str(size(got{i})), mat2str(size(want{i})));
    scale = max([1; abs(want{i}(:))]);
    err = max([0; abs(got{i}(:) - want{i}(:))]) / scale;
    assert(err <= 1e-12, '%s, output %d: relative difference %.3g', what, i, err);
  end
end

function err = error_of(f, nout, varargin)
  % the error of [o1, ..., o_nout] = f(varargin{:})
  err = [];
  try
    out = cell(1, nout);
    [out{:}] = f(varargin{:});
  catch err
  end
  assert(!isempty(err), 'no error raised');
end

function text = disp_text(value)
  % one line naming a test value
  text = strtrim(disp(value));
  text = strrep(text, "\n", ' ');
  if numel(text) > 40
    text = [text(1:37) '...'];
  end
  text = sprintf('%s %s', class(value), text);
end

here = fileparts(mfilename('fullpath'));
root = fileparts(fileparts(here));
addpath(fullfile(root, 'toolbox'));
warning('off', 'Octave:shadowed-function');   % examples/demo.m shadows Octave's demo
addpath(fullfile(root, 'examples'));

data = qs_demo_data(1);
NS = numel(data.J);
NQ = 4;
NTH = numel(data.THETA0);
randn('state', 11);
U = 0.15 * randn(NTH + 1, NQ);
V = 0.08 * randn(NTH + 1, NQ);
NKV = zeros(1, data.NK);
ORV = zeros(1, data.OR);
BRK = linspace(data.RNG(1), data.RNG(2), data.NK + 2);
M = qs_demo_bspline(data.T, data.OR, BRK) \ data.X;   % the pooled spline fit
C = ones(data.NM, 1);
D = linspace(-1, 1, data.NM)';
SE = 0.3;

full_args = {data.T, data.X, data.RNG, NKV, ORV, U, V, data.THETA0, M, C, D, SE, data.NU, data.J};
reduced_args = {data.T, data.X, data.RNG, NKV, ORV, U(1:NTH, :), V(1:NTH, :), data.THETA0, M, SE, ...
                data.NU, data.J};
% module, its inputs, its output count, and where SE and J are among the inputs; the log-scale
% modules take the inputs of their model
calls = struct('module', {'quadstats_mex', 'quadstats0_mex', 'quadstats_log_mex', 'quadstats0_log_mex'}, ...
               'args', {full_args, reduced_args, full_args, reduced_args}, ...
               'nout', {14, 10, 14, 10}, 'SE', {12, 10, 12, 10}, 'J', {14, 12, 14, 12});

runs = [
  % chunks  workers
  1         1
  2         1
  3         1
  NS        1
  3         3
  NS        4
];

for m = 1:numel(calls)
  name = calls(m).module;
  args = calls(m).args;
  nout = calls(m).nout;
  want = cell(1, nout);
  [want{:}] = feval(name, args{:});
  lik = want{nout - 4};
  if isempty(strfind(name, '_log_'))
    lik = log(lik);
  end
  assert(all(isfinite(lik)), '%s: a subject likelihood is zero; the data do not test the weights', name);

  for r = 1:rows(runs)
    opts = struct('chunks', runs(r, 1), 'workers', runs(r, 2));
    got = cell(1, nout);
    [got{:}] = quadstats_chunked(name, opts, args{:});
    check_same(got, want, sprintf('%s, %d chunks on %d workers', name, runs(r, 1), runs(r, 2)));
  end

  % the chunks: consecutive subjects, every subject, curve and observation once
  for n = [2 3 7 NS]
    [chunks, plan] = quadstats_split(name, n, args{:});
    assert(numel(chunks) == n && !plan.single, '%s: %d chunks asked, %d made', name, n, numel(chunks));
    s = plan.subjects;
    assert(s(1, 1) == 1 && s(end, 2) == NS && all(s(2:end, 1) == s(1:end-1, 2) + 1) ...
           && all(s(:, 2) >= s(:, 1)), '%s, %d chunks: subject ranges %s', name, n, mat2str(s));
    obs = cellfun(@(a) numel(a{1}), chunks);
    curves = cellfun(@(a) numel(a{calls(m).J - 1}), chunks);
    assert(sum(obs) == numel(data.T) && sum(curves) == numel(data.NU), ...
           '%s, %d chunks: %d observations and %d curves in the chunks', name, n, sum(obs), sum(curves));
    T = cellfun(@(a) a{1}(:)', chunks, 'UniformOutput', false);
    assert(isequal([T{:}], data.T(:)'), '%s, %d chunks: observations reordered', name, n);
  end

  % fewer outputs than the module has
  [a, b] = quadstats_chunked(name, 3, args{:});
  check_same({a, b}, want(1:2), sprintf('%s, two outputs', name));

  % a map function in place of the engine
  opts = struct('chunks', 5, 'map', @(f, c) cellfun(f, c, 'UniformOutput', false));
  got = cell(1, nout);
  [got{:}] = quadstats_chunked(name, opts, args{:});
  check_same(got, want, sprintf('%s, map', name));

  % curves beyond the last subject's: J reaches all but the last two curves
  short = args;
  short{calls(m).J} = [data.J(1:end-1); data.J(end) - 2];
  want_short = cell(1, nout);
  [want_short{:}] = feval(name, short{:});
  ev = want_short{nout - 2};
  assert(all(all(ev(end-1:end, :) == 0)), '%s: the single call visited the unreached curves', name);
  for r = [3 5]
    opts = struct('chunks', runs(r, 1), 'workers', runs(r, 2));
    got = cell(1, nout);
    [got{:}] = quadstats_chunked(name, opts, short{:});
    check_same(got, want_short, sprintf('%s, unreached curves, %d chunks on %d workers', ...
                                        name, runs(r, 1), runs(r, 2)));
  end

  % errors: the module's own identifier and message, from any engine
  bad_se = args;
  bad_se{calls(m).SE} = [SE SE];
  bad_x = args;
  bad_x{2} = args{2}(1:end-1);          % X shorter than T: no split, one call reports it
  errors = {
    % what              inputs    workers
    'SE not a scalar',  bad_se,   1
    'SE not a scalar',  bad_se,   3
    'X shorter than T', bad_x,    3
    'one input short',  args(1:end-1), 3
  };
  for e = 1:rows(errors)
    [what, inputs, workers] = errors{e, :};
    opts = struct('chunks', 3, 'workers', workers);
    expected = error_of(@(varargin) feval(name, varargin{:}), nout, inputs{:});
    got = error_of(@(varargin) quadstats_chunked(name, opts, varargin{:}), nout, inputs{:});
    assert(strcmp(got.identifier, expected.identifier) && strcmp(got.message, expected.message), ...
           '%s, %s on %d workers: "%s" (%s), expected "%s" (%s)', name, what, workers, ...
           got.message, got.identifier, expected.message, expected.identifier);
  end
  got = error_of(@(varargin) quadstats_chunked('quadstats1_mex', 2, varargin{:}), 2, args{:});
  assert(strcmp(got.identifier, 'quadstats:chunked:badModule'), 'an unknown module: %s', got.identifier);
end

% The log-scale module in chunks where the natural scale fails: 6 subjects with 3 curves of 80
% observations, SE = 0.005 (far below the spread of the data about the pooled fit, so every
% natural-scale LIK underflows to 0, while LOGLIK is finite). LOGLIK is stacked by subject; in
% chunks it is the one call's.
big = qs_demo_data(5, 6, 3, 80);
big.X = big.X + 0.005 * randn(size(big.X));
NTHb = numel(big.THETA0);
BRKb = linspace(big.RNG(1), big.RNG(2), big.NK + 2);
Mb = qs_demo_bspline(big.T, big.OR, BRKb) \ big.X;
big_args = {big.T, big.X, big.RNG, zeros(1, big.NK), zeros(1, big.OR), 0.02 * randn(NTHb, 3), ...
            0.02 * randn(NTHb, 3), big.THETA0, Mb, 0.005, big.NU, big.J};
natural = cell(1, 10);
[natural{:}] = quadstats0_mex(big_args{:});
want = cell(1, 10);
[want{:}] = quadstats0_log_mex(big_args{:});
assert(any(!isfinite(natural{6}) | natural{6} == 0) && all(isfinite(want{6})), ...
       'the large data: natural LIK %s, LOGLIK %s', mat2str(natural{6}', 3), mat2str(want{6}', 6));
for opts = {3, struct('chunks', 6, 'workers', 2)}
  got = cell(1, 10);
  [got{:}] = quadstats_chunked('quadstats0_log_mex', opts{1}, big_args{:});
  check_same(got, want, 'quadstats0_log_mex beyond the natural range');
end

% Options. Counts of any numeric class are counts: uint8(255) chunks of 300 subjects are
% 255 chunks (uint8 arithmetic would saturate at 255 = n + 1), and every result is that of
% the one call.
many = qs_demo_data(3, 300, 1, 3);
NTHm = numel(many.THETA0);
many_args = {many.T, many.X, many.RNG, zeros(1, many.NK), zeros(1, many.OR), 0.1 * ones(NTHm, 2), ...
             -0.1 * ones(NTHm, 2), many.THETA0, ones(many.NM, 1), 0.5, many.NU, many.J};
want = cell(1, 10);
[want{:}] = quadstats0_mex(many_args{:});
assert(all(want{6} > 0), 'the 300 subjects: a subject likelihood is zero');
good = {
  % what                            second input
  'uint8(255) chunks',              uint8(255)
  'int16(300) chunks',              int16(300)
  'single(7) chunks',               single(7)
  'uint8 chunks and workers',       struct('chunks', uint8(255), 'workers', uint8(1))
  'int64 chunks, int8 workers',     struct('Chunks', int64(254), 'WORKERS', int8(2))
  'workers only, uint16',           struct('workers', uint16(3))
  'workers Inf',                    struct('chunks', 4, 'workers', Inf)
  'uint8(255) workers, 4 chunks',   struct('chunks', 4, 'workers', uint8(255))
  'empty options take defaults',    struct('chunks', [], 'workers', [], 'map', [])
};
for g = 1:rows(good)
  [what, chunking] = good{g, :};
  got = cell(1, 10);
  [got{:}] = quadstats_chunked('quadstats0_mex', chunking, many_args{:});
  check_same(got, want, sprintf('300 subjects, %s', what));
end
[chunks, plan] = quadstats_split('quadstats0_mex', uint8(255), many_args{:});
assert(numel(chunks) == 255 && isequal(plan.subjects(end, :), [300 300]) ...
       && isa(plan.subjects, 'double'), 'uint8(255) chunks of 300 subjects: %d chunks, last %s', ...
       numel(chunks), mat2str(plan.subjects(end, :)));

% Every bad option: identifier quadstats:chunked:badOption and a message naming it.
chunks_text = 'Option chunks (the number of chunks) must be a positive integer, not ';
workers_text = 'Option workers (the number of workers) must be a positive integer or Inf, not ';
second_text = 'The second input must be a number of chunks or an options struct, not ';
map_text = 'Option map must be a function handle map(fun, chunks), not ';
bad = {
  % second input                          expected message
  0,                                      [chunks_text '0.']
  2.5,                                    [chunks_text '2.5.']
  -1,                                     [chunks_text '-1.']
  NaN,                                    [chunks_text 'NaN.']
  Inf,                                    [chunks_text 'Inf.']
  int8(-3),                               [chunks_text 'int8(-3).']
  uint8(0),                               [chunks_text 'uint8(0).']
  single(1.5),                            [chunks_text 'single(1.5).']
  [2 3],                                  [chunks_text 'a 1x2 double.']
  3 + 1i,                                 [chunks_text 'the complex 3+1i.']
  struct('chunks', 0),                    [chunks_text '0.']
  struct('chunks', 2.5, 'workers', 2),    [chunks_text '2.5.']
  struct('chunks', 'four'),               [chunks_text 'the text ''four''.']
  struct('chunks', true),                 [chunks_text 'logical 1.']
  struct('chunks', {{4}}),                [chunks_text 'a 1x1 cell.']
  struct('workers', 0),                   [workers_text '0.']
  struct('chunks', 3, 'workers', 2.5),    [workers_text '2.5.']
  struct('workers', uint8(0)),            [workers_text 'uint8(0).']
  struct('workers', -Inf),                [workers_text '-Inf.']
  struct('workers', NaN),                 [workers_text 'NaN.']
  struct('workers', [1 2]),               [workers_text 'a 1x2 double.']
  struct('map', 3),                       [map_text '3.']
  struct('map', 'cellfun'),               [map_text 'the text ''cellfun''.']
  struct('chunk', 2),                     'Unknown option ''chunk'' (chunks, workers, map).'
  struct('chunks', 2, 'Chunks', 3),       'Option chunks is given twice (''Chunks'').'
  struct('chunks', {2, 3}),               'The options must be a scalar struct, not a 1x2 struct array.'
  true,                                   [second_text 'logical 1.']
  'four',                                 [second_text 'the text ''four''.']
  [],                                     [second_text 'a 0x0 double.']
  {4},                                    [second_text 'a 1x1 cell.']
  @(f, c) c,                              [second_text 'a function handle.']
};
problems = {};
for b = 1:rows(bad)
  [chunking, text] = bad{b, :};
  label = sprintf('option case %d (%s)', b, disp_text(chunking));
  try
    quadstats_chunked('quadstats0_mex', chunking, many_args{:});
    problems{end+1} = sprintf('%s: no error, expected "%s"', label, text);
  catch err
    if !strcmp(err.message, text) || !strcmp(err.identifier, 'quadstats:chunked:badOption')
      problems{end+1} = sprintf('%s: "%s" (%s), expected "%s" (quadstats:chunked:badOption)', ...
                                label, err.message, err.identifier, text);
    end
  end
end
% A map function that returns too few results, too many outputs, a module that is not one of
% the four: each error names what is wrong.
modules_text = ['Module must be ''quadstats_mex'', ''quadstats0_mex'', ''quadstats_log_mex'' or ' ...
                '''quadstats0_log_mex'''];
others = {
  % module            second input                                       outputs  identifier  message
  'quadstats0_mex',   struct('chunks', 3, 'map', @(f, c) c(1:2)),        10, 'badMap', ...
      'The map function must return a cell array of 3 results.'
  'quadstats0_mex',   struct('chunks', 3, 'map', @(f, c) 7),             10, 'badMap', ...
      'The map function must return a cell array of 3 results.'
  'quadstats0_mex',   2,                                                 11, 'nargout', ...
      'quadstats0_mex has 10 outputs; 11 were requested.'
  'quadstats0_log_mex', 2,                                               11, 'nargout', ...
      'quadstats0_log_mex has 10 outputs; 11 were requested.'
  'quadstats1_mex',   2,                                                 1,  'badModule', ...
      [modules_text ', not ''quadstats1_mex''.']
  3,                  2,                                                 1,  'badModule', ...
      [modules_text '.']
};
for b = 1:rows(others)
  [module, chunking, nout, id, text] = others{b, :};
  label = sprintf('%s, %s, %d outputs', disp_text(module), disp_text(chunking), nout);
  try
    out = cell(1, nout);
    [out{:}] = quadstats_chunked(module, chunking, many_args{:});
    problems{end+1} = sprintf('%s: no error, expected "%s"', label, text);
  catch err
    if !strcmp(err.message, text) || !strcmp(err.identifier, ['quadstats:chunked:' id])
      problems{end+1} = sprintf('%s: "%s" (%s), expected "%s" (quadstats:chunked:%s)', ...
                                label, err.message, err.identifier, text, id);
    end
  end
end
% quadstats_split names its own input
for n = {0, 2.5, Inf, int8(-1), [2 3], 'two'}
  try
    quadstats_split('quadstats0_mex', n{1}, many_args{:});
    problems{end+1} = sprintf('quadstats_split(%s): no error', disp_text(n{1}));
  catch err
    text = 'Input nchunks (the number of chunks) must be a positive integer.';
    if !strcmp(err.message, text) || !strcmp(err.identifier, 'quadstats:chunked:badChunks')
      problems{end+1} = sprintf('quadstats_split(%s): "%s" (%s)', disp_text(n{1}), err.message, ...
                                err.identifier);
    end
  end
end
gw_report('test_users_chunked options', problems);

% Console lines: chunks on parallel workers print as many "0" lines as the one call,
% 3 NQ^2 per curve; the log-scale modules print none.
octave = getenv('QS_OCTAVE_CLI');
if isempty(octave)
  octave = 'octave-cli';
end
mexdir = fileparts(which('quadstats0_mex'));
small = qs_demo_data(2, 6, 3, 10);
setup = sprintf(['addpath(''%s''); addpath(''%s''); addpath(''%s''); ', ...
                 'd = qs_demo_data(2, 6, 3, 10); U = 0.1 * ones(3, 2); ', ...
                 'a = {d.T, d.X, d.RNG, zeros(1, d.NK), zeros(1, d.OR), U, U, d.THETA0, ', ...
                 'ones(d.NM, 1), 0.5, d.NU, d.J}; o = cell(1, 10); '], ...
                mexdir, fullfile(root, 'toolbox'), fullfile(root, 'examples'));
lines = zeros(1, 2);
calls_text = {'[o{:}] = quadstats0_mex(a{:});', ...
              '[o{:}] = quadstats_chunked(''quadstats0_mex'', struct(''chunks'', 3, ''workers'', 3), a{:});'};
for k = 1:2
  cmd = sprintf('%s --no-history --norc --quiet --eval "%s%s" 2>/dev/null', octave, setup, calls_text{k});
  [status, text] = system(cmd);
  assert(status == 0, 'child octave failed: %s', text);
  lines(k) = sum(strcmp(strsplit(text, "\n"), '0'));
end
expected = 3 * 2^2 * numel(small.NU);
assert(all(lines == expected), 'console lines: one call %d, chunked %d, expected %d', ...
       lines(1), lines(2), expected);
% the log-scale module prints nothing, in chunks on workers too
cmd = sprintf('%s --no-history --norc --quiet --eval "%s%s" 2>/dev/null', octave, setup, ...
              '[o{:}] = quadstats_chunked(''quadstats0_log_mex'', struct(''chunks'', 3, ''workers'', 3), a{:});');
[status, text] = system(cmd);
assert(status == 0 && isempty(text), 'quadstats0_log_mex in chunks printed "%s" (status %d)', text, status);

printf('test_users_chunked: passed\n');
