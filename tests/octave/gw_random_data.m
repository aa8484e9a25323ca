function F = gw_random_data(seed)
% F = gw_random_data(seed): a consistent data set of random counts and values drawn from
% seed (fields as gw_fixture): 1 to 3 subjects of 1 to 3 curves of 2 to 6 observations;
% NQ 2 to 4; NTH 1 to 3; NK 0 to 3; OR 1 to 4; KC, KD 0 to 2; U and V carry one extra row
% beyond NTH + KC (NTH + KD). Values are chosen so that no likelihood underflows.
  rand('state', seed);
  randn('state', seed);
  pick = @(lo, hi) lo + floor((hi - lo + 1) * rand());
  ns = pick(1, 3);
  F.J = arrayfun(@(s) pick(1, 3), 1:ns);
  ncv = sum(F.J);
  F.NU = arrayfun(@(c) pick(2, 6), 1:ncv);
  F.RNG = [0 1] + 0.5 * (rand() - 0.5);
  lo = F.RNG(1);
  w = F.RNG(2) - F.RNG(1);
  T = [];
  for n = F.NU
    T = [T, lo + w * sort(0.02 + 0.96 * rand(1, n))];
  end
  F.T = T;
  nk = pick(0, 3);
  or = pick(1, 4);
  F.NKV = zeros(1, nk);
  F.ORV = ones(1, or);
  nm = nk + or;
  F.M = 1 + 0.1 * randn(1, nm);
  F.X = 1 + 0.2 * randn(1, numel(T));
  nth = pick(1, 3);
  F.THETA0 = 0.3 * randn(1, nth);
  kc = pick(0, 2);
  kd = pick(0, 2);
  F.C = 0.1 * randn(nm, kc);
  F.D = 0.1 * randn(nm, kd);
  nq = pick(2, 4);
  F.U = [0.3 * randn(nth, nq); 0.5 * randn(kc, nq); randn(1, nq)];
  F.V = [0.3 * randn(nth, nq); 0.5 * randn(kd, nq); randn(1, nq)];
  F.SE = 0.3 + 0.3 * rand();
end
