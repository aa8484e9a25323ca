function A = gw_full_args(F)
% A = gw_full_args(F): the 14 inputs of quadstats_mex from a data set F (see gw_fixture).
  A = {F.T, F.X, F.RNG, F.NKV, F.ORV, F.U, F.V, F.THETA0, F.M, F.C, F.D, F.SE, F.NU, F.J};
end
