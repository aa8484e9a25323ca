function R = qs_fit_refine(D, P, S, theta, refit)
% QS_FIT_REFINE  Each curve's warping parameters and amplitude scores at their posterior mode.
%   D: data (qs_fit_data); P: parameters (M, SE, THETA0 (NTH x 1), C, D, SigmaU, SigmaV);
%   S: settings (RNG, NK, OR, NTH, KC, KD, Zv, Refine); theta (NCV x NTH): the start, each
%   curve's posterior mean from the E-step; refit: also re-estimate M and SE (quadstats_fit),
%   or keep them (quadstats_register).
%
%   Curve c with warping parameters th and amplitude scores g (KC + KD values, the columns
%   of [C D]): Bc the basis at the registered times of th (quadstats_warp_mex), r0 = x -
%   Bc*M, A = Bc*[C D]; the criterion is
%     J(th, g) = |r0 - A*g|^2 / (2 SE^2) + (th - THETA0)' Pt (th - THETA0) / 2 + g' Pg g / 2,
%   Pt = inv(SigmaU_w + SigmaV_w) (the warping blocks), Pg = inv(blkdiag(SigmaU_a, SigmaV_a))
%   (the amplitude blocks; pinv where singular). For each th, g = (A'A/SE^2 + Pg) \ (A'r0/SE^2)
%   (Cramer's rule for KC + KD <= 2), |r0 - A g|^2 = r0'r0 - 2 g'A'r0 + g'A'A g, clipped at 0.
%   Search, rounds r = 1..S.Refine: candidates th + h_r * Lt * z_k, z_0 = 0 and z_k the
%   columns k = 1..min(NQ, 16) of Zv(1:NTH, :), Lt = sqrtm(SigmaU_w + SigmaV_w) (qs_fit_sqrtm),
%   h_r = 0.5 * 0.7^mod(r-1, 10); each curve keeps its candidate of least J (the lowest k on
%   ties, so J never increases within a round). With refit, after every round: without
%   amplitude directions M = (sum Bc'Bc + ridge) \ sum Bc'x and SE = sqrt(sum |x - Bc*M|^2/NT);
%   with them, direction j = mod(r-1, G)+1 of [C D] and M at once, the others held: Z = [Bc,
%   g(c,j)*Bc] stacked over curves, y = x - sum_(i~=j) g(c,i)*Bc*CD(:,i), [M; a] = (Z'Z + 
%   ridge) \ Z'y (ridge 1e-10*trace(Z'Z)/(2 NM) * I), SE = sqrt(|y - Z*[M; a]|^2/NT), then
%   CD(:,j) = a/s and g(:,j) = g(:,j)*s, s = sqrt(mean(a.^2)) (unchanged when s = 0).
%   When the amplitude blocks of SigmaU and SigmaV are all 0 (the fit ended before its full
%   stage) the search runs as without amplitude directions and g is 0.
%   R: theta, g (NCV x (KC+KD)), M, SE, C, D (the directions, unchanged without refit),
%   J (NCV x 1), TREG (NT x 1, the data's order).
nth = S.NTH;
KC = size(P.C, 2);
KD = size(P.D, 2);
G = KC + KD;
NM = S.NK + S.OR;
CD = [P.C, P.D];
Sw = P.SigmaU(1:nth, 1:nth) + P.SigmaV(1:nth, 1:nth);
Pt = pinv(Sw);
Lt = qs_fit_sqrtm(Sw);
Sg = blkdiag(P.SigmaU(nth + 1:end, nth + 1:end), P.SigmaV(nth + 1:end, nth + 1:end));
Pg = pinv(Sg);
Gall = G;
if G > 0 && ~any(Sg(:))
  % amplitude effects without variance (a fit that ended before its full stage): the warps
  % alone are searched; the scores stay 0 and the directions as given
  G = 0;
end
Z = [zeros(nth, 1), S.Zv(1:nth, 1:min(16, size(S.Zv, 2)))];
K = size(Z, 2);
ncv = D.NCV;
curve = repelem((1:ncv)', D.NU);
curve = curve(:);
NKV = zeros(1, S.NK);
ORV = zeros(1, S.OR);
M = P.M;
SE = P.SE;
g = zeros(ncv, G);
J = Inf(ncv, 1);
th0 = P.THETA0(:)';
for r = 1:S.Refine
  h = 0.5 * 0.7 ^ mod(r - 1, 10);
  % every candidate of every curve in one call: block k holds all curves under candidate k
  cand = zeros(K * ncv, nth);
  for k = 1:K
    cand((k - 1) * ncv + (1:ncv), :) = theta + h * (Lt * Z(:, k))';
  end
  nu = repmat(D.NU, K, 1);
  treg = quadstats_warp_mex(repmat(D.T, K, 1), S.RNG, P.THETA0, cand, nu);
  [~, ~, ~, B] = quadstats_warp_mex(treg, S.RNG, [], zeros(K * ncv, 0), nu, NKV, ORV, M, eye(NM), ...
                                    zeros(NM, 0));
  x = repmat(D.X, K, 1);
  group = repmat(curve, K, 1) + kron((0:K - 1)' * ncv, ones(D.NT, 1));
  r0 = x - B * M;
  A = B * CD;
  rr = accumarray(group, r0 .^ 2, [K * ncv, 1]);
  Jc = zeros(K * ncv, 1);
  gc = zeros(K * ncv, G);
  if G > 0
    AA = zeros(K * ncv, G, G);
    Ar = zeros(K * ncv, G);
    for i = 1:G
      Ar(:, i) = accumarray(group, A(:, i) .* r0, [K * ncv, 1]);
      for j = i:G
        AA(:, i, j) = accumarray(group, A(:, i) .* A(:, j), [K * ncv, 1]);
        AA(:, j, i) = AA(:, i, j);
      end
    end
    % per candidate q: H = AA(q,:,:)/SE^2 + Pg, g = H \ (Ar(q,:)'/SE^2), by Cramer's rule for
    % G <= 2, else one solve per candidate
    s2 = SE ^ 2;
    if G == 1
      gc = (Ar / s2) ./ (AA / s2 + Pg);
    elseif G == 2
      h11 = AA(:, 1, 1) / s2 + Pg(1, 1); h12 = AA(:, 1, 2) / s2 + Pg(1, 2);
      h21 = AA(:, 2, 1) / s2 + Pg(2, 1); h22 = AA(:, 2, 2) / s2 + Pg(2, 2);
      det = h11 .* h22 - h12 .* h21;
      b1 = Ar(:, 1) / s2; b2 = Ar(:, 2) / s2;
      gc = [(h22 .* b1 - h12 .* b2) ./ det, (h11 .* b2 - h21 .* b1) ./ det];
    else
      for q = 1:K * ncv
        gc(q, :) = ((reshape(AA(q, :, :), G, G) / s2 + Pg) \ (Ar(q, :)' / s2))';
      end
    end
    % |r0 - A g|^2 = r0'r0 - 2 g'A'r0 + g'A'A g
    quad = zeros(K * ncv, 1);
    for i = 1:G
      for j = 1:G
        quad = quad + gc(:, i) .* AA(:, i, j) .* gc(:, j);
      end
    end
    ss = rr - 2 * sum(Ar .* gc, 2) + quad;
    Jc = max(ss, 0) / (2 * s2) + sum((gc * Pg) .* gc, 2) / 2;
  else
    Jc = rr / (2 * SE^2);
  end
  dt = cand - th0;
  Jc = Jc + sum((dt * Pt) .* dt, 2) / 2;
  [~, best] = min(reshape(Jc, ncv, K), [], 2);
  pick = (best - 1) * ncv + (1:ncv)';
  theta = cand(pick, :);
  g = gc(pick, :);
  J = Jc(pick);
  if refit
    rows = ismember(group, pick);
    Bk = B(rows, :);
    [~, order] = sort(mod(group(rows) - 1, ncv));   % stable: back into the data's order
    Bk = Bk(order, :);
    if G > 0
      % M and direction j = mod(r-1, G)+1 at once, the other directions held:
      % x - sum_(i~=j) g(curve,i) .* (Bk*CD(:,i)) = Bk*M + g(curve,j) .* (Bk*CD(:,j)) + noise
      j = mod(r - 1, G) + 1;
      other = [1:j - 1, j + 1:G];
      off = D.X - sum((Bk * CD(:, other)) .* g(curve, other), 2);
      Zm = [Bk, Bk .* g(curve, j)];
      ZZ = Zm' * Zm;
      sol = (ZZ + 1e-10 * trace(ZZ) / (2 * NM) * eye(2 * NM)) \ (Zm' * off);
      M = sol(1:NM);
      SE = sqrt(sum((off - Zm * sol) .^ 2) / D.NT);
      s = sqrt(mean(sol(NM + 1:end) .^ 2));
      if s > 0 && isfinite(s)         % a direction without scores keeps its column
        CD(:, j) = sol(NM + 1:end) / s;
        g(:, j) = g(:, j) * s;
      end
    else
      BB = Bk' * Bk;
      M = (BB + 1e-10 * trace(BB) / NM * eye(NM)) \ (Bk' * D.X);
      SE = sqrt(sum((D.X - Bk * M) .^ 2) / D.NT);
    end
  end
end
R.theta = theta;
if size(g, 2) < Gall
  g = zeros(ncv, Gall);
end
R.g = g;
R.M = M;
R.SE = SE;
R.J = J;
R.C = CD(:, 1:KC);
R.D = CD(:, KC + 1:end);
R.TREG = quadstats_warp_mex(D.T, S.RNG, P.THETA0, theta, D.NU);
end
