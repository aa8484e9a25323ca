function [out, err] = quadstats_call(module, args)
% QUADSTATS_CALL  All outputs of one module call, as a cell array.
%
%   out = quadstats_call(module, args)
%   [out, err] = quadstats_call(module, args)
%
%   module  'quadstats_mex', 'quadstats0_mex', or their log-scale
%           forms 'quadstats_log_mex', 'quadstats0_log_mex' (or a handle to one)
%   args    cell array of the module's inputs (14 for the full model, 12 for the reduced)
%   out     cell array of all the module's outputs (14 for the full model, 10 for the reduced)
%   err     with two outputs an error is returned here instead of raised: a struct
%           with the fields message and identifier ([] on success; out is then {})
%
%   This is the function QUADSTATS_CHUNKED hands to its workers for each chunk; an
%   engine of one's own (its map option) can call it the same way.
%
%   See also QUADSTATS_CHUNKED, QUADSTATS_SPLIT, QUADSTATS_MERGE.
err = [];
try
  L = qs_module_layout(module);
  if ~iscell(args)
    error('quadstats:chunked:badArgs', 'The inputs of %s must be given as a cell array.', L.name);
  end
  out = cell(1, L.nout);
  [out{:}] = feval(L.name, args{:});
catch failure
  if nargout < 2
    rethrow(failure);
  end
  out = {};
  err = struct('message', failure.message, 'identifier', failure.identifier);
end
end
