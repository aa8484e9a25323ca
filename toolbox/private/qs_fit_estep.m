function E = qs_fit_estep(D, P, S, full)
% QS_FIT_ESTEP  One E-step of the fit on the log-scale modules.
%   D: the data (T, X, NU, J with the missing observations dropped; counts NT, NS, NCV);
%   P: the parameters (M, SE, THETA0 (NTH x 1), C, D, SigmaU, SigmaV);
%   S: the settings (RNG, NK, OR, NTH, Zu, Zv); full: true for the full model.
%   Node matrices: U = sqrtm(SigmaU) * Zu, V = sqrtm(SigmaV) * Zv (qs_fit_sqrtm), over the
%   NTH warping rows only in the reduced model. E holds every output of the module under its
%   name (LOGLIK in place of LIK) and loglik = sum(LOGLIK).
NKV = zeros(1, S.NK);
ORV = zeros(1, S.OR);
nth = S.NTH;
if full
  U = qs_fit_sqrtm(P.SigmaU) * S.Zu;
  V = qs_fit_sqrtm(P.SigmaV) * S.Zv;
  [E.SUU, E.SVV, E.SBB, E.SBX, E.SRSS, E.SBBC, E.SBRC, E.SBBD, E.SBRD, E.LOGLIK, E.EU, E.EV, ...
   E.EUU, E.EVV] = quadstats_log_mex(D.T, D.X, S.RNG, NKV, ORV, U, V, P.THETA0, P.M, P.C, ...
                                     P.D, P.SE, D.NU, D.J);
else
  U = qs_fit_sqrtm(P.SigmaU(1:nth, 1:nth)) * S.Zu(1:nth, :);
  V = qs_fit_sqrtm(P.SigmaV(1:nth, 1:nth)) * S.Zv(1:nth, :);
  [E.SUU, E.SVV, E.SBB, E.SBX, E.SRSS, E.LOGLIK, E.EU, E.EV, E.EUU, E.EVV] = ...
      quadstats0_log_mex(D.T, D.X, S.RNG, NKV, ORV, U, V, P.THETA0, P.M, P.SE, D.NU, D.J);
end
E.loglik = sum(E.LOGLIK);
end
