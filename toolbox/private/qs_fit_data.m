function D = qs_fit_data(who, T, X, NU, J)
% QS_FIT_DATA  Checked data of quadstats_fit and quadstats_register, missing values dropped.
%   who: 'fit' or 'register' (the middle of the error identifiers quadstats:<who>:<input>).
%   T, X: real vectors of NT values, curve after curve; NU: observations per curve; J: curves
%   per subject (whole counts >= 0; sum(NU) = NT, sum(J) = numel(NU)). An observation whose T
%   or X is NaN is missing: D.keep (NT x 1) marks the others, D.T, D.X (columns) and D.NU
%   (column) hold them, D.missing counts the dropped ones. D.subject(c) is curve c's subject.
vector = @(v) isnumeric(v) && isreal(v) && ~issparse(v) && (isempty(v) || isvector(v));
shape = @(v) sprintf('%s %s', strjoin(arrayfun(@num2str, size(v), 'UniformOutput', false), 'x'), class(v));
if ~vector(T)
  error(['quadstats:' who ':T'], 'T must be a real numeric vector of times; it is a %s array.', shape(T));
end
NT = numel(T);
if ~vector(X) || numel(X) ~= NT
  if vector(X)
    error(['quadstats:' who ':X'], 'X must hold numel(T) = %d values; it holds %d.', NT, numel(X));
  end
  error(['quadstats:' who ':X'], 'X must be a real numeric vector of values; it is a %s array.', shape(X));
end
T = double(T(:)); X = double(X(:));
bad = find(isinf(T), 1);
if ~isempty(bad)
  error(['quadstats:' who ':T'], 'T(%d) is infinite; times must be finite (NaN marks a missing value).', bad);
end
bad = find(isinf(X), 1);
if ~isempty(bad)
  error(['quadstats:' who ':X'], 'X(%d) is infinite; values must be finite (NaN marks a missing value).', bad);
end
counts(who, 'NU', NU, NT, 'numel(T)');
counts(who, 'J', J, numel(NU), 'numel(NU)');
NU = double(NU(:)); J = double(J(:));
D.keep = ~(isnan(T) | isnan(X));
curve = repelem((1:numel(NU))', NU);
curve = curve(:);                    % (a row when there is one curve)
D.T = T(D.keep);
D.X = X(D.keep);
D.NU = accumarray(curve(D.keep), 1, [numel(NU), 1]);
D.J = J;
D.missing = NT - numel(D.T);
D.NT = numel(D.T);
D.NCV = numel(NU);
D.NS = numel(J);
D.subject = repelem((1:D.NS)', J);
D.subject = D.subject(:);
end

function counts(who, name, v, total, what)
if ~(isnumeric(v) && isreal(v) && ~issparse(v) && (isempty(v) || isvector(v)))
  error(['quadstats:' who ':' name], '%s must be a vector of whole counts; it is a %s %s array.', ...
        name, strjoin(arrayfun(@num2str, size(v), 'UniformOutput', false), 'x'), class(v));
end
v = double(v(:));
bad = find(~(isfinite(v) & v >= 0 & v == round(v)), 1);
if ~isempty(bad)
  error(['quadstats:' who ':' name], '%s must hold whole counts >= 0; %s(%d) is %g.', name, name, bad, v(bad));
end
if sum(v) ~= total
  error(['quadstats:' who ':' name], '%s must add up to %s = %d; it adds up to %d.', name, what, total, sum(v));
end
end
