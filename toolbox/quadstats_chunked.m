function varargout = quadstats_chunked(module, chunking, varargin)
% QUADSTATS_CHUNKED  One module call split into chunks of subjects run on workers.
%
%   [out1, out2, ...] = quadstats_chunked(module, nchunks, T, X, ..., NU, J)
%   [out1, out2, ...] = quadstats_chunked(module, opts, T, X, ..., NU, J)
%
%   module   'quadstats_mex' or 'quadstats0_mex' (or a handle to either)
%   T, ...   the inputs of one call of that module, in its order (14 or 12)
%   nchunks  number of chunks of whole subjects (at most one per subject)
%   opts     struct with any of the fields
%              chunks   number of chunks (default: the number of workers)
%              workers  Octave: worker processes for parcellfun of the parallel
%                       package (default: min(chunks, nproc)); 1 runs the chunks
%                       one after another in this process.
%                       MATLAB: the most workers parfor may use (default Inf:
%                       the current parallel pool; without one parfor runs the
%                       chunks in this process)
%              map      a function handle map(fun, chunks) that returns the cell
%                       array {fun(chunks{1}), fun(chunks{2}), ...}, for any other
%                       engine; fun(args) = quadstats_call(module, args) returns the
%                       cell array of all outputs of the module called with args. For example, on a cluster of
%                       Octave's parallel package (pserver, pconnect):
%                         opts.map = @(f, c) netcellfun(conns, f, c, 'UniformOutput', false);
%                       The workers need the modules on their path; errors are
%                       reported as the engine reports them.
%
%   The outputs are those of one call of the module with all inputs, up to
%   rounding: the chunks are made by QUADSTATS_SPLIT (consecutive subjects with
%   their curves and observations) and put together by QUADSTATS_MERGE (sums
%   added; LIK, EU, EUU stacked by subject; EV, EVV by curve). Fewer outputs than
%   the module has may be requested. An error in any chunk is raised again here
%   with its identifier and message (the first failing chunk's).
%
%   Console: every chunk writes its own "0" lines, one per curve evaluation, as
%   the one call would; together they are as many, but workers interleave them.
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
% Defaults: chunks = workers; Octave: workers = min(chunks, nproc); MATLAB: Inf.
opts = struct('chunks', [], 'workers', [], 'map', []);
if isstruct(chunking) && isscalar(chunking)
  names = fieldnames(chunking);
  for i = 1:numel(names)
    key = lower(names{i});
    if ~isfield(opts, key)
      error('quadstats:chunked:badOption', 'Unknown option ''%s'' (chunks, workers, map).', names{i});
    end
    opts.(key) = chunking.(names{i});
  end
elseif isnumeric(chunking)
  opts.chunks = chunking;
else
  error('quadstats:chunked:badOption', 'The second input must be a number of chunks or an options struct.');
end
octave = exist('OCTAVE_VERSION', 'builtin') ~= 0;
if isempty(opts.workers)
  if octave
    if isempty(opts.chunks)
      opts.workers = nproc();
    else
      opts.workers = min(opts.chunks, nproc());
    end
  else
    opts.workers = Inf;
  end
end
if isempty(opts.chunks)
  if isfinite(opts.workers)
    opts.chunks = opts.workers;
  else
    opts.chunks = feature_workers();
  end
end
if ~(isnumeric(opts.workers) && isscalar(opts.workers) && opts.workers >= 1 ...
     && (isinf(opts.workers) || opts.workers == fix(opts.workers)))
  error('quadstats:chunked:badOption', 'Option workers must be a positive integer.');
end
if ~isempty(opts.map) && ~isa(opts.map, 'function_handle')
  error('quadstats:chunked:badOption', 'Option map must be a function handle.');
end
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
