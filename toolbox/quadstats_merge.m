function out = quadstats_merge(plan, results)
% QUADSTATS_MERGE  Put the outputs of chunk calls together into those of one call.
%
%   out = quadstats_merge(plan, results)
%
%   plan     the second output of QUADSTATS_SPLIT
%   results  cell array; results{k} is the cell array of all outputs of the module
%            called on chunks{k} (14 outputs for the full model, quadstats_mex and
%            quadstats_log_mex; 10 for the reduced, quadstats0_mex and quadstats0_log_mex)
%
%   out      cell array of the outputs of one call with all inputs, up to rounding:
%            the sums over the data (SUU, SVV, SBB, SBX, SRSS and, for the full
%            model, SBBC, SBRC, SBBD, SBRD) are added over the chunks; LIK (LOGLIK), EU and
%            EUU are stacked by subject; EV and EVV are stacked by curve, with zero
%            rows (slices) for curves beyond the last subject's, which no call visits.
%
%   See also QUADSTATS_SPLIT, QUADSTATS_CHUNKED.
L = plan.layout;
if plan.single
  out = results{1};
  return
end
n = size(plan.subjects, 1);
if numel(results) ~= n
  error('quadstats:chunked:badResults', 'Expected the outputs of %d chunks, got %d.', n, numel(results));
end
for k = 1:n
  if ~iscell(results{k}) || numel(results{k}) ~= L.nout
    error('quadstats:chunked:badResults', ...
          'The outputs of chunk %d must be a cell array of the %d outputs of %s.', k, L.nout, L.name);
  end
end

out = cell(1, L.nout);
for i = L.sums
  acc = results{1}{i};
  for k = 2:n
    acc = acc + results{k}{i};
  end
  out{i} = acc;
end

lik = cell(n, 1); eu = cell(n, 1); euu = cell(1, n);
for k = 1:n
  lik{k} = results{k}{L.LIK};
  eu{k} = results{k}{L.EU};
  euu{k} = results{k}{L.EUU};
end
out{L.LIK} = vertcat(lik{:});
out{L.EU} = vertcat(eu{:});
out{L.EUU} = cat(3, euu{:});

R = size(results{1}{L.EV}, 2);
ev = zeros(plan.NCV, R);
evv = zeros(R, R, plan.NCV);
for k = 1:n
  rows = plan.curves(k, 1):plan.curves(k, 2);
  ev(rows, :) = results{k}{L.EV};
  evv(:, :, rows) = results{k}{L.EVV};
end
out{L.EV} = ev;
out{L.EVV} = evv;
end
