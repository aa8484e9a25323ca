function problems = gw_shapes(label, out, dims)
% problems = gw_shapes(label, out, dims): lines for every output out{k} that is not a real,
% full double array of dimensions dims{k} ([rows cols] or [rows cols pages]).
  problems = {};
  for k = 1:numel(dims)
    d = dims{k};
    got = [size(out{k}, 1), size(out{k}, 2), size(out{k}, 3)];
    want = [d, ones(1, 3 - numel(d))];
    if ~isequal(got, want)
      problems{end + 1} = sprintf('%s: output %d is %s, expected %s', label, k, mat2str(got), ...
                                  mat2str(want));
    end
    if ~(isa(out{k}, 'double') && isreal(out{k}) && ~issparse(out{k}))
      problems{end + 1} = sprintf('%s: output %d is not a real full double array', label, k);
    end
  end
end
