function varargout = quadstats_chunked(module, chunking, varargin)
% QUADSTATS_CHUNKED  One module call split into chunks of subjects run on workers.
%
%   [out1, out2, ...] = quadstats_chunked(module, nchunks, T, X, ..., NU, J)
%   [out1, out2, ...] = quadstats_chunked(module, opts, T, X, ..., NU, J)
%
%   module   'quadstats_mex', 'quadstats0_mex', or their log-scale
%            forms 'quadstats_log_mex', 'quadstats0_log_mex' (or a handle to one)
%   T, ...   the inputs of one call of that module, in its order (14 for the full model, 12 for the reduced)
%   nchunks  number of chunks of whole subjects (at most one per subject): a
%            positive integer, of any numeric class (uint8(255) is 255 chunks)
%   opts     struct with any of the fields (names in any case)
%              chunks   number of chunks (default: the number of workers)
%              workers  a positive integer or Inf.
%                       Octave: worker processes for parcellfun of the parallel
%                       package (default: min(chunks, nproc)); 1 runs the chunks
%                       one after another in this process.
%                       MATLAB: the most workers parfor may use (default Inf:
%                       the current parallel pool; without one parfor runs the
%                       chunks in this process)
%              map      a function handle map(fun, chunks) that returns the cell
%                       array {fun(chunks{1}), fun(chunks{2}), ...}, for any other
%                       engine; fun(args) = quadstats_call(module, args) returns the
%                       cell array of all outputs of the module called with args.
%                       For example, on a cluster of Octave's parallel package
%                       (pserver, pconnect):
%                         opts.map = @(f, c) netcellfun(conns, f, c, 'UniformOutput', false);
%                       The workers need the modules on their path; errors are
%                       reported as the engine reports them.
%   A bad option is an error (identifier quadstats:chunked:badOption) whose
%   message names the option and the value given.
%
%   The outputs are those of one call of the module with all inputs, up to
%   rounding: the chunks are made by QUADSTATS_SPLIT (consecutive subjects with
%   their curves and observations) and put together by QUADSTATS_MERGE (sums
%   added; LIK (LOGLIK), EU, EUU stacked by subject; EV, EVV by curve). Fewer outputs than
%   the module has may be requested. An error in any chunk is raised again here
%   with its identifier and message (the first failing chunk's).
%
%   Console: every chunk writes its own "0" lines, one per curve evaluation, as
%   the one call would; together they are as many, but workers interleave them.
%   The log-scale modules print nothing.
%   Each worker runs the module with all the threads of its machine: the gain of
%   chunking is in using several machines, or in keeping each call small.
%
%   Example:
%     [SUU, SVV, SBB, SBX, SRSS, LIK] = quadstats_chunked('quadstats0_mex', 4, ...
%         T, X, RNG, NKV, ORV, U, V, THETA0, M, SE, NU, J);
%
%   See also QUADSTATS_SPLIT, QUADSTATS_MERGE, QUADSTATS_CALL, QUADSTATS_MEX,
%   QUADSTATS0_MEX.
L = qs_module_layout(module);
if nargout > L.nout
  error('quadstats:chunked:nargout', '%s has %d outputs; %d were requested.', L.name, L.nout, nargout);
end
opts = chunk_options(chunking);
[chunks, plan] = quadstats_split(L.name, opts.chunks, varargin{:});

% fun(args): the cell array of all outputs of one chunk call. (A public function:
% Octave's parallel engines resolve the function again in their worker processes.)
name = L.name;
fun = @(args) quadstats_call(name, args);
n = numel(chunks);
if ~isempty(opts.map)
  outputs = opts.map(fun, chunks);
  if ~iscell(outputs) || numel(outputs) ~= n
    error('quadstats:chunked:badMap', 'The map function must return a cell array of %d results.', n);
  end
elseif n == 1 || opts.workers == 1
  outputs = cell(1, n);
  for k = 1:n
    outputs{k} = fun(chunks{k});
  end
elseif exist('OCTAVE_VERSION', 'builtin')
  outputs = octave_parallel(fun, chunks, opts.workers);
elseif isinf(opts.workers)
  outputs = cell(1, n);
  parfor k = 1:n
    outputs{k} = fun(chunks{k});
  end
else
  outputs = cell(1, n);
  parfor (k = 1:n, opts.workers)
    outputs{k} = fun(chunks{k});
  end
end
out = quadstats_merge(plan, outputs);
varargout = out(1:max(nargout, 1));
end

function opts = chunk_options(chunking)
% Each option is checked before any default is derived from it, and counts of any
% numeric class become doubles (integer classes would saturate in the arithmetic).
% Defaults: chunks = workers; Octave: workers = min(chunks, nproc); MATLAB: Inf.
opts = struct('chunks', [], 'workers', [], 'map', []);
if isstruct(chunking)
  if ~isscalar(chunking)
    error('quadstats:chunked:badOption', 'The options must be a scalar struct, not a %s struct array.', ...
          size_text(chunking));
  end
  names = fieldnames(chunking);
  for i = 1:numel(names)
    key = lower(names{i});
    if ~isfield(opts, key)
      error('quadstats:chunked:badOption', 'Unknown option ''%s'' (chunks, workers, map).', names{i});
    end
    if any(strcmp(lower(names(1:i-1)), key))
      error('quadstats:chunked:badOption', 'Option %s is given twice (''%s'').', key, names{i});
    end
    opts.(key) = chunking.(names{i});
  end
elseif isnumeric(chunking) && ~isempty(chunking)
  opts.chunks = chunking;
else
  error('quadstats:chunked:badOption', ...
        'The second input must be a number of chunks or an options struct, not %s.', value_text(chunking));
end
if ~isempty(opts.chunks)
  opts.chunks = checked_count(opts.chunks, 'chunks', 'the number of chunks', false);
end
if ~isempty(opts.workers)
  opts.workers = checked_count(opts.workers, 'workers', 'the number of workers', true);
end
if ~isempty(opts.map) && ~isa(opts.map, 'function_handle')
  error('quadstats:chunked:badOption', ...
        'Option map must be a function handle map(fun, chunks), not %s.', value_text(opts.map));
end
octave = exist('OCTAVE_VERSION', 'builtin') ~= 0;
if isempty(opts.workers)
  if ~octave
    opts.workers = Inf;
  elseif isempty(opts.chunks)
    opts.workers = nproc();
  else
    opts.workers = min(opts.chunks, nproc());
  end
end
if isempty(opts.chunks)
  if isfinite(opts.workers)
    opts.chunks = opts.workers;
  elseif octave
    opts.chunks = nproc();
  else
    opts.chunks = feature_workers();
  end
end
end

function n = checked_count(value, name, what, inf_ok)
% value as a double when it is a real numeric scalar holding a positive integer
% (or Inf where inf_ok); otherwise an error that names the option.
ok = isnumeric(value) && isscalar(value) && isreal(value);
if ok
  n = full(double(value));
  ok = n >= 1 && ((n == fix(n) && isfinite(n)) || (inf_ok && n == Inf));
end
if ~ok
  if inf_ok
    allowed = 'a positive integer or Inf';
  else
    allowed = 'a positive integer';
  end
  error('quadstats:chunked:badOption', 'Option %s (%s) must be %s, not %s.', ...
        name, what, allowed, value_text(value));
end
end

function text = value_text(value)
% a short description of a rejected value: 2.5, int8(-3), logical 1, a 1x2 double, ...
if isnumeric(value) && isscalar(value) && isreal(value)
  if isa(value, 'double')
    text = num2str(value, 17);
  else
    text = sprintf('%s(%s)', class(value), num2str(value, 17));
  end
elseif islogical(value) && isscalar(value)
  text = sprintf('logical %d', value);
elseif isnumeric(value) && isscalar(value)
  text = sprintf('the complex %s', num2str(value));
elseif ischar(value) && size(value, 1) <= 1
  text = sprintf('the text ''%s''', value);
elseif isa(value, 'function_handle')
  text = 'a function handle';
else
  text = sprintf('a %s %s', size_text(value), class(value));
end
end

function text = size_text(value)
text = sprintf('%dx', size(value));
text = text(1:end-1);
end

function n = feature_workers()
% MATLAB: the size of the current parallel pool, or the number of cores.
n = 0;
try
  pool = gcp('nocreate');
  if ~isempty(pool), n = pool.NumWorkers; end
catch
end
if n < 1
  n = feature('numcores');
end
end

function outputs = octave_parallel(fun, chunks, workers)
% parcellfun of Octave's parallel package (loaded here when installed); without it
% the chunks run one after another. A failed chunk raises its error here, the first
% failing chunk's, with its identifier.
if ~exist('parcellfun', 'file')
  try
    pkg('load', 'parallel');
  catch
  end
end
n = numel(chunks);
if ~exist('parcellfun', 'file')
  outputs = cell(1, n);
  for k = 1:n
    outputs{k} = fun(chunks{k});
  end
  return
end
% errors come back as values: an error raised in a worker does not reach here intact
[outputs, errs] = parcellfun(min(workers, n), fun, chunks, 'UniformOutput', false, 'VerboseLevel', 0);
for k = 1:n
  if ~isempty(errs{k})
    err = errs{k};
    if isempty(err.message)
      err.message = sprintf('quadstats_chunked: chunk %d failed.', k);
    end
    error(err);
  end
end
end
