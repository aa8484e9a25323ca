function varargout = quadstats_log_mex(varargin)
% QUADSTATS_LOG_MEX  Log-likelihoods and posterior sums of the full model, at any data size.
%
%   [SUU, SVV, SBB, SBX, SRSS, SBBC, SBRC, SBBD, SBRD, LOGLIK, EU, EV, EUU, EVV] = ...
%       quadstats_log_mex(T, X, RNG, NKV, ORV, U, V, THETA0, M, C, D, SE, NU, J)
%
%   The same E-step as QUADSTATS_MEX, with the same 14 inputs, the same checks and
%   the same outputs, except output 10: LOGLIK(s) is the natural logarithm of
%   subject s's likelihood (the 6.283185308 constant, the same integer power of
%   the root), in place of LIK. Densities are combined as logarithms, so every
%   posterior weight lies in [0, 1] and nothing under- or overflows where LOGLIK
%   itself is finite.
%
%   When to use it: whenever a subject has more than a few hundred observations.
%   QUADSTATS_MEX computes each subject's likelihood as a product of densities on
%   the natural scale; with NQ = 5 and the true SE and mean it stays finite only
%   up to about 130 (noise SD 0.001), 220 (0.01), 440 (0.05), 790 (0.1), 520 (1)
%   or 200 (10) observations per subject. Past that, LIK becomes 0 or Inf and
%   every pooled output NaN; changing units only moves the data from overflow to
%   underflow. This module gives the same outputs where QUADSTATS_MEX gives finite
%   positive likelihoods, and the right ones beyond. Use sum(LOGLIK) as the
%   log-likelihood of a fitting loop.
%
%   A subject whose likelihood is zero (LOGLIK = -Inf, e.g. an observation of
%   +-Inf) contributes nothing to the sums; NaN stays NaN.
%
%   Console: none; the module prints nothing.
%
%   Errors have identifiers quadstats_log:* with the messages of QUADSTATS_MEX
%   ("14 inputs required.", "Input T must be a vector.", ...). A rejected knot
%   sequence raises quadstats_log:knotsRejected, whose message names the sequence
%   (the mean knots from THETA0, or subject node a with curve node b), the failed
%   check and what to check.
%
%   Inputs and outputs: see help quadstats_mex.
%
%   Example (one observation, NQ = 1; LOGLIK = -0.5 - log(sqrt(6.283185308))):
%     [~, ~, ~, ~, ~, ~, ~, ~, ~, LOGLIK, ~, ~, ~, ~] = quadstats_log_mex( ...
%         0, 3, [0 1], [], 1, 0, 0, 0, 2, zeros(1,0), zeros(1,0), 1, 1, 1);
%     % LOGLIK = -1.4189
%
%   See also QUADSTATS_MEX (the natural scale), QUADSTATS0_LOG_MEX (the model
%   without amplitude terms on the log scale).

  % Help text only: the compiled module beside this file takes precedence.
  error('quadstats_log:moduleNotBuilt', ...
        'quadstats_log_mex: the compiled module is missing; build it (make) and add build/mex to the path.');
end
