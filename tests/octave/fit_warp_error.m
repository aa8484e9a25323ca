function err = fit_warp_error(THETA0a, thetaa, THETA0b, thetab)
% err = fit_warp_error(THETA0a, thetaa, THETA0b, thetab): mean over curves of the L2 distance
%   on [0, 1] between two sets of warping functions (mean knots from THETA0, curve c's knots
%   from row c of theta), each first composed with the inverse of its own pointwise mean (the
%   template time is fixed only up to a common warp). Trapezoid rule on 401 points.
tg = linspace(0, 1, 401)';
Wa = gauged(tg, warps(tg, THETA0a, thetaa));
Wb = gauged(tg, warps(tg, THETA0b, thetab));
err = mean(sqrt(trapz(tg, (Wa - Wb) .^ 2, 1)));
end

function W = warps(tg, THETA0, theta)
ncv = size(theta, 1);
[~, w] = quadstats_warp_mex(repmat(tg, ncv, 1), [0 1], THETA0, theta, repmat(numel(tg), ncv, 1));
W = reshape(w, numel(tg), ncv);
end

function V = gauged(tg, W)
wbar = mean(W, 2);
[wu, keep] = unique(wbar);
ginv = interp1(wu, tg(keep), tg, 'linear', 'extrap');      % wbar^-1 at tg
V = zeros(size(W));
for c = 1:size(W, 2)
  V(:, c) = interp1(tg, W(:, c), min(max(ginv, 0), 1));
end
end
