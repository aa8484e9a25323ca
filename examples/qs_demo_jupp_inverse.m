function knots = qs_demo_jupp_inverse(theta, lo, hi)
% QS_DEMO_JUPP_INVERSE  Knot sequence in (lo, hi) from its Jupp coordinates.
%   knots = qs_demo_jupp_inverse(theta, lo, hi) for a vector theta of n values
%   returns the n increasing knots whose gaps g(1..n+1) (the range ends counting
%   as outer neighbours) satisfy theta(k) = log(g(k+1) / g(k)). A row vector.
%   theta = zeros(1, n) gives equally spaced knots.
gaps = cumprod([1, exp(theta(:)')]);
gaps = gaps / sum(gaps) * (hi - lo);
knots = lo + cumsum(gaps(1:end-1));
end
