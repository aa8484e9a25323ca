function F = gw_fixture(seed)
% F = gw_fixture(seed): a consistent small data set for the two modules, drawn from seed.
% 2 subjects with 2 and 1 curves of 4, 3 and 5 observations (NT = 12) on RNG = [0 1];
% NK = 2 interior breakpoints, order OR = 3 (NM = 5); NTH = 2 warping parameters;
% KC = KD = 1 amplitude direction; NQ = 3 nodes; U and V have one row beyond
% NTH + KC (RU = RV = 4), which takes part only in the moment outputs.
  rand('state', seed);
  randn('state', seed);
  F.RNG = [0 1];
  F.NKV = zeros(1, 2);
  F.ORV = ones(1, 3);
  F.NU = [4 3 5];
  F.J = [2 1];
  T = [];
  for n = F.NU
    T = [T, sort(0.05 + 0.9 * rand(1, n))];
  end
  F.T = T;
  F.X = 1 + 0.3 * randn(1, numel(T));
  F.M = [1.0 1.6 0.8 1.2 0.9];
  F.THETA0 = [0.1 -0.2];
  F.C = 0.2 * randn(5, 1);
  F.D = 0.2 * randn(5, 1);
  NQ = 3;
  F.U = [0.3 * randn(2, NQ); randn(2, NQ)];
  F.V = [0.3 * randn(2, NQ); randn(2, NQ)];
  F.SE = 0.5;
end
