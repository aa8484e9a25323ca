function [chunks, plan] = quadstats_split(module, nchunks, varargin)
% QUADSTATS_SPLIT  Split the inputs of one module call into chunks of whole subjects.
%
%   [chunks, plan] = quadstats_split(module, nchunks, T, X, ..., NU, J)
%
%   module   'quadstats_mex', 'quadstats0_mex', or their log-scale
%            forms 'quadstats_log_mex', 'quadstats0_log_mex' (or a handle to one)
%   nchunks  the number of chunks wanted (a positive integer of any numeric class);
%            at most one chunk per subject is made
%   T, ...   the inputs of one call of that module, in its order (14 for the full model, 12 for the reduced)
%
%   chunks   cell array; chunks{k} is a cell array of module inputs: the same
%            inputs, except that T, X, NU and J hold only the subjects of chunk k
%            with their curves and observations. Subjects stay in order and every
%            chunk holds consecutive subjects, balanced by their curves and
%            observations.
%   plan     what QUADSTATS_MERGE needs to put the chunk outputs together.
%
%   Calling the module on every chunks{k} (anywhere: another process, another
%   machine) and passing the output lists to QUADSTATS_MERGE gives what one call
%   with all inputs returns, up to rounding.
%
%   When the inputs cannot be split by subject (wrong input count, T, X, NU or J
%   not real double vectors, lengths of T and X differing, counts in NU or J that
%   are negative, not finite or add up to more than there is) the result is a
%   single chunk holding the inputs unchanged, so the module itself reports the
%   problem.
%
%   See also QUADSTATS_MERGE, QUADSTATS_CHUNKED.
L = qs_module_layout(module);
if ~(isnumeric(nchunks) && isscalar(nchunks) && isreal(nchunks) && nchunks >= 1 ...
     && nchunks == fix(nchunks) && isfinite(nchunks))
  error('quadstats:chunked:badChunks', ...
        'Input nchunks (the number of chunks) must be a positive integer.');
end
nchunks = full(double(nchunks));   % an integer class would saturate in the arithmetic below
args = varargin;
plan = struct('layout', L, 'single', true, 'NS', 0, 'NCV', 0, ...
              'subjects', zeros(0, 2), 'curves', zeros(0, 2));
if numel(args) ~= L.nin || ~splittable(args{L.T}, args{L.X}, args{L.NU}, args{L.J})
  chunks = {args};
  return
end
T = args{L.T}; NU = args{L.NU}; J = args{L.J};
nu = fix(double(NU(:)));
js = fix(double(J(:)));
NS = numel(js);
NCV = numel(nu);
reached = sum(js);
if reached > NCV || sum(nu(1:reached)) > numel(T) || NS < 2 || nchunks < 2
  chunks = {args};
  return
end

% curve and observation ranges of every subject
clast = cumsum(js);                 % last curve of subject s (0-based count)
cfirst = clast - js + 1;
olast = cumsum(nu(1:reached));
olast = [0; olast];                 % olast(c + 1): observations up to curve c

% contiguous subject blocks of about equal work (an evaluation costs roughly one
% warping table plus its observations)
work = zeros(NS, 1);
for s = 1:NS
  work(s) = js(s) + (olast(clast(s) + 1) - olast(cfirst(s))) / 100;
end
n = min(nchunks, NS);
edges = block_edges(work, n);

chunks = cell(1, n);
plan.subjects = [edges(1:end-1) + 1, edges(2:end)];
plan.curves = zeros(n, 2);
for k = 1:n
  s1 = plan.subjects(k, 1); s2 = plan.subjects(k, 2);
  c1 = cfirst(s1); c2 = clast(s2);
  o1 = olast(c1) + 1; o2 = olast(c2 + 1);
  a = args;
  a{L.T} = args{L.T}(o1:o2);
  a{L.X} = args{L.X}(o1:o2);
  a{L.NU} = NU(c1:c2);
  a{L.J} = J(s1:s2);
  chunks{k} = a;
  plan.curves(k, :) = [c1, c2];
end
plan.single = false;
plan.NS = NS;
plan.NCV = NCV;
end

function ok = splittable(T, X, NU, J)
% T, X, NU and J are real double vectors, T and X of one length, and the counts
% are integers in the range the modules take once truncated.
ok = isvec(T) && isvec(X) && isvec(NU) && isvec(J) && numel(T) == numel(X);
if ok
  counts = [double(NU(:)); double(J(:))];
  ok = all(isfinite(counts)) && all(fix(counts) >= 0) && all(counts < 2^31);
end
end

function ok = isvec(a)
ok = isa(a, 'double') && isreal(a) && ~issparse(a) && ndims(a) == 2 ...
     && ~(size(a, 1) > 1 && size(a, 2) > 1);
end

function edges = block_edges(work, n)
% edges(1) = 0 < edges(2) < ... < edges(n + 1) = numel(work): block k is the
% subjects edges(k)+1 .. edges(k+1); each boundary sits where the running work is
% nearest to its share, keeping at least one subject per block.
NS = numel(work);
cw = cumsum(work);
total = cw(end);
if total <= 0
  cw = (1:NS)';
  total = NS;
end
edges = zeros(n + 1, 1);
edges(n + 1) = NS;
for k = 1:n - 1
  lo = edges(k) + 1;             % at least one subject in block k
  hi = NS - (n - k);             % at least one subject left for each later block
  [~, i] = min(abs(cw(lo:hi) - total * k / n));
  edges(k + 1) = lo + i - 1;
end
end
