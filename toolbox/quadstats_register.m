function reg = quadstats_register(fit, T, X, NU, J)
% QUADSTATS_REGISTER  Each curve's warping function and registered times under a fitted model.
%
%   reg = quadstats_register(fit, T, X, NU, J)
%
%   fit is the result of QUADSTATS_FIT; T, X, NU, J are curves in the layout of the fit
%   (the fitted data or new curves and subjects), NaN marking a missing observation. The
%   model is not changed: one E-step at the fitted parameters (quadstats_log_mex, or
%   quadstats0_log_mex for a model without amplitude directions, with the fit's node
%   sets) gives every curve's posterior mean warping parameters, which the search of the
%   fit (toolbox/private/qs_fit_refine.m, fit.settings.Refine rounds, M and SE kept)
%   moves to each curve's posterior mode. On the fitted data the result is close to the
%   fit's own theta and TREG but not the same: between the rounds of its search the fit
%   re-estimates M, SE and the amplitude directions, which register keeps as fitted.
%
%   The warping function of curve c, w_c, maps template time onto the curve's own time
%   axis (the monotone cubic through (lo, lo), (mean knot k, curve knot k), (hi, hi); see
%   help quadstats_warp_mex); the registered time of an observation at t is w_c^-1(t),
%   on the modules' 500-point grid of Range. The registered (aligned) curve c is X at
%   reg.TREG; reg.W(:, c) is w_c on the grid reg.tgrid.
%
%   reg, a struct:
%     theta (NCV x NTH)   each curve's warping parameters
%     amplitude (NCV x (KC+KD))   each curve's amplitude scores (columns of [C D])
%     EU (NS x R), EV (NCV x (NTH+KD)), LOGLIK (NS x 1)   the E-step's posterior means and
%                         each subject's log-likelihood at the fitted parameters
%     TREG (numel(T) x 1) registered time of every observation (NaN where missing)
%     tgrid (101 x 1)     lo to hi in steps of (hi - lo)/100
%     W (101 x NCV)       w_c at tgrid
%     missing             observations dropped as missing
%
%   Example:
%     data = qs_demo_data(1);      % examples/
%     fit = quadstats_fit(data.T, data.X, data.NU, data.J);
%     reg = quadstats_register(fit, data.T, data.X, data.NU, data.J);
%     plot(reg.tgrid, reg.W);      % the warping functions
%
%   See also QUADSTATS_FIT, QUADSTATS_WARP_MEX.
if nargin ~= 5
  error('quadstats:register:nargin', 'quadstats_register needs fit, T, X, NU and J; it was given %d inputs.', nargin);
end
need = {'M', 'SE', 'THETA0', 'C', 'D', 'SigmaU', 'SigmaV', 'settings', 'model'};
if ~isstruct(fit) || ~isscalar(fit) || ~all(isfield(fit, need))
  error('quadstats:register:fit', 'fit must be the result of quadstats_fit (a struct with the fields %s).', ...
        strjoin(need, ', '));
end
S = fit.settings;
D = qs_fit_data('register', T, X, NU, J);
out = find(D.T < S.RNG(1) | D.T > S.RNG(2), 1);
if ~isempty(out)
  error('quadstats:register:T', 'T must lie in the fitted range [%g %g]; an observed time is %g.', ...
        S.RNG(1), S.RNG(2), D.T(out));
end
P = struct('M', fit.M(:), 'SE', fit.SE, 'THETA0', fit.THETA0(:), 'C', fit.C, 'D', fit.D, ...
           'SigmaU', fit.SigmaU, 'SigmaV', fit.SigmaV);
if isfield(fit, 'em')
  P.M = fit.em.M; P.SE = fit.em.SE;        % the E-step at the parameters it was fitted with
  if isfield(fit.em, 'C'), P.C = fit.em.C; P.D = fit.em.D; end
end
nth = S.NTH;
E = qs_fit_estep(D, P, S, strcmp(fit.model, 'full'));
EU = zeros(D.NS, nth + S.KC);
EV = zeros(D.NCV, nth + S.KD);
EU(:, 1:size(E.EU, 2)) = E.EU;
EV(:, 1:size(E.EV, 2)) = E.EV;
theta = P.THETA0' + EU(D.subject, 1:nth) + EV(:, 1:nth);
P.M = fit.M(:); P.SE = fit.SE; P.C = fit.C; P.D = fit.D;
R = qs_fit_refine(D, P, S, theta, false);
reg.theta = R.theta;
reg.amplitude = R.g;
reg.EU = EU;
reg.EV = EV;
reg.LOGLIK = E.LOGLIK;
reg.TREG = NaN(numel(D.keep), 1);
reg.TREG(D.keep) = R.TREG;
reg.tgrid = S.RNG(1) + (S.RNG(2) - S.RNG(1)) * (0:100)' / 100;
[~, w] = quadstats_warp_mex(repmat(reg.tgrid, D.NCV, 1), S.RNG, P.THETA0, R.theta, repmat(101, D.NCV, 1));
reg.W = reshape(w, 101, D.NCV);
reg.missing = D.missing;
end
