function B = qs_demo_bspline(x, order, brk)
% QS_DEMO_BSPLINE  Clamped B-spline basis, for plotting a fitted mean curve.
%   B = qs_demo_bspline(x, order, brk) is numel(x) x (numel(brk) + order - 2):
%   column j is B-spline j of the given order on the breakpoints brk, whose end
%   breakpoints are repeated order times, evaluated at x (Cox-de Boor recurrence).
%   The right end belongs to the last interval. The fitted curve is B * M.
x = x(:);
brk = brk(:)';
t = [repmat(brk(1), 1, order - 1), brk, repmat(brk(end), 1, order - 1)];
nt = numel(t);
B = zeros(numel(x), nt - 1);
for j = 1:nt - 1
  if t(j) < t(j + 1)
    B(:, j) = x >= t(j) & x < t(j + 1);
  end
end
last = find(t(1:end-1) < t(2:end), 1, 'last');
B(x >= t(end), :) = 0;
B(x >= t(end), last) = 1;
for k = 2:order
  Bk = zeros(numel(x), nt - k);
  for j = 1:nt - k
    if t(j + k - 1) > t(j)
      Bk(:, j) = Bk(:, j) + (x - t(j)) / (t(j + k - 1) - t(j)) .* B(:, j);
    end
    if t(j + k) > t(j + 1)
      Bk(:, j) = Bk(:, j) + (t(j + k) - x) / (t(j + k) - t(j + 1)) .* B(:, j + 1);
    end
  end
  B = Bk;
end
end
