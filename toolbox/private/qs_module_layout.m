function L = qs_module_layout(module)
% QS_MODULE_LAYOUT  Argument and output layout of a quadstats module.
%   L = qs_module_layout(module), module the name of quadstats_mex, quadstats0_mex,
%   quadstats_log_mex or quadstats0_log_mex, or a function handle to one, gives:
%     name    the module's name
%     nin     number of inputs;  nout  number of outputs
%     T, X, NU, J                positions of those inputs
%     sums    outputs that are sums over the data (added across chunks)
%     LIK, EU, EUU               outputs stacked by subject (rows; slices); LIK is the
%                                position of LOGLIK in the log-scale modules
%     EV, EVV                    outputs stacked by curve (rows; slices)
names = '''quadstats_mex'', ''quadstats0_mex'', ''quadstats_log_mex'' or ''quadstats0_log_mex''';
if isa(module, 'function_handle')
  module = func2str(module);
end
if ~(ischar(module) || (isa(module, 'string') && isscalar(module)))
  error('quadstats:chunked:badModule', 'Module must be %s.', names);
end
module = char(module);
full = struct('nin', 14, 'nout', 14, 'T', 1, 'X', 2, 'NU', 13, 'J', 14, ...
              'sums', 1:9, 'LIK', 10, 'EU', 11, 'EV', 12, 'EUU', 13, 'EVV', 14);
reduced = struct('nin', 12, 'nout', 10, 'T', 1, 'X', 2, 'NU', 11, 'J', 12, ...
                 'sums', 1:5, 'LIK', 6, 'EU', 7, 'EV', 8, 'EUU', 9, 'EVV', 10);
switch module
  case {'quadstats_mex', 'quadstats_log_mex'}
    L = full;
  case {'quadstats0_mex', 'quadstats0_log_mex'}
    L = reduced;
  otherwise
    error('quadstats:chunked:badModule', 'Module must be %s, not ''%s''.', names, module);
end
L.name = module;
end
