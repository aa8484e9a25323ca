function L = qs_module_layout(module)
% QS_MODULE_LAYOUT  Argument and output layout of quadstats_mex or quadstats0_mex.
%   L = qs_module_layout(module), module a name or a function handle, gives:
%     name    the module's name
%     nin     number of inputs;  nout  number of outputs
%     T, X, NU, J                positions of those inputs
%     sums    outputs that are sums over the data (added across chunks)
%     LIK, EU, EUU               outputs stacked by subject (rows; slices)
%     EV, EVV                    outputs stacked by curve (rows; slices)
if isa(module, 'function_handle')
  module = func2str(module);
end
if ~(ischar(module) || (isa(module, 'string') && isscalar(module)))
  error('quadstats:chunked:badModule', 'Module must be ''quadstats_mex'' or ''quadstats0_mex''.');
end
module = char(module);
switch module
  case 'quadstats_mex'
    L = struct('name', module, 'nin', 14, 'nout', 14, 'T', 1, 'X', 2, 'NU', 13, 'J', 14, ...
               'sums', 1:9, 'LIK', 10, 'EU', 11, 'EV', 12, 'EUU', 13, 'EVV', 14);
  case 'quadstats0_mex'
    L = struct('name', module, 'nin', 12, 'nout', 10, 'T', 1, 'X', 2, 'NU', 11, 'J', 12, ...
               'sums', 1:5, 'LIK', 6, 'EU', 7, 'EV', 8, 'EUU', 9, 'EVV', 10);
  otherwise
    error('quadstats:chunked:badModule', ...
          'Module must be ''quadstats_mex'' or ''quadstats0_mex'', not ''%s''.', module);
end
end
