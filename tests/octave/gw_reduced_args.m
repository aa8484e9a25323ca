function A = gw_reduced_args(F)
% A = gw_reduced_args(F): the 12 inputs of quadstats0_mex from a data set F (see gw_fixture);
% the node matrices keep their first length(THETA0) rows, as the reduced model reads them.
  nth = numel(F.THETA0);
  A = {F.T, F.X, F.RNG, F.NKV, F.ORV, F.U(1:nth, :), F.V(1:nth, :), F.THETA0, F.M, F.SE, ...
       F.NU, F.J};
end
