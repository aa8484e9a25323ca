function problem = gw_near(label, got, want, tol)
% problem = gw_near(label, got, want, tol): '' when got has the size of want and every element
% is within tol * max(1, |want|) of it; otherwise a line naming the case and the worst element.
  problem = '';
  if ~isequal(size(got), size(want))
    problem = sprintf('%s: size %s, expected %s', label, mat2str(size(got)), mat2str(size(want)));
    return;
  end
  err = abs(got(:) - want(:)) ./ max(1, abs(want(:)));
  bad = find(~(err <= tol), 1);
  if ~isempty(bad)
    problem = sprintf('%s: element %d is %.17g, expected %.17g (tolerance %g)', label, bad, ...
                      got(bad), want(bad), tol);
  end
end
