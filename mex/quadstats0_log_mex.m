function varargout = quadstats0_log_mex(varargin)
% QUADSTATS0_LOG_MEX  Log-likelihoods and posterior sums of the reduced model, at any data size.
%
%   [SUU, SVV, SBB, SBX, SRSS, LOGLIK, EU, EV, EUU, EVV] = ...
%       quadstats0_log_mex(T, X, RNG, NKV, ORV, U, V, THETA0, M, SE, NU, J)
%
%   The reduced model of QUADSTATS0_MEX (no amplitude terms), with its 12 inputs,
%   checks and outputs, except output 6: LOGLIK(s), the natural logarithm of
%   subject s's likelihood, in place of LIK. The weights and sums are those of
%   QUADSTATS0_MEX, computed from logarithms of the densities, so they stay right
%   where the natural-scale likelihood under- or overflows.
%
%   When to use it: when subjects have more observations than the natural scale
%   holds (a few hundred per subject, depending on the noise level; see help
%   quadstats_log_mex for the measured limits). LIK = 0 or Inf in QUADSTATS0_MEX
%   is the sign: the pooled outputs are NaN there and meaningful here.
%
%   A subject with zero likelihood (LOGLIK = -Inf) contributes nothing; NaN stays
%   NaN. The module prints nothing.
%
%   Errors: identifiers quadstats0_log:*, the messages of QUADSTATS0_MEX ("12 inputs
%   required.", ...); a rejected knot sequence is quadstats0_log:knotsRejected with
%   a message naming the sequence, the failed check and what to check.
%
%   Inputs and outputs: see help quadstats0_mex.
%
%   Example (one observation, NQ = 1):
%     [~, ~, ~, ~, ~, LOGLIK, ~, ~, ~, ~] = ...
%         quadstats0_log_mex(0, 3, [0 1], [], 1, 0, 0, 0, 2, 1, 1, 1);
%     % LOGLIK = -1.4189, the log of what quadstats0_mex returns as LIK
%
%   See also QUADSTATS0_MEX (the natural scale), QUADSTATS_LOG_MEX (the full model).

  % Help text only: the compiled module beside this file takes precedence.
  error('quadstats0_log:moduleNotBuilt', ...
        'quadstats0_log_mex: the compiled module is missing; build it (make) and add build/mex to the path.');
end
