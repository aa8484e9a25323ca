function [err, per_curve] = fitbench_warp_error(tg, Wrec, Wtrue)
% FITBENCH_WARP_ERROR  Warp error of recovered warping functions, in a common gauge.
%   err = fitbench_warp_error(tg, Wrec, Wtrue) compares two sets of warping
%   functions given at the grid tg (increasing, tg(1) = lo, tg(end) = hi): Wrec and
%   Wtrue are numel(tg) x NCV, column c the warping function of curve c (template
%   time to observed time, non-decreasing from lo to hi). The template time is
%   fixed only up to a common warp g (w_c and w_c o g^-1 describe the same data),
%   so each set is first put in its own gauge: every function is composed with the
%   inverse of the set's pointwise mean wbar,
%
%     v_c = w_c o wbar^-1,
%
%   which gives the same v_c for w_c and w_c o g^-1. err is the mean over curves
%   of the L2 distance on [lo, hi] between the gauged sets,
%
%     err = mean_c sqrt( integral_lo^hi (vrec_c(t) - vtrue_c(t))^2 dt ),
%
%   per_curve (1 x NCV) the distances themselves. The integral is the trapezoid
%   rule on tg; the compositions are linear interpolation on tg, so a grid of
%   about 1000 points gives errors near 1e-6 of the range. The figure of no
%   registration is err for Wrec = repmat(tg(:), 1, NCV) (identity warps).
tg = tg(:);
ng = numel(tg);
if ng < 2 || any(~isfinite(tg)) || any(diff(tg) <= 0)
  error('fitbench:warpError:grid', 'fitbench_warp_error: tg must be a finite increasing grid of at least 2 points.');
end
check(Wrec, 'Wrec', tg);
check(Wtrue, 'Wtrue', tg);
if ~isequal(size(Wrec), size(Wtrue))
  error('fitbench:warpError:size', 'fitbench_warp_error: Wrec is %s, Wtrue is %s; expected the same size.', ...
        mat2str(size(Wrec)), mat2str(size(Wtrue)));
end
d = gauged(tg, Wrec, 'Wrec') - gauged(tg, Wtrue, 'Wtrue');
per_curve = sqrt(trapz(tg, d .^ 2, 1));
err = mean(per_curve);
end

function check(W, name, tg)
if size(W, 1) ~= numel(tg) || size(W, 2) < 1 || ~ismatrix(W)
  error('fitbench:warpError:size', 'fitbench_warp_error: %s is %s; expected %d rows (one per grid point) and a column per curve.', ...
        name, mat2str(size(W)), numel(tg));
end
if any(~isfinite(W(:))) || any(any(diff(W, 1, 1) < 0))
  error('fitbench:warpError:monotone', 'fitbench_warp_error: every column of %s must be finite and non-decreasing.', name);
end
end

function V = gauged(tg, W, name)
% V(:, c) = W(:, c) at wbar^-1(tg): each function composed with the inverse of the mean
wbar = mean(W, 2);
if any(diff(wbar) <= 0)
  error('fitbench:warpError:flatMean', 'fitbench_warp_error: the mean of %s is flat somewhere; it has no inverse.', name);
end
s = interp1(wbar, tg, min(max(tg, wbar(1)), wbar(end)));   % wbar^-1 at the grid
V = interp1(tg, W, s);
if size(W, 2) == 1, V = V(:); end
end
